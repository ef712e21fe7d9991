/*
 * Manages the image files in the SD folder with POSIX calls. Every public method first runs
 * image_file_name_ok. create_blank and store both end in write_new, which writes a randomly named
 * hidden temporary file and hard-links it to the final name.
 */
#include "image_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "config.h"
#include "eos_format.h"

namespace tolvane {

namespace {

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        // Only `s` is folded, so `suffix` must be given in lowercase.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != suffix[i]) return false;
    }
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write returning zero would loop forever, so it counts as failure.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string temp_name() {
    // Each thread has its own generator; the leading dot and the ".part" ending mean
    // image_file_name_ok rejects the name, so list() never shows a half-written file.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".incoming-%016llx.part", static_cast<unsigned long long>(rng()));
    return buf;
}

}  // namespace

bool image_kind_of(std::string_view name, ImageKind& kind) {
    // The match ignores case, so "GAME.DSK" is a disk.
    if (ends_with_ci(name, ".dsk")) kind = ImageKind::disk;
    else if (ends_with_ci(name, ".ddp")) kind = ImageKind::data_pack;
    else return false;
    return true;
}

const char* image_kind_text(ImageKind kind) { return kind == ImageKind::disk ? "disk" : "data pack"; }

bool image_file_name_ok(std::string_view name, std::string& why) {
    const char* reason = nullptr;
    ImageKind kind;
    // The checks run in order and `why` gets the first reason that applies.
    if (!image_name_ok(name, &reason)) why = reason;
    else if (name.front() == '.') why = "a name may not start with '.'";
    else if (name.front() == ' ' || name.back() == ' ') why = "a name may not start or end with a space";
    else if (!image_kind_of(name, kind)) why = "the name must end in .dsk (disk) or .ddp (data pack)";
    else if (name.size() == 4) why = "the name needs something before its extension";
    else return true;
    return false;
}

std::vector<ImageInfo> ImageFolder::list() const {
    std::vector<ImageInfo> out;
    DIR* d = ::opendir(dir_.c_str());
    // A folder that cannot be opened gives an empty list, not an error.
    if (d == nullptr) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        std::string why;
        ImageInfo info;
        // Names that fail the check, including ".", ".." and temporary files, are skipped.
        if (!image_file_name_ok(name, why) || !image_kind_of(name, info.kind)) continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW stats the link itself, so symbolic links are never regular files
        // here and are left out.
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        info.name = name;
        info.bytes = static_cast<uint64_t>(st.st_size);
        info.modified = st.st_mtime;
        out.push_back(std::move(info));
    }
    ::closedir(d);
    // The sort compares bytes, so uppercase names come before lowercase ones.
    std::sort(out.begin(), out.end(), [](const ImageInfo& a, const ImageInfo& b) { return a.name < b.name; });
    return out;
}

bool ImageFolder::exists(const std::string& name) const {
    struct stat st {};
    // lstat counts anything at the name, a directory or a dangling link included, as taken.
    return ::lstat((dir_ + "/" + name).c_str(), &st) == 0;
}

bool ImageFolder::write_new(const std::string& name, const uint8_t* data, size_t size, std::string& why) {
    if (!image_file_name_ok(name, why)) return false;
    const std::string target = dir_ + "/" + name;
    // This early check only gives the friendlier message; link() below is what really refuses a
    // taken name.
    if (exists(name)) {
        why = "an image called " + name + " already exists";
        return false;
    }
    const std::string tmp = dir_ + "/" + temp_name();
    // O_EXCL on a fresh random name means another writer's temporary file is never reused.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why = std::string("cannot write in the SD folder: ") + std::strerror(errno);
        return false;
    }
    bool ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    // errno is saved before close(), which could change it.
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // link() fails when the name was taken meanwhile: nothing is overwritten.
    if (ok && ::link(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    ::unlink(tmp.c_str());
    if (!ok) {
        why = err == EEXIST ? "an image called " + name + " already exists"
                            : std::string("cannot write ") + name + ": " + std::strerror(err ? err : EIO);
        return false;
    }
    return true;
}

bool ImageFolder::create_blank(const std::string& name, std::string& why) {
    ImageKind kind;
    if (!image_file_name_ok(name, why) || !image_kind_of(name, kind)) return false;
    // 160 blocks for a disk, 256 for a data pack.
    const uint32_t blocks = kind == ImageKind::disk ? kEosDiskBlocks : kEosDataPackBlocks;
    const std::vector<uint8_t> image = eos_blank_medium(blocks, eos_volume_name(name), eos_today());
    return write_new(name, image.data(), image.size(), why);
}

bool ImageFolder::store(const std::string& name, std::string_view bytes, std::string& why) {
    if (!image_file_name_ok(name, why)) return false;
    // An empty upload is refused, and so is 1536 bytes, which is one and a half blocks.
    if (bytes.empty() || bytes.size() % kEosBlockBytes != 0) {
        why = "an image must be a whole number of 1 KiB blocks (this file has " + std::to_string(bytes.size()) +
              " bytes)";
        return false;
    }
    if (bytes.size() > kMaxImageBytes) {
        why = "an image may be at most 32 MiB";
        return false;
    }
    return write_new(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), why);
}

bool ImageFolder::remove(const std::string& name, std::string& why) {
    if (!image_file_name_ok(name, why)) return false;
    struct stat st {};
    const std::string path = dir_ + "/" + name;
    // lstat means only a regular file is deleted; a symbolic link of that name counts as no image.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "there is no image called " + name;
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        why = std::string("cannot delete ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ImageFolder::read(const std::string& name, std::string& out, std::string& why) const {
    if (!image_file_name_ok(name, why)) return false;
    // O_NONBLOCK keeps a FIFO at this name from blocking the open, and fstat checks the very file
    // that was opened.
    const int fd = ::open((dir_ + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        why = "there is no image called " + name;
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) {
        ::close(fd);
        why = name + " is larger than 32 MiB";
        return false;
    }
    out.assign(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop early; the shorter content is still returned with true.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return true;
}

}  // namespace tolvane
