// The window thread's side of save states: files, slots and the rewind key.
#include "session/savestates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/savestate.h"
#include "debugger/atomic_file.h"
#include "session/paths.h"
#include "session/session_internal.h"
#include "session/thumbnail_png.h"

namespace {

// Only the first 48 characters of the cartridge's name go into the folder name; the rest are
// dropped.
constexpr size_t k_stem_max = 48;

// Reads a whole state file; only a regular file is opened, without blocking.
bool read_state_file(const char* path, std::vector<uint8_t>* out, std::string* why) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check below then
    // refuses anything that is not a regular file.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ENOENT ? "not found" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file is never read into
    // memory.
    if (st.st_size > adamcore_state_max_size()) {
        ::close(fd);
        *why = "too large to be a save state";
        return false;
    }
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may return fewer bytes than asked, so this loops; EINTR is retried. A file that
    // shrinks meanwhile ends the loop at 0, and the buffer is trimmed to what arrived. load_from
    // then has adamcore_state_peek check the contents.
    while (got < out->size()) {
        const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out->resize(got);
    return true;
}

bool write_bytes(const std::string& path, const void* data, size_t size, std::string* why) {
    // The bytes go through write_file_atomic; on failure the reason is taken from errno.
    if (write_file_atomic(path, std::string(static_cast<const char*>(data), size))) return true;
    *why = std::strerror(errno);
    return false;
}

// The slot folder's name: the cartridge's file name (letters, digits and
// a few marks kept) and its CRC-32, or the machine's name without one.
std::string slot_folder_name(adamsession* s) {
    // Without a cartridge, the folder is named after the machine kind, so the ADAM and the bare
    // console each have one set of slots.
    if (s->state_cart_size.load() == 0) return s->state_kind.load() == ADAMCORE_KIND_ADAM ? "adam" : "colecovision";
    std::string name = s->cart_path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name made only of a leading dot and an extension, such as ".rom", whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::string stem;
    for (char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (stem.size() < k_stem_max) stem += keep ? c : '_';
    }
    while (!stem.empty() && stem[0] == '.') stem[0] = '_';
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(s->state_cart_crc.load()));
    // For example, "Zaxxon (v2).rom" with CRC 1a2b3c4d loses its extension, and space and brackets
    // become '_'. That gives "Zaxxon__v2_-1a2b3c4d". A stem left empty becomes "cartridge".
    return (stem.empty() ? std::string("cartridge") : stem) + "-" + crc;
}

std::string slot_folder(adamsession* s) { return s->paths.data_dir + "/states/" + slot_folder_name(s); }

// Slot 3 with ".state" gives <data>/states/<folder>/slot-3.state; the thumbnail uses the same name
// with ".png".
std::string slot_file(adamsession* s, int slot, const char* extension) {
    return slot_folder(s) + "/slot-" + std::to_string(slot) + extension;
}

bool slot_ok(adamsession* s, int slot) {
    if (slot < 1 || slot > ADAMSESSION_STATE_SLOTS) {
        session_set_error(s, "There is no save-state slot %d (slots 1 to %d)", slot, ADAMSESSION_STATE_SLOTS);
        return false;
    }
    // The folder depends on the running cartridge, so no slot can be used without a machine.
    if (!s->running || s->state_kind.load() < 0) {
        session_set_error(s, "No machine is running");
        return false;
    }
    return true;
}

// Takes a state of the running machine and writes it; the picture goes to
// `thumbnail` when one is named.
int save_to(adamsession* s, const std::string& path, const std::string& thumbnail) {
    // state_call_lock is held for the whole call, so save and load requests never overlap.
    std::lock_guard<std::mutex> call(s->state_call_lock);
    state_job job;
    // The job goes to the emulation thread, which fills in the state and its picture. The message
    // is set here only when the job carries one.
    if (session_run_state_job(s, &job) != 0) {
        if (!job.error.empty()) session_set_error(s, "Cannot save the state: %s", job.error.c_str());
        return -1;
    }
    std::string why;
    if (!write_bytes(path, job.state.data(), job.state.size(), &why)) {
        session_set_error(s, "Cannot write the state to %s: %s", path.c_str(), why.c_str());
        return -1;
    }
    if (thumbnail.empty()) return 0;
    std::string png;
    // The thumbnail is made from the job's picture. If it cannot be made or written, the call
    // still returns 0 because the state file is already written; the message is left for the
    // caller to show.
    if (!thumbnail_png(job.picture.data(), 2, &png) || !write_bytes(thumbnail, png.data(), png.size(), &why)) {
        // The state itself is safe; only its picture in the menu is missing.
        session_set_error(s, "The state was saved, but its thumbnail %s could not be written", thumbnail.c_str());
    }
    return 0;
}

int load_from(adamsession* s, const std::string& path) {
    std::lock_guard<std::mutex> call(s->state_call_lock);
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_state_file(path.c_str(), &bytes, &why)) {
        session_set_error(s, "Cannot load the state %s: %s", path.c_str(), why.c_str());
        return -1;
    }
    char reason[256] = "";
    // The header is checked on this thread before anything is handed over, so a damaged file or
    // one from another machine is refused while the machine runs on.
    if (adamcore_state_peek(bytes.data(), static_cast<int>(bytes.size()), nullptr, reason, sizeof reason) != 0) {
        session_set_error(s, "Cannot load the state %s: %s", path.c_str(), reason);
        return -1;
    }
    state_job job;
    job.load = true;
    // job.bytes points into the local vector, which lives until this function returns.
    job.bytes = bytes.data();
    job.size = static_cast<int>(bytes.size());
    if (session_run_state_job(s, &job) != 0) {
        if (!job.error.empty()) session_set_error(s, "Cannot load the state %s: %s", path.c_str(), job.error.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int adamsession_state_save(adamsession* s, const char* path) {
    // A null or empty name is refused before any job is started.
    if (path == nullptr || *path == '\0') {
        session_set_error(s, "No file named for the state");
        return -1;
    }
    return save_to(s, path, "");
}

int adamsession_state_load(adamsession* s, const char* path) {
    if (path == nullptr || *path == '\0') {
        session_set_error(s, "No file named for the state");
        return -1;
    }
    return load_from(s, path);
}

int adamsession_slot_save(adamsession* s, int slot) {
    if (!slot_ok(s, slot)) return -1;
    const std::string folder = slot_folder(s);
    // The slot folder and its parents are created on every slot save; the reason for a failure
    // comes from errno.
    if (mkdir_p(folder.c_str()) != 0) {
        session_set_error(s, "Cannot create the folder %s: %s", folder.c_str(), std::strerror(errno));
        return -1;
    }
    return save_to(s, slot_file(s, slot, ".state"), slot_file(s, slot, ".png"));
}

int adamsession_slot_load(adamsession* s, int slot) {
    if (!slot_ok(s, slot)) return -1;
    const std::string path = slot_file(s, slot, ".state");
    struct stat st {};
    // Any stat failure, not only a missing file, is reported as an empty slot.
    if (::stat(path.c_str(), &st) != 0) {
        session_set_error(s, "Slot %d is empty", slot);
        return -1;
    }
    return load_from(s, path);
}

int adamsession_slot_info(adamsession* s, int slot, adamsession_slot* out) {
    // Unlike slot_ok, this sets no message and needs only a known machine kind, not a running
    // session.
    if (out == nullptr || slot < 1 || slot > ADAMSESSION_STATE_SLOTS || s->state_kind.load() < 0) return -1;
    *out = adamsession_slot{};
    const std::string state = slot_file(s, slot, ".state");
    const std::string thumb = slot_file(s, slot, ".png");
    // snprintf cuts a path longer than the 1023 characters the field can hold.
    std::snprintf(out->state_path, sizeof out->state_path, "%s", state.c_str());
    struct stat st {};
    if (::stat(state.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        out->used = 1;
        out->saved_time = static_cast<int64_t>(st.st_mtime);
    }
    if (::stat(thumb.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        std::snprintf(out->thumbnail_path, sizeof out->thumbnail_path, "%s", thumb.c_str());
    return 0;
}

// Only stores the flag; the emulation thread reads it between frames.
void adamsession_rewind_hold(adamsession* s, int held) { s->rewind_held = held != 0; }

double adamsession_rewind_seconds(adamsession* s) {
    // Frames per second: the CPU clock divided by the cycles in one frame.
    constexpr double k_frames_per_second = ADAMCORE_CPU_HZ / double(ADAMCORE_LINES_PER_FRAME * ADAMCORE_CYCLES_PER_LINE);
    const int states = s->rewind_states.load();
    // n kept states span n - 1 gaps of ADAMSESSION_REWIND_EVERY frames. For example, 11 states
    // make 60 frames, about one second at roughly 60 frames per second.
    return states > 0 ? (states - 1) * ADAMSESSION_REWIND_EVERY / k_frames_per_second : 0.0;
}

// Reads the atomic copy of the size, not the ring itself, which belongs to the emulation thread.
size_t adamsession_rewind_bytes(adamsession* s) { return s->rewind_bytes_held.load(); }
