// Session lifecycle: creation, start, stop, errors, pass-throughs and the
// settings calls.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/net.h"
#include "core/roms_embedded.h"
#include "debugger/debugger.h"
#include "session/audio_sdl.h"
#include "session/gamepad_sdl.h"
#include "session/input.h"
#include "session/playback.h"
#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

// Messages are formatted into a buffer of this size plus the terminator; vsnprintf cuts anything
// longer.
constexpr size_t k_error_max = 511;
// Size of the host part handed to adamsession_parse_hostport.
constexpr size_t k_host_max = 64;

// Same cutting rule as recent.cpp: at most size - 1 characters and a terminator.
void copy_text(char* buf, int size, const std::string& text) {
    if (buf == nullptr || size < 1) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Kept outside any session because a failed adamsession_new has no session to hold its message.
// The lock lets any thread set or read it.
std::mutex g_new_failure_lock;
std::string g_new_failure;

void set_new_failure(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_new_failure_lock);
    g_new_failure = text;
    // Clearing the text with "" prints nothing.
    if (!text.empty()) std::fprintf(stderr, "adamsession: %s\n", text.c_str());
}

// last_error is replaced on every call. Warnings are also appended to start_warning, separated by
// a blank line, until the next start clears them.
void set_error_text(adamsession* s, const char* text, bool warning) {
    {
        std::lock_guard<std::mutex> lock(s->error_lock);
        s->last_error = text;
        if (warning) {
            if (!s->start_warning.empty()) s->start_warning += "\n\n";
            s->start_warning += text;
        }
    }
    // Printed after the lock is released.
    std::fprintf(stderr, "adamsession: %s\n", text);
}

// Joins an emulation thread and releases what the session started with it.
// The lifecycle lock is held.
void stop_locked(adamsession* s) {
    // Without a started thread there is nothing to join, so a second stop does nothing.
    if (!s->thread_started) return;
    s->stop_requested = true;
    // The stop flag is set first, then a thread held by the debugger is released. Next the vsync
    // condition is notified under vsync_lock. That way a thread about to park between frames
    // either sees the flag or receives the wakeup; without it the join below could wait for ever.
    adamdebug_resume_for_stop(s->debugger.load());  // a parked emulation thread wakes and returns
    {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        s->vsync_cond.notify_all();
    }
    s->thread.join();
    s->thread_started = false;
    // Audio, pads and the peripheral are released only after the join, once the emulation thread
    // no longer uses them.
    audio_stop(s);
    gamepad_stop(s);
    input_release_everything(s);
    tolvane_stop(s);
    net_close(s->boip_sock);  // a listener the thread never took
    // Reset to -1 so that a later stop or start does not close the same socket again.
    s->boip_sock = -1;
    s->external = false;
    s->running = false;
}

}  // namespace

// Sets the last error only; session_warn below also adds the text to the start warnings.
void session_set_error(adamsession* s, const char* format, ...) {
    char buf[k_error_max + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    set_error_text(s, buf, false);
}

void session_warn(adamsession* s, const char* format, ...) {
    char buf[k_error_max + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    set_error_text(s, buf, true);
}

const char* adamsession_new_failure() {
    // Per-thread copy, so the returned text stays valid while another thread sets a new failure.
    thread_local std::string copy;
    std::lock_guard<std::mutex> lock(g_new_failure_lock);
    copy = g_new_failure;
    return copy.c_str();
}

adamsession* adamsession_new(const adamsession_paths* paths) {
    set_new_failure("");
    // nothrow turns an allocation failure into a null return with a message instead of an
    // exception.
    adamsession* s = new (std::nothrow) adamsession;
    if (s == nullptr) {
        set_new_failure("Out of memory");
        return nullptr;
    }
    std::string why;
    if (paths_init(&s->paths, paths, &why) != 0) {
        set_new_failure(why);
        delete s;
        return nullptr;
    }
    s->settings = settings_open(s->paths.settings_file.c_str());
    if (s->settings == nullptr) {
        delete s;
        return nullptr;
    }
    // input_init and playback_init read their values from the settings, so they run only after the
    // settings are open.
    input_init(s);
    playback_init(s);
    return s;
}

// Each option comes from its settings key with the default given here. start_tolvane and
// start_audio are always 1 and are not read from the settings.
void adamsession_default_opts(adamsession* s, adamsession_opts* o) {
    *o = adamsession_opts{};
    o->machine = adamsession_get_int(s, "machine", 0);
    o->cart_path = adamsession_get_str(s, "cart_path", nullptr);
    o->palette = adamsession_get_int(s, "palette", 0);
    o->expansion = adamsession_get_int(s, "expansion", 0);
    o->joystick_mode = adamsession_get_int(s, "joystick_mode", 1);
    o->swap_buttons = adamsession_get_int(s, "swap_buttons", 0);
    o->reverse_keypad = adamsession_get_int(s, "reverse_keypad", 0);
    o->start_tolvane = 1;
    o->tolvane_external = adamsession_get_int(s, "tolvane_external", 0);
    o->tolvane_external_addr = adamsession_get_str(s, "tolvane_external_addr", nullptr);
    o->start_audio = 1;
    o->enable_gamepad = adamsession_get_int(s, "enable_gamepad", 1);
}

int adamsession_start(adamsession* s, const adamsession_opts* opts) {
    // The debugger is made before the lifecycle lock is taken; a start while running changes
    // nothing and returns 0.
    adamsession_debugger(s);  // a failed allocation leaves the session without a debugger
    std::lock_guard<std::mutex> lifecycle(s->lifecycle_lock);
    if (s->running) return 0;
    // A thread that ended on its own is joined before another one starts.
    stop_locked(s);
    {
        std::lock_guard<std::mutex> lock(s->error_lock);
        s->start_warning.clear();
    }
    s->cart_rejected = false;

    // The caller's strings are copied into the session and the copied options are pointed at those
    // copies. The caller's buffers therefore need not outlive this call.
    s->opts = *opts;
    s->cart_path.clear();
    if (opts->cart_path && *opts->cart_path) s->cart_path = opts->cart_path;
    s->opts.cart_path = s->cart_path.c_str();
    s->external_addr = opts->tolvane_external_addr ? opts->tolvane_external_addr : "";
    s->opts.tolvane_external_addr = s->external_addr.c_str();

    // A cartridge that cannot be loaded is refused before anything starts,
    // with the file and the reason (checking never blocks on a FIFO).
    if (!s->cart_path.empty()) {
        char why[200];
        if (adamcore_cart_check(s->cart_path.c_str(), why, sizeof why) != 0) {
            s->cart_rejected = true;
            session_set_error(s, "Cannot load the cartridge %s: %s", s->cart_path.c_str(), why);
            return -1;
        }
    }

    s->external = false;
    // The endpoint defaults to the local peripheral port and is replaced below when an external
    // one is asked for.
    s->boip_endpoint = "127.0.0.1:" + std::to_string(ADAMSESSION_BOIP_PORT);
    if (opts->tolvane_external) {
        char host[k_host_max];
        int port = 0;
        if (adamsession_parse_hostport(s->external_addr.c_str(), host, sizeof host, &port) != 0) {
            session_set_error(s, "\"%s\" is not an address:port for the external Tolvane (example: 0.0.0.0:65216)",
                              s->external_addr.c_str());
            return -1;
        }
        s->external_host = host;
        s->external_port = port;
        // Cleared, so adamsession_tolvane_webui_url returns "" while an external peripheral is in
        // use.
        s->paths.webui_url.clear();
        s->external = true;
        s->boip_endpoint = s->external_host + ":" + std::to_string(port);
    }
    s->boip_sock = session_open_link(s, opts->start_tolvane != 0);  // -1: the machine runs without a peripheral

    // Frame counters and vsync timing are reset before the thread starts, so the new machine never
    // sees figures from the previous run.
    s->stop_requested = false;
    {
        std::lock_guard<std::mutex> lock(s->frame_lock);
        s->frame_seq = 0;
        s->frame_valid = false;
    }
    s->frames_run = 0;
    s->frames_emulated = 0;
    {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        s->last_vsync_ns = 0;
        s->consumed_vsync_ns = 0;
        s->vsync_interval_us = 0;
        s->vsync_reports = 0;
    }
    playback_on_start(s);
    s->running = true;
    {
        std::lock_guard<std::mutex> lock(s->create_lock);
        // 0 means the thread has not reported yet; the wait below treats a positive value as built
        // and a negative one as failed.
        s->create_state = 0;
    }

    // std::thread throws when no thread can be created; the handler undoes the link opened above,
    // since stop_locked would skip it without a started thread.
    try {
        s->thread = std::thread(session_emulation_thread, s);
    } catch (...) {
        s->running = false;
        tolvane_stop(s);
        net_close(s->boip_sock);
        s->boip_sock = -1;
        s->external = false;
        session_set_error(s, "could not start the emulator thread");
        return -1;
    }
    s->thread_started = true;

    // The machine is built at once (nothing in it can block); a start whose
    // machine cannot be built fails here, with its thread joined, instead of
    // leaving a window with nothing running in it.
    bool built;
    {
        std::unique_lock<std::mutex> lock(s->create_lock);
        // The predicate makes the wait ignore spurious wakeups and return at once if the thread
        // has already reported.
        s->create_cond.wait(lock, [s] { return s->create_state != 0; });
        built = s->create_state > 0;
    }
    if (!built) {
        // A machine that could not be built is stopped here, joining its thread and releasing the
        // link, so the failed start leaves nothing running.
        stop_locked(s);
        return -1;
    }
    // Audio and pads start only once the machine exists.
    if (opts->start_audio) audio_start(s);  // a failure leaves its message; the session runs silent
    if (opts->enable_gamepad) gamepad_start(s);  // likewise; the session runs without pads
    return 0;
}

void adamsession_stop(adamsession* s) {
    std::lock_guard<std::mutex> lifecycle(s->lifecycle_lock);
    stop_locked(s);
}

int adamsession_cart_rejected(adamsession* s) { return s->cart_rejected ? 1 : 0; }

const char* adamsession_start_warning(adamsession* s) {
    thread_local std::string copy;
    std::lock_guard<std::mutex> lock(s->error_lock);
    copy = s->start_warning;
    return copy.c_str();
}

// Teardown runs in this order: stop, input shutdown, then the debugger. The debugger pointer is
// swapped to null first, so any later load of it finds none. The settings are flushed before they
// are closed.
void adamsession_free(adamsession* s) {
    if (s == nullptr) return;
    adamsession_stop(s);
    input_shutdown(s);
    adamdebug_destroy(s->debugger.exchange(nullptr));
    settings_flush(s->settings);
    settings_close(s->settings);
    delete s;
}

int adamsession_is_running(adamsession* s) { return s->running ? 1 : 0; }

const char* adamsession_last_error(adamsession* s) {
    // The text is returned from a per-thread copy so that a message set by
    // another thread meanwhile cannot pull it away from the caller.
    thread_local std::string copy;
    std::lock_guard<std::mutex> lock(s->error_lock);
    copy = s->last_error;
    return copy.c_str();
}

void adamsession_key(adamsession* s, int code) {
    // The machine pointer is read atomically; without a machine the key, joystick word or reset is
    // dropped.
    if (adamcore* m = s->machine.load()) adamcore_inject_key(m, code);
}

void adamsession_joystick_raw(adamsession* s, int port, uint16_t word) {
    if (adamcore* m = s->machine.load()) adamcore_set_joystick(m, port, word);
}

void adamsession_reset(adamsession* s, int game) {
    if (adamcore* m = s->machine.load()) adamcore_request_reset(m, game);
}

int adamsession_render_audio(adamsession* s, int16_t* buf, int count) {
    // A null buffer or a count below 1 renders nothing; a count of 0 or less returns 0.
    if (buf == nullptr || count < 1) return count < 0 ? 0 : count;
    // machine_lock is held through playback_render, which needs it; it also keeps the machine from
    // going away mid-buffer.
    std::lock_guard<std::mutex> lock(s->machine_lock);
    adamcore* m = s->machine.load();
    if (m == nullptr || s->audio_silenced || s->rewind_silenced) {
        std::memset(buf, 0, static_cast<size_t>(count) * sizeof *buf);
        // Zeroing the gain makes the sound ramp back up from silence instead of starting at full
        // level.
        s->mix.gain = 0.0f;  // the sound fades in when it comes back
        return count;
    }
    playback_render(s, m, buf, count);
    return count;
}

int adamsession_tolvane_external(adamsession* s) { return s->external ? 1 : 0; }
int adamsession_tolvane_running(adamsession* s) { return s->tolvane_running ? 1 : 0; }
int adamsession_tolvane_link(adamsession* s) { return s->link_up ? 1 : 0; }
const char* adamsession_boip_endpoint(adamsession* s) { return s->boip_endpoint.c_str(); }
const char* adamsession_tolvane_webui_url(adamsession* s) { return s->paths.webui_url.c_str(); }
// The log is not per session, so the session pointer is unused.
int adamsession_tolvane_copy_log(adamsession* s, char* buf, int size) {
    (void)s;
    return tolvane_copy_log(buf, size);
}

const char* adamsession_config_path(adamsession* s) { return s->paths.settings_dir.c_str(); }
const char* adamsession_data_path(adamsession* s) { return s->paths.data_dir.c_str(); }
const char* adamsession_sd_path(adamsession* s) { return s->paths.sd_dir.c_str(); }

const char* adamsession_get_str(adamsession* s, const char* key, const char* def) {
    return settings_get_str(s->settings, key, def);
}
int adamsession_get_int(adamsession* s, const char* key, int def) { return settings_get_int(s->settings, key, def); }
int adamsession_set_str(adamsession* s, const char* key, const char* value) {
    const int rc = settings_set_str(s->settings, key, value);
    // A line that would be too long gets its own message; any other failure is reported as a bad
    // setting name.
    if (rc == SETTINGS_TOO_LONG) {
        session_set_error(s, "The setting %s was not stored: its line would be longer than %d characters", key,
                          SETTINGS_MAX_LINE);
    } else if (rc != 0) {
        session_set_error(s, "\"%s\" cannot be stored as a setting name", key ? key : "");
    }
    return rc == 0 ? 0 : -1;
}
int adamsession_set_int(adamsession* s, const char* key, int value) {
    char text[16];
    // 16 bytes hold any int, the longest being 11 characters for the most negative.
    std::snprintf(text, sizeof text, "%d", value);
    return adamsession_set_str(s, key, text);
}
void adamsession_settings_flush(adamsession* s) { settings_flush(s->settings); }

void session_gamepad_event(adamsession* s, const char* text) {
    std::lock_guard<std::mutex> lock(s->gamepad_text_lock);
    // The text is cut to 127 characters; null clears it.
    s->gamepad_text = text ? std::string(text).substr(0, 127) : std::string();
}

int adamsession_gamepad_last_event(adamsession* s, char* buf, int size) {
    if (buf == nullptr || size < 1) return 0;
    std::lock_guard<std::mutex> lock(s->gamepad_text_lock);
    copy_text(buf, size, s->gamepad_text);
    // Returns the length actually copied, which is shorter than the event text when the buffer is
    // small.
    return static_cast<int>(std::strlen(buf));
}

adamcore_opts adamsession_machine_opts(const adamsession_opts* o, int external, const char* external_host,
                                       int external_port, int tolvane_running) {
    const adamsession_opts& opts = *o;
    adamcore_opts mo{};
    // The three ROM images come from the embedded ROM data.
    mo.os7_rom = adam_rom_os7;
    mo.eos_rom = adam_rom_eos;
    mo.wp_rom = adam_rom_wp;
    mo.cart_path = (opts.cart_path && *opts.cart_path) ? opts.cart_path : nullptr;
    // machine 0 selects the ADAM; any other value the console.
    mo.coleco = opts.machine != 0 ? 1 : 0;
    mo.palette = opts.palette;
    mo.expansion = opts.expansion;
    mo.joystick_mode = opts.joystick_mode;
    mo.swap_buttons = opts.swap_buttons;
    mo.reverse_keypad = opts.reverse_keypad;
    mo.sample_rate = 44100;
    // An external peripheral wins. Otherwise the local one is used only when it was asked for and
    // is running. If neither applies, port 0 is set and no peripheral address is given.
    if (external) {
        mo.boip_host = external_host;
        mo.boip_port = external_port;
    } else if (opts.start_tolvane && tolvane_running) {
        mo.boip_host = "127.0.0.1";
        mo.boip_port = ADAMSESSION_BOIP_PORT;
    } else {
        mo.boip_port = 0;
    }
    return mo;
}
