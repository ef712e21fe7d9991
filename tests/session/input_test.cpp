// Controller words, host keys, holds by several sources and system actions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "input_fixture.h"
#include "session/bindings.h"
#include "session/input_map.h"

namespace {

// Keypad keysyms. With the default bindings, KP8 drives Up and KP2 drives Down on port 0, and KP0
// drives left fire. KP1 and KP5, pressed with ctrl, give keypad digits 1 and 5.
constexpr uint32_t KP0 = 0xFFB0, KP1 = 0xFFB1, KP2 = 0xFFB2, KP5 = 0xFFB5, KP8 = 0xFFB8;

// Mask for one control index, in the held-controls set that adam_word_from_controls and the
// pointer take.
constexpr uint32_t bit(int control) { return 1u << control; }

// Each port's word is two active-low bytes that idle at 0x7F. Left fire and the directions clear
// bits in the high byte: Up clears bit 0, Right bit 1, Down bit 2, Left bit 3, and left fire bit
// 6. Right fire clears bit 6 of the low byte, and the chosen keypad index replaces that byte's low
// nibble. For example, Up, Left, both fires and keypad 9 give 0x7F&~0x49 = 0x36 high and
// (0x70|9)&~0x40 = 0x39 low, so 0x3639.
TEST(InputWord, FromHeldControls) {
    struct Case {
        uint32_t held;
        uint16_t word;
    };
    const Case cases[] = {
        {0, 0x7F7F},
        {bit(ADAM_CONTROL_FIRE_R), 0x7F3F},
        {bit(ADAM_CONTROL_FIRE_L), 0x3F7F},
        {bit(ADAM_CONTROL_UP), 0x7E7F},
        {bit(ADAM_CONTROL_RIGHT), 0x7D7F},
        {bit(ADAM_CONTROL_DOWN), 0x7B7F},
        {bit(ADAM_CONTROL_LEFT), 0x777F},
        {bit(ADAM_CONTROL_HASH), 0x7F7B},
        {bit(ADAM_CONTROL_STAR), 0x7F7A},
        {bit(0), 0x7F70},
        {bit(ADAM_CONTROL_UP) | bit(ADAM_CONTROL_DOWN), 0x7F7F},  // opposites cancel
        {bit(ADAM_CONTROL_LEFT) | bit(ADAM_CONTROL_RIGHT) | bit(ADAM_CONTROL_UP), 0x7E7F},
        {bit(5) | bit(2), 0x7F72},                                 // lowest keypad index wins
        {bit(ADAM_CONTROL_HASH) | bit(ADAM_CONTROL_STAR), 0x7F7A},
        {bit(ADAM_CONTROL_UP) | bit(ADAM_CONTROL_LEFT) | bit(ADAM_CONTROL_FIRE_L) | bit(ADAM_CONTROL_FIRE_R) | bit(9),
         0x3639},
        {0xFFFC0000u, 0x7F7F},  // bits beyond the 18 controls mean nothing
    };
    // Printing the mask in hex identifies a failing case.
    for (const Case& c : cases) EXPECT_EQ(adam_word_from_controls(c.held), c.word) << std::hex << c.held;

    // A keypad index of 14 or more (or negative) is no key.
    EXPECT_EQ(adam_controller_encode(0, 0, 0, 0, 0, 0, 13), 0x7F7D);
    // Index 13 is the last key and puts 0xD in the nibble. Anything past it leaves the idle 0xF.
    EXPECT_EQ(adam_controller_encode(0, 0, 0, 0, 0, 0, 14), 0x7F7F);
    EXPECT_EQ(adam_controller_encode(0, 0, 0, 0, 0, 0, -1), 0x7F7F);
}

// Each case maps a keysym, the character the host produced and the ctrl flag to the code typed on
// the machine, or -1 for nothing. A nonzero character wins over the keysym, as with '1' giving
// '!'. DEL and control characters give -1. Ctrl with a letter gives its alphabet position in
// either case. Keysyms with no mapping and no character give -1.
TEST(InputWord, KeyFromEvent) {
    struct Case {
        uint32_t keysym;
        int character;
        int ctrl;
        int code;
    };
    const Case cases[] = {
        {0xFF08, 0, 0, 8},       {0xFF09, 0, 0, 9},       {0xFF0D, 0, 0, 13},     {0xFF1B, 0, 0, 27},
        {'c', 'c', 1, 3},        {'Z', 'Z', 1, 26},       {'c', 'c', 0, 'c'},     {0xFF50, 0, 0, 168},
        {0xFF51, 0, 0, 163},     {0xFF52, 0, 0, 160},     {0xFF53, 0, 0, 161},    {0xFF54, 0, 0, 162},
        {0xFF63, 0, 0, 148},     {0xFF65, 0, 0, 145},     {0xFFFF, 0, 0, 151},    {0xFF8D, 0, 0, 13},
        {0xFFAA, 0, 0, '*'},     {0xFFAB, 0, 0, '+'},     {0xFFAD, 0, 0, '-'},    {0xFFAE, 0, 0, '.'},
        {0xFFAF, 0, 0, '/'},     {0xFFB0, 0, 0, '0'},     {0xFFB9, 0, 0, '9'},    {0xFFBE, 0, 0, 129},
        {0xFFC3, 0, 0, 134},     {0xFFC4, 0, 0, -1},      {0x10068, 0, 0, -1},    {'1', '!', 0, '!'},
        {0x10068, '~', 0, '~'},  {0x10068, 127, 0, -1},   {0x10068, 31, 0, -1},
    };
    // The keysym is printed in hex to identify a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(adam_key_from_event(c.keysym, c.character, c.ctrl), c.code) << std::hex << c.keysym;
}

// Fixture for key tests: a session with default bindings and no machine unless a test attaches
// one.
class InputKeys : public InputFixture {};

// Sequences of host keys with the default bindings; each ends with nothing held.
TEST_F(InputKeys, DefaultBindingSequences) {
    // used is the expected return: 1 when a binding consumed the key, 0 when the key is left for
    // typing. word is port 0's word after the step.
    struct Step {
        uint32_t keysym;
        int down, ctrl, used;
        uint16_t word;
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // Expected behaviour in these sequences. Up plus Down cancels to idle. A key-up releases what
    // its own press held, whether or not ctrl is still down. Repeated key-downs do not stack, so
    // one key-up ends them. A bound key keeps its binding even with ctrl.
    const Sequence sequences[] = {
        {"up, down, up released",
         {{KP8, 1, 0, 1, 0x7E7F}, {KP2, 1, 0, 1, 0x7F7F}, {KP8, 0, 0, 1, 0x7B7F}, {KP2, 0, 0, 1, 0x7F7F}}},
        {"ctrl+keypad digits, released without ctrl",
         {{KP1, 1, 1, 1, 0x7F71}, {KP5, 1, 1, 1, 0x7F71}, {KP1, 0, 0, 1, 0x7F75}, {KP5, 0, 0, 1, 0x7F7F}}},
        {"ctrl+3 released after ctrl", {{'3', 1, 1, 1, 0x7F73}, {'3', 0, 0, 1, 0x7F7F}}},
        {"auto-repeat",
         {{KP8, 1, 0, 1, 0x7E7F}, {KP8, 1, 0, 1, 0x7E7F}, {KP8, 1, 0, 1, 0x7E7F}, {KP8, 0, 0, 1, 0x7F7F}}},
        {"ctrl auto-repeat", {{'4', 1, 1, 1, 0x7F74}, {'4', 1, 1, 1, 0x7F74}, {'4', 0, 1, 1, 0x7F7F}}},
        {"unbound keys type",
         {{'3', 1, 0, 0, 0x7F7F}, {'3', 0, 0, 0, 0x7F7F}, {'a', 1, 1, 0, 0x7F7F}, {0, 1, 0, 0, 0x7F7F}}},
        {"bound key with ctrl drives its binding", {{KP0, 1, 1, 1, 0x3F7F}, {KP0, 0, 1, 1, 0x7F7F}}},
        {"key-up of a key never pressed", {{KP8, 0, 0, 0, 0x7F7F}}},
    };
    // SCOPED_TRACE names the sequence and then the step, so a failure points at one key event.
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        for (size_t i = 0; i < seq.steps.size(); ++i) {
            const Step& st = seq.steps[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(adamsession_input_key(s, st.keysym, st.down, st.ctrl), st.used);
            EXPECT_EQ(adamsession_controller_word(s, 0), st.word);
        }
        // None of these default-bound keys touches port 1.
        EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F7F);
    }
}

// Targets 18 and up are the port 1 controls, as the 0x7F3F on port 1 shows.
TEST_F(InputKeys, KeyUpReleasesWhatItsPressDidEvenAfterRebinding) {
    // Capital letters fold: "W" bound, "w" and "W" are the same key.
    adamsession_binding_set_key(s, 18 + ADAM_CONTROL_FIRE_R, 'W', nullptr, 0);
    EXPECT_EQ(adamsession_input_key(s, 'W', 1, 0), 1);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F3F);
    // Rebinding while 'W' is held leaves the hold in place. The key-up still returns 1 and clears
    // it, because the release follows the recorded press, not the current binding.
    adamsession_binding_set_key(s, 18 + ADAM_CONTROL_FIRE_R, 'e', nullptr, 0);
    EXPECT_EQ(adamsession_input_key(s, 'w', 0, 0), 1);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F7F);
}

// Without a machine the session keeps the words itself. A machine attached later stays at
// ADAMCORE_JOY_IDLE until input_resend pushes both ports. After that, every change is forwarded as
// it happens.
TEST_F(InputKeys, WordsReachTheMachineAndANewMachineGetsThemAgain) {
    adamsession_input_key(s, KP8, 1, 0);  // no machine yet: the state is kept
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7E7F);
    attach_machine();
    EXPECT_EQ(machine_word(0), ADAMCORE_JOY_IDLE);
    input_resend(s);
    EXPECT_EQ(machine_word(0), 0x7E7F);
    EXPECT_EQ(machine_word(1), 0x7F7F);
    session_gamepad_press(s, 3, 18 + ADAM_CONTROL_FIRE_L, 1);
    EXPECT_EQ(machine_word(1), 0x3F7F);
    adamsession_input_key(s, KP8, 0, 0);
    EXPECT_EQ(machine_word(0), 0x7F7F);
}

// Reset targets set pending_reset: 1 for the game, 0 for the computer. A reset is asked for only
// when a press starts. Auto-repeat and key-up ask for nothing, and reset keys never change the
// controller words.
TEST_F(InputKeys, ResetKeysResetOncePerPress) {
    attach_machine();
    adamsession_binding_set_key(s, ADAM_TARGET_RESET_GAME, 'r', nullptr, 0);
    adamsession_binding_set_key(s, ADAM_TARGET_RESET_COMPUTER, 0xFFBE, nullptr, 0);
    EXPECT_EQ(adamsession_input_key(s, 'r', 1, 0), 1);
    EXPECT_EQ(take_reset(), 1);
    EXPECT_EQ(adamsession_input_key(s, 'r', 1, 0), 1);  // auto-repeat
    EXPECT_EQ(take_reset(), -1);
    EXPECT_EQ(adamsession_input_key(s, 'r', 0, 0), 1);
    EXPECT_EQ(take_reset(), -1);
    // 'R' folds to the bound 'r' and, being a fresh press after the release, resets again.
    EXPECT_EQ(adamsession_input_key(s, 'R', 1, 0), 1);
    EXPECT_EQ(take_reset(), 1);
    adamsession_input_key(s, 'r', 0, 0);
    EXPECT_EQ(adamsession_input_key(s, 0xFFBE, 1, 0), 1);
    EXPECT_EQ(take_reset(), 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F7F);

    // The drawn reset buttons act on the press only.
    adamsession_press(s, ADAM_TARGET_RESET_GAME, 1);
    EXPECT_EQ(take_reset(), 1);
    adamsession_press(s, ADAM_TARGET_RESET_GAME, 0);
    // Pressing target 38 asks for no reset.
    adamsession_press(s, 38, 1);
    EXPECT_EQ(take_reset(), -1);
}

class InputHolds : public InputFixture {};

// Four sources hold port 0's left fire: pad 0, the keyboard, a stick on pad 7 and the pointer. The
// word keeps bit 6 of the high byte clear until the last one lets go.
TEST_F(InputHolds, AControlStaysHeldUntilEveryHolderLetsGo) {
    const int fire_l = ADAM_CONTROL_FIRE_L;
    session_gamepad_press(s, 0, fire_l, 1);
    adamsession_input_key(s, KP0, 1, 0);
    session_gamepad_stick(s, 7, 0, fire_l, 1);
    adamsession_pointer_set(s, 0, bit(fire_l));
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);

    adamsession_input_key(s, KP0, 0, 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);
    session_gamepad_press(s, 0, fire_l, 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);
    adamsession_pointer_set(s, 0, 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);
    session_gamepad_press(s, 6, fire_l, 0);  // another pad never held it
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);
    session_gamepad_stick(s, 7, 0, fire_l, 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);

    // Two keys on one target share the keyboard's hold: either lets it go.
    adamsession_input_key(s, '2', 1, 1);
    // adamsession_press shares the keyboard's hold, so its release also clears the hold ctrl+'2'
    // made on keypad 2.
    adamsession_press(s, 2, 1);
    adamsession_press(s, 2, 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
}

// adamsession_release_all drops the keyboard holds and those made through adamsession_press. Pad
// buttons, sticks and the pointer keep theirs. The stick call takes pad, port, control and state.
TEST_F(InputHolds, FocusLossReleasesOnlyTheKeyboard) {
    adamsession_input_key(s, KP8, 1, 0);
    adamsession_input_key(s, '7', 1, 1);
    adamsession_press(s, 18 + ADAM_CONTROL_FIRE_R, 1);
    session_gamepad_stick(s, 2, 1, ADAM_CONTROL_LEFT, 1);
    session_gamepad_press(s, 1, ADAM_CONTROL_DOWN, 1);
    adamsession_pointer_set(s, 0, bit(ADAM_CONTROL_FIRE_R));
    // Port 0 holds Up (KP8), Down (pad 1), keypad 7 and right fire from the pointer. Up and Down
    // cancel: 0x7F high and 0x77&~0x40 = 0x37 low.
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F37);  // Up and Down cancel
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x773F);

    adamsession_release_all(s);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7B3F);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x777F);
    // The keys' tracking went too: their key-ups find nothing to release.
    EXPECT_EQ(adamsession_input_key(s, KP8, 0, 0), 0);
    EXPECT_EQ(adamsession_input_key(s, '7', 0, 0), 0);
    // And a key still physically down presses again on its next repeat.
    EXPECT_EQ(adamsession_input_key(s, KP8, 1, 0), 1);
    // Held reports only what reaches the word. Up from KP8 and Down from pad 1 cancel, leaving
    // right fire alone.
    EXPECT_EQ(adamsession_buttons_held(s, 0), bit(ADAM_CONTROL_FIRE_R));

    // input_release_everything also clears pads, sticks, the pointer and the keys' tracking.
    input_release_everything(s);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F7F);
    EXPECT_EQ(adamsession_input_key(s, KP8, 0, 0), 0);
}

// The pointer's mask replaces its previous one outright. Held drops cancelled opposites and every
// keypad index but the lowest: here Up/Down and keypad 5 go.
TEST_F(InputHolds, PointerHoldsExactlyItsMaskAndHeldShowsWhatCounts) {
    adamsession_pointer_set(s, 1,
                            bit(ADAM_CONTROL_UP) | bit(ADAM_CONTROL_DOWN) | bit(5) | bit(2) | bit(ADAM_CONTROL_FIRE_L));
    EXPECT_EQ(adamsession_buttons_held(s, 1), bit(2) | bit(ADAM_CONTROL_FIRE_L));
    // The last state for port 1 matches the word built from the pointer's mask.
    EXPECT_EQ(adamsession_gamepad_last_state(s, 1), 0x3F72);
    adamsession_pointer_set(s, 1, bit(ADAM_CONTROL_DOWN) | bit(5));
    EXPECT_EQ(adamsession_buttons_held(s, 1), bit(ADAM_CONTROL_DOWN) | bit(5));
    // Down gives 0x7B high, and keypad 5 gives 0x75 low.
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7B75);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
}

// Pads run 0 to 7, targets 0 to 35, ports 0 and 1, and stick controls 0 to 17. Calls outside these
// ranges are dropped. Queries on a bad port give the idle word or an empty mask.
TEST_F(InputHolds, OutOfRangeCallsChangeNothing) {
    session_gamepad_press(s, 8, 0, 1);
    session_gamepad_press(s, -1, 0, 1);
    session_gamepad_press(s, 0, 36, 1);
    session_gamepad_stick(s, 8, 0, 0, 1);
    session_gamepad_stick(s, 0, 2, 0, 1);
    session_gamepad_stick(s, 0, 0, 18, 1);
    adamsession_pointer_set(s, 2, 0x3FFFF);
    adamsession_press(s, -1, 1);
    for (int port = 0; port < 2; ++port) {
        EXPECT_EQ(adamsession_controller_word(s, port), 0x7F7F);
        EXPECT_EQ(adamsession_buttons_held(s, port), 0u);
    }
    EXPECT_EQ(adamsession_controller_word(s, 2), 0x7F7F);
    EXPECT_EQ(adamsession_buttons_held(s, -1), 0u);

    // No session at all.
    EXPECT_EQ(adamsession_input_key(nullptr, KP8, 1, 0), 0);
    EXPECT_EQ(adamsession_controller_word(nullptr, 0), 0x7F7F);
    adamsession_press(nullptr, 36, 1);
    adamsession_sysaction(nullptr, 0);
    int action = -1;
    EXPECT_EQ(adamsession_sysaction_take(nullptr, &action), 0);
}

// Posting keeps at most one pending action of each kind, and values other than 0 and 1 are
// dropped. Taking returns the computer reset before the game reset, then 0 when none is left.
TEST_F(InputHolds, SystemActionsArePostedAndTakenComputerFirst) {
    int action = -1;
    EXPECT_EQ(adamsession_sysaction_take(s, &action), 0);
    adamsession_sysaction_post(s, 1);
    adamsession_sysaction_post(s, 0);
    adamsession_sysaction_post(s, 1);  // still one pending game reset
    adamsession_sysaction_post(s, 2);
    adamsession_sysaction_post(s, -1);
    ASSERT_EQ(adamsession_sysaction_take(s, &action), 1);
    EXPECT_EQ(action, 0);
    ASSERT_EQ(adamsession_sysaction_take(s, &action), 1);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(adamsession_sysaction_take(s, &action), 0);

    // With a machine attached, adamsession_sysaction writes pending_reset directly. Action 2 asks
    // for nothing.
    attach_machine();
    adamsession_sysaction(s, 1);
    EXPECT_EQ(take_reset(), 1);
    adamsession_sysaction(s, 0);
    EXPECT_EQ(take_reset(), 0);
    adamsession_sysaction(s, 2);
    EXPECT_EQ(take_reset(), -1);
}

// A pad thread, the window thread and a machine reading the words at once;
// run under ThreadSanitizer this checks the locking as well as the end state.
TEST_F(InputHolds, PadAndWindowThreadsTogether) {
    attach_machine();
    std::atomic<bool> stop{false};
    // The pad thread pairs every press and stick move with its release, cycling all 8 pads and
    // every target on both ports. The thread should therefore leave nothing held.
    std::thread pad([&] {
        for (int i = 0; i < 2000; ++i) {
            const int target = i % ADAM_CONTROLLER_TARGETS;
            session_gamepad_press(this->s, i % 8, target, 1);
            session_gamepad_stick(this->s, i % 8, i & 1, ADAM_CONTROL_LEFT, 1);
            // This lookup races the main loop's rebinding, which exercises the locking between
            // binding reads and writes. A negative result posts a computer reset that the main
            // loop drains.
            if (adamsession_target_for_button(this->s, 0, 0) < 0) adamsession_sysaction_post(this->s, 0);
            session_gamepad_stick(this->s, i % 8, i & 1, ADAM_CONTROL_LEFT, 0);
            session_gamepad_press(this->s, i % 8, target, 0);
        }
        stop = true;
    });
    int action;
    // The loop runs at least 200 times and keeps going until the pad thread finishes, so both
    // threads overlap.
    for (int i = 0; !stop || i < 200; ++i) {
        adamsession_input_key(s, KP8, 1, 0);
        adamsession_pointer_set(s, i & 1, bit(ADAM_CONTROL_FIRE_R));
        (void)adamsession_buttons_held(s, 0);
        (void)machine_word(i & 1);
        // Every 50 passes, target 16 is rebound, alternating between buttons 0 and 3.
        if (i % 50 == 0) adamsession_binding_set_button(s, 16, i % 100 == 0 ? 0 : 3, nullptr, 0);
        adamsession_input_key(s, KP8, 0, 0);
        adamsession_pointer_set(s, i & 1, 0);
        while (adamsession_sysaction_take(s, &action)) {
        }
    }
    pad.join();
    // Every source released what it pressed, so both the session's words and the machine's copies
    // end idle.
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
    EXPECT_EQ(adamsession_controller_word(s, 1), 0x7F7F);
    EXPECT_EQ(machine_word(0), 0x7F7F);
    EXPECT_EQ(machine_word(1), 0x7F7F);
}

}  // namespace
