/*
 * Serves an image file as fixed 1 KiB blocks. mount() checks the name, opens the file and fixes
 * the block count. read_block() and write_block() then reach block n at byte n × 1024 through
 * pread and pwrite on the one descriptor. unmount() returns the drive to the fd_ of -1 that every
 * reader tests as "no media".
 */
#include "block_drive.h"

#include "config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

bool BlockDrive::mount(const std::string& sd_dir, const std::string& name, std::string& why) {
    // Unmounting first means a failed mount leaves the drive empty rather than still holding the
    // previous image.
    unmount();
    const char* bad = nullptr;
    if (!image_name_ok(name, &bad)) {  // whoever chose the name, it stays in SD
        why = bad;
        return false;
    }
    const std::string path = sd_dir + "/" + name;
    // O_NOFOLLOW: a link could lead out of the SD folder.
    bool read_only = false;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // Only permission-type errors fall back to read-only; any other failure of the read-write open
    // is reported with its own errno.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        read_only = true;
    }
    if (fd < 0) {
        why = (errno == ELOOP) ? "links are not followed" : (errno == EISDIR) ? "not a regular file" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return false;
    }
    // Integer division drops a trailing partial block: a 2,500-byte file gives 2 blocks and sets
    // partial_tail_, and its last 452 bytes are never read or written.
    const uint64_t blocks = static_cast<uint64_t>(st.st_size) / kBlockBytes;
    if (blocks == 0) {
        ::close(fd);
        why = "smaller than one 1 KiB block";
        return false;
    }
    fd_ = fd;
    name_ = name;
    read_only_ = read_only;
    partial_tail_ = (static_cast<uint64_t>(st.st_size) % kBlockBytes) != 0;
    blocks_ = blocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(blocks);
    why.clear();
    return true;
}

void BlockDrive::unmount() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    name_.clear();
    read_only_ = false;
    partial_tail_ = false;
    blocks_ = 0;
}

bool BlockDrive::read_block(uint32_t block, uint8_t* out) const {
    if (fd_ < 0 || block >= blocks_) return false;
    // Computed in off_t so the product cannot overflow 32 bits; block 5 starts at byte 5120.
    const off_t at = static_cast<off_t>(block) * static_cast<off_t>(kBlockBytes);
    size_t done = 0;
    while (done < kBlockBytes) {
        const ssize_t n = ::pread(fd_, out + done, kBlockBytes - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means end of file before a whole block; errno is set to EIO so the caller
        // has a cause to report.
        if (n <= 0) {  // the file shrank under us: report, never pad
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BlockDrive::write_block(uint32_t block, const uint8_t* data, size_t count) {
    if (fd_ < 0 || block >= blocks_ || count > kBlockBytes) return false;
    if (read_only_) {
        errno = EROFS;
        return false;
    }
    const off_t at = static_cast<off_t>(block) * static_cast<off_t>(kBlockBytes);
    // The image may have been cut short by someone else since it was
    // mounted; a write must never grow it.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // The size is checked now, not at mount time: writing 1024 bytes to block 2 needs the file to
    // be at least 3072 bytes long at this moment.
    if (st.st_size < at + static_cast<off_t>(count)) {
        errno = ENOSPC;
        return false;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Success waits for fdatasync; if the sync fails, the write is reported as failed even though
    // its bytes were passed to the file.
    return ::fdatasync(fd_) == 0;
}

}  // namespace tolvane
