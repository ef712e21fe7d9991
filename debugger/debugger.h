// The debugger's run control: one context per session that, while attached,
// takes the frames over from the session's emulation thread and runs the
// machine in slices of instructions, so that it can stop between any two
// instructions (on request, on a breakpoint, at the end of a step, a scan
// line or a frame), park the emulation thread while stopped, and resume at
// exactly the instruction, beam line and cycle where it stopped.
//
// Every call takes the context first and does nothing (or returns 0, -1 or
// "running") without one. Calls take the context's main lock themselves;
// adamdebug_lock/adamdebug_unlock are for report builders that read the
// machine in several steps. The machine may be read from another thread only
// while it is stopped under the debugger.
//
// The breakpoint table is in debugger/breakpoints.h, the instruction ring in
// debugger/trace_ring.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamcore;
struct adamdebug;
struct adamsession;

// Why the machine stopped.
enum : int {
    ADAMDEBUG_STOP_REQUEST = 1,     // attach, stop command, new machine
    ADAMDEBUG_STOP_STEP = 2,        // step count reached
    ADAMDEBUG_STOP_EXEC = 3,        // execute breakpoint
    ADAMDEBUG_STOP_READ = 4,        // memory read breakpoint
    ADAMDEBUG_STOP_WRITE = 5,       // memory write breakpoint
    ADAMDEBUG_STOP_IN = 6,          // port input breakpoint
    ADAMDEBUG_STOP_OUT = 7,         // port output breakpoint
    ADAMDEBUG_STOP_TARGET = 8,      // run-to target, step over or step out reached
    ADAMDEBUG_STOP_FRAME = 9,       // frame count reached
    ADAMDEBUG_STOP_SCANLINE = 10,   // scan line count reached
};

// Run modes.
enum : int {
    ADAMDEBUG_RUN = 0,
    ADAMDEBUG_RUN_STEP = 1,
    ADAMDEBUG_RUN_STEP_OVER = 2,
    ADAMDEBUG_RUN_STEP_OUT = 3,
    ADAMDEBUG_RUN_TO = 4,
    ADAMDEBUG_RUN_SCANLINE = 5,
    ADAMDEBUG_RUN_FRAME = 6,
};

struct adamdebug_stop_info {
    int kind;
    int bp_id;      // the breakpoint that stopped the machine, 0 for none
    int address;    // memory address (4, 5), port (6, 7), else the stop PC
    int value;      // byte read or written (4-7), else -1
    int old_value;  // byte in memory before the write (5), else -1
    int stop_pc;    // the next instruction to run
    int access_pc;  // instruction that made the access (4-7), else -1
    uint64_t serial;
};

struct adamdebug_stop_view {
    int stopped;
    uint64_t stop_serial;
    int kind, bp_id, address, value, old_value, stop_pc, access_pc;
    uint64_t serial;
    char text[160];  // "paused at $0123", ... or "running"
    int pc;          // -1 when not stopped
};

// Lifecycle. The session creates its context through adamsession_debugger
// and frees it with adamdebug_destroy.
adamdebug* adamdebug_create(adamsession* s);
void adamdebug_destroy(adamdebug* d);

// Run control.
void adamdebug_attach(adamdebug* d);
void adamdebug_detach(adamdebug* d);
int adamdebug_is_attached(adamdebug* d);
int adamdebug_is_stopped(adamdebug* d);
void adamdebug_stop(adamdebug* d);
void adamdebug_resume(adamdebug* d);
void adamdebug_step_count(adamdebug* d, int n);
void adamdebug_step(adamdebug* d);
void adamdebug_step_over(adamdebug* d);
void adamdebug_step_out(adamdebug* d);
void adamdebug_run_to(adamdebug* d, uint16_t address);
void adamdebug_scanline(adamdebug* d, int n);
void adamdebug_frame(adamdebug* d, int n);
// Waits until the machine is stopped with a change counter other than
// `generation` (read it before giving the run command); 1, or 0 on timeout.
int adamdebug_wait_stop(adamdebug* d, uint32_t generation, int milliseconds);
uint32_t adamdebug_generation(adamdebug* d);
void adamdebug_touch(adamdebug* d);

// Stop information.
int adamdebug_stop_reason(adamdebug* d, char* buf, size_t size, int* pc_out);
uint64_t adamdebug_stop_serial(adamdebug* d);
int adamdebug_stop_snapshot(adamdebug* d, adamdebug_stop_view* out);
// The text of a stop record, as adamdebug_stop_snapshot writes it.
int adamdebug_format_stop(const adamdebug_stop_info* info, char* buf, size_t size);

// The session's side, called on its emulation thread (adamdebug_resume_for_stop
// by adamsession_stop).
int adamdebug_session_frame(adamsession* s);
void adamdebug_on_core_created(adamsession* s);
void adamdebug_clear_core(adamsession* s);
void adamdebug_resume_for_stop(adamdebug* d);

// Shared access for report builders.
void adamdebug_lock(adamdebug* d);
void adamdebug_unlock(adamdebug* d);
adamcore* adamdebug_core_locked(adamdebug* d);  // main lock held; may be null
adamsession* adamdebug_session_of(adamdebug* d);
// The video tab's state as text for a section name (null or empty when none).
using adamdebug_video_text_fn = const char* (*)(const char* section);
void adamdebug_set_video_text(adamdebug_video_text_fn fn);
adamdebug_video_text_fn adamdebug_video_text_hook();

// Expressions against the current machine (registers and memory read only
// while it is stopped under the debugger; zeros and $FF otherwise).
int adamdebug_eval(adamdebug* d, const char* text, int32_t* value, char* err, size_t size);
// The debugger's name resolver and memory reader for expr_eval; `context`
// is the adamdebug, whose condition context must be set (main lock held).
int expr_name(void* context, const char* name, int32_t* value);
int expr_read(void* context, uint16_t address);

// Symbols.
int adamdebug_load_symbols(adamdebug* d, const char* path, char* msg, size_t size);
int adamdebug_label_address(adamdebug* d, const char* name);
int adamdebug_address_label(adamdebug* d, uint16_t address, char* buf, size_t size);
int adamdebug_set_label(adamdebug* d, uint16_t address, const char* name);
int adamdebug_label_completions(adamdebug* d, const char* prefix, char* buf, size_t size, int limit);
int adamdebug_symbols_filter(adamdebug* d, const char* text, int* out, int capacity);
int adamdebug_symbols_get(adamdebug* d, int index, uint16_t* address, char* name, size_t size);
void adamdebug_clear_symbols(adamdebug* d);
