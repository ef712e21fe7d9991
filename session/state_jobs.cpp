// The emulation thread's side of save states and rewind: it carries out the
// window thread's save and load requests between frames, and keeps and
// steps back through the rewind history.
//
// The sound mixer's audio side is read (save) and replaced (load) under the
// machine lock, which keeps the audio thread's render out meanwhile; the
// state lock is never held while it is taken.
#include <chrono>
#include <ctime>

#include "core/savestate.h"
#include "debugger/debugger.h"
#include "session/input.h"
#include "session/rewind.h"
#include "session/savestates.h"
#include "session/session_internal.h"

namespace {

// Bounds only the wait for the emulation thread to take a job; once it has taken one, the window
// thread waits for it without a limit.
constexpr auto k_job_wait = std::chrono::seconds(5);

int64_t unix_now() { return static_cast<int64_t>(std::time(nullptr)); }

// Sizes the buffer for the largest possible state, saves under the machine lock, then trims the
// buffer to the bytes written. On failure the reason goes to job->error, the buffer is emptied and
// job->result is not set here.
void do_save(adamsession* s, adamcore* m, state_job* job) {
    job->state.resize(static_cast<size_t>(adamcore_state_max_size()));
    char why[256] = "";
    int n;
    {
        std::lock_guard<std::mutex> lock(s->machine_lock);
        n = adamcore_state_save(m, VESSARO_VERSION, unix_now(), 0, job->state.data(),
                                static_cast<int>(job->state.size()), why, sizeof why);
    }
    if (n < 0) {
        job->error = why;
        job->state.clear();
        return;
    }
    job->state.resize(static_cast<size_t>(n));
    const uint16_t* frame = adamcore_framebuffer(m, nullptr, nullptr);
    // The frame is copied beside the state so the caller has a picture for the slot's thumbnail.
    job->picture.assign(frame, frame + ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT);
    job->result = 0;
}

// Loads a state file's bytes, or a state of the rewind history (`kept`).
int load_into(adamsession* s, adamcore* m, const uint8_t* bytes, int size, bool kept, char* why, int why_size) {
    std::lock_guard<std::mutex> lock(s->machine_lock);
    return kept ? adamcore_state_load_kept(m, bytes, size, why, why_size)
                : adamcore_state_load(m, bytes, size, why, why_size);
}

// After a load: the picture the state holds is shown, the controls held now
// apply again and the debugger's views refresh.

void after_load(adamsession* s, adamcore* m) {
    session_publish_frame(s, adamcore_framebuffer(m, nullptr, nullptr));
    input_resend(s);
    if (adamdebug* d = s->debugger.load()) adamdebug_touch(d);
}

}  // namespace

// Runs on the window thread. It refuses at once when no machine runs, the debugger holds it
// stopped, or a job is already posted. Otherwise it posts the job under the state lock, raises
// state_job_waiting under the vsync lock and wakes vsync_cond so a thread waiting there sees the
// job, then waits for done.
int session_run_state_job(adamsession* s, state_job* job) {
    if (!s->running || s->machine.load() == nullptr) {
        session_set_error(s, "No machine is running");
        return -1;
    }
    if (adamdebug* d = s->debugger.load(); d != nullptr && adamdebug_is_stopped(d)) {
        session_set_error(s, "The machine is stopped in the debugger; let it run to %s a state",
                          job->load ? "load" : "save");
        return -1;
    }
    std::unique_lock<std::mutex> lock(s->state_lock);
    if (s->state_job != nullptr) {
        session_set_error(s, "Another save or load is in progress");
        return -1;
    }
    s->state_job = job;
    // Released before the vsync lock is taken, so this thread never holds both locks at once.
    lock.unlock();
    {
        std::lock_guard<std::mutex> vsync(s->vsync_lock);
        s->state_job_waiting = true;
    }
    s->vsync_cond.notify_all();
    lock.lock();
    if (!s->state_cond.wait_for(lock, k_job_wait, [job] { return job->done; })) {
        // An untaken job is withdrawn so a later serve cannot pick up a job whose caller has
        // already returned.
        if (!job->taken) {
            s->state_job = nullptr;
            s->state_job_waiting = false;
            lock.unlock();
            session_set_error(s, "The machine did not answer (is it stopped in the debugger?)");
            return -1;
        }
        // Once taken, session_serve_state_job always sets done, and session_fail_state_job leaves
        // a taken job alone, so this wait ends.
        s->state_cond.wait(lock, [job] { return job->done; });  // taken: it ends soon
    }
    return job->result;  // a refusal's reason is in job->error
}

// Runs on the emulation thread between frames. Setting taken under the state lock stops the
// caller's timeout and session_fail_state_job from withdrawing the job. The work then runs without
// the state lock. Done is set and the slot cleared under the lock before notifying, so the
// waiter's predicate sees both.
void session_serve_state_job(adamsession* s, adamcore* m) {
    state_job* job;
    {
        std::lock_guard<std::mutex> lock(s->state_lock);
        job = s->state_job;
        if (job == nullptr || job->taken) return;
        job->taken = true;
        s->state_job_waiting = false;
    }
    if (job->load) {
        char why[256] = "";
        // A failed load leaves job->result as the caller set it; only the reason is filled in.
        if (load_into(s, m, job->bytes, job->size, false, why, sizeof why) == 0) {
            after_load(s, m);
            job->result = 0;
        } else {
            job->error = why;
        }
    } else {
        do_save(s, m, job);
    }
    {
        std::lock_guard<std::mutex> lock(s->state_lock);
        job->done = true;
        s->state_job = nullptr;
    }
    s->state_cond.notify_all();
}

// Ends a job still waiting when the machine stops. A taken job is left for session_serve_state_job
// to finish.
void session_fail_state_job(adamsession* s) {
    {
        std::lock_guard<std::mutex> lock(s->state_lock);
        state_job* job = s->state_job;
        if (job == nullptr || job->taken) return;
        job->error = "The machine stopped";
        job->result = -1;
        job->done = true;
        s->state_job = nullptr;
        s->state_job_waiting = false;
    }
    s->state_cond.notify_all();
}

// --- Rewind ------------------------------------------------------------------

void session_rewind_begin(adamsession* s) {
    // The count of states covering ADAMSESSION_REWIND_SECONDS at 60 frames a second with one state
    // every ADAMSESSION_REWIND_EVERY frames. For example, 10 seconds with one state every 6 frames
    // gives 100.
    constexpr int k_states = ADAMSESSION_REWIND_SECONDS * 60 / ADAMSESSION_REWIND_EVERY;
    s->rewind = rewind_create(ADAMSESSION_REWIND_BUDGET, k_states);
    s->rewind_frames = 0;
    s->rewind_states = 0;
    s->rewind_bytes_held = 0;
}

void session_rewind_end(adamsession* s) {
    rewind_destroy(s->rewind);
    s->rewind = nullptr;
    s->rewind_states = 0;
    s->rewind_bytes_held = 0;
    s->rewind_silenced = false;
}

void session_rewind_capture(adamsession* s, adamcore* m) {
    // With ADAMSESSION_REWIND_EVERY at 6, frames 6, 12, 18 and so on are captured. The counter
    // does not advance while there is no history.
    if (s->rewind == nullptr || ++s->rewind_frames % ADAMSESSION_REWIND_EVERY != 0) return;
    const int cap = adamcore_state_max_size();
    uint8_t* buf = rewind_buffer(s->rewind, static_cast<size_t>(cap));
    int n;
    {
        std::lock_guard<std::mutex> lock(s->machine_lock);
        n = adamcore_state_save(m, VESSARO_VERSION, 0, ADAMCORE_STATE_NO_PICTURE | ADAMCORE_STATE_NO_CHECKSUM, buf,
                                cap, nullptr, 0);
    }
    // A failed save commits nothing, so no empty state enters the history.
    if (n > 0) rewind_commit(s->rewind, static_cast<size_t>(n));
    s->rewind_states = rewind_count(s->rewind);
    s->rewind_bytes_held = rewind_bytes(s->rewind);
}

// While rewind is held, only every ADAMSESSION_REWIND_SHOW-th call steps back; the calls between
// return SHOWING and keep the current picture. A step pops the newest states until one loads, so
// any state that fails to load is dropped. It then restarts the capture count so the next capture
// comes a full interval later.
int session_rewind_prepare(adamsession* s, adamcore* m) {
    const bool held = s->rewind_held.load() && s->rewind != nullptr;
    s->rewind_silenced = held;
    if (!held) {
        // Resetting makes the first call of the next hold step at once, since 0 %
        // ADAMSESSION_REWIND_SHOW is 0.
        s->rewind_ticks = 0;
        return SESSION_REWIND_OFF;
    }
    if (s->rewind_ticks++ % ADAMSESSION_REWIND_SHOW != 0) return SESSION_REWIND_SHOWING;
    std::vector<uint8_t> state;
    bool loaded = false;
    while (!loaded && rewind_pop(s->rewind, &state))
        loaded = load_into(s, m, state.data(), static_cast<int>(state.size()), true, nullptr, 0) == 0;
    s->rewind_states = rewind_count(s->rewind);
    s->rewind_bytes_held = rewind_bytes(s->rewind);
    s->rewind_frames = 0;
    if (!loaded) return SESSION_REWIND_AT_OLDEST;
    input_resend(s);
    return SESSION_REWIND_STEPPED;
}
