// Per-user folders, the runtime library search and the provisioning of the
// Tolvane folder, with the small file helpers they need.
#include "session/paths.h"
#include "session/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#ifndef VESSARO_BUILD_LIB_DIR
#define VESSARO_BUILD_LIB_DIR "tolvane"
#endif
#ifndef VESSARO_BUILD_DATA_DIR
#define VESSARO_BUILD_DATA_DIR "tolvane-data"
#endif
#ifndef VESSARO_INSTALL_LIB_DIR
#define VESSARO_INSTALL_LIB_DIR "/usr/local/lib/vessaro"
#endif
#ifndef VESSARO_INSTALL_DATA_DIR
#define VESSARO_INSTALL_DATA_DIR "/usr/local/share/vessaro"
#endif

namespace {

constexpr const char* k_library_names[] = {"libtolvane.so", "libtolvane.dylib", "tolvane.dll"};
constexpr const char* k_config_name = "tolvaneconfig.ini";
constexpr const char* k_default_webui_url = "http://127.0.0.1:65214/";
constexpr size_t k_copy_chunk = 64 * 1024;

bool is_regular_file(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : nullptr;
}

// "<$xdg_var>/vessaro", else "<$HOME>/<home_sub>/vessaro", else "./vessaro".
std::string user_folder(const char* xdg_var, const char* home_sub) {
    const char* xdg = env_text(xdg_var);
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/vessaro";
    if (const char* home = env_text("HOME")) return std::string(home) + "/" + home_sub + "/vessaro";
    return "./vessaro";
}


// Copies an open regular file into a fresh file at `dst`; false on any error,
// with errno saying why.
bool copy_contents(int in, const std::string& dst) {
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    std::unique_ptr<char[]> buf(new char[k_copy_chunk]);
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf.get(), k_copy_chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (!write_all(out, buf.get(), static_cast<size_t>(n))) {
            err = errno != 0 ? errno : EIO;
            break;
        }
    }
    if (::fsync(out) != 0 && err == 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    errno = err;
    return err == 0;
}

// Finds the folder to provision the Tolvane folder from; empty when none.
std::string find_data_source(const session_paths& p) {
    auto holds_config = [](const std::string& dir) { return is_regular_file(dir + "/" + k_config_name); };
    if (!p.tolvane_data_source.empty() && holds_config(p.tolvane_data_source)) return p.tolvane_data_source;
    const std::string& exe_dir = paths_executable_dir();
    if (!exe_dir.empty() && holds_config(exe_dir + "/tolvane")) return exe_dir + "/tolvane";
    std::string installed = std::string(VESSARO_INSTALL_DATA_DIR) + "/tolvane";
    if (holds_config(installed)) return installed;
    if (holds_config(VESSARO_BUILD_DATA_DIR)) return VESSARO_BUILD_DATA_DIR;
    return {};
}

}  // namespace

int mkdir_p(const char* path) {
    if (!path || !path[0]) return -1;
    std::string text = path;
    // An existing folder is fine whatever mkdir said about it (EEXIST, or
    // EROFS/EACCES on some systems); an existing file is not. errno is left
    // saying why for the caller's message.
    auto make = [](const std::string& dir) {
        if (::mkdir(dir.c_str(), 0777) == 0) return true;
        const int err = errno;
        if (is_folder(dir)) return true;
        errno = err == EEXIST ? ENOTDIR : err;
        return false;
    };
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '/' || text[i - 1] == '/') continue;
        if (!make(text.substr(0, i))) return -1;
    }
    return make(text) ? 0 : -1;
}

int copy_file(const char* src, const char* dst) {
    if (!src || !src[0] || !dst || !dst[0]) {
        errno = EINVAL;
        return -1;
    }
    // Only regular files, checked before opening and opened without blocking:
    // a FIFO would block the open for ever, a folder fails to read and a
    // device could never end. (The check is repeated on the open file in case
    // the name was swapped meanwhile.)
    struct stat st;
    if (::stat(src, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    int in = ::open(src, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return -1;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return -1;
    }
    // Written beside the target and renamed over it, so the target is never
    // left half written, and copying a file onto itself leaves it intact.
    std::string tmp = std::string(dst) + ".tmp";
    bool ok = copy_contents(in, tmp);
    int err = errno;
    ::close(in);
    if (ok && std::rename(tmp.c_str(), dst) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

int copy_tree(const char* src, const char* dst) {
    if (!src || !src[0] || !dst) return -1;
    if (mkdir_p(dst) != 0) return -1;
    DIR* dir = ::opendir(src);
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);  // closed before recursing: deep trees do not pile up open folders
    for (const std::string& name : names) {
        std::string from = std::string(src) + "/" + name;
        std::string to = std::string(dst) + "/" + name;
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            copy_tree(from.c_str(), to.c_str());
            continue;
        }
        // A link is followed to a file but never to a folder, which could loop.
        if (S_ISLNK(st.st_mode) && ::stat(from.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) copy_file(from.c_str(), to.c_str());
    }
    return 0;
}

const std::string& paths_executable_dir() {
    static const std::string dir = [] {
        std::vector<char> buf(4096);
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0) return std::string();
        std::string exe(buf.data(), static_cast<size_t>(n));
        size_t slash = exe.rfind('/');
        if (slash == std::string::npos) return std::string();
        return slash == 0 ? std::string("/") : exe.substr(0, slash);
    }();
    return dir;
}

int paths_find_tolvane_library(std::string* out) {
    if (const char* env = env_text("TOLVANE_LIB")) {
        if (is_regular_file(env)) {
            if (out) *out = env;
            return 0;
        }
    }
    const std::string folders[] = {paths_executable_dir(), VESSARO_INSTALL_LIB_DIR, VESSARO_BUILD_LIB_DIR};
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        for (const char* name : k_library_names) {
            std::string candidate = folder + "/" + name;
            if (is_regular_file(candidate)) {
                if (out) *out = candidate;
                return 0;
            }
        }
    }
    return -1;
}

int paths_init(session_paths* p, const adamsession_paths* overrides, std::string* error_out) {
    if (!p) return -1;
    *p = session_paths{};
    auto given = [](const char* text) { return text && text[0]; };
    p->settings_dir = overrides && given(overrides->settings_dir) ? overrides->settings_dir
                                                                  : user_folder("XDG_CONFIG_HOME", ".config");
    p->data_dir =
        overrides && given(overrides->data_dir) ? overrides->data_dir : user_folder("XDG_DATA_HOME", ".local/share");
    for (const auto& [folder, what] : {std::pair{&p->settings_dir, "settings"}, std::pair{&p->data_dir, "data"}}) {
        if (mkdir_p(folder->c_str()) == 0) continue;
        if (error_out)
            *error_out = std::string("Could not create the ") + what + " folder " + *folder + ": " + std::strerror(errno);
        return -1;
    }
    p->settings_file = p->settings_dir + "/settings.ini";
    p->carts_dir = p->data_dir + "/carts";
    mkdir_p(p->carts_dir.c_str());  // import creates it again when needed
    if (overrides && overrides->tolvane_lib) {
        p->tolvane_lib = overrides->tolvane_lib;
        p->tolvane_disabled = p->tolvane_lib.empty();
    }
    if (overrides && given(overrides->tolvane_data_source)) p->tolvane_data_source = overrides->tolvane_data_source;
    p->webui_url = k_default_webui_url;
    return 0;
}

int paths_provision_tolvane(session_paths* p, std::string* error_out) {
    if (!p || p->data_dir.empty()) return -1;
    p->tolvane_dir = p->data_dir + "/tolvane";
    p->tolvane_config = p->tolvane_dir + "/" + k_config_name;
    p->sd_dir = p->tolvane_dir + "/SD";
    p->tolvane_data = p->tolvane_dir + "/data";

    if (p->tolvane_lib.empty()) {
        if (p->tolvane_disabled || paths_find_tolvane_library(&p->tolvane_lib) != 0) return -1;
    }

    if (!is_regular_file(p->tolvane_config)) {
        std::string source = find_data_source(*p);
        if (source.empty()) {
            if (error_out)
                *error_out = std::string("Tolvane runtime data not found (looked in ") + VESSARO_INSTALL_DATA_DIR +
                             " and " + VESSARO_BUILD_DATA_DIR + ")";
            p->tolvane_lib.clear();
            return -1;
        }
        // The configuration goes in last: its presence means "provisioned", so
        // an interrupted copy of the trees is redone on the next start.
        if (mkdir_p(p->tolvane_dir.c_str()) != 0) {
            if (error_out)
                *error_out = "Could not create the Tolvane folder " + p->tolvane_dir + ": " + std::strerror(errno);
            return -1;
        }
        if (is_folder(source + "/data")) copy_tree((source + "/data").c_str(), p->tolvane_data.c_str());
        if (is_folder(source + "/SD")) copy_tree((source + "/SD").c_str(), p->sd_dir.c_str());
        const std::string config_source = source + "/" + k_config_name;
        if (copy_file(config_source.c_str(), p->tolvane_config.c_str()) != 0) {
            if (error_out)
                *error_out = "Could not copy " + config_source + " to " + p->tolvane_config + ": " + std::strerror(errno);
            return -1;
        }
    }
    mkdir_p(p->sd_dir.c_str());
    mkdir_p(p->tolvane_data.c_str());
    return 0;
}
