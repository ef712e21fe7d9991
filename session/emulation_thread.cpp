// The emulation thread: creates the machine, runs it a frame at a time,
// publishes changed pictures, paces itself, and destroys the machine at stop.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/savestate.h"
#include "debugger/debugger.h"
#include "debugger/tolvanetrace.h"
#include "debugger/vidcap.h"
#include "session/input.h"
#include "session/pacing.h"
#include "session/playback.h"
#include "session/session_internal.h"

namespace {

// Waits for a vertical-blank report newer than the last one consumed (or a
// stop), at most 40 ms; returns the report's time in nanoseconds and sets
// `next_blank_us` to when the display's next blank is due.
int64_t wait_for_vsync(adamsession* s, int64_t* next_blank_us) {
    std::unique_lock<std::mutex> lock(s->vsync_lock);
    s->vsync_cond.wait_for(lock, std::chrono::milliseconds(PACE_LOCKED_WAIT_MS), [s] {
        return s->last_vsync_ns > s->consumed_vsync_ns || s->stop_requested.load();
    });
    // A timeout counts as if the newest report had arrived.
    s->consumed_vsync_ns = s->last_vsync_ns;
    const int reports = static_cast<int>(std::min<size_t>(s->vsync_reports, s->vsync_recent.size()));
    *next_blank_us = pace_next_blank_us(s->vsync_recent.data(), reports, s->vsync_interval_us);
    return s->consumed_vsync_ns;
}

// After a frame whose picture was published at `published_us`: follow the
// display or sleep until the frame's deadline (a frame's length divided by
// the speed); fast-forward does not wait at all. Following the display, the
// next frame starts as late as lets its picture reach the next vertical blank
// (pace_late_start_us), so that the controllers are read as late as they can be.
void pace(adamsession* s, int64_t& deadline_us, pace_log& log, int64_t published_us, const pace_run_times& runs) {
    const int64_t now = pace_now_us();
    const bool fast = s->fast_forward;
    const int speed = s->speed_percent;
    bool locked;
    uint32_t interval_us = 0;
    {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        interval_us = s->vsync_interval_us;
        // Only the real speed can follow the display's vertical blank.
        locked = !fast && speed == 100 && pace_locked_to_display(now, s->last_vsync_ns, interval_us);
        // A frame run on the thread's own clock uses up the reports already
        // in: otherwise, once the display's rhythm is back in range, a report
        // that arrived during the free frame would set off a second frame at
        // once, and a display whose reports jitter would run the machine fast.
        if (!locked) s->consumed_vsync_ns = s->last_vsync_ns;
    }
    deadline_us += fast ? 0 : pace_frame_us(speed);
    if (locked) {
        int64_t next_blank_us = 0;
        const int64_t report_us = wait_for_vsync(s, &next_blank_us) / 1000;
        // The blank came before the picture: the display missed this frame.
        const bool late = report_us <= published_us;
        pace_log_frame(&log, now, true, late);
        deadline_us = pace_late_start_us(pace_now_us(), next_blank_us, interval_us, pace_run_times_high(&runs),
                                         speed, late);
        pace_sleep_until(deadline_us);
        return;
    }
    const bool behind = now >= deadline_us;
    if (fast) {
        pace_log_frame(&log, now, false, false);
        deadline_us = now;
        return;
    }
    pace_log_frame(&log, now, false, behind);
    if (behind) {
        deadline_us = now;  // late frames are not made up
        return;
    }
    pace_sleep_until(deadline_us);
}

// Tells the waiting start whether the machine was built.
void announce_creation(adamsession* s, bool built) {
    std::lock_guard<std::mutex> lock(s->create_lock);
    s->create_state = built ? 1 : -1;
    s->create_cond.notify_all();
}

void report_creation_failure(adamsession* s) {
    // The start checked the cartridge, but the file may have changed since.
    char why[200];
    if (!s->cart_path.empty() && adamcore_cart_check(s->cart_path.c_str(), why, sizeof why) != 0) {
        s->cart_rejected = true;
        session_set_error(s, "Cannot load the cartridge %s: %s", s->cart_path.c_str(), why);
        return;
    }
    session_set_error(s, "The machine could not be created (out of memory?)");
}

}  // namespace

void session_publish_frame(adamsession* s, const uint16_t* picture) {
    s->frames_run.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(s->frame_lock);
        if (s->frame_valid && std::memcmp(s->frame.data(), picture, ADAMSESSION_FRAME_BYTES) == 0) return;
        std::memcpy(s->frame.data(), picture, ADAMSESSION_FRAME_BYTES);
        ++s->frame_seq;
        s->frame_valid = true;
    }
    std::lock_guard<std::mutex> lock(s->callback_lock);
    if (s->frame_callback) s->frame_callback(s->frame_callback_user);
}

int adamsession_copy_frame(adamsession* s, uint16_t* dst, uint64_t* seq_inout) {
    std::lock_guard<std::mutex> lock(s->frame_lock);
    if (!s->frame_valid || (seq_inout && *seq_inout == s->frame_seq)) return 0;
    std::memcpy(dst, s->frame.data(), ADAMSESSION_FRAME_BYTES);
    if (seq_inout) *seq_inout = s->frame_seq;
    return 1;
}

uint64_t adamsession_frame_count(adamsession* s) { return s->running ? s->frames_run.load() : 0; }

uint64_t adamsession_frames_emulated(adamsession* s) { return s->frames_emulated.load(); }

void adamsession_set_frame_callback(adamsession* s, void (*callback)(void*), void* user) {
    std::lock_guard<std::mutex> lock(s->callback_lock);
    s->frame_callback = callback;
    s->frame_callback_user = user;
}

adamcore* adamsession_callback_machine(adamsession* s) {
    if (std::this_thread::get_id() != s->emulation_thread_id.load()) return nullptr;
    return s->machine.load();
}

void adamsession_notify_vsync(adamsession* s, int64_t t_ns) {
    // The display's interval is the median of the last five, so that one
    // late pass and the quick one after it (a render thread delayed by a busy
    // machine) do not throw the emulation out of step with a display whose
    // rate is steady.
    std::lock_guard<std::mutex> lock(s->vsync_lock);
    constexpr uint32_t ring = static_cast<uint32_t>(std::tuple_size_v<decltype(s->vsync_recent)>);
    s->vsync_recent[s->vsync_reports % ring] = t_ns;
    ++s->vsync_reports;
    const uint32_t spans = std::min(s->vsync_reports - 1, ring - 1);
    if (spans > 0) {
        std::array<int64_t, ring - 1> intervals{};
        for (uint32_t k = 0; k < spans; ++k) {
            const uint32_t newer = s->vsync_reports - 1 - k;
            intervals[k] = s->vsync_recent[newer % ring] - s->vsync_recent[(newer - 1) % ring];
        }
        std::nth_element(intervals.begin(), intervals.begin() + spans / 2, intervals.begin() + spans);
        s->vsync_interval_us = static_cast<uint32_t>(intervals[spans / 2] / 1000);
    }
    s->last_vsync_ns = t_ns;
    s->vsync_cond.notify_all();
}

void session_emulation_thread(adamsession* s) {
    s->emulation_thread_id = std::this_thread::get_id();
    pace_log log;
    pace_log_init(&log);

    // The start opened the BoIP listener (or found it could not); the
    // machine takes it over.
    adamcore_opts mo = adamsession_machine_opts(&s->opts, 0, nullptr, 0, 0);
    if (s->boip_sock >= 0) {
        mo.boip_listen_given = 1;
        mo.boip_listen_sock = s->boip_sock;
        s->boip_sock = -1;
    }
    adamcore* m = adamcore_create(&mo);
    if (m == nullptr) {
        report_creation_failure(s);
        s->emulation_thread_id = std::thread::id();
        announce_creation(s, false);
        return;
    }
    s->machine = m;
    {
        int kind = 0;
        uint32_t cart_size = 0, cart_crc = 0;
        adamcore_state_identity(m, &kind, nullptr, &cart_size, &cart_crc);
        s->state_cart_size = cart_size;
        s->state_cart_crc = cart_crc;
        s->state_kind = kind;
    }
    input_resend(s);
    adam_vidcap_core_set(m);
    if (adamdebug* d = s->debugger.load()) {
        adamcore_set_boip_trace(m, adamdebug_boip_trace, d);  // the debugger's packet trace
        adamdebug_on_core_created(s);
    }
    announce_creation(s, true);

    session_rewind_begin(s);
    int64_t deadline_us = pace_now_us();  // when the coming frame was meant to start
    pace_run_times runs;
    while (!s->stop_requested) {
        bool advanced = false;
        if (!playback_wait_to_run(s, &advanced)) break;
        session_serve_state_job(s, m);
        if (s->paused && !advanced) {
            deadline_us = pace_now_us();  // woken while paused only to save or load a state
            continue;
        }
        // A frame's run counts from its planned start, its wake-up delay
        // included, unless the thread was held up by something else (a
        // pause, a state to save or load).
        const int64_t begun_us = pace_now_us();
        const int64_t planned_us = begun_us - deadline_us > PACE_FRAME_US ? begun_us : deadline_us;
        const int rewind = session_rewind_prepare(s, m);
        int64_t published_us = 0;
        if (rewind == SESSION_REWIND_OFF || rewind == SESSION_REWIND_STEPPED) {
            adam_vidcap_sync();
            const int changed = s->debugger_takes_frames ? adamdebug_session_frame(s) : adamcore_run_frame(m);
            adam_vidcap_frame_done();
            if (changed) session_publish_frame(s, adamcore_framebuffer(m, nullptr, nullptr));
            published_us = pace_now_us();
            if (rewind == SESSION_REWIND_OFF) session_rewind_capture(s, m);
            s->frames_emulated.fetch_add(1);
        }
        s->link_up = adamcore_boip_connected(m) != 0;
        if (published_us == 0) published_us = pace_now_us();  // rewinding, no frame run
        pace_run_times_add(&runs, published_us - planned_us);
        if (advanced || s->paused)
            deadline_us = pace_now_us();  // a paused machine keeps no schedule
        else
            pace(s, deadline_us, log, published_us, runs);
    }
    session_fail_state_job(s);
    session_rewind_end(s);

    adam_vidcap_core_set(nullptr);
    adamdebug_clear_core(s);  // forgets the machine, under the debugger's lock when there is one
    s->link_up = false;
    adamcore_destroy(m);
    s->emulation_thread_id = std::thread::id();
    s->running = false;
}
