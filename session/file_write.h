// Writing a whole buffer to a file descriptor, retrying short and
// interrupted writes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

inline bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
