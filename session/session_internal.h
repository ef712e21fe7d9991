// The session record and the pieces shared by the session's source files.
#pragma once

#include <array>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/adamcore.h"
#include "session/audio_mix.h"
#include "session/debugger_link.h"
#include "session/paths.h"
#include "session/session.h"
#include "session/settings.h"

struct adamsession {
    session_paths paths;
    settings_store* settings = nullptr;

    // Lifecycle (the lifecycle lock serialises start and stop).
    std::mutex lifecycle_lock;
    std::thread thread;
    std::atomic<std::thread::id> emulation_thread_id{};
    bool thread_started = false;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> running{false};
    adamsession_opts opts{};  // text fields point into the strings below
    std::string cart_path;
    std::string external_addr;
    bool cart_rejected = false;  // the last start failed on its cartridge

    // The machine's creation, awaited by the start: 0 pending, 1 built, -1 failed.
    std::mutex create_lock;
    std::condition_variable create_cond;
    int create_state = 0;

    // The machine; the machine lock keeps the audio thread's render and the
    // machine's destruction apart.
    std::mutex machine_lock;
    std::atomic<adamcore*> machine{nullptr};

    // Published frame.
    std::mutex frame_lock;
    std::vector<uint16_t> frame = std::vector<uint16_t>(ADAMSESSION_FRAME_BYTES / 2);
    uint64_t frame_seq = 0;
    bool frame_valid = false;
    std::atomic<uint64_t> frames_run{0};
    std::atomic<uint64_t> frames_emulated{0};  // every frame run, changed or not

    std::mutex callback_lock;
    void (*frame_callback)(void*) = nullptr;
    void* frame_callback_user = nullptr;

    // Vertical-blank reports.
    std::mutex vsync_lock;
    std::condition_variable vsync_cond;
    int64_t last_vsync_ns = 0;
    uint32_t vsync_interval_us = 0;  // median of the last intervals (see adamsession_notify_vsync)
    std::array<int64_t, 6> vsync_recent{};  // times of the last reports, a ring
    uint32_t vsync_reports = 0;
    int64_t consumed_vsync_ns = 0;

    // Peripheral.
    std::atomic<bool> tolvane_running{false};
    std::atomic<bool> external{false};
    std::string external_host;
    int external_port = 0;
    std::string boip_endpoint = "127.0.0.1:65216";
    std::atomic<bool> link_up{false};
    // The port a built-in peripheral's link is first opened on (another when
    // it is taken and the runtime can be told the new one).
    int builtin_boip_port = ADAMSESSION_BOIP_PORT;
    // The BoIP listening socket opened by the start, handed to the machine
    // by the emulation thread; -1 none.
    int boip_sock = -1;

    // Debugger: its context (created on first start, destroyed with the
    // session), and the flags it sets while it drives the frames and while
    // the machine is stopped.
    std::atomic<adamdebug*> debugger{nullptr};
    std::atomic<bool> debugger_takes_frames{false};
    std::atomic<bool> audio_silenced{false};
    struct audio_handle* audio = nullptr;  // present while audio output runs

    struct adam_input* input = nullptr;
    // Gamepads (gamepad_sdl.h): the running pad manager under its own lock,
    // and what a restart carries over from the previous run.
    std::mutex pads_lock;
    struct pad_manager* pads = nullptr;
    uint64_t pad_generation = 0;
    bool pad_quiet_start = false;
    std::mutex gamepad_text_lock;
    std::string gamepad_text;

    // Playback (playback.h). The window thread sets these; the emulation
    // thread reads them between frames and parks on the vsync condition while
    // paused; `advance_frames` and `parked` change only under the vsync lock.
    std::atomic<bool> paused{false};
    int advance_frames = 0;  // frame advances asked for while paused
    bool parked = false;     // the emulation thread is parked by a pause
    std::atomic<bool> fast_forward{false};
    std::atomic<int> speed_percent{100};
    std::atomic<int> volume_percent{100};
    std::atomic<bool> muted{false};
    std::string playback_problems;
    audio_mix mix;  // the audio thread's (reset by the start before audio runs)

    // Save states (savestates.cpp, state_jobs.cpp): the window thread's calls
    // one at a time (the call lock), each handing one request to the
    // emulation thread under the state lock, which is never held while
    // another lock is taken. The machine's identity for the slot folders is
    // set when the machine is built.
    std::mutex state_call_lock;
    std::mutex state_lock;
    std::condition_variable state_cond;
    struct state_job* state_job = nullptr;
    // A job is waiting to be taken; set under the vsync lock so that a
    // paused emulation thread, which waits on the vsync condition, wakes.
    std::atomic<bool> state_job_waiting{false};
    std::atomic<int> state_kind{-1};  // ADAMCORE_KIND_*, -1 while no machine was built
    std::atomic<uint32_t> state_cart_size{0};
    std::atomic<uint32_t> state_cart_crc{0};

    // Rewind: the history belongs to the emulation thread; the key and the
    // figures are shared.
    std::atomic<bool> rewind_held{false};
    std::atomic<bool> rewind_silenced{false};
    struct rewind_ring* rewind = nullptr;
    uint64_t rewind_frames = 0;
    uint64_t rewind_ticks = 0;  // frame periods the key has been held
    std::atomic<int> rewind_states{0};
    std::atomic<size_t> rewind_bytes_held{0};

    std::mutex error_lock;
    std::string last_error;
    std::string start_warning;  // what the last start could not do (see adamsession_start_warning)
};

// Formats the session's error message and echoes it to the standard error stream.
void session_set_error(adamsession* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, and adds the message to the start's warning for the user.
void session_warn(adamsession* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Publishes one picture (256 x 212 RGB565).
void session_publish_frame(adamsession* s, const uint16_t* picture);

// Opens the BoIP listener the start's machine will serve: the external
// peripheral's address, or for the built-in peripheral 127.0.0.1 on
// builtin_boip_port (a free port when that one is taken and the runtime can
// be told) with the runtime started and pointed at it. The listening socket,
// or -1 when the machine runs without a peripheral; what the user should know
// is left in the start's warning.
int session_open_link(adamsession* s, bool start_builtin);

// The emulation thread's body.
void session_emulation_thread(adamsession* s);

// A save or load the window thread hands to the emulation thread.
struct state_job {
    bool load = false;
    const uint8_t* bytes = nullptr;  // load: the checked file's bytes
    int size = 0;
    std::vector<uint8_t> state;      // save: the state
    std::vector<uint16_t> picture;   // save: the picture, 256 x 212 RGB565
    bool taken = false;
    bool done = false;
    int result = -1;
    std::string error;
};

// Window thread: hands the job over and waits for it (a few seconds at
// most); 0, or -1 with the reason in job->error when the machine refused,
// else with the session's message set.
int session_run_state_job(adamsession* s, state_job* job);
// Emulation thread, between frames: carries out a waiting job.
void session_serve_state_job(adamsession* s, adamcore* m);
// Emulation thread, as it ends: a job it did not take fails.
void session_fail_state_job(adamsession* s);

// Rewind on the emulation thread (state_jobs.cpp).
enum : int { SESSION_REWIND_OFF = 0, SESSION_REWIND_STEPPED = 1, SESSION_REWIND_AT_OLDEST = 2, SESSION_REWIND_SHOWING = 3 };
void session_rewind_begin(adamsession* s);
void session_rewind_end(adamsession* s);
// Before a frame: while the key is held, puts the previous kept state into
// the machine (SESSION_REWIND_STEPPED, the frame then runs from it), keeps
// the picture of the last step a while longer (SESSION_REWIND_SHOWING) or
// finds none left (SESSION_REWIND_AT_OLDEST); in the last two no frame runs.
int session_rewind_prepare(adamsession* s, adamcore* m);
// After a frame that ran forwards: keeps a state every so many frames.
void session_rewind_capture(adamsession* s, adamcore* m);
