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

}  // namespace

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
        if (sends_adam_code(keysym)) {
            const int code = adam_key_from_event(keysym, 0, ctrl);
            if (code >= 0) adamsession_key(s, code);
            return 1;
        }
    }
    if (!e.down || alt) return 0;  // Alt+letter belongs to the menu bar
    return type_text(s, e.text);
}
