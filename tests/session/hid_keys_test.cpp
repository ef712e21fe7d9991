// Host key codes: platform tables, keysyms, names and the Qt key event path.
#include "session/hid_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

// Gives the name as a string, cut to the 64-byte buffer.
std::string keysym_name(uint32_t keysym) {
    char buf[64];
    adamsession_keysym_name(keysym, buf, sizeof buf);
    return buf;
}

// A missing name shows as "(none)", so the tests can compare against a string.
std::string usage_name(unsigned usage) {
    const char* name = adam_hid_usage_name(usage);
    return name ? name : "(none)";
}

// One physical key as each platform reports it.
struct PhysicalKey {
    const char* label;
    unsigned win_scan;
    int win_extended;
    unsigned evdev;
    unsigned macos;
    unsigned usage;
    uint32_t keysym;
};

TEST(HidKeysPlatforms, SamePhysicalKeyGivesSameKeysymEverywhere) {
    // Printable keys give lower-case ASCII keysyms, other named keys 0xFFxx keysyms, and keys
    // without one 0x10000 + usage (F13, usage 104 = 0x68, gives 0x10068). Return and Keypad Enter
    // share scan 0x1C, and so do the two Ctrl keys and the two Alt keys; the extended flag alone
    // tells them apart.
    const PhysicalKey keys[] = {
        {"A", 0x1E, 0, 30, 0x00, 4, 0x61},
        {"Z", 0x2C, 0, 44, 0x06, 29, 0x7A},
        {"1", 0x02, 0, 2, 0x12, 30, 0x31},
        {"5", 0x06, 0, 6, 0x17, 34, 0x35},
        {"6", 0x07, 0, 7, 0x16, 35, 0x36},
        {"0", 0x0B, 0, 11, 0x1D, 39, 0x30},
        {"Return", 0x1C, 0, 28, 0x24, 40, 0xFF0D},
        {"Escape", 0x01, 0, 1, 0x35, 41, 0xFF1B},
        {"Backspace", 0x0E, 0, 14, 0x33, 42, 0xFF08},
        {"Tab", 0x0F, 0, 15, 0x30, 43, 0xFF09},
        {"Space", 0x39, 0, 57, 0x31, 44, 0x20},
        {"`", 0x29, 0, 41, 0x32, 53, 0x60},
        {"\\", 0x2B, 0, 43, 0x2A, 49, 0x5C},
        {"Non-US \\", 0x56, 0, 86, 0x0A, 100, 0x3C},
        {"Caps Lock", 0x3A, 0, 58, 0x39, 57, 0xFFE5},
        {"F1", 0x3B, 0, 59, 0x7A, 58, 0xFFBE},
        {"F10", 0x44, 0, 68, 0x6D, 67, 0xFFC7},
        {"F11", 0x57, 0, 87, 0x67, 68, 0xFFC8},
        {"F12", 0x58, 0, 88, 0x6F, 69, 0xFFC9},
        {"F13", 0x64, 0, 183, 0x69, 104, 0x10068},
        {"Home", 0x47, 1, 102, 0x73, 74, 0xFF50},
        {"Page Up", 0x49, 1, 104, 0x74, 75, 0xFF55},
        {"Delete", 0x53, 1, 111, 0x75, 76, 0xFFFF},
        {"End", 0x4F, 1, 107, 0x77, 77, 0xFF57},
        {"Page Down", 0x51, 1, 109, 0x79, 78, 0xFF56},
        {"Right", 0x4D, 1, 106, 0x7C, 79, 0xFF53},
        {"Left", 0x4B, 1, 105, 0x7B, 80, 0xFF51},
        {"Down", 0x50, 1, 108, 0x7D, 81, 0xFF54},
        {"Up", 0x48, 1, 103, 0x7E, 82, 0xFF52},
        {"Num Lock", 0x45, 0, 69, 0x47, 83, 0xFF7F},
        {"Keypad /", 0x35, 1, 98, 0x4B, 84, 0xFFAF},
        {"Keypad *", 0x37, 0, 55, 0x43, 85, 0xFFAA},
        {"Keypad -", 0x4A, 0, 74, 0x4E, 86, 0xFFAD},
        {"Keypad +", 0x4E, 0, 78, 0x45, 87, 0xFFAB},
        {"Keypad Enter", 0x1C, 1, 96, 0x4C, 88, 0xFF8D},
        {"Keypad 1", 0x4F, 0, 79, 0x53, 89, 0xFFB1},
        {"Keypad 8", 0x48, 0, 72, 0x5B, 96, 0xFFB8},
        {"Keypad 9", 0x49, 0, 73, 0x5C, 97, 0xFFB9},
        {"Keypad 0", 0x52, 0, 82, 0x52, 98, 0xFFB0},
        {"Keypad .", 0x53, 0, 83, 0x41, 99, 0xFFAE},
        {"Application", 0x5D, 1, 127, 0x6E, 101, 0xFF67},
        {"Keypad =", 0x59, 0, 117, 0x51, 103, 0xFFBD},
        {"Keypad ,", 0x7E, 0, 121, 0x5F, 133, 0x10085},
        {"International 1", 0x73, 0, 89, 0x5E, 135, 0x10087},
        {"International 3", 0x7D, 0, 124, 0x5D, 137, 0x10089},
        {"Left Ctrl", 0x1D, 0, 29, 0x3B, 224, 0xFFE3},
        {"Left Shift", 0x2A, 0, 42, 0x38, 225, 0xFFE1},
        {"Left Alt", 0x38, 0, 56, 0x3A, 226, 0xFFE9},
        {"Left GUI", 0x5B, 1, 125, 0x37, 227, 0xFFEB},
        {"Right Ctrl", 0x1D, 1, 97, 0x3E, 228, 0xFFE4},
        {"Right Shift", 0x36, 0, 54, 0x3C, 229, 0xFFE2},
        {"Right Alt", 0x38, 1, 100, 0x3D, 230, 0xFFEA},
        {"Right GUI", 0x5C, 1, 126, 0x36, 231, 0xFFEC},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.label);
        EXPECT_EQ(adamsession_hid_from_win_scancode(k.win_scan, k.win_extended), k.usage);
        EXPECT_EQ(adamsession_hid_from_evdev(k.evdev), k.usage);
        EXPECT_EQ(adamsession_hid_from_macos_keycode(k.macos), k.usage);
        EXPECT_EQ(adamsession_keysym_from_win_scancode(k.win_scan, k.win_extended), k.keysym);
        EXPECT_EQ(adamsession_keysym_from_evdev(k.evdev), k.keysym);
        EXPECT_EQ(adamsession_keysym_from_macos_keycode(k.macos), k.keysym);
    }
}

// A platform code and the usage it must give; 0 means the table has no key for it.
struct CodeCase {
    unsigned code;
    unsigned usage;
};

TEST(HidKeysPlatforms, WindowsScanCodesWithAndWithoutTheExtendedFlag) {
    // Scan codes without a table entry, in either flag state, and codes of 0x80 and above give
    // usage 0.
    const struct {
        unsigned scan;
        int extended;
        unsigned usage;
    } cases[] = {
        {0x1E, 1, 0},     // A has no extended form
        {0x00, 0, 0},     {0x55, 0, 0},   {0x7F, 0, 0},
        {0x80, 0, 0},     {0x9E, 0, 0},   // break codes and beyond the table
        {0x54, 0, 154},   // SysReq
        {0x46, 0, 71},    // Scroll Lock
        {0x46, 1, 72},    // Pause (Ctrl+Scroll Lock's code with E0)
        {0x37, 1, 70},    // Print Screen
        {0x5E, 1, 102},   // Power
        {0x6E, 0, 114},   // F23
        {0x76, 0, 115},   // F24
        {0x70, 0, 136},   {0x79, 0, 138}, {0x7B, 0, 139},  // International 2, 4, 5
        {0x77, 0, 147},   {0x78, 0, 146},                  // Lang 4, Lang 3
        {0x5F, 1, 0},     {0x2A, 1, 0},   // no E0 entry
        {0x1C, 7, 88},    // any nonzero flag counts as extended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan 0x" << std::hex << c.scan << " ext " << c.extended);
        EXPECT_EQ(adamsession_hid_from_win_scancode(c.scan, c.extended), c.usage);
    }
}

TEST(HidKeysPlatforms, EvdevCodes) {
    // Codes without a key in the table, including 0xFFFFFFFF far past its end, give 0.
    const CodeCase cases[] = {
        {0, 0},     {84, 0},    {85, 0},   {101, 0},  {112, 0},   {120, 0},  {139, 0},
        {182, 0},   {195, 0},   {247, 0},  {0xFFFFFFFFu, 0},
        {90, 146},  {91, 147},  {92, 138}, {93, 136}, {94, 139},  {95, 140},  // Japanese keys
        {99, 70},   {113, 127}, {114, 129}, {115, 128}, {116, 102},           // Print, volume, Power
        {118, 215}, {119, 72},  {122, 144}, {123, 145},                       // Keypad +/-, Pause, Lang
        {128, 120}, {129, 121}, {130, 118}, {131, 122}, {132, 119}, {133, 124},
        {134, 116}, {135, 125}, {136, 126}, {137, 123}, {138, 117},
        {194, 115},  // F24
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "evdev " << c.code);
        EXPECT_EQ(adamsession_hid_from_evdev(c.code), c.usage);
    }
}

TEST(HidKeysPlatforms, MacosKeyCodes) {
    // The first two rows are macOS key codes with no entry in the table.
    const CodeCase cases[] = {
        {0x34, 0},   {0x3F, 0},  {0x42, 0},  {0x44, 0},  {0x46, 0},  {0x4D, 0},
        {0x6C, 0},   {0x70, 0},  {0x7F, 0},  {0x80, 0},
        {0x40, 108}, {0x4F, 109}, {0x50, 110}, {0x5A, 111},              // F17-F20
        {0x6B, 105}, {0x71, 106}, {0x6A, 107},                           // F14-F16
        {0x78, 59},  {0x63, 60}, {0x76, 61},  {0x60, 62},  {0x61, 63},  // F2-F6
        {0x62, 64},  {0x64, 65}, {0x65, 66},                             // F7-F9
        {0x48, 128}, {0x49, 129}, {0x4A, 127},                           // volume, mute
        {0x66, 145}, {0x68, 144}, {0x72, 117},                           // Lang 2, Lang 1, Help
        {0x18, 46},  {0x1B, 45}, {0x1E, 48},  {0x21, 47},  {0x27, 52},  {0x29, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "macOS 0x" << std::hex << c.code);
        EXPECT_EQ(adamsession_hid_from_macos_keycode(c.code), c.usage);
    }
}

TEST(HidKeysKeysym, FromHidUsage) {
    const struct {
        unsigned usage;
        uint32_t keysym;
    } cases[] = {
        {0, 0},          {1, 0x10001},    {3, 0x10003},    {29, 0x7A},      {38, 0x39},
        {45, 0x2D},      {46, 0x3D},      {47, 0x5B},      {48, 0x5D},      {50, 0x23},
        {51, 0x3B},      {52, 0x27},      {54, 0x2C},      {55, 0x2E},      {56, 0x2F},
        {70, 0xFF61},    {71, 0xFF14},    {72, 0xFF13},    {73, 0xFF63},    {102, 0x10066},
        {104, 0x10068},  {115, 0x10073},  {130, 0x10082},  {158, 0x1009E},  {223, 0x100DF},
        {232, 0},        {1000, 0},       {0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "usage " << c.usage);
        EXPECT_EQ(adamsession_keysym_from_hid(c.usage), c.keysym);
    }
}

// A keysym names one key: two usages sharing one would make a binding fire
// for both keys.
TEST(HidKeysKeysym, EveryUsageHasItsOwnKeysym) {
    std::set<uint32_t> seen;
    // Usages 1 to 231 must each give a nonzero keysym not seen before; one below 0x80 must be
    // printable ASCII and not an upper-case letter.
    for (unsigned usage = 1; usage < 232; ++usage) {
        const uint32_t keysym = adamsession_keysym_from_hid(usage);
        EXPECT_NE(keysym, 0u) << "usage " << usage;
        EXPECT_TRUE(seen.insert(keysym).second) << "usage " << usage << " repeats keysym 0x" << std::hex << keysym;
        if (keysym < 0x80) {
            EXPECT_FALSE(keysym >= 'A' && keysym <= 'Z') << "letters are lower-case";
            EXPECT_GE(keysym, 0x20u);
        }
    }
}

TEST(HidKeysNames, UsageNames) {
    const struct {
        unsigned usage;
        const char* name;
    } cases[] = {
        {0, "(none)"},           {3, "(none)"},          {4, "A"},                   {29, "Z"},
        {30, "1"},               {39, "0"},              {44, "Space"},              {49, "\\"},
        {50, "Non-US #"},        {53, "`"},              {79, "Right Arrow"},        {82, "Up Arrow"},
        {99, "Keypad ."},        {100, "Non-US \\"},     {102, "Power"},             {103, "Keypad ="},
        {115, "F24"},            {116, "Execute"},       {129, "Volume Down"},       {130, "(none)"},
        {132, "(none)"},         {133, "Keypad ,"},      {134, "Keypad = (AS/400)"}, {135, "International 1"},
        {143, "International 9"}, {144, "Lang 1"},       {152, "Lang 9"},            {153, "Alt Erase"},
        {158, "Return"},         {164, "ExSel"},         {165, "(none)"},            {175, "(none)"},
        {176, "Keypad 00"},      {181, "Currency Sub-unit"}, {187, "Keypad Backspace"}, {193, "Keypad F"},
        {200, "Keypad &&"},      {207, "Keypad !"},      {214, "Keypad Mem Divide"}, {221, "Keypad Hexadecimal"},
        {222, "(none)"},         {223, "(none)"},        {224, "Left Ctrl"},         {227, "Left GUI"},
        {231, "Right GUI"},      {232, "(none)"},
    };
    // Names follow the HID keyboard usage table; reserved usages have no name.
    for (const auto& c : cases) EXPECT_EQ(usage_name(c.usage), c.name) << "usage " << c.usage;

    int named = 0;
    for (unsigned usage = 0; usage < 232; ++usage) named += adam_hid_usage_name(usage) != nullptr;
    // The unnamed usages are 0 to 3 (4), 130 to 132 (3), 165 to 175 (11) and 222 to 223 (2),
    // leaving 212 named.
    EXPECT_EQ(named, 232 - 4 - 3 - 11 - 2);
}

// A key that some platform can produce must have something to show in the
// bindings list.
TEST(HidKeysNames, EveryKeyAPlatformReportsHasAName) {
    // Each code from 0 to 255 is run through every platform table, Windows in both flag states.
    for (unsigned code = 0; code < 256; ++code) {
        for (unsigned usage : {adamsession_hid_from_win_scancode(code, 0), adamsession_hid_from_win_scancode(code, 1),
                               adamsession_hid_from_evdev(code), adamsession_hid_from_macos_keycode(code)}) {
            if (usage) {
                EXPECT_NE(adam_hid_usage_name(usage), nullptr) << "code " << code << " usage " << usage;
            }
        }
    }
}

// A letter's name is upper-case whichever case its keysym has, other printable ASCII names itself,
// and a keysym with no name falls back to "Key 0x" in hex. In the 0x10000 range, the name of usage
// keysym - 0x10000 is used, or "HID 0x" with two hex digits when that usage has none; past 0x100E7
// the general fallback applies.
TEST(HidKeysNames, KeysymNames) {
    const struct {
        uint32_t keysym;
        const char* name;
    } cases[] = {
        {0, ""},                    {0x20, "Space"},          {0x21, "!"},              {0x61, "A"},
        {0x7A, "Z"},                {0x41, "A"},              {0x5C, "\\"},             {0x7E, "~"},
        {0x1F, "Key 0x1F"},         {0x7F, "Key 0x7F"},       {0xFF08, "Backspace"},    {0xFF09, "Tab"},
        {0xFF0D, "Return"},         {0xFF1B, "Escape"},       {0xFF50, "Home"},         {0xFF51, "Left"},
        {0xFF52, "Up"},             {0xFF53, "Right"},        {0xFF54, "Down"},         {0xFF55, "Page Up"},
        {0xFF56, "Page Down"},      {0xFF57, "End"},          {0xFF63, "Insert"},       {0xFF8D, "Keypad Enter"},
        {0xFFAA, "Keypad *"},       {0xFFAE, "Keypad ."},     {0xFFAF, "Keypad /"},     {0xFFB0, "Keypad 0"},
        {0xFFB8, "Keypad 8"},       {0xFFB9, "Keypad 9"},     {0xFFBE, "F1"},           {0xFFC9, "F12"},
        {0xFFE1, "Left Shift"},     {0xFFE2, "Right Shift"},  {0xFFE3, "Left Ctrl"},    {0xFFE4, "Right Ctrl"},
        {0xFFE5, "Caps Lock"},      {0xFFE9, "Left Alt"},     {0xFFEA, "Right Alt"},    {0xFFFF, "Delete"},
        // Keys with an X11 keysym but no display name of their own.
        {0xFFAD, "Key 0xFFAD"},     {0xFF7F, "Key 0xFF7F"},   {0xFF13, "Key 0xFF13"},   {0xFFEB, "Key 0xFFEB"},
        {0xFFBD, "Key 0xFFBD"},     {0xFFCA, "Key 0xFFCA"},
        {0x10000, "HID 0x00"},      {0x10068, "F13"},         {0x10082, "HID 0x82"},    {0x100A5, "HID 0xA5"},
        {0x1009E, "Return"},        {0x100D7, "Keypad +/-"},  {0x100E7, "Right GUI"},   {0x100E8, "Key 0x100E8"},
        {0xFFFFFFFFu, "Key 0xFFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(keysym_name(c.keysym), c.name) << "keysym 0x" << std::hex << c.keysym;
}

TEST(HidKeysNames, KeysymNameCutsToTheBufferAndReportsTheFullLength) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Like snprintf, the return is the full length ("Keypad Enter", 12) while only size - 1
    // characters and the terminator are written, so buf[4] is untouched.
    EXPECT_EQ(adamsession_keysym_name(0xFF8D, buf, 4), 12);
    EXPECT_STREQ(buf, "Key");
    EXPECT_EQ(buf[4], 'x');

    // "HID 0x82" is 8 characters; a 1-byte buffer holds only the terminator.
    EXPECT_EQ(adamsession_keysym_name(0x10082, buf, 1), 8);
    EXPECT_STREQ(buf, "");

    std::memset(buf, 'x', sizeof buf);
    // A size of 0 or less, or a null buffer, returns 0 and writes nothing.
    EXPECT_EQ(adamsession_keysym_name(0xFF52, buf, 0), 0);
    EXPECT_EQ(adamsession_keysym_name(0xFF52, buf, -5), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(adamsession_keysym_name(0xFF52, nullptr, 8), 0);

    EXPECT_EQ(adamsession_keysym_name(0xFF52, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "Up");
}

// A known X keycode decides by physical key, whatever the layout, text and modifiers; Pause and
// Num Lock are taken from the Qt key. With an unknown keycode only the navigation keys and F1 to
// F6 are known. With keycode 0 the Qt key decides, the keypad flag choosing keypad keysyms, and
// otherwise text of one ASCII character gives its lower-case keysym; other text gives 0.
TEST(HidKeysQt, KeysymFromQtKeyEvent) {
    using namespace qt_key;
    // shift and ctrl are Qt's modifier bits; keypad comes from qt_key.
    constexpr unsigned shift = 0x02000000, ctrl = 0x04000000, keypad = KeypadModifier;
    const struct {
        const char* label;
        unsigned scan;  // X keycode
        int key;
        const char* text;
        unsigned modifiers;
        uint32_t keysym;
    } cases[] = {
        // The scan code decides: the physical key, whatever the layout and modifiers.
        {"a", 38, 'A', "a", 0, 0x61},
        {"Shift+a", 38, 'A', "A", shift, 0x61},
        {"Ctrl+a", 38, 'A', "\x01", ctrl, 0x61},
        {"a on AZERTY (the Q key)", 24, 'A', "a", 0, 0x71},
        {"Shift+1", 10, '!', "!", shift, 0x31},
        {"Up", 111, Up, "", 0, 0xFF52},
        {"Keypad 8, Num Lock on", 80, '8', "8", keypad, 0xFFB8},
        {"Keypad 8, Num Lock off", 80, Up, "", keypad, 0xFFB8},
        {"Keypad Enter", 104, Enter, "\r", keypad, 0xFF8D},
        {"Return", 36, Return, "\r", 0, 0xFF0D},
        {"Right Ctrl", 105, Control, "", ctrl, 0xFFE4},
        {"F13", 191, F1 + 12, "", 0, 0x10068},
        {"Mute", 121, 0x01000071 /* Key_VolumeMute */, "", 0, 0x1007F},
        // Pause and Num Lock whatever their scan codes.
        {"Pause", 127, Pause, "", 0, 0xFF13},
        {"Pause, odd scan code", 200, Pause, "", 0, 0xFF13},
        {"Num Lock", 77, NumLock, "", 0, 0xFF7F},
        {"Num Lock, no scan code", 0, NumLock, "", 0, 0xFF7F},
        // A scan code outside the table: only the navigation keys and F1-F6 are known.
        {"Home, unknown scan", 255, Home, "", 0, 0xFF50},
        {"Delete, unknown scan", 255, Delete, "", 0, 0xFFFF},
        {"F6, unknown scan", 255, F1 + 5, "", 0, 0xFFC3},
        {"F7, unknown scan", 255, F1 + 6, "", 0, 0},
        {"letter, unknown scan", 255, 'A', "a", 0, 0},
        {"Next track", 171, 0x01000083 /* Key_MediaNext */, "", 0, 0},
        // No scan code: the Qt key alone.
        {"synth a", 0, 'A', "a", 0, 0x61},
        {"synth !", 0, '!', "!", shift, 0x21},
        {"synth Escape", 0, Escape, "\x1b", 0, 0xFF1B},
        {"synth Backtab", 0, Backtab, "", shift, 0xFF09},
        {"synth End", 0, End, "", 0, 0xFF57},
        {"synth F12", 0, F12, "", 0, 0xFFC9},
        {"synth Shift", 0, Shift, "", shift, 0xFFE1},
        {"synth Menu", 0, Menu, "", 0, 0xFF67},
        {"synth Return", 0, Return, "\r", 0, 0xFF0D},
        {"synth Enter", 0, Enter, "\r", 0, 0xFF8D},
        {"synth Up", 0, Up, "", 0, 0xFF52},
        {"synth Keypad Up", 0, Up, "", keypad, 0xFFB8},
        {"synth Keypad Clear", 0, Clear, "", keypad, 0xFFB5},
        {"synth Keypad 3", 0, '3', "3", keypad, 0xFFB3},
        {"synth Keypad -", 0, '-', "-", keypad, 0xFFAD},
        {"synth 3", 0, '3', "3", 0, 0x33},
        {"synth unknown key, text z", 0, Unknown, "z", 0, 0x7A},
        {"synth no key, text Q", 0, 0, "Q", shift, 0x71},
        {"synth unknown key, text e-acute", 0, Unknown, "\xc3\xa9", 0, 0},
        {"synth unknown key, two characters", 0, Unknown, "ab", 0, 0},
        {"synth unknown key, no text", 0, Unknown, nullptr, 0, 0},
        {"synth Next track", 0, 0x01000083, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(adam_qt_keysym(c.scan, c.key, c.text, c.modifiers), c.keysym);
    }
}

}  // namespace
