#include "session/tolvane_runtime.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "session/library_deps.h"
#include "session/session_internal.h"

namespace {

using start_fn = int (*)(const char* tolvane_dir, const char* config_path, const char* sd_dir, const char* data_dir,
                         int webui_port);
using stop_fn = void (*)();
using last_error_fn = const char* (*)();
using read_audio_fn = int (*)(int16_t* buf, int max_samples, int rate);
using clear_audio_fn = void (*)();
using copy_log_fn = int (*)(char* buf, int size);
using insert_image_fn = int (*)(const char* name, int boot, char* out, int size);
using set_endpoint_fn = void (*)(const char* host, int port);

// Process-wide runtime state.
struct runtime {
    std::mutex lock;
    std::string loaded_path;  // the library the entry points below came from
    std::string rejected_path;
    start_fn start = nullptr;
    stop_fn stop = nullptr;
    last_error_fn last_error = nullptr;
    std::atomic<read_audio_fn> read_audio{nullptr};  // also read by the audio thread
    clear_audio_fn clear_audio = nullptr;
    copy_log_fn copy_log = nullptr;
    insert_image_fn insert_image = nullptr;
    set_endpoint_fn set_endpoint = nullptr;
    int16_t mix[TOLVANE_MIX_MAX];
};

runtime& rt() {
    static runtime r;
    return r;
}

template <typename Fn>
Fn entry(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Loads the library at `path` (once) and looks up its entry points; the
// runtime lock is held. On failure sets the session's message.
bool load_library(adamsession* s, runtime& r, const std::string& path) {
    if (r.loaded_path == path) return true;
    if (r.rejected_path == path) {
        session_set_error(s, "%s is missing the desktop runtime contract", path.c_str());
        return false;
    }
    // The libraries it needs are looked for in its own folder first: the
    // dynamic loader searches only the system's folders and the library's
    // own run path, so what lies beside it is loaded beforehand. RTLD_LOCAL
    // keeps its symbols to itself.
    std::string why_deps;
    if (!library_preload_beside(path, why_deps)) {
        session_set_error(s, "Tolvane library load failed: %s", why_deps.c_str());
        return false;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        session_set_error(s, "Tolvane library load failed: %s", why ? why : "error 0");
        return false;
    }
    const auto start = entry<start_fn>(handle, "tolvane_desktop_start_runtime");
    const auto stop = entry<stop_fn>(handle, "tolvane_desktop_stop_runtime");
    const auto last_error = entry<last_error_fn>(handle, "tolvane_desktop_last_error_message");
    if (!start || !stop || !last_error) {
        r.rejected_path = path;
        session_set_error(s, "%s is missing the desktop runtime contract", path.c_str());
        return false;
    }
    r.loaded_path = path;
    r.start = start;
    r.stop = stop;
    r.last_error = last_error;
    r.read_audio = entry<read_audio_fn>(handle, "tolvane_desktop_read_audio");
    r.clear_audio = entry<clear_audio_fn>(handle, "tolvane_desktop_clear_audio");
    r.copy_log = entry<copy_log_fn>(handle, "tolvane_desktop_copy_recent_log");
    r.insert_image = entry<insert_image_fn>(handle, "tolvane_desktop_insert_image");
    r.set_endpoint = entry<set_endpoint_fn>(handle, "tolvane_desktop_set_boip_endpoint");
    return true;
}

// Provisions the folders and loads the library; the runtime lock is held.
// On failure sets the session's message (when there is one) and *why.
int load_locked(adamsession* s, runtime& r, std::string* why) {
    std::string error;
    if (paths_provision_tolvane(&s->paths, &error) != 0) {
        if (!error.empty()) session_set_error(s, "%s", error.c_str());
        if (why) *why = error;
        std::fprintf(stderr, "adamsession: Tolvane runtime unavailable; continuing without it\n");
        return -1;
    }
    if (!load_library(s, r, s->paths.tolvane_lib)) {
        if (why) *why = adamsession_last_error(s);
        return -1;
    }
    return 0;
}

}  // namespace

int pick_free_webui_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

int tolvane_load(adamsession* s, std::string* why) {
    runtime& r = rt();
    std::lock_guard<std::mutex> lock(r.lock);
    return load_locked(s, r, why);
}

bool tolvane_can_take_endpoint() {
    runtime& r = rt();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.set_endpoint != nullptr;
}

int tolvane_start(adamsession* s, int boip_port, std::string* why) {
    runtime& r = rt();
    std::lock_guard<std::mutex> lock(r.lock);
    if (s->tolvane_running) return 0;
    if (load_locked(s, r, why) != 0) return -1;
    // The runtime connects to this window's own listener, wherever that is,
    // never to another program's that holds the usual port.
    if (r.set_endpoint) r.set_endpoint("127.0.0.1", boip_port);

    int port = pick_free_webui_port();
    if (port == 0) port = TOLVANE_DEFAULT_WEBUI_PORT;
    s->paths.webui_url = "http://127.0.0.1:" + std::to_string(port) + "/";

    const session_paths& p = s->paths;
    if (r.start(p.tolvane_dir.c_str(), p.tolvane_config.c_str(), p.sd_dir.c_str(), p.tolvane_data.c_str(), port) ==
        0) {
        const char* reason = r.last_error();
        session_set_error(s, "Tolvane runtime failed to start: %s", (reason && *reason) ? reason : "(unknown)");
        if (why) *why = adamsession_last_error(s);
        return -1;
    }
    s->tolvane_running = true;
    return 0;
}

void tolvane_stop(adamsession* s) {
    runtime& r = rt();
    stop_fn stop;
    clear_audio_fn clear;
    {
        std::lock_guard<std::mutex> lock(r.lock);
        if (!s->tolvane_running) return;
        s->tolvane_running = false;
        stop = r.stop;
        clear = r.clear_audio;
    }
    if (stop) stop();
    if (clear) clear();
}

int tolvane_copy_log(char* buf, int size) {
    if (buf == nullptr || size < 1) return 0;
    buf[0] = '\0';
    copy_log_fn copy;
    {
        runtime& r = rt();
        std::lock_guard<std::mutex> lock(r.lock);
        copy = r.copy_log;
    }
    return copy ? copy(buf, size) : 0;
}

int tolvane_insert_image(adamsession* s, const char* name, int boot, char* out, int size) {
    insert_image_fn insert;
    {
        runtime& r = rt();
        std::lock_guard<std::mutex> lock(r.lock);
        if (!s->tolvane_running) return -1;
        insert = r.insert_image;
    }
    if (insert == nullptr) return -1;
    if (out && size > 0) out[0] = '\0';
    return insert(name, boot, out, size) != 0 ? 1 : 0;
}

// Runs on the audio thread after the machine rendered `count` samples: reads
// the runtime's sound in chunks and adds it, clamping each sum.
void tolvane_mix_audio(adamsession* s, int16_t* buf, int count, int rate) {
    runtime& r = rt();
    const read_audio_fn read = r.read_audio.load();
    if (!s->tolvane_running || count < 1 || read == nullptr) return;
    while (count > 0) {
        const int want = std::min(count, TOLVANE_MIX_MAX);
        const int got = std::min(read(r.mix, want, rate), want);
        if (got < 1) return;
        for (int k = 0; k < got; ++k) {
            const int sum = buf[k] + r.mix[k];
            buf[k] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        }
        if (got < want) return;
        buf += got;
        count -= got;
    }
}
