// The session's side of the debugger: the context it owns and the pieces of
// its state the debugger reaches.
#include <algorithm>
#include <cstring>

#include "debugger/debugger.h"
#include "session/session_internal.h"

// Creates the debugger context on the first call and returns the stored one after that; the
// lifecycle lock makes two first calls build only one context.
adamdebug* adamsession_debugger(adamsession* s) {
    if (s == nullptr) return nullptr;
    std::lock_guard<std::mutex> lifecycle(s->lifecycle_lock);
    if (adamdebug* d = s->debugger.load()) return d;
    adamdebug* d = adamdebug_create(s);
    s->debugger = d;
    return d;
}

adamcore* session_core(adamsession* s) { return s->machine.load(); }

// Taking the machine lock means a sound render that holds it finishes before the pointer goes
// null.
void session_clear_core(adamsession* s) {
    std::lock_guard<std::mutex> lock(s->machine_lock);
    s->machine = nullptr;
}

adamdebug* session_debugger(adamsession* s) { return s->debugger.load(); }

int session_stop_requested(adamsession* s) { return s->stop_requested ? 1 : 0; }

void session_set_takes_frames(adamsession* s, int on) { s->debugger_takes_frames = on != 0; }

int session_takes_frames(adamsession* s) { return s->debugger_takes_frames ? 1 : 0; }

void session_set_audio_silenced(adamsession* s, int on) { s->audio_silenced = on != 0; }

// Copies at most size - 1 bytes and always ends them with a zero byte, returning the count copied.
// For example, size 4 with a cartridge path of "abcdef" gives "abc" and 3.
int session_cart_path(adamsession* s, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    std::lock_guard<std::mutex> lifecycle(s->lifecycle_lock);
    const size_t n = std::min(s->cart_path.size(), size - 1);
    std::memcpy(buf, s->cart_path.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

// Any nonzero machine value counts as ColecoVision, so the answer is only ever 0 or 1; a null
// pointer skips that answer.
void session_machine_options(adamsession* s, int* coleco, int* swap_buttons) {
    std::lock_guard<std::mutex> lifecycle(s->lifecycle_lock);
    if (coleco) *coleco = s->opts.machine != 0 ? 1 : 0;
    if (swap_buttons) *swap_buttons = s->opts.swap_buttons != 0 ? 1 : 0;
}
