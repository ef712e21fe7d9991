// Hold masks, controller words, host keys and system actions.
#include "session/input.h"

#include <new>

#include "session/bindings.h"
#include "session/input_state.h"
#include "session/session.h"

namespace {

constexpr uint32_t k_hold_keyboard = 1u << 0;
constexpr uint32_t k_hold_pointer = 1u << 17;
constexpr int k_pad_slots = 8;

// Slot 3 gives bit 4 for a button and bit 12 for the stick. Callers check the slot is 0-7, so
// these bits stay within 1-16 and never reach the pointer's bit.
uint32_t hold_pad_button(int slot) { return 1u << (1 + slot); }
uint32_t hold_pad_stick(int slot) { return 1u << (9 + slot); }

// Targets of the first port come first, then those of the second. Only controller targets are
// passed here, so the result is 0 or 1.
int port_of(int target) { return target / ADAM_CONTROLS_PER_PORT; }

// The port's controls that someone holds, before cancellation.
uint32_t held_controls_locked(const adam_input* in, int port) {
    // Bit c of the result is control c of this port, the layout adam_word_from_controls expects.
    uint32_t held = 0;
    const uint32_t* hold = &in->hold[port * ADAM_CONTROLS_PER_PORT];
    for (int c = 0; c < ADAM_CONTROLS_PER_PORT; ++c)
        if (hold[c] != 0) held |= 1u << c;
    return held;
}

// Recomputes the port's word and hands it to the machine. The machine's copy
// is a plain store that the emulation thread reads at its next port access.
void push_port_locked(adamsession* s, adam_input* in, int port) {
    // The word is cached so adamsession_controller_word can answer without asking the machine.
    in->word[port] = adam_word_from_controls(held_controls_locked(in, port));
    adamsession_joystick_raw(s, port, in->word[port]);
}

void push_ports_locked(adamsession* s, adam_input* in, const bool dirty[2]) {
    for (int port = 0; port < 2; ++port)
        if (dirty[port]) push_port_locked(s, in, port);
}

// Only the caller's own holder bit changes, so a key letting go leaves a pad's hold on the same
// target in place. The port is pushed even when the bit was already in that state.
void set_hold(adamsession* s, adam_input* in, int target, uint32_t bit, int down) {
    std::lock_guard<std::mutex> lock(in->lock);
    if (down)
        in->hold[target] |= bit;
    else
        in->hold[target] &= ~bit;
    push_port_locked(s, in, port_of(target));
}

// The value of a digit key ("0"-"9" or keypad 0-9), else -1.
int digit_of(uint32_t keysym) {
    // ASCII digits and keypad 0-9 both count. Keypad 7 (0xFFB7) gives 7.
    if (keysym >= '0' && keysym <= '9') return static_cast<int>(keysym - '0');
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return static_cast<int>(keysym - 0xFFB0);
    return -1;
}

int key_down(adamsession* s, adam_input* in, uint32_t keysym, int ctrl) {
    int targets[ADAM_TARGET_COUNT];
    // The bindings are looked up before the input lock is taken, to keep the lock order.
    const int n = bindings_targets_for_key(keysym, targets, ADAM_TARGET_COUNT);  // before the input lock
    if (n == 0) {
        // With no binding, only Ctrl+digit does anything. It holds target `digit` on port 0 and
        // records the key in ctrl_digit_key, so its key-up releases it. Ctrl+keypad 5 holds target
        // 5.
        const int digit = ctrl ? digit_of(keysym) : -1;
        if (digit < 0) return 0;
        std::lock_guard<std::mutex> lock(in->lock);
        if (in->ctrl_digit_key[digit] != keysym) {  // not an auto-repeat
            in->ctrl_digit_key[digit] = keysym;
            in->hold[digit] |= k_hold_keyboard;
            push_port_locked(s, in, 0);
        }
        // 1 is returned even for an auto-repeat, so the caller still does not type the key.
        return 1;
    }

    bool reset[2] = {false, false};
    {
        std::lock_guard<std::mutex> lock(in->lock);
        bool dirty[2] = {false, false};
        for (int i = 0; i < n; ++i) {
            const int t = targets[i];
            // A second key bound to the same target replaces the record, so only that key's key-up
            // releases the target.
            if (in->target_key[t] == keysym) continue;  // auto-repeat
            in->target_key[t] = keysym;
            // A reset target's key is recorded too, so its auto-repeats reset nothing more. The
            // flags let both resets run after the input lock's scope ends. Subtracting
            // ADAM_TARGET_RESET_COMPUTER gives index 0 or 1.
            if (t >= ADAM_CONTROLLER_TARGETS) {
                reset[t - ADAM_TARGET_RESET_COMPUTER] = true;
            } else {
                in->hold[t] |= k_hold_keyboard;
                dirty[port_of(t)] = true;
            }
        }
        // Each touched port is pushed once, however many of its targets this key drove.
        push_ports_locked(s, in, dirty);
    }
    if (reset[0]) adamsession_sysaction(s, ADAM_SYSACTION_RESET_COMPUTER);
    if (reset[1]) adamsession_sysaction(s, ADAM_SYSACTION_RESET_GAME);
    return 1;
}

// Releases whatever this key pressed, whatever the bindings are now.
int key_up(adamsession* s, adam_input* in, uint32_t keysym) {
    // Targets are found by the recorded key, not by the bindings. For reset targets only the
    // record is cleared. An unbound, non-digit key-up finds nothing and returns 0.
    std::lock_guard<std::mutex> lock(in->lock);
    bool released = false;
    bool dirty[2] = {false, false};
    for (int t = 0; t < ADAM_TARGET_COUNT; ++t) {
        if (in->target_key[t] != keysym) continue;
        in->target_key[t] = 0;
        released = true;
        if (t < ADAM_CONTROLLER_TARGETS) {
            in->hold[t] &= ~k_hold_keyboard;
            dirty[port_of(t)] = true;
        }
    }
    for (int d = 0; d < 10; ++d) {
        if (in->ctrl_digit_key[d] != keysym) continue;
        in->ctrl_digit_key[d] = 0;
        in->hold[d] &= ~k_hold_keyboard;
        dirty[0] = true;
        released = true;
    }
    push_ports_locked(s, in, dirty);
    return released ? 1 : 0;
}

// Clearing the records means a later key-up finds nothing to release, and the next key-down is not
// taken for an auto-repeat.
void clear_key_tracking_locked(adam_input* in) {
    for (uint32_t& k : in->target_key) k = 0;
    for (uint32_t& k : in->ctrl_digit_key) k = 0;
}

}  // namespace

void input_init(adamsession* s) {
    if (s == nullptr || session_input(s) != nullptr) return;
    // If allocation fails, null is attached, and every call in this file that checks session_input
    // then does nothing.
    session_input_attach(s, new (std::nothrow) adam_input);
    bindings_init(s);
}

void input_shutdown(adamsession* s) {
    if (s == nullptr) return;
    // The bindings are shut down before the input state is freed.
    bindings_shutdown(s);
    delete session_input(s);
    session_input_attach(s, nullptr);
}

int adamsession_input_key(adamsession* s, uint32_t keysym, int down, int ctrl) {
    adam_input* in = session_input(s);
    if (in == nullptr) return 0;
    // The folded keysym is what key-down records and key-up compares, so a key's down and up
    // match. A key that folds to 0 is ignored.
    keysym = bindings_fold(keysym);
    if (keysym == 0) return 0;
    return down ? key_down(s, in, keysym, ctrl) : key_up(s, in, keysym);
}

void adamsession_press(adamsession* s, int target, int down) {
    adam_input* in = session_input(s);
    if (in == nullptr || target < 0 || target >= ADAM_TARGET_COUNT) return;
    if (target < ADAM_CONTROLLER_TARGETS) {
        set_hold(s, in, target, k_hold_keyboard, down);
    } else if (down) {
        adamsession_sysaction(s, target - ADAM_TARGET_RESET_COMPUTER);
    }
}

void session_gamepad_press(adamsession* s, int slot, int target, int down) {
    adam_input* in = session_input(s);
    // A pad can hold only controller targets, never a reset.
    if (in == nullptr || slot < 0 || slot >= k_pad_slots || target < 0 || target >= ADAM_CONTROLLER_TARGETS) return;
    set_hold(s, in, target, hold_pad_button(slot), down);
}

void session_gamepad_stick(adamsession* s, int slot, int port, int control, int down) {
    adam_input* in = session_input(s);
    if (in == nullptr || slot < 0 || slot >= k_pad_slots || port < 0 || port > 1 || control < 0 ||
        control >= ADAM_CONTROLS_PER_PORT)
        return;
    set_hold(s, in, port * ADAM_CONTROLS_PER_PORT + control, hold_pad_stick(slot), down);
}

void adamsession_pointer_set(adamsession* s, int port, uint32_t mask) {
    adam_input* in = session_input(s);
    if (in == nullptr || port < 0 || port > 1) return;
    std::lock_guard<std::mutex> lock(in->lock);
    uint32_t* hold = &in->hold[port * ADAM_CONTROLS_PER_PORT];
    // Each control's pointer bit is set to its bit in `mask`. Mask 0b101 holds controls 0 and 2
    // and releases all the others. Bits above the port's controls are ignored.
    for (int c = 0; c < ADAM_CONTROLS_PER_PORT; ++c) {
        if ((mask >> c) & 1)
            hold[c] |= k_hold_pointer;
        else
            hold[c] &= ~k_hold_pointer;
    }
    push_port_locked(s, in, port);
}

void adamsession_release_all(adamsession* s) {
    adam_input* in = session_input(s);
    if (in == nullptr) return;
    std::lock_guard<std::mutex> lock(in->lock);
    // Only the keyboard bit is cleared, so pads and the pointer keep their holds.
    for (uint32_t& h : in->hold) h &= ~k_hold_keyboard;
    clear_key_tracking_locked(in);
    push_port_locked(s, in, 0);
    push_port_locked(s, in, 1);
}

void input_release_everything(adamsession* s) {
    adam_input* in = session_input(s);
    if (in == nullptr) return;
    std::lock_guard<std::mutex> lock(in->lock);
    for (uint32_t& h : in->hold) h = 0;
    clear_key_tracking_locked(in);
    push_port_locked(s, in, 0);
    push_port_locked(s, in, 1);
}

void input_resend(adamsession* s) {
    adam_input* in = session_input(s);
    if (in == nullptr) return;
    std::lock_guard<std::mutex> lock(in->lock);
    push_port_locked(s, in, 0);
    push_port_locked(s, in, 1);
}

uint16_t adamsession_controller_word(adamsession* s, int port) {
    adam_input* in = session_input(s);
    if (in == nullptr || port < 0 || port > 1) return ADAM_WORD_IDLE;
    std::lock_guard<std::mutex> lock(in->lock);
    // The cached word is returned, which is the idle word until the first push.
    return in->word[port];
}

uint16_t adamsession_gamepad_last_state(adamsession* s, int port) { return adamsession_controller_word(s, port); }

uint32_t adamsession_buttons_held(adamsession* s, int port) {
    adam_input* in = session_input(s);
    if (in == nullptr || port < 0 || port > 1) return 0;
    std::lock_guard<std::mutex> lock(in->lock);
    // Cancellation and the single-key rule apply here as they do for the word.
    return adam_effective_controls(held_controls_locked(in, port));
}

void adamsession_sysaction_post(adamsession* s, int action) {
    adam_input* in = session_input(s);
    if (in == nullptr || (action != ADAM_SYSACTION_RESET_COMPUTER && action != ADAM_SYSACTION_RESET_GAME)) return;
    std::lock_guard<std::mutex> lock(in->sysaction_lock);
    // Actions are kept as bits, so posting the same action twice before it is taken carries it out
    // once.
    in->sysaction_pending |= 1u << action;
}

int adamsession_sysaction_take(adamsession* s, int* action) {
    adam_input* in = session_input(s);
    if (in == nullptr) return 0;
    std::lock_guard<std::mutex> lock(in->sysaction_lock);
    // Only one action is taken per call, the lowest pending first. The caller calls again to get
    // the other.
    for (int a = ADAM_SYSACTION_RESET_COMPUTER; a <= ADAM_SYSACTION_RESET_GAME; ++a) {
        if (in->sysaction_pending & (1u << a)) {
            in->sysaction_pending &= ~(1u << a);
            if (action) *action = a;
            return 1;
        }
    }
    return 0;
}

// The reset happens at once, on the caller's thread. Any action other than 0 or 1 does nothing.
void adamsession_sysaction(adamsession* s, int action) {
    if (s == nullptr) return;
    if (action == ADAM_SYSACTION_RESET_COMPUTER) adamsession_reset(s, 0);
    if (action == ADAM_SYSACTION_RESET_GAME) adamsession_reset(s, 1);
}
