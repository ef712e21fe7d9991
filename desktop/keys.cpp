#include "desktop/keys.h"

#include "session/hid_keys.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/session.h"

namespace {

constexpr uint32_t k_keysym_f4 = 0xFFC1;

// Keys without a character of their own that type an ADAM code when unbound.
bool sends_adam_code(uint32_t keysym) {
    return (keysym >= 0xFF50 && keysym <= 0xFF54)  // Home, Left, Up, Right, Down
           || keysym == 0xFF63                     // Insert
           || keysym == 0xFFFF                     // Delete
           || (keysym >= 0xFFBE && keysym <= 0xFFC3);  // F1-F6
}

// Types the event's characters; 1 when any was typed.
int type_text(adamsession* s, const char* text) {
    if (!text) return 0;
    int typed = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 1 && *p <= 126) {
            adam_key_char(s, *p);
            typed = 1;
        }
    }
    return typed;
}

// The ADAM character for a Unicode character an input method composed: the
// character itself in 1-126, the ASCII form of a spacing accent (what a dead
// key followed by space gives in some layouts), else -1: the ADAM has no
// accented letters.
int adam_char_for(uint32_t cp) {
    if (cp >= 1 && cp <= 126) return static_cast<int>(cp);
    switch (cp) {
    case 0x00B4: return '\'';  // acute accent
    case 0x00A8: return '"';   // diaeresis
    case 0x02CB: return '`';   // modifier grave
    case 0x02DC: return '~';   // small tilde
    case 0x02C6: return '^';   // modifier circumflex
    default: return -1;
    }
}

}  // namespace

void adam_key_commit(adamsession* s, const char* utf8) {
    if (!utf8) return;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        // Decode one UTF-8 sequence; a malformed byte counts as a character
        // of its own that types nothing.
        uint32_t cp = *p;
        int more = 0;
        if (cp >= 0xF0 && cp <= 0xF4) { cp &= 0x07; more = 3; }
        else if (cp >= 0xE0 && cp <= 0xEF) { cp &= 0x0F; more = 2; }
        else if (cp >= 0xC2 && cp <= 0xDF) { cp &= 0x1F; more = 1; }
        else if (cp >= 0x80) { cp = 0; }
        ++p;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) cp = cp << 6 | (*p & 0x3F);
        if (more != 0) continue;  // cut short
        const int c = adam_char_for(cp);
        if (c > 0) adam_key_char(s, c);
    }
}

uint32_t adam_qt_event_keysym(const adam_key_event& e) {
    return adam_qt_keysym(e.native_scan_code, e.key, e.text, e.modifiers);
}

void adam_key_char(adamsession* s, int character) {
    if (character >= 1 && character <= 126) adamsession_key(s, character);
}

int adam_qt_key_event(adamsession* s, const adam_key_event& e) {
    // A repeat's release: the key is still held.
    if (!e.down && e.autorepeat) return 1;

    const bool ctrl = (e.modifiers & qt_mod::Control) != 0;
    const bool alt = (e.modifiers & qt_mod::Alt) != 0;
    const uint32_t keysym = adam_qt_event_keysym(e);

    if (keysym != 0) {
        if (e.down && alt && keysym == k_keysym_f4) return 0;  // the window system's close shortcut
        if (adamsession_input_key(s, keysym, e.down, ctrl)) return 1;
        if (!e.down) return 0;
        // What an unbound key types follows what it means now, as the host
        // layout says: the keypad's 7 and "." with Num Lock off are Home and
        // Delete like the grey keys (their keysym stays the keypad key's, for
        // bindings).
        const uint32_t typing = sends_adam_code(keysym) ? keysym : adam_qt_navigation_keysym(e.key);
        if (typing != 0) {
            const int code = adam_key_from_event(typing, 0, ctrl);
            if (code >= 0) adamsession_key(s, code);
            return 1;
        }
    }
    if (!e.down || alt) return 0;  // Alt+letter belongs to the menu bar
    return type_text(s, e.text);
}
