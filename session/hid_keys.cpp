// Host key code tables and conversions (see hid_keys.h).
#include "session/hid_keys.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

// USB HID Keyboard/Keypad page usages, in usage order.
namespace hid {
// HID usage values in declaration order. Each unassigned enumerator is one more than the previous
// one, so A = 4 makes Z = 29 and D1 = 30. Explicit values are given only where the usage numbering
// skips ahead: KpComma = 133 after VolumeDown = 129, then KpPlusMinus = 215 and LeftCtrl = 224.
enum : uint8_t {
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    D1, D2, D3, D4, D5, D6, D7, D8, D9, D0,
    Return, Escape, Backspace, Tab, Space, Minus, Equal, LeftBracket, RightBracket,
    Backslash, NonUsHash, Semicolon, Apostrophe, Grave, Comma, Period, Slash, CapsLock,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    PrintScreen, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
    Right, Left, Down, Up, NumLock,
    KpDivide, KpMultiply, KpMinus, KpPlus, KpEnter,
    Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9, Kp0, KpPeriod,
    NonUsBackslash, Application, Power, KpEqual,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Execute, Help, Menu, Select, Stop, Again, Undo, Cut, Copy, Paste, Find,
    Mute, VolumeUp, VolumeDown,
    KpComma = 133, KpEqualAs400,
    Intl1, Intl2, Intl3, Intl4, Intl5, Intl6, Intl7, Intl8, Intl9,
    Lang1, Lang2, Lang3, Lang4, Lang5, Lang6, Lang7, Lang8, Lang9,
    AltErase, SysReq,
    KpPlusMinus = 215,
    LeftCtrl = 224, LeftShift, LeftAlt, LeftGui, RightCtrl, RightShift, RightAlt, RightGui,
};
}  // namespace hid
// Spot checks on the implicit numbering. Adding, dropping or reordering an enumerator shifts every
// later value. For example, dropping NonUsHash would make CapsLock 56, and compilation would stop
// here instead of silently corrupting every table below.
static_assert(hid::D0 == 39 && hid::CapsLock == 57 && hid::NumLock == 83 && hid::KpEqual == 103);
static_assert(hid::F24 == 115 && hid::VolumeDown == 129 && hid::Lang1 == 144 && hid::SysReq == 154);

// Usages 0 through 231; RightGui = 224 + 7 = 231 is the last. This sizes hid_to_x11 and hid_names,
// and bounds the private keysym range 0x10000 + usage.
constexpr unsigned k_usage_count = 232;

// A byte is enough for every value stored, since the largest usage is 231.
template <std::size_t N>
using byte_table = std::array<uint8_t, N>;

// A table of bytes from (index, value) pairs; every other entry is 0. An index
// out of range stops the compilation.
template <std::size_t N>
constexpr byte_table<N> sparse(std::initializer_list<std::pair<unsigned, uint8_t>> entries) {
    // Value-initialized to all zeros, so every code not listed maps to usage 0, which the lookups
    // treat as no key.
    byte_table<N> t{};
    // at() throws on an index of N or more. A throw cannot occur in constant evaluation, so a
    // constexpr table built with a bad index fails to compile. When an index is listed twice, the
    // later pair wins.
    for (const auto& [index, value] : entries) t.at(index) = value;
    return t;
}

// Windows scan codes, PC/AT set 1, without the E0 prefix.
constexpr auto win_set1 = sparse<128>({
    {0x01, hid::Escape},    {0x02, hid::D1},         {0x03, hid::D2},          {0x04, hid::D3},
    {0x05, hid::D4},        {0x06, hid::D5},         {0x07, hid::D6},          {0x08, hid::D7},
    {0x09, hid::D8},        {0x0A, hid::D9},         {0x0B, hid::D0},          {0x0C, hid::Minus},
    {0x0D, hid::Equal},     {0x0E, hid::Backspace},  {0x0F, hid::Tab},         {0x10, hid::Q},
    {0x11, hid::W},         {0x12, hid::E},          {0x13, hid::R},           {0x14, hid::T},
    {0x15, hid::Y},         {0x16, hid::U},          {0x17, hid::I},           {0x18, hid::O},
    {0x19, hid::P},         {0x1A, hid::LeftBracket}, {0x1B, hid::RightBracket}, {0x1C, hid::Return},
    {0x1D, hid::LeftCtrl},  {0x1E, hid::A},          {0x1F, hid::S},           {0x20, hid::D},
    {0x21, hid::F},         {0x22, hid::G},          {0x23, hid::H},           {0x24, hid::J},
    {0x25, hid::K},         {0x26, hid::L},          {0x27, hid::Semicolon},   {0x28, hid::Apostrophe},
    {0x29, hid::Grave},     {0x2A, hid::LeftShift},  {0x2B, hid::Backslash},   {0x2C, hid::Z},
    {0x2D, hid::X},         {0x2E, hid::C},          {0x2F, hid::V},           {0x30, hid::B},
    {0x31, hid::N},         {0x32, hid::M},          {0x33, hid::Comma},       {0x34, hid::Period},
    {0x35, hid::Slash},     {0x36, hid::RightShift}, {0x37, hid::KpMultiply},  {0x38, hid::LeftAlt},
    {0x39, hid::Space},     {0x3A, hid::CapsLock},   {0x3B, hid::F1},          {0x3C, hid::F2},
    {0x3D, hid::F3},        {0x3E, hid::F4},         {0x3F, hid::F5},          {0x40, hid::F6},
    {0x41, hid::F7},        {0x42, hid::F8},         {0x43, hid::F9},          {0x44, hid::F10},
    {0x45, hid::NumLock},   {0x46, hid::ScrollLock}, {0x47, hid::Kp7},         {0x48, hid::Kp8},
    {0x49, hid::Kp9},       {0x4A, hid::KpMinus},    {0x4B, hid::Kp4},         {0x4C, hid::Kp5},
    {0x4D, hid::Kp6},       {0x4E, hid::KpPlus},     {0x4F, hid::Kp1},         {0x50, hid::Kp2},
    {0x51, hid::Kp3},       {0x52, hid::Kp0},        {0x53, hid::KpPeriod},    {0x54, hid::SysReq},
    {0x56, hid::NonUsBackslash}, {0x57, hid::F11},   {0x58, hid::F12},         {0x59, hid::KpEqual},
    {0x64, hid::F13},       {0x65, hid::F14},        {0x66, hid::F15},         {0x67, hid::F16},
    {0x68, hid::F17},       {0x69, hid::F18},        {0x6A, hid::F19},         {0x6B, hid::F20},
    {0x6C, hid::F21},       {0x6D, hid::F22},        {0x6E, hid::F23},         {0x70, hid::Intl2},
    {0x73, hid::Intl1},     {0x76, hid::F24},        {0x77, hid::Lang4},       {0x78, hid::Lang3},
    {0x79, hid::Intl4},     {0x7B, hid::Intl5},      {0x7D, hid::Intl3},       {0x7E, hid::KpComma},
});

// Windows scan codes that come with the E0 prefix (the extended flag).
constexpr auto win_set1_e0 = sparse<128>({
    {0x1C, hid::KpEnter},  {0x1D, hid::RightCtrl}, {0x35, hid::KpDivide}, {0x37, hid::PrintScreen},
    {0x38, hid::RightAlt}, {0x46, hid::Pause},     {0x47, hid::Home},     {0x48, hid::Up},
    {0x49, hid::PageUp},   {0x4B, hid::Left},      {0x4D, hid::Right},    {0x4F, hid::End},
    {0x50, hid::Down},     {0x51, hid::PageDown},  {0x52, hid::Insert},   {0x53, hid::Delete},
    {0x5B, hid::LeftGui},  {0x5C, hid::RightGui},  {0x5D, hid::Application}, {0x5E, hid::Power},
});

// Linux input event key codes 0-194. Codes 1-83 follow the PC keyboard's set-1
// order, so they are copied from the scan code table.
constexpr byte_table<195> make_evdev_low() {
    // Covers codes 0–194. Every listed code is 86 or higher, so the set-1 copy below never
    // overwrites an entry from this list. Codes that are neither listed nor copied stay 0.
    auto t = sparse<195>({
        {86, hid::NonUsBackslash}, {87, hid::F11},        {88, hid::F12},       {89, hid::Intl1},
        {90, hid::Lang3},          {91, hid::Lang4},      {92, hid::Intl4},     {93, hid::Intl2},
        {94, hid::Intl5},          {95, hid::Intl6},      {96, hid::KpEnter},   {97, hid::RightCtrl},
        {98, hid::KpDivide},       {99, hid::PrintScreen}, {100, hid::RightAlt}, {102, hid::Home},
        {103, hid::Up},            {104, hid::PageUp},    {105, hid::Left},     {106, hid::Right},
        {107, hid::End},           {108, hid::Down},      {109, hid::PageDown}, {110, hid::Insert},
        {111, hid::Delete},        {113, hid::Mute},      {114, hid::VolumeDown}, {115, hid::VolumeUp},
        {116, hid::Power},         {117, hid::KpEqual},   {118, hid::KpPlusMinus}, {119, hid::Pause},
        {121, hid::KpComma},       {122, hid::Lang1},     {123, hid::Lang2},    {124, hid::Intl3},
        {125, hid::LeftGui},       {126, hid::RightGui},  {127, hid::Application}, {128, hid::Stop},
        {129, hid::Again},         {130, hid::Menu},      {131, hid::Undo},     {132, hid::Select},
        {133, hid::Copy},          {134, hid::Execute},   {135, hid::Paste},    {136, hid::Find},
        {137, hid::Cut},           {138, hid::Help},
    });
    // Must run after sparse so the copy fills codes 1–83. Example: evdev code 30 takes
    // win_set1[0x1E], which is hid::A.
    for (unsigned code = 1; code <= 83; ++code) t[code] = win_set1[code];
    // Codes 183–194 map to F13–F24 by offset. This relies on F13..F24 being consecutive in the
    // enum: 183 gives F13 (104) and 194 gives F24 (115).
    for (unsigned i = 0; i < 12; ++i) t[183 + i] = static_cast<uint8_t>(hid::F13 + i);
    return t;
}
// Built once at compile time, because the initializer is a constant expression.
constexpr auto evdev_low = make_evdev_low();

// macOS virtual key codes (Apple's kVK_* numbering).
constexpr auto macos_vk = sparse<128>({
    {0x00, hid::A},          {0x01, hid::S},          {0x02, hid::D},          {0x03, hid::F},
    {0x04, hid::H},          {0x05, hid::G},          {0x06, hid::Z},          {0x07, hid::X},
    {0x08, hid::C},          {0x09, hid::V},          {0x0A, hid::NonUsBackslash}, {0x0B, hid::B},
    {0x0C, hid::Q},          {0x0D, hid::W},          {0x0E, hid::E},          {0x0F, hid::R},
    {0x10, hid::Y},          {0x11, hid::T},          {0x12, hid::D1},         {0x13, hid::D2},
    {0x14, hid::D3},         {0x15, hid::D4},         {0x16, hid::D6},         {0x17, hid::D5},
    {0x18, hid::Equal},      {0x19, hid::D9},         {0x1A, hid::D7},         {0x1B, hid::Minus},
    {0x1C, hid::D8},         {0x1D, hid::D0},         {0x1E, hid::RightBracket}, {0x1F, hid::O},
    {0x20, hid::U},          {0x21, hid::LeftBracket}, {0x22, hid::I},         {0x23, hid::P},
    {0x24, hid::Return},     {0x25, hid::L},          {0x26, hid::J},          {0x27, hid::Apostrophe},
    {0x28, hid::K},          {0x29, hid::Semicolon},  {0x2A, hid::Backslash},  {0x2B, hid::Comma},
    {0x2C, hid::Slash},      {0x2D, hid::N},          {0x2E, hid::M},          {0x2F, hid::Period},
    {0x30, hid::Tab},        {0x31, hid::Space},      {0x32, hid::Grave},      {0x33, hid::Backspace},
    {0x35, hid::Escape},     {0x36, hid::RightGui},   {0x37, hid::LeftGui},    {0x38, hid::LeftShift},
    {0x39, hid::CapsLock},   {0x3A, hid::LeftAlt},    {0x3B, hid::LeftCtrl},   {0x3C, hid::RightShift},
    {0x3D, hid::RightAlt},   {0x3E, hid::RightCtrl},  {0x40, hid::F17},        {0x41, hid::KpPeriod},
    {0x43, hid::KpMultiply}, {0x45, hid::KpPlus},     {0x47, hid::NumLock},    {0x48, hid::VolumeUp},
    {0x49, hid::VolumeDown}, {0x4A, hid::Mute},       {0x4B, hid::KpDivide},   {0x4C, hid::KpEnter},
    {0x4E, hid::KpMinus},    {0x4F, hid::F18},        {0x50, hid::F19},        {0x51, hid::KpEqual},
    {0x52, hid::Kp0},        {0x53, hid::Kp1},        {0x54, hid::Kp2},        {0x55, hid::Kp3},
    {0x56, hid::Kp4},        {0x57, hid::Kp5},        {0x58, hid::Kp6},        {0x59, hid::Kp7},
    {0x5A, hid::F20},        {0x5B, hid::Kp8},        {0x5C, hid::Kp9},        {0x5D, hid::Intl3},
    {0x5E, hid::Intl1},      {0x5F, hid::KpComma},    {0x60, hid::F5},         {0x61, hid::F6},
    {0x62, hid::F7},         {0x63, hid::F3},         {0x64, hid::F8},         {0x65, hid::F9},
    {0x66, hid::Lang2},      {0x67, hid::F11},        {0x68, hid::Lang1},      {0x69, hid::F13},
    {0x6A, hid::F16},        {0x6B, hid::F14},        {0x6D, hid::F10},        {0x6E, hid::Application},
    {0x6F, hid::F12},        {0x71, hid::F15},        {0x72, hid::Help},       {0x73, hid::Home},
    {0x74, hid::PageUp},     {0x75, hid::Delete},     {0x76, hid::F4},         {0x77, hid::End},
    {0x78, hid::F2},         {0x79, hid::PageDown},   {0x7A, hid::F1},         {0x7B, hid::Left},
    {0x7C, hid::Right},      {0x7D, hid::Down},       {0x7E, hid::Up},
});

// HID usage -> X11 keysym; 0 where the usage has none.
constexpr std::array<uint16_t, k_usage_count> make_hid_to_x11() {
    // Zero means the usage has no X11 keysym, and adamsession_keysym_from_hid then falls back to
    // its private range.
    std::array<uint16_t, k_usage_count> t{};
    // Letters map to lowercase ASCII keysyms: A (4) gives 'a' and Z (29) gives 'z'.
    for (unsigned i = 0; i < 26; ++i) t[hid::A + i] = static_cast<uint16_t>('a' + i);
    // Only 1–9 are done by offset. HID puts 0 after 9, while ASCII puts '0' before '1', so D0 is
    // set on its own.
    for (unsigned i = 0; i < 9; ++i) t[hid::D1 + i] = static_cast<uint16_t>('1' + i);
    t[hid::D0] = '0';
    // F1–F12 map to 0xFFBE–0xFFC9; for example, F12 is 0xFFBE + 11 = 0xFFC9.
    // adamsession_keysym_name reverses this same range.
    for (unsigned i = 0; i < 12; ++i) t[hid::F1 + i] = static_cast<uint16_t>(0xFFBE + i);
    // Keypad 1–9 map to 0xFFB1–0xFFB9. Kp0 follows Kp9 in HID order, so it is set in the list
    // below as 0xFFB0.
    for (unsigned i = 0; i < 9; ++i) t[hid::Kp1 + i] = static_cast<uint16_t>(0xFFB1 + i);
    const std::pair<unsigned, uint16_t> rest[] = {
        {hid::Return, 0xFF0D},      {hid::Escape, 0xFF1B},     {hid::Backspace, 0xFF08},
        {hid::Tab, 0xFF09},         {hid::Space, ' '},         {hid::Minus, '-'},
        {hid::Equal, '='},          {hid::LeftBracket, '['},   {hid::RightBracket, ']'},
        {hid::Backslash, '\\'},     {hid::NonUsHash, '#'},     {hid::Semicolon, ';'},
        {hid::Apostrophe, '\''},    {hid::Grave, '`'},         {hid::Comma, ','},
        {hid::Period, '.'},         {hid::Slash, '/'},         {hid::CapsLock, 0xFFE5},
        {hid::PrintScreen, 0xFF61}, {hid::ScrollLock, 0xFF14}, {hid::Pause, 0xFF13},
        {hid::Insert, 0xFF63},      {hid::Home, 0xFF50},       {hid::PageUp, 0xFF55},
        {hid::Delete, 0xFFFF},      {hid::End, 0xFF57},        {hid::PageDown, 0xFF56},
        {hid::Right, 0xFF53},       {hid::Left, 0xFF51},       {hid::Down, 0xFF54},
        {hid::Up, 0xFF52},          {hid::NumLock, 0xFF7F},    {hid::KpDivide, 0xFFAF},
        {hid::KpMultiply, 0xFFAA},  {hid::KpMinus, 0xFFAD},    {hid::KpPlus, 0xFFAB},
        {hid::KpEnter, 0xFF8D},     {hid::Kp0, 0xFFB0},        {hid::KpPeriod, 0xFFAE},
        {hid::NonUsBackslash, '<'}, {hid::Application, 0xFF67}, {hid::KpEqual, 0xFFBD},
        {hid::LeftCtrl, 0xFFE3},    {hid::LeftShift, 0xFFE1},  {hid::LeftAlt, 0xFFE9},
        {hid::LeftGui, 0xFFEB},     {hid::RightCtrl, 0xFFE4},  {hid::RightShift, 0xFFE2},
        {hid::RightAlt, 0xFFEA},    {hid::RightGui, 0xFFEC},
    };
    // at() bounds-checks each usage, so a wrong entry stops constant evaluation just as in sparse.
    for (const auto& [usage, keysym] : rest) t.at(usage) = keysym;
    return t;
}
// Filled at compile time; indexed by usage in adamsession_keysym_from_hid.
constexpr auto hid_to_x11 = make_hid_to_x11();

// HID usage names, indexed by usage; null where the usage has none.
constexpr const char* hid_names[] = {
    nullptr, nullptr, nullptr, nullptr,                                          // 0-3
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",             // 4
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",             // 17
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",                            // 30
    "Return", "Escape", "Backspace", "Tab", "Space",                             // 40
    "-", "=", "[", "]", "\\", "Non-US #", ";", "'", "`", ",", ".", "/",          // 45
    "Caps Lock",                                                                 // 57
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",   // 58
    "Print Screen", "Scroll Lock", "Pause", "Insert", "Home", "Page Up",         // 70
    "Delete", "End", "Page Down",                                                // 76
    "Right Arrow", "Left Arrow", "Down Arrow", "Up Arrow",                       // 79
    "Num Lock", "Keypad /", "Keypad *", "Keypad -", "Keypad +", "Keypad Enter",  // 83
    "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4", "Keypad 5",                  // 89
    "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9", "Keypad 0", "Keypad .",      // 94
    "Non-US \\", "Application", "Power", "Keypad =",                             // 100
    "F13", "F14", "F15", "F16", "F17", "F18",                                    // 104
    "F19", "F20", "F21", "F22", "F23", "F24",                                    // 110
    "Execute", "Help", "Menu", "Select", "Stop", "Again", "Undo",                // 116
    "Cut", "Copy", "Paste", "Find", "Mute", "Volume Up", "Volume Down",          // 123
    nullptr, nullptr, nullptr,                                                   // 130-132
    "Keypad ,", "Keypad = (AS/400)",                                             // 133
    "International 1", "International 2", "International 3",                     // 135
    "International 4", "International 5", "International 6",                     // 138
    "International 7", "International 8", "International 9",                     // 141
    "Lang 1", "Lang 2", "Lang 3", "Lang 4", "Lang 5",                            // 144
    "Lang 6", "Lang 7", "Lang 8", "Lang 9",                                      // 149
    "Alt Erase", "SysReq", "Cancel", "Clear", "Prior", "Return",                 // 153
    "Separator", "Out", "Oper", "Clear/Again", "CrSel", "ExSel",                 // 159
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                        // 165-170
    nullptr, nullptr, nullptr, nullptr, nullptr,                                 // 171-175
    "Keypad 00", "Keypad 000", "Thousands Separator", "Decimal Separator",       // 176
    "Currency Unit", "Currency Sub-unit",                                        // 180
    "Keypad (", "Keypad )", "Keypad {", "Keypad }",                              // 182
    "Keypad Tab", "Keypad Backspace",                                            // 186
    "Keypad A", "Keypad B", "Keypad C", "Keypad D", "Keypad E", "Keypad F",      // 188
    "Keypad XOR", "Keypad ^", "Keypad %", "Keypad <", "Keypad >",                // 194
    "Keypad &", "Keypad &&", "Keypad |", "Keypad ||", "Keypad :",                // 199
    "Keypad #", "Keypad Space", "Keypad @", "Keypad !",                          // 204
    "Keypad Mem Store", "Keypad Mem Recall", "Keypad Mem Clear",                 // 208
    "Keypad Mem Add", "Keypad Mem Subtract", "Keypad Mem Multiply",              // 211
    "Keypad Mem Divide", "Keypad +/-", "Keypad Clear", "Keypad Clear Entry",     // 214
    "Keypad Binary", "Keypad Octal", "Keypad Decimal", "Keypad Hexadecimal",     // 218
    nullptr, nullptr,                                                            // 222-223
    "Left Ctrl", "Left Shift", "Left Alt", "Left GUI",                           // 224
    "Right Ctrl", "Right Shift", "Right Alt", "Right GUI",                       // 228
};
// Exactly one entry per usage, so hid_names[usage] is in range whenever usage < k_usage_count. The
// string checks below catch a row that shifts every later name by one or more slots.
static_assert(std::size(hid_names) == k_usage_count);
static_assert(std::string_view(hid_names[hid::CapsLock]) == "Caps Lock");
static_assert(std::string_view(hid_names[hid::F13]) == "F13");
static_assert(std::string_view(hid_names[hid::KpPlusMinus]) == "Keypad +/-");
static_assert(std::string_view(hid_names[hid::SysReq]) == "SysReq");
static_assert(std::string_view(hid_names[hid::LeftCtrl]) == "Left Ctrl");

// A code past the table's end gives 0, the same as an unmapped code, so callers need no range
// check of their own.
template <std::size_t N>
unsigned lookup(const byte_table<N>& table, unsigned code) {
    return code < N ? table[code] : 0;
}

}  // namespace

// Any nonzero extended selects the E0 table. Scan codes of 128 and above give 0.
unsigned adamsession_hid_from_win_scancode(unsigned scan, int extended) {
    return lookup(extended ? win_set1_e0 : win_set1, scan);
}

// Codes 195 and above give 0.
unsigned adamsession_hid_from_evdev(unsigned code) { return lookup(evdev_low, code); }

// Codes 128 and above give 0.
unsigned adamsession_hid_from_macos_keycode(unsigned code) { return lookup(macos_vk, code); }

// Usage 0, or any usage of 232 or more, gives 0. A usage with no X11 keysym is moved into the
// range from 0x10000 upward, which adamsession_keysym_name maps back to the HID name. Example:
// Mute (127) has no table entry and becomes 0x1007F.
uint32_t adamsession_keysym_from_hid(unsigned usage) {
    if (usage == 0 || usage >= k_usage_count) return 0;
    const uint16_t x11 = hid_to_x11[usage];
    return x11 ? x11 : 0x10000u + usage;
}

// An unmapped scan code becomes usage 0 and therefore keysym 0.
uint32_t adamsession_keysym_from_win_scancode(unsigned scan, int extended) {
    return adamsession_keysym_from_hid(adamsession_hid_from_win_scancode(scan, extended));
}

// An unmapped evdev code becomes usage 0 and therefore keysym 0.
uint32_t adamsession_keysym_from_evdev(unsigned code) {
    return adamsession_keysym_from_hid(adamsession_hid_from_evdev(code));
}

// An unmapped macOS key code becomes usage 0 and therefore keysym 0.
uint32_t adamsession_keysym_from_macos_keycode(unsigned code) {
    return adamsession_keysym_from_hid(adamsession_hid_from_macos_keycode(code));
}

// Null both for usages past the table and for usages the table leaves unnamed, such as 0–3 and
// 130–132.
const char* adam_hid_usage_name(unsigned usage) {
    return usage < k_usage_count ? hid_names[usage] : nullptr;
}

namespace {

// Pairs a keysym with the display name adamsession_keysym_name writes for it.
struct named_keysym {
    uint32_t keysym;
    const char* name;
};

// Names for keysyms that the range rules in adamsession_keysym_name do not produce. The table is
// searched linearly, entry by entry.
constexpr named_keysym k_keysym_names[] = {
    {0xFF08, "Backspace"},    {0xFF09, "Tab"},        {0xFF0D, "Return"},     {0xFF1B, "Escape"},
    {0xFF50, "Home"},         {0xFF51, "Left"},       {0xFF52, "Up"},         {0xFF53, "Right"},
    {0xFF54, "Down"},         {0xFF55, "Page Up"},    {0xFF56, "Page Down"},  {0xFF57, "End"},
    {0xFF63, "Insert"},       {0xFF8D, "Keypad Enter"}, {0xFFAA, "Keypad *"}, {0xFFAE, "Keypad ."},
    {0xFFAF, "Keypad /"},     {0xFFE1, "Left Shift"}, {0xFFE2, "Right Shift"}, {0xFFE3, "Left Ctrl"},
    {0xFFE4, "Right Ctrl"},   {0xFFE5, "Caps Lock"},  {0xFFE9, "Left Alt"},   {0xFFEA, "Right Alt"},
    {0xFFFF, "Delete"},
};

}  // namespace

// Returns snprintf's result, which is the full name length even when the name was cut to fit size
// − 1 characters. Null buf or size < 1 writes nothing and gives 0.
int adamsession_keysym_name(uint32_t keysym, char* buf, int size) {
    if (!buf || size < 1) return 0;
    const auto n = static_cast<std::size_t>(size);
    // Keysym 0 writes an empty string and returns 0.
    if (keysym == 0) return std::snprintf(buf, n, "%s", "");
    if (keysym == 0x20) return std::snprintf(buf, n, "%s", "Space");
    // Printable ASCII shows as that one character, with lowercase letters raised to uppercase:
    // 0x61 ('a') shows as "A". Punctuation such as '[' shows unchanged.
    if (keysym >= 0x21 && keysym <= 0x7E) {
        const char c = static_cast<char>(keysym >= 'a' && keysym <= 'z' ? keysym - 32 : keysym);
        return std::snprintf(buf, n, "%c", c);
    }
    // Tried only after the ASCII range, so a keysym below 0x7F never reaches this table.
    for (const auto& entry : k_keysym_names)
        if (entry.keysym == keysym) return std::snprintf(buf, n, "%s", entry.name);
    // Keypad digits by offset: 0xFFB3 gives "Keypad 3".
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return std::snprintf(buf, n, "Keypad %u", keysym - 0xFFB0);
    // Function keys by offset: 0xFFC9 gives "F12".
    if (keysym >= 0xFFBE && keysym <= 0xFFC9) return std::snprintf(buf, n, "F%u", keysym - 0xFFBE + 1);
    // The private range from adamsession_keysym_from_hid. A named usage prints its HID name; an
    // unnamed one prints its number, so 0x10082 (usage 130) gives "HID 0x82".
    if (keysym >= 0x10000 && keysym < 0x10000 + k_usage_count) {
        const unsigned usage = keysym - 0x10000;
        if (const char* name = hid_names[usage]) return std::snprintf(buf, n, "%s", name);
        return std::snprintf(buf, n, "HID 0x%02X", usage);
    }
    // Every other keysym, including ones the table above does not list, prints as its hex value.
    return std::snprintf(buf, n, "Key 0x%X", keysym);
}

namespace {

// Maps 'A'–'Z' to 'a'–'z' so a key gives the same lowercase keysym as the HID letter table. For
// example, 'Q' (0x51) becomes 0x71.
constexpr uint32_t lower_ascii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

// Covers only Home, the arrows, Insert, Delete and F1–F6, and gives 0 for anything else.
// adam_qt_keysym uses it as its fallback when the scan code maps to nothing, and qt_named_keysym
// tries it first.
uint32_t adam_qt_navigation_keysym(int key) {
    switch (key) {
    case qt_key::Home: return 0xFF50;
    case qt_key::Left: return 0xFF51;
    case qt_key::Up: return 0xFF52;
    case qt_key::Right: return 0xFF53;
    case qt_key::Down: return 0xFF54;
    case qt_key::Insert: return 0xFF63;
    case qt_key::Delete: return 0xFFFF;
    default: break;
    }
    // Assumes qt_key::F1 through F6 are consecutive, so F1 gives 0xFFBE and F6 gives 0xFFC3.
    if (key >= qt_key::F1 && key < qt_key::F1 + 6) return 0xFFBE + static_cast<uint32_t>(key - qt_key::F1);
    return 0;
}

namespace {

// Every other named Qt key that has an X11 keysym. Qt does not tell the left
// and right Shift, Control and Alt apart; they count as the left-hand key.
uint32_t qt_named_keysym(int key) {
    // Tried first so those keys share one definition. The F-key range below then adds F7–F12.
    if (const uint32_t keysym = adam_qt_navigation_keysym(key)) return keysym;
    switch (key) {
    case qt_key::Escape: return 0xFF1B;
    // Backtab, which is Shift+Tab, gives the same keysym as Tab.
    case qt_key::Tab:
    case qt_key::Backtab: return 0xFF09;
    case qt_key::Backspace: return 0xFF08;
    case qt_key::Return: return 0xFF0D;
    case qt_key::Enter: return 0xFF8D;
    case qt_key::Print: return 0xFF61;
    case qt_key::End: return 0xFF57;
    case qt_key::PageUp: return 0xFF55;
    case qt_key::PageDown: return 0xFF56;
    // Left-hand Shift keysym.
    case qt_key::Shift: return 0xFFE1;
    case qt_key::Control: return 0xFFE3;
    case qt_key::Alt: return 0xFFE9;
    case qt_key::CapsLock: return 0xFFE5;
    case qt_key::ScrollLock: return 0xFF14;
    case qt_key::Super_L: return 0xFFEB;
    case qt_key::Super_R: return 0xFFEC;
    case qt_key::Menu: return 0xFF67;
    default: break;
    }
    // Same offset as the table path, so F7 gives 0xFFBE + 6 = 0xFFC4.
    if (key >= qt_key::F1 && key <= qt_key::F12) return 0xFFBE + static_cast<uint32_t>(key - qt_key::F1);
    return 0;
}

// A key event flagged as coming from the keypad. With Num Lock off the keypad
// digits arrive as navigation keys; they are still the keypad's digits, as a
// scan code would say.
uint32_t qt_keypad_keysym(int key) {
    // Digits give keypad digit keysyms by offset: '7' gives 0xFFB7.
    if (key >= '0' && key <= '9') return 0xFFB0 + static_cast<uint32_t>(key - '0');
    switch (key) {
    case '*': return 0xFFAA;
    case '+': return 0xFFAB;
    case '-': return 0xFFAD;
    case '.': return 0xFFAE;
    case '/': return 0xFFAF;
    case '=': return 0xFFBD;
    case qt_key::Enter:
    case qt_key::Return: return 0xFF8D;
    // Navigation keys map by their position on the keypad: Insert is 0, End is 1, Clear is 5 and
    // Home is 7. Delete sits on the keypad's period key.
    case qt_key::Insert: return 0xFFB0;
    case qt_key::End: return 0xFFB1;
    case qt_key::Down: return 0xFFB2;
    case qt_key::PageDown: return 0xFFB3;
    case qt_key::Left: return 0xFFB4;
    case qt_key::Clear: return 0xFFB5;
    case qt_key::Right: return 0xFFB6;
    case qt_key::Home: return 0xFFB7;
    case qt_key::Up: return 0xFFB8;
    case qt_key::PageUp: return 0xFFB9;
    case qt_key::Delete: return 0xFFAE;
    // 0 lets adam_qt_keysym fall through to the named-key and ASCII rules.
    default: return 0;
    }
}

}  // namespace

// Precedence order: Pause and Num Lock first, then the scan code, then, only without one, the
// keypad flag, the named keys, printable keys and finally the text.
uint32_t adam_qt_keysym(unsigned native_scan_code, int key, const char* text, unsigned modifiers) {
    // Returned before any scan-code lookup, so this keysym wins whatever the scan code maps to.
    if (key == qt_key::Pause) return 0xFF13;
    if (key == qt_key::NumLock) return 0xFF7F;

    // X keycodes start at 8: evdev code + 8.
    if (native_scan_code >= 8) {
        // Example: native code 38 is evdev 30, which is hid::A and keysym 'a'. When the evdev code
        // is unmapped, only the navigation keys are recovered from the Qt key; anything else gives
        // 0, even if the Qt key is known.
        if (const uint32_t keysym = adamsession_keysym_from_evdev(native_scan_code - 8)) return keysym;
        return adam_qt_navigation_keysym(key);
    }

    // No scan code: the event was synthesized, so the Qt key is all there is.
    if (modifiers & qt_key::KeypadModifier)
        if (const uint32_t keysym = qt_keypad_keysym(key)) return keysym;
    // Reached for a keypad-flagged key only when qt_keypad_keysym gave 0.
    if (const uint32_t keysym = qt_named_keysym(key)) return keysym;
    // Printable Qt keys pass through as their ASCII code with letters lowered: '!' gives 0x21 and
    // 'A' gives 0x61.
    if (key >= 0x20 && key <= 0x7E) return lower_ascii(static_cast<uint32_t>(key));
    // The text is used only when Qt gives no key code at all.
    if ((key == 0 || key == qt_key::Unknown) && text) {
        const auto c = static_cast<unsigned char>(text[0]);
        // Accepts exactly one printable ASCII character. text[1] is read only after text[0] passed
        // the range test, so an empty string is never read past its terminator.
        if (c >= 0x20 && c <= 0x7E && text[1] == '\0') return lower_ascii(c);
    }
    // 0 means no keysym for this event.
    return 0;
}
