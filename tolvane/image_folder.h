// The SD folder as the web page sees it: the disk images (.dsk) and data
// packs (.ddp) in it, blank media made to order, uploads and deletions.
//
// Every name that comes from outside goes through image_file_name_ok(): the
// configuration's image-name rules (a plain file name, nothing that leads out
// of the folder) plus a .dsk or .ddp extension and no leading dot. New files
// are written under a hidden temporary name, synced, and linked into place
// only if the name is still free, so a reader never sees half a file and an
// existing image is never overwritten. Symbolic links are neither listed nor
// followed. Thread-safe: every call works on the file system alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class ImageKind { disk, data_pack };

constexpr uint64_t kMaxImageBytes = 32ull * 1024 * 1024;

struct ImageInfo {
    std::string name;
    ImageKind kind = ImageKind::disk;
    uint64_t bytes = 0;
    int64_t modified = 0;  // seconds since 1970
};

// The kind a name's extension gives; false for anything else.
bool image_kind_of(std::string_view name, ImageKind& kind);
bool image_file_name_ok(std::string_view name, std::string& why);
const char* image_kind_text(ImageKind kind);  // "disk" or "data pack"

class ImageFolder {
public:
    explicit ImageFolder(std::string sd_dir) : dir_(std::move(sd_dir)) {}

    const std::string& dir() const { return dir_; }
    std::vector<ImageInfo> list() const;  // sorted by name
    bool exists(const std::string& name) const;

    // A blank medium of the kind the name's extension says, with an empty
    // EOS directory. Refuses a name already taken.
    bool create_blank(const std::string& name, std::string& why);
    // Stores `bytes` as a new image: a whole number of 1 KiB blocks, at most
    // kMaxImageBytes. Refuses a name already taken.
    bool store(const std::string& name, std::string_view bytes, std::string& why);
    bool remove(const std::string& name, std::string& why);
    // The whole file, for a download.
    bool read(const std::string& name, std::string& out, std::string& why) const;

private:
    bool write_new(const std::string& name, const uint8_t* data, size_t size, std::string& why);

    std::string dir_;
};

}  // namespace tolvane
