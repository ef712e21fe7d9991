#include "session/library_deps.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Enough for any real library; a header that claims more is not believed.
constexpr size_t k_max_program_headers = 512;
constexpr size_t k_max_dynamic_bytes = 64 * 1024;
constexpr size_t k_max_string_table = 4 * 1024 * 1024;
constexpr int k_max_depth = 16;

class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // True when exactly `size` bytes were read at `offset`.
    bool read_at(uint64_t offset, void* to, size_t size) const {
        if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
        auto* out = static_cast<char*>(to);
        while (size > 0) {
            const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
            if (n <= 0) return false;
            out += n;
            offset += static_cast<uint64_t>(n);
            size -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file offset of the virtual address `addr`, through the loadable
// segments; false when no segment holds it in the file.
bool file_offset(const std::vector<ElfW(Phdr)>& segments, uint64_t addr, uint64_t& offset) {
    for (const ElfW(Phdr)& ph : segments) {
        if (ph.p_type != PT_LOAD || addr < ph.p_vaddr || addr - ph.p_vaddr >= ph.p_filesz) continue;
        offset = ph.p_offset + (addr - ph.p_vaddr);
        return true;
    }
    return false;
}

// The DT_NEEDED names of a shared object of this machine's class and byte
// order, read from its program headers (sections may have been stripped).
// Anything malformed gives no names; dlopen then says what is wrong.
std::vector<std::string> needed_names(const std::string& path) {
    const File file(path);
    ElfW(Ehdr) eh{};
    if (!file.read_at(0, &eh, sizeof eh)) return {};
    const unsigned char host_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    const unsigned char host_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (eh.e_ident[EI_MAG0] != ELFMAG0 || eh.e_ident[EI_MAG1] != ELFMAG1 || eh.e_ident[EI_MAG2] != ELFMAG2 ||
        eh.e_ident[EI_MAG3] != ELFMAG3 || eh.e_ident[EI_CLASS] != host_class || eh.e_ident[EI_DATA] != host_data ||
        eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum > k_max_program_headers)
        return {};

    std::vector<ElfW(Phdr)> segments(eh.e_phnum);
    if (!file.read_at(eh.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) return {};
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr)& ph : segments)
        if (ph.p_type == PT_DYNAMIC) dynamic = &ph;
    if (dynamic == nullptr || dynamic->p_filesz < sizeof(ElfW(Dyn)) || dynamic->p_filesz > k_max_dynamic_bytes)
        return {};

    std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    if (!file.read_at(dynamic->p_offset, entries.data(), entries.size() * sizeof(ElfW(Dyn)))) return {};
    uint64_t strtab = 0, strsz = 0;
    bool have_strtab = false;
    std::vector<uint64_t> needed;
    for (const ElfW(Dyn)& d : entries) {
        if (d.d_tag == DT_NULL) break;
        if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
        if (d.d_tag == DT_STRTAB) {
            strtab = d.d_un.d_ptr;
            have_strtab = true;
        }
        if (d.d_tag == DT_STRSZ) strsz = d.d_un.d_val;
    }
    uint64_t strtab_offset = 0;
    if (needed.empty() || !have_strtab || strsz == 0 || strsz > k_max_string_table ||
        !file_offset(segments, strtab, strtab_offset))
        return {};
    std::string table(strsz, '\0');
    if (!file.read_at(strtab_offset, table.data(), table.size())) return {};

    std::vector<std::string> names;
    for (uint64_t at : needed) {
        if (at >= table.size()) continue;
        const size_t end = table.find('\0', at);
        if (end == std::string::npos) continue;
        names.push_back(table.substr(at, end - at));
    }
    return names;
}

bool already_loaded(const std::string& name) {
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        dlerror();  // not loaded is no error
        return false;
    }
    dlclose(handle);  // only the count taken just now
    return true;
}

// Loads what `path` needs from `folder`, deepest first. The handles are kept:
// like the library that needs them, they stay loaded for the process.
bool preload(const std::string& path, const std::string& folder, std::set<std::string>& seen, int depth,
             std::string& error) {
    if (depth > k_max_depth) return true;
    for (const std::string& name : needed_names(path)) {
        if (name.empty() || name.find('/') != std::string::npos || already_loaded(name)) continue;
        const std::string beside = folder + "/" + name;
        if (!is_regular_file(beside) || !seen.insert(beside).second) continue;
        if (!preload(beside, folder, seen, depth + 1, error)) return false;
        if (dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            const char* why = dlerror();
            error = why ? why : beside + ": cannot be loaded";
            return false;
        }
    }
    return true;
}

}  // namespace

bool library_preload_beside(const std::string& path, std::string& error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::set<std::string> seen;
    return preload(path, folder, seen, 0, error);
}
