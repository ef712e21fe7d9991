// The session's input state, shared by the input layer's source files.
#pragma once

#include <cstdint>
#include <mutex>

#include "session/input.h"
#include "session/input_map.h"
#include "session/keyboard.h"

struct adam_input {
    // The input lock: hold masks, key tracking, words and the on-screen
    // keyboard. Never held while the bindings lock is taken.
    std::mutex lock;

    // Who holds each controller target (bit 0 keyboard, 1-8 pad buttons,
    // 9-16 pad sticks, 17 pointer); held while any bit is set.
    uint32_t hold[ADAM_CONTROLLER_TARGETS] = {};
    // The keysym of the key that last pressed each target, 0 = none.
    uint32_t target_key[ADAM_TARGET_COUNT] = {};
    // The keysym that holds controller 1's digit through Ctrl+digit, 0 = none.
    uint32_t ctrl_digit_key[10] = {};
    uint16_t word[2] = {ADAM_WORD_IDLE, ADAM_WORD_IDLE};

    adam_keyboard_state keyboard = {};

    // Pending system actions (bit 0 Reset Computer, bit 1 Reset Game), with
    // a lock of their own so that the gamepad thread never waits on the
    // window thread to post one.
    std::mutex sysaction_lock;
    unsigned sysaction_pending = 0;
};

// Sets the session's input state pointer (creation and shutdown only).
void session_input_attach(adamsession* s, adam_input* in);
