// The debugger context's packet trace: the BoIP engine's callback feeds the
// decoder, readers copy lines and counters out, all behind the packet-trace
// lock; and the link state text of the Tolvane page and command.
#include <mutex>

#include "debugger/debugger_internal.h"
#include "debugger/text_out.h"
#include "debugger/tolvanetrace.h"
#include "session/session.h"

// Engine callback; context is the debugger. Non-zero `sent` is traffic toward the device. Like
// every decoder access in this file, feeding runs under the trace lock.
void adamdebug_boip_trace(void* context, int sent, const uint8_t* data, int length) {
    adamdebug* d = static_cast<adamdebug*>(context);
    if (d == nullptr || d->tolvane == nullptr) return;
    std::lock_guard<std::mutex> lock(d->trace_lock);
    adamtolvane_feed(d->tolvane, sent ? ADAMTOLVANE_TO_DEVICE : ADAMTOLVANE_TO_ADAM, data, length);
}

int adamdebug_tolvane_trace(adamdebug* d, adamtolvane_line* out, int capacity) {
    if (d == nullptr || d->tolvane == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->trace_lock);
    return adamtolvane_read(d->tolvane, out, capacity);
}

// The clear runs under the lock; adamdebug_touch is called only after the scope ends and the lock
// is released.
void adamdebug_tolvane_trace_clear(adamdebug* d) {
    if (d == nullptr || d->tolvane == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(d->trace_lock);
        adamtolvane_clear(d->tolvane);
    }
    adamdebug_touch(d);
}

int adamdebug_tolvane_packets(adamdebug* d, uint32_t out[2]) {
    // Zeroed before the checks, so the caller gets 0/0 when there is no decoder; the result is 1
    // only with one.
    out[0] = out[1] = 0;
    if (d == nullptr || d->tolvane == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->trace_lock);
    adamtolvane_packets(d->tolvane, out);
    return 1;
}

int adamdebug_tolvane_state(adamdebug* d, char* buf, size_t size) {
    text_out out(buf, size);
    if (d == nullptr) return 0;
    adamsession* s = d->session;
    const char* link = "no Tolvane runtime";
    // Without a running or external Tolvane the link reads "no Tolvane runtime"; otherwise it
    // reads off, connected or waiting, checked in that order.
    if (adamsession_tolvane_running(s) || adamsession_tolvane_external(s)) {
        if (!adamsession_is_running(s)) link = "the ADAM is off";
        else if (adamsession_tolvane_link(s)) link = "Tolvane connected";
        else link = "waiting for Tolvane";
    }
    const char* endpoint = adamsession_boip_endpoint(s);
    out.add("BoIP     %s\nLink     %s\n\n", endpoint ? endpoint : "", link);
    if (d->tolvane) {
        std::lock_guard<std::mutex> lock(d->trace_lock);
        // The decoder state is formatted into a local 2048-byte buffer under the lock, then
        // appended; text_out truncates what does not fit.
        char state[2048];
        adamtolvane_format_state(d->tolvane, state, sizeof state);
        out.put(state);
    }
    return out.length();
}
