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
