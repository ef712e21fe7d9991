// The on-screen ADAM keyboard: layout, latches and the codes typed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "input_fixture.h"
#include "session/keyboard.h"

namespace {

// Indices in the layout.
enum : int {
    // These numbers are positions in the array that adamsession_keyboard_layout returns, and every
    // test below presses keys by them, so reordering the layout means renumbering here too.
    ESCAPE = 0, UNDO = 8, K1 = 13, K2 = 14, K8 = 20, LBRACKET = 41, RETURN = 43, CONTROL = 44, A = 45,
    UP = 56, SHIFT = 57, Z = 58, SLASH = 67, SHIFT_R = 68, HOME = 70, LOCK = 72, SPACE = 73
};

// Every pair of the 75 keycaps goes through a separating-box test: two keys are apart when one
// lies wholly left of, right of, above or below the other, so the loop makes 75·74/2 = 2775
// comparisons.
TEST(KeyboardLayout, KeysLieInsideTheKeyboardWithoutOverlapping) {
    int count = 0;
    float width = 0, height = 0;
    const adam_keycap* caps = adamsession_keyboard_layout(&count, &width, &height);
    ASSERT_EQ(count, 75);
    EXPECT_FLOAT_EQ(width, 22.175f);
    EXPECT_FLOAT_EQ(height, 6.5f);
    const float eps = 1e-4f;
    for (int i = 0; i < count; ++i) {
        const adam_keycap& a = caps[i];
        EXPECT_GE(a.x, 0) << i;
        EXPECT_LE(a.x + a.w, width + eps) << i;
        EXPECT_LE(a.y + a.h, height + eps) << i;
        for (int j = i + 1; j < count; ++j) {
            const adam_keycap& b = caps[j];
            // Edges may touch: a key with x=0, w=1 and one at x=1 pass because 1 <= 1 + eps, and
            // eps absorbs float rounding in sums such as 22.175.
            const bool apart = a.x + a.w <= b.x + eps || b.x + b.w <= a.x + eps || a.y + a.h <= b.y + eps ||
                               b.y + b.h <= a.y + eps;
            EXPECT_TRUE(apart) << a.label << " overlaps " << b.label;
        }
    }
}

TEST(KeyboardLayout, LettersSendLowerCaseAndShiftedCapitals) {
    // Null count, width and height pointers are accepted, so the loop is bounded by
    // ADAM_KEYCAP_COUNT instead.
    const adam_keycap* caps = adamsession_keyboard_layout(nullptr, nullptr, nullptr);
    int letters = 0;
    for (int i = 0; i < ADAM_KEYCAP_COUNT; ++i) {
        const adam_keycap& c = caps[i];
        // Only character keys labelled with one capital letter are counted, so labels such as
        // "RETURN" or digits are skipped.
        if (c.kind != ADAM_KEYCAP_CHARACTER || std::strlen(c.label) != 1 || c.label[0] < 'A' || c.label[0] > 'Z')
            continue;
        ++letters;
        // The unshifted code is the label plus 32, e.g. 'A' (65) sends 97 'a', while shifted it
        // sends the label's own capital.
        EXPECT_EQ(c.code, c.label[0] + 32) << c.label;
        EXPECT_EQ(c.shifted_code, c.label[0]) << c.label;
        EXPECT_EQ(c.shifted_label, nullptr) << c.label;
    }
    EXPECT_EQ(letters, 26);
    // The other character keys show the character they send shifted.
    for (int i = 0; i < ADAM_KEYCAP_COUNT; ++i) {
        const adam_keycap& c = caps[i];
        // Every key with a shifted label must be a character key whose one-character shifted label
        // is its shifted code and whose first label character is its plain code.
        if (c.shifted_label == nullptr) continue;
        EXPECT_EQ(c.kind, ADAM_KEYCAP_CHARACTER) << c.label;
        EXPECT_EQ(std::strlen(c.shifted_label), 1u) << c.label;
        EXPECT_EQ(c.shifted_code, c.shifted_label[0]) << c.label;
        EXPECT_EQ(c.code, c.label[0]) << c.label;
    }
}

class KeyboardSession : public InputFixture {};

// From the table: SHIFT and CONTROL latch for one following key and then clear, and a second SHIFT
// cancels the first. LOCK stays on over letters (A A gives 65 65) but leaves digits alone (K1
// still 49) until pressed again. CONTROL A turns 97 into 1 and CONTROL [ gives 27, but CONTROL 2
// sends a plain 50, and CONTROL wins over SHIFT.
TEST_F(KeyboardSession, PressSequencesTypeTheirCodes) {
    struct Sequence {
        const char* name;
        std::vector<int> keys;  // each pressed and released in turn
        std::vector<int> codes;
    };
    const Sequence sequences[] = {
        {"plain", {A, Z, K1, SPACE, RETURN, UP, HOME, ESCAPE}, {97, 122, 49, 32, 13, 160, 168, 27}},
        {"CONTROL A", {CONTROL, A}, {1}},
        {"CONTROL is used once", {CONTROL, A, A}, {1, 97}},
        {"LOCK A", {LOCK, A, A, K1}, {65, 65, 49}},
        {"LOCK pressed twice", {LOCK, LOCK, A}, {97}},
        {"SHIFT 2", {SHIFT, K2}, {64}},
        {"right SHIFT is the same latch", {SHIFT_R, SLASH}, {63}},
        {"SHIFT is used once", {SHIFT, A, A}, {65, 97}},
        {"SHIFT HOME", {SHIFT, HOME}, {169}},
        {"SHIFT ESCAPE", {SHIFT, ESCAPE}, {128}},
        {"SHIFT UNDO", {SHIFT, UNDO}, {153}},
        {"CONTROL [", {CONTROL, LBRACKET}, {27}},
        {"CONTROL 2", {CONTROL, K2}, {50}},
        {"CONTROL SHIFT A", {CONTROL, SHIFT, A}, {1}},
        {"SHIFT twice", {SHIFT, SHIFT, A}, {97}},
        {"SHIFT then LOCK", {SHIFT, LOCK, A}, {65}},
        {"LOCK CONTROL A", {LOCK, CONTROL, A}, {1}},
        {"modifiers alone send nothing", {SHIFT, CONTROL, LOCK}, {}},
    };
    attach_machine();
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        // Releasing first drops latches left by the previous row; without it, the LOCK left on by
        // "LOCK A" would make "LOCK pressed twice" end with LOCK on and send 65.
        adamsession_keyboard_release(s);
        for (int key : seq.keys) {
            adamsession_keyboard_press(s, key, 1);
            adamsession_keyboard_press(s, key, 0);
        }
        EXPECT_EQ(typed(), seq.codes);
    }
}

// The held value is a mask: 1 means the key is down and 2 means its latch is on, so a pressed
// SHIFT reads 3.
TEST_F(KeyboardSession, HeldShowsKeysDownAndLatches) {
    adamsession_keyboard_press(s, SHIFT, 1);
    EXPECT_EQ(adamsession_keyboard_held(s, SHIFT), 3);
    adamsession_keyboard_press(s, SHIFT, 0);
    EXPECT_EQ(adamsession_keyboard_held(s, SHIFT_R) & 2, 2);  // both SHIFT keys show the latch
    adamsession_keyboard_press(s, LOCK, 1);
    // A is pressed but never released, yet the SHIFT latch is already gone below, so a latch is
    // consumed on the press.
    adamsession_keyboard_press(s, A, 1);
    EXPECT_EQ(adamsession_keyboard_held(s, A), 1);
    EXPECT_EQ(adamsession_keyboard_held(s, SHIFT) & 2, 0);  // used by A
    EXPECT_EQ(adamsession_keyboard_held(s, LOCK) & 2, 2);

    // After a release, every index reads 0 (keys up, latches off), and indices outside 0..74 read
    // 0 as well. The press at 75 and the press with a null session only have to return without
    // effect.
    adamsession_keyboard_release(s);
    for (int i = 0; i < ADAM_KEYCAP_COUNT; ++i) EXPECT_EQ(adamsession_keyboard_held(s, i), 0) << i;
    EXPECT_EQ(adamsession_keyboard_held(s, -1), 0);
    EXPECT_EQ(adamsession_keyboard_held(s, 75), 0);
    adamsession_keyboard_press(s, 75, 1);  // ignored
    adamsession_keyboard_press(nullptr, A, 1);
}

// Times are in nanoseconds. A press returns its code (K8 sends 56, '8') and a release returns -1.
// The key released at t+1000 is dark at exactly t+120,000,000; timed from the release, it would
// still be lit until t+120,001,000, so the 120 ms window runs from the press.
TEST(KeyboardState, AClickStaysLitFor120Milliseconds) {
    adam_keyboard_state k{};
    const int64_t t = 5'000'000'000;
    EXPECT_EQ(adam_keyboard_apply(&k, K8, 1, t), 56);
    EXPECT_EQ(adam_keyboard_apply(&k, K8, 0, t + 1000), -1);
    EXPECT_EQ(adam_keyboard_held_at(&k, K8, t + 119'999'999), 1);
    EXPECT_EQ(adam_keyboard_held_at(&k, K8, t + 120'000'000), 0);
    // Held down, it stays lit however long.
    adam_keyboard_apply(&k, K8, 1, t);
    // A key still down ignores the window: it reads 1 after 10 s, while a key never pressed (A)
    // reads 0.
    EXPECT_EQ(adam_keyboard_held_at(&k, K8, t + 10'000'000'000), 1);
    EXPECT_EQ(adam_keyboard_held_at(&k, A, t), 0);
}

}  // namespace
