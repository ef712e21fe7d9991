// Command-line options of the headless front end and the input schedule they
// describe (text typed on the ADAM keyboard, controller controls held during
// frame ranges).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct typed_text {
    int frame;          // typed just before this frame runs
    std::string codes;  // ADAM key codes
};

struct held_control {
    int port;        // 0 or 1
    uint16_t clear;  // active-low bits pulled low while held
    int keypad;      // keypad key index 0-11, or -1
    int from, to;    // frames, inclusive
};

struct headless_options {
    bool coleco = false;
    std::string cart;
    int frames = 120;
    bool realtime = false;
    bool sgm = false;  // the Super Game Module (ColecoVision, fast run only)
    std::vector<typed_text> typing;
    std::vector<held_control> holds;
    std::string png;      // last frame, or every Nth with png_every (the name may hold one %d)
    int png_every = 0;
    std::string wav;
    std::string disk;      // disk image in drive 1 (real-time runs, through the peripheral)
    std::string datapack;  // data pack in the tape drive
    bool tolvane = false;  // the built-in peripheral even without media
    std::string data_dir;  // the session's folders, kept (empty: a temporary folder)
    bool text = false;
    bool quiet = false;
    std::string debug;  // debugger command script, "-" for standard input
    std::string load_state;  // a save state loaded before the first frame
    std::string save_state;  // the machine saved after the last frame
};

// Parses argv; on failure returns false with the reason in `error`. `help` is
// set for --help.
bool parse_options(int argc, char** argv, headless_options& out, std::string& error, bool& help);

// The usage text.
const char* usage_text();

// The controller word of `port` at `frame` under the schedule.
uint16_t controller_word(const headless_options& o, int port, int frame);
