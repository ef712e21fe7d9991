// Appending formatted text to a caller's buffer with truncation: the buffer
// always stays terminated and the count is of the characters actually stored.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct text_append {
    char* buf;
    size_t size;
    size_t len = 0;

    text_append(char* b, size_t s) : buf(b), size(s) {
        if (buf && size > 0) buf[0] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (buf == nullptr || size < 1 || len + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n < 0) {
            buf[len] = '\0';
            return;
        }
        len += static_cast<size_t>(n);
        if (len > size - 1) len = size - 1;
    }

    int count() const { return static_cast<int>(len); }
};
