// One AdamNet block drive (a disk drive or the data-pack drive) backed by an
// image file of 1 KiB blocks in the SD folder.
//
// mount() opens the image (read-write, or read-only when the file allows no
// more) and fixes the block count at size / 1024; a trailing partial block is
// never used, and the file is never extended: every block number at or past
// the count is refused. write_block() puts the bytes at the block's offset
// with one pwrite and syncs the data before it reports success, so a block the
// drive acknowledged survives the program stopping right after.
// The drive is not thread-safe by itself; the responder that owns it runs on
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

constexpr size_t kBlockBytes = 1024;

class BlockDrive {
public:
    explicit BlockDrive(const char* label) : label_(label) {}
    ~BlockDrive() { unmount(); }
    BlockDrive(const BlockDrive&) = delete;
    BlockDrive& operator=(const BlockDrive&) = delete;

    // Opens `sd_dir`/`name`; false with the reason in `why` when it cannot
    // serve as an image. A mounted image is replaced.
    bool mount(const std::string& sd_dir, const std::string& name, std::string& why);
    void unmount();

    const char* label() const { return label_; }
    const std::string& image() const { return name_; }
    bool has_media() const { return fd_ >= 0; }
    bool read_only() const { return read_only_; }
    uint32_t block_count() const { return blocks_; }
    bool partial_tail() const { return partial_tail_; }  // size not a multiple of 1 KiB

    // Both need media and a block below block_count(); false otherwise or on
    // an I/O error (errno tells which).
    bool read_block(uint32_t block, uint8_t* out) const;  // kBlockBytes bytes
    bool write_block(uint32_t block, const uint8_t* data, size_t count);  // count <= kBlockBytes

private:
    const char* label_;
    std::string name_;
    int fd_ = -1;
    bool read_only_ = false;
    uint32_t blocks_ = 0;
    bool partial_tail_ = false;
};

}  // namespace tolvane
