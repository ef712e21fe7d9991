/*
 * Writes a file by creating a uniquely named temporary beside the target with mkstemp, writing and
 * syncing it, then renaming it over the target. The path therefore names either the old content or
 * the complete new content. On any failure the temporary is unlinked.
 */
#include "debugger/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

bool write_file_atomic(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    std::vector<char> temp(path.begin(), path.end());
    for (char c : std::string(".tmpXXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file for its owner only; a saved file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char* p = data.data();
    size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // An interrupted write is retried, and a zero-byte write counts as failure so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.data());
    return ok;
}
