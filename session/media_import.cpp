// Importing media: disk images and data packs go to the peripheral's SD
// folder, cartridges to the carts folder, under their own file names.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

std::string_view file_name_of(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) return path.substr(slash + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);  // a drive letter
    return path;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace

int adamsession_import_media(adamsession* s, const char* path, char* dest_out, size_t dest_size) {
    const std::string_view p = path ? path : "";
    const std::string_view name = file_name_of(p);
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    const std::string kind = lower(ext);
    const std::string source(p);

    std::string folder;
    const bool cartridge = kind == "rom" || kind == "col" || kind == "bin";
    if (kind == "dsk" || kind == "ddp") {
        // Provisioned here when nothing started the peripheral yet (an
        // external one, or a file named before the session starts).
        std::string ignored;
        if (s->paths.sd_dir.empty() && paths_provision_tolvane(&s->paths, &ignored) != 0) s->paths.sd_dir.clear();
        if (s->paths.sd_dir.empty()) {
            session_set_error(s, "No Tolvane SD directory (Tolvane runtime unavailable)");
            return -1;
        }
        folder = s->paths.sd_dir;
    } else if (cartridge) {
        folder = s->paths.carts_dir;
    } else {
        session_set_error(s, "Unsupported media type \".%s\" (expected .dsk, .ddp, .rom, .col or .bin)",
                          ext.c_str());
        return -1;
    }

    const std::string dest = folder + "/" + std::string(name);
    // The source is looked at before it is opened: a FIFO would block the
    // copy for ever, and "not found" would be the wrong thing to say.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        const int err = errno;
        session_set_error(s, "Could not copy %s to %s: %s", source.c_str(), dest.c_str(),
                          err == ENOENT || err == ENOTDIR ? "not found" : std::strerror(err));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        session_set_error(s, "Could not copy %s to %s: not a regular file", source.c_str(), dest.c_str());
        return -1;
    }
    // A cartridge that no machine could load is not imported: loading it
    // would only fail at the next start.
    char why[200];
    if (cartridge && adamcore_cart_check(source.c_str(), why, sizeof why) != 0) {
        session_set_error(s, "Cannot load the cartridge %s: %s", source.c_str(), why);
        return -1;
    }
    if (dest.size() > 1023) {
        session_set_error(s, "Could not copy %s to %s: the path is too long", source.c_str(), dest.c_str());
        return -1;
    }
    if (mkdir_p(folder.c_str()) != 0 || copy_file(source.c_str(), dest.c_str()) != 0) {
        const int err = errno;
        session_set_error(s, "Could not copy %s to %s: %s", source.c_str(), dest.c_str(),
                          err == EINVAL ? "not a regular file" : std::strerror(err));
        return -1;
    }
    if (dest_out && dest_size > 0) {
        const size_t n = std::min(dest.size(), dest_size - 1);
        std::memcpy(dest_out, dest.data(), n);
        dest_out[n] = '\0';
    }
    return 0;
}

int adamsession_insert_media(adamsession* s, const char* image, int boot, char* drive_out, size_t drive_size) {
    const std::string name(file_name_of(image ? image : ""));
    char result[256] = "";
    const int r = tolvane_insert_image(s, name.c_str(), boot, result, sizeof result);
    if (r < 0) {
        session_set_error(s, s->tolvane_running ? "The Tolvane runtime cannot take drive changes from the program"
                                                : "The built-in Tolvane is not running");
        return -1;
    }
    if (r == 0) {
        session_set_error(s, "%s stays out of the drives: %s", name.c_str(), result);
        return -1;
    }
    if (drive_out && drive_size > 0) std::snprintf(drive_out, drive_size, "%s", result);
    return 0;
}
