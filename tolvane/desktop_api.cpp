// The exported entry points. One process-wide lock serialises start and stop;
// the log has its own lock so copying it never waits for a start.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "log_ring.h"
#include "runtime.h"
#include "tolvane_desktop.h"

namespace {

std::mutex s_lock;
std::unique_ptr<tolvane::Runtime> s_runtime;
char s_last_error[512] = "";
std::string s_boip_host;  // set by tolvane_desktop_set_boip_endpoint; port 0 = the configuration's
int s_boip_port = 0;

void set_error(const char* text) {
    std::snprintf(s_last_error, sizeof s_last_error, "%s", text);
    tolvane::runtime_log().add("start failed: %s", s_last_error);
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

extern "C" TOLVANE_API int tolvane_desktop_start_runtime(const char* tolvane_dir, const char* config_path,
                                                         const char* sd_dir, const char* data_dir, int webui_port) {
    std::lock_guard<std::mutex> guard(s_lock);
    // Set once per process: lines echoed to the standard error stream too.
    static const bool echo = [] {
        const char* v = std::getenv("TOLVANE_LOG_STDERR");
        return v && *v;
    }();
    if (echo) tolvane::runtime_log().set_echo(stderr);

    if (s_runtime) {
        tolvane::runtime_log().add("start ignored: the runtime is already running");
        return 1;
    }
    try {
        tolvane::RuntimePaths paths;
        paths.tolvane_dir = text_or_empty(tolvane_dir);
        paths.config_path = text_or_empty(config_path);
        paths.sd_dir = text_or_empty(sd_dir);
        paths.data_dir = text_or_empty(data_dir);
        paths.webui_port = webui_port;
        paths.boip_host = s_boip_host;
        paths.boip_port = s_boip_port;
        std::string error;
        s_runtime = tolvane::Runtime::start(paths, tolvane::runtime_log(), error);
        if (!s_runtime) {
            set_error(error.c_str());
            return 0;
        }
        s_last_error[0] = '\0';
        return 1;
    } catch (const std::exception& e) {
        s_runtime.reset();
        set_error(e.what());
        return 0;
    } catch (...) {
        s_runtime.reset();
        set_error("internal error");
        return 0;
    }
}

extern "C" TOLVANE_API void tolvane_desktop_stop_runtime(void) {
    // The runtime goes under the lock: a start right after must not race the
    // old client thread for the image files.
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_runtime) return;
    try {
        s_runtime.reset();
    } catch (...) {
        s_runtime.release();  // a thread that cannot be joined: leak rather than crash
    }
    tolvane::runtime_log().add("stopped");
}

extern "C" TOLVANE_API void tolvane_desktop_set_boip_endpoint(const char* host, int port) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_boip_host = text_or_empty(host);
    s_boip_port = port >= 1 && port <= 65535 ? port : 0;
}

extern "C" TOLVANE_API const char* tolvane_desktop_last_error_message(void) { return s_last_error; }

extern "C" TOLVANE_API int tolvane_desktop_insert_image(const char* name, int boot, char* out, int size) {
    std::string result;
    int ok = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        try {
            if (!s_runtime) {
                result = "the Tolvane runtime is not running";
            } else {
                const int drive = s_runtime->insert(text_or_empty(name), boot != 0, result);
                if (drive >= 0) {
                    result = tolvane::kDriveKeys[drive];
                    ok = 1;
                }
            }
        } catch (const std::exception& e) {
            result = e.what();
        }
    }
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", result.c_str());
    return ok;
}

extern "C" TOLVANE_API int tolvane_desktop_copy_recent_log(char* buf, int size) {
    return tolvane::runtime_log().copy_recent(buf, size);
}
