// The binding table: defaults, stealing, the "bindings" setting and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "session/bindings.h"
#include "session/input_map.h"

namespace {

// The default key of target 12 (Controller 1: Up), as the Defaults table shows.
constexpr uint32_t KP8 = 0xFFB8;

// The buffer holds ADAM_TARGET_COUNT entries, so every target bound to the key fits, and only the
// first n are kept.
std::vector<int> targets_for(uint32_t keysym) {
    int targets[ADAM_TARGET_COUNT];
    const int n = bindings_targets_for_key(keysym, targets, ADAM_TARGET_COUNT);
    return std::vector<int>(targets, targets + n);
}

// The table must work, with its defaults, before any session links it to
// settings. The check runs in a fresh process, where nothing has used it yet.
TEST(BindingsLazy, DefaultsWorkBeforeAnySessionLinksTheTable) {
    // The threadsafe style re-runs the test binary for the child, so the binding table there has
    // not been touched by any earlier test; the child exits with 0 only when every check passed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = targets_for(KP8) == std::vector<int>{12};
            ok = ok && adamsession_target_for_button(nullptr, 1, 0) == 34;
            char text[64];
            adamsession_binding_set_key(nullptr, 30, KP8, text, sizeof text);
            ok = ok && std::strcmp(text, "Controller 1: Up") == 0 && bindings_keysym_of(30) == KP8;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class Bindings : public InputFixture {
protected:
    std::string setting() { return adamsession_get_str(s, "bindings", "(absent)"); }
};

TEST_F(Bindings, Defaults) {
    struct Default {
        int target;
        uint32_t keysym;
        int button;
    };
    // Targets missing from this list expect keysym 0 and button -1; controller 2's targets 30 to
    // 35 have only buttons, and keys 10 to 17 have keysyms and sometimes buttons.
    const Default defaults[] = {
        {10, 0xFFAA, -1}, {11, 0xFFAF, -1}, {12, 0xFFB8, 11}, {13, 0xFFB2, 12}, {14, 0xFFB4, 13},
        {15, 0xFFB6, 14}, {16, 0xFFB0, 0},  {17, 0xFF8D, 1},  {30, 0, 11},      {31, 0, 12},
        {32, 0, 13},      {33, 0, 14},      {34, 0, 0},       {35, 0, 1},
    };
    for (int t = 0; t < ADAM_TARGET_COUNT; ++t) {
        uint32_t keysym = 0;
        int button = -1;
        for (const Default& d : defaults)
            if (d.target == t) keysym = d.keysym, button = d.button;
        EXPECT_EQ(bindings_keysym_of(t), keysym) << t;
        EXPECT_EQ(bindings_button_of(t), button) << t;
        // The packed value puts the keysym in the low 32 bits and the button, as unsigned, in the
        // high 32: target 12 gives 0xFFB8 | 11 << 32 = 0x0000000B0000FFB8, and button -1 fills the
        // high half with 0xFFFFFFFF.
        EXPECT_EQ(adamsession_binding_get(s, t), keysym | (static_cast<uint64_t>(static_cast<uint32_t>(button)) << 32))
            << t;
    }
    // Out-of-range targets read as unbound: keysym 0, button -1, and the packed value
    // 0xFFFFFFFF00000000.
    for (int bad : {-1, 38}) {
        EXPECT_EQ(bindings_keysym_of(bad), 0u);
        EXPECT_EQ(bindings_button_of(bad), -1);
        EXPECT_EQ(adamsession_binding_get(s, bad), 0xFFFFFFFF00000000ull);
    }
    EXPECT_EQ(targets_for(KP8), std::vector<int>{12});
    EXPECT_EQ(targets_for(0), std::vector<int>{});
    // The digit key '8' is not the keypad's 8, so it drives nothing.
    EXPECT_EQ(adamsession_target_for_key(s, '8'), -1);
    EXPECT_EQ(setting(), "(absent)");  // nothing written while nothing changed
}

TEST_F(Bindings, AKeyDrivesOneTarget) {
    char text[64] = "junk";
    // 'Q' is stored as 'q' (0x71); the key drove nothing before, so the text is cleared to empty.
    adamsession_binding_set_key(s, 16, 'Q', text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(bindings_keysym_of(16), 0x71u);
    EXPECT_EQ(adamsession_target_for_key(s, 'q'), 16);
    EXPECT_EQ(adamsession_input_key(s, 'q', 1, 0), 1);
    // Holding Fire L clears bit 0x4000 of the idle word 0x7F7F, giving 0x3F7F.
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x3F7F);
    adamsession_input_key(s, 'q', 0, 0);

    // Target 12 held KP8, so binding it to target 30 takes it from 12 and names 12 in the text.
    adamsession_binding_set_key(s, 30, KP8, text, sizeof text);
    EXPECT_STREQ(text, "Controller 1: Up");
    EXPECT_EQ(bindings_keysym_of(12), 0u);
    EXPECT_EQ(targets_for(KP8), std::vector<int>{30});

    adamsession_binding_set_key(s, 30, 0, text, sizeof text);  // unbinding steals nothing
    EXPECT_STREQ(text, "");
    EXPECT_EQ(bindings_keysym_of(30), 0u);
    EXPECT_EQ(bindings_keysym_of(13), 0xFFB2u);

    // Target 38 is out of range: nothing changes and no target is named.
    adamsession_binding_set_key(s, 38, 'z', text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(adamsession_target_for_key(s, 'z'), -1);
}

TEST_F(Bindings, StolenTargetsAreNamedAsFarAsTheTextAllows) {
    // Only a hand-edited setting can give one key to several targets.
    adamsession_set_str(s, "bindings", "12.k:120 37.k:120");
    bindings_init(s);
    EXPECT_EQ(targets_for('X'), (std::vector<int>{12, 37}));
    char text[64];
    adamsession_binding_set_key(s, 0, 'x', text, sizeof text);
    // Every target the key is taken from is named, separated by ", ".
    EXPECT_STREQ(text, "Controller 1: Up, Reset Game");
    EXPECT_EQ(targets_for('x'), std::vector<int>{0});

    // 13 bytes hold 12 characters and the terminator, so "Controller 1: Up" is cut to "Controller
    // 1".
    char small[13];
    adamsession_binding_set_key(s, 12, 'x', small, sizeof small);
    EXPECT_STREQ(small, "Controller 1");
    // A null buffer with size 0 is accepted and nothing is written.
    adamsession_binding_set_key(s, 13, 'x', nullptr, 0);  // no text wanted
    EXPECT_EQ(targets_for('x'), std::vector<int>{13});
}

// Button 0 is taken from target 16 (controller 1) but stays on 34 (controller 2); the reset
// targets 36 and 37 take a button from both controllers, and a controller target takes it back
// from a reset.
TEST_F(Bindings, AButtonIsTakenWithinItsControllerOrAroundTheResets) {
    char text[128];
    adamsession_binding_set_button(s, 1, 0, text, sizeof text);
    EXPECT_STREQ(text, "Controller 1: Fire L");
    EXPECT_EQ(bindings_button_of(16), -1);
    EXPECT_EQ(bindings_button_of(34), 0);
    EXPECT_EQ(adamsession_target_for_button(s, 0, 0), 1);
    EXPECT_EQ(adamsession_target_for_button(s, 1, 0), 34);
    EXPECT_EQ(adamsession_target_for_button(s, 7, 0), 1);  // other ports count as port 0

    // Target 23 is controller 2's key 5 (18 + 5), so button 5 is bound once on each controller and
    // nothing is taken.
    adamsession_binding_set_button(s, 5, 5, text, sizeof text);
    adamsession_binding_set_button(s, 23, 5, text, sizeof text);
    EXPECT_STREQ(text, "");
    adamsession_binding_set_button(s, 37, 5, text, sizeof text);
    EXPECT_STREQ(text, "Controller 1: Key 5, Controller 2: Key 5");
    EXPECT_EQ(adamsession_target_for_button(s, 0, 5), 37);
    EXPECT_EQ(adamsession_target_for_button(s, 1, 5), 37);
    // Target 32 belongs to controller 2 and takes the button only from Reset Game, leaving port 0
    // with no target for button 5.
    adamsession_binding_set_button(s, 32, 5, text, sizeof text);
    EXPECT_STREQ(text, "Reset Game");
    EXPECT_EQ(adamsession_target_for_button(s, 0, 5), -1);
    EXPECT_EQ(adamsession_target_for_button(s, 1, 5), 32);

    adamsession_binding_set_button(s, 12, -1, text, sizeof text);  // unbinding steals nothing
    EXPECT_STREQ(text, "");
    EXPECT_EQ(bindings_button_of(12), -1);
    EXPECT_EQ(bindings_button_of(30), 11);
    EXPECT_EQ(adamsession_target_for_button(s, 0, -1), -1);  // unbound targets are not "bound to -1"
    EXPECT_EQ(adamsession_target_for_button(s, 0, 200), -1);
}

TEST_F(Bindings, TheSettingKeepsOnlyTheDifferences) {
    adamsession_binding_set_key(s, 37, 'r', nullptr, 0);
    adamsession_binding_set_button(s, 35, 3, nullptr, 0);
    adamsession_binding_set_button(s, 12, -1, nullptr, 0);
    adamsession_binding_set_key(s, 12, 'W', nullptr, 0);
    // Items are ordered by target, the key before the button, and 'W' is stored as 119 ('w').
    EXPECT_EQ(setting(), "12.k:119 12.b:-1 35.b:3 37.k:114");

    // A second session on the same folders reads them back.
    adamsession* other = open_session();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(targets_for('w'), std::vector<int>{12});
    EXPECT_EQ(bindings_button_of(12), -1);
    EXPECT_EQ(bindings_button_of(35), 3);
    EXPECT_EQ(targets_for('r'), std::vector<int>{37});
    close_session(other);
    bindings_init(s);

    // Back to a default value, an item disappears.
    adamsession_binding_set_key(s, 12, KP8, nullptr, 0);
    adamsession_binding_set_button(s, 12, 11, nullptr, 0);
    EXPECT_EQ(setting(), "35.b:3 37.k:114");

    // After a reset the setting is present but empty and every target has its default again.
    adamsession_bindings_reset(s);
    EXPECT_EQ(setting(), "");
    EXPECT_EQ(bindings_button_of(35), 1);
    EXPECT_EQ(bindings_keysym_of(37), 0u);
}

TEST_F(Bindings, MalformedItemsAreSkippedOneByOne) {
    // Only 12.k:119, 13.b:7 and 10.k:65 are valid; the rest fail one rule each (target 99, no dot,
    // target -1, kind q, empty value, non-numeric value, '.' for ':'), and the double space is
    // tolerated.
    adamsession_set_str(s, "bindings", "12.k:119 99.k:5 x 13.b:7  -1.k:3 14.q:5 15.k: 16.b:abc 10.k:65 17.k.5");
    bindings_init(s);
    EXPECT_EQ(targets_for('w'), std::vector<int>{12});
    EXPECT_EQ(bindings_button_of(12), 11);
    EXPECT_EQ(bindings_button_of(13), 7);
    EXPECT_EQ(bindings_keysym_of(13), 0xFFB2u);
    EXPECT_EQ(bindings_keysym_of(14), 0xFFB4u);
    EXPECT_EQ(bindings_keysym_of(15), 0xFFB6u);
    EXPECT_EQ(bindings_button_of(16), 0);
    EXPECT_EQ(bindings_keysym_of(17), 0xFF8Du);
    EXPECT_EQ(bindings_keysym_of(10), 'a');  // a capital letter is the same key as its small one
}

TEST_F(Bindings, WithoutASessionChangesStayInMemory) {
    // With the table unlinked, changes still take effect in memory, but neither a binding nor a
    // reset writes the setting.
    bindings_shutdown(s);
    adamsession_binding_set_key(s, 0, 'k', nullptr, 0);
    EXPECT_EQ(targets_for('k'), std::vector<int>{0});
    EXPECT_EQ(setting(), "(absent)");
    adamsession_bindings_reset(s);
    EXPECT_EQ(setting(), "(absent)");
    bindings_init(s);  // linked again (the fixture's shutdown expects it)
}

// Controller 2's targets are 18 to 35 and share controller 1's short names; the resets carry no
// controller prefix, and out-of-range targets give "".
TEST(BindingsNames, TargetsAndPadButtons) {
    struct TargetName {
        int target;
        const char* short_name;
        const char* name;
    };
    const TargetName targets[] = {
        {0, "Key 0", "Controller 1: Key 0"},       {5, "Key 5", "Controller 1: Key 5"},
        {10, "Key *", "Controller 1: Key *"},      {29, "Key #", "Controller 2: Key #"},
        {12, "Up", "Controller 1: Up"},            {15, "Right", "Controller 1: Right"},
        {34, "Fire L", "Controller 2: Fire L"},    {35, "Fire R", "Controller 2: Fire R"},
        {36, "Reset Computer", "Reset Computer"},  {37, "Reset Game", "Reset Game"},
        {38, "", ""},                              {-1, "", ""},
    };
    for (const TargetName& t : targets) {
        EXPECT_EQ(std::string(adam_target_short_name(t.target)), t.short_name) << t.target;
        EXPECT_EQ(std::string(adam_target_name(t.target)), t.name) << t.target;
    }

    struct ButtonName {
        int code;
        const char* name;
    };
    // Codes 0 to 16 are gamepad buttons, 64 to 127 raw buttons 0 to 63, and 192 to 255 are 8 hats
    // with 8 directions each: 203 = 192 + 11 is hat 11 / 8 = 1, direction 11 % 8 = 3, Down-Right;
    // 255 is hat 7, direction 7, Up-Left.
    const ButtonName buttons[] = {
        {0, "A"},           {4, "Back"},           {5, "Guide"},         {9, "Left Shoulder"},
        {14, "D-pad Right"}, {15, "Left Trigger"},  {16, "Right Trigger"}, {17, ""},
        {64, "Button 0"},    {127, "Button 63"},    {128, ""},             {192, "Hat 0 Up"},
        {193, "Hat 0 Up-Right"}, {203, "Hat 1 Down-Right"}, {255, "Hat 7 Up-Left"}, {256, ""},
        {-1, ""},
    };
    for (const ButtonName& b : buttons) EXPECT_EQ(std::string(adam_pad_button_name(b.code)), b.name) << b.code;
}

}  // namespace
