// The binding table, its defaults, its setting and the names of targets and
// pad buttons.
#include "session/bindings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "session/input_map.h"
#include "session/session.h"

namespace {

// One table entry per target: at most one key and one button.
struct binding {
    uint32_t keysym;  // 0 = no key
    int button;       // -1 = no button
};

constexpr char k_setting[] = "bindings";
// Upper limit on the saved setting's text; items that would go past it are left out of the saved
// text.
constexpr size_t k_setting_max = 4095;

std::mutex s_lock;
binding s_table[ADAM_TARGET_COUNT];
binding s_defaults[ADAM_TARGET_COUNT];
int s_seeded = 0;
// The session whose settings receive every save; while it is null, changes stay in memory only.
adamsession* s_store = nullptr;

// Per-thread buffers, so naming calls on different threads do not overwrite each other's results.
thread_local char s_target_name_buf[64];
thread_local char s_button_name_buf[32];

const char* const keypad_names[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};
const char* const act_names[6] = {"Up", "Down", "Left", "Right", "Fire L", "Fire R"};
const char* const sysact_names[2] = {"Reset Computer", "Reset Game"};
const char* const pad_button_names[17] = {
    "A",           "B",          "X",          "Y",           "Back",           "Guide",
    "Start",       "Left Stick", "Right Stick", "Left Shoulder", "Right Shoulder", "D-pad Up",
    "D-pad Down",  "D-pad Left", "D-pad Right", "Left Trigger", "Right Trigger"};
const char* const dirs[8] = {"Up", "Up-Right", "Right", "Down-Right", "Down", "Down-Left", "Left", "Up-Left"};

// Pad buttons of the defaults.
constexpr int k_button_a = 0;
constexpr int k_button_b = 1;
constexpr int k_dpad_up = 11;
constexpr int k_dpad_down = 12;
constexpr int k_dpad_left = 13;
constexpr int k_dpad_right = 14;

// Every target starts unbound; controller 1 then gets keypad keys and pad buttons, while
// controller 2 gets pad buttons only.
void compute_defaults(binding* d) {
    for (int t = 0; t < ADAM_TARGET_COUNT; ++t) d[t] = binding{0, ADAM_PAD_BUTTON_NONE};
    // Controller 1 on the host keypad; both controllers' directions and fire
    // buttons on a pad's D-pad, A and B.
    d[ADAM_CONTROL_STAR] = {0xFFAA, ADAM_PAD_BUTTON_NONE};  // Keypad *
    d[ADAM_CONTROL_HASH] = {0xFFAF, ADAM_PAD_BUTTON_NONE};  // Keypad /
    d[ADAM_CONTROL_UP] = {0xFFB8, k_dpad_up};               // Keypad 8
    d[ADAM_CONTROL_DOWN] = {0xFFB2, k_dpad_down};           // Keypad 2
    d[ADAM_CONTROL_LEFT] = {0xFFB4, k_dpad_left};           // Keypad 4
    d[ADAM_CONTROL_RIGHT] = {0xFFB6, k_dpad_right};         // Keypad 6
    d[ADAM_CONTROL_FIRE_L] = {0xFFB0, k_button_a};          // Keypad 0
    d[ADAM_CONTROL_FIRE_R] = {0xFF8D, k_button_b};          // Keypad Enter
    // Controller 2's targets follow controller 1's, ADAM_CONTROLS_PER_PORT further on.
    const int c2 = ADAM_CONTROLS_PER_PORT;
    d[c2 + ADAM_CONTROL_UP].button = k_dpad_up;
    d[c2 + ADAM_CONTROL_DOWN].button = k_dpad_down;
    d[c2 + ADAM_CONTROL_LEFT].button = k_dpad_left;
    d[c2 + ADAM_CONTROL_RIGHT].button = k_dpad_right;
    d[c2 + ADAM_CONTROL_FIRE_L].button = k_button_a;
    d[c2 + ADAM_CONTROL_FIRE_R].button = k_button_b;
}

// The table starts from the defaults the first time anything uses it.
void seed_locked() {
    // Runs once; later calls return at once, and the caller must already hold s_lock.
    if (s_seeded) return;
    compute_defaults(s_defaults);
    std::memcpy(s_table, s_defaults, sizeof s_table);
    s_seeded = 1;
}

bool valid_target(int target) { return target >= 0 && target < ADAM_TARGET_COUNT; }

// 0, 1 for the controllers, 2 for the system actions.
int owner_of(int target) { return target / ADAM_CONTROLS_PER_PORT; }

// Appends with truncation; the buffer stays terminated.
void append(char* buf, size_t size, size_t& len, const char* text) {
    while (*text && len + 1 < size) buf[len++] = *text++;
    // Writes the terminator even when nothing was appended, so size must be at least 1.
    buf[len] = '\0';
}

// The differences from the defaults in the setting's format; items that do
// not fit are dropped.
void encode_locked(char* buf, size_t size) {
    size_t len = 0;
    buf[0] = '\0';
    auto add_item = [&](const char* item) {
        // An item goes in whole or not at all, its separating space counted: with 4 090 bytes
        // used, "12.k:119" needs 9 and 4 099 exceeds 4 095, so it is skipped, though a later,
        // shorter item may still fit.
        const size_t need = std::strlen(item) + (len ? 1 : 0);
        if (len + need > size - 1) return;
        if (len) append(buf, size, len, " ");
        append(buf, size, len, item);
    };
    char item[40];
    // For each target the key item comes before the button item, which is the order the setting
    // format uses.
    for (int t = 0; t < ADAM_TARGET_COUNT; ++t) {
        if (s_table[t].keysym != s_defaults[t].keysym) {
            std::snprintf(item, sizeof item, "%d.k:%u", t, static_cast<unsigned>(s_table[t].keysym));
            add_item(item);
        }
        if (s_table[t].button != s_defaults[t].button) {
            std::snprintf(item, sizeof item, "%d.b:%d", t, s_table[t].button);
            add_item(item);
        }
    }
}

void save_locked() {
    // Without a linked session nothing is written.
    if (s_store == nullptr) return;
    char text[k_setting_max + 1];
    encode_locked(text, sizeof text);
    adamsession_set_str(s_store, k_setting, text);
}

// One "target.kind:value" item; malformed ones and unknown targets or kinds
// are skipped.
void apply_item_locked(const std::string& item) {
    const char* p = item.c_str();
    char* end = nullptr;
    errno = 0;
    const long target = std::strtol(p, &end, 10);
    // Checks the shape "N.x:": end[1] is the kind letter and end[2] must be ':'. For "12.k:119"
    // target is 12, kind 'k' and the value 119.
    if (end == p || errno != 0 || *end != '.' || end[1] == '\0' || end[2] != ':') return;
    const char kind = end[1];
    p = end + 3;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    // The target's range is checked only after both numbers have parsed.
    if (end == p || errno != 0 || target < 0 || target >= ADAM_TARGET_COUNT) return;
    if (kind == 'k' && value >= 0 && value <= static_cast<long>(UINT32_MAX)) {
        // Loaded keys are folded as set_key folds them, so "65" is stored as 'a'.
        s_table[target].keysym = bindings_fold(static_cast<uint32_t>(value));
    } else if (kind == 'b' && value >= INT_MIN && value <= INT_MAX) {
        // Any negative button becomes none.
        s_table[target].button = value < 0 ? ADAM_PAD_BUTTON_NONE : static_cast<int>(value);
    }
}

void format_short_name(int target, char* buf, size_t size) {
    // keypad_names is indexed by the control number itself, and act_names by its offset from
    // ADAM_CONTROL_UP.
    if (target >= 0 && target < ADAM_CONTROLLER_TARGETS) {
        const int control = target % ADAM_CONTROLS_PER_PORT;
        if (control <= ADAM_CONTROL_HASH)
            std::snprintf(buf, size, "Key %s", keypad_names[control]);
        else
            std::snprintf(buf, size, "%s", act_names[control - ADAM_CONTROL_UP]);
    } else if (target == ADAM_TARGET_RESET_COMPUTER || target == ADAM_TARGET_RESET_GAME) {
        std::snprintf(buf, size, "%s", sysact_names[target - ADAM_TARGET_RESET_COMPUTER]);
    } else {
        buf[0] = '\0';
    }
}

void format_name(int target, char* buf, size_t size) {
    char short_name[32];
    format_short_name(target, short_name, sizeof short_name);
    // owner_of is 0 or 1 for controller targets, so the printed number is 1 or 2.
    if (target >= 0 && target < ADAM_CONTROLLER_TARGETS)
        std::snprintf(buf, size, "Controller %d: %s", owner_of(target) + 1, short_name);
    else
        std::snprintf(buf, size, "%s", short_name);
}

// The stolen targets' names joined by ", ", as far as the text allows.
void describe_stolen(const int* stolen, int count, char* text, int text_size) {
    // Nothing is written when the buffer is missing or empty; otherwise names that do not fit are
    // truncated.
    if (text == nullptr || text_size < 1) return;
    const size_t size = static_cast<size_t>(text_size);
    size_t len = 0;
    text[0] = '\0';
    for (int i = 0; i < count; ++i) {
        char name[64];
        format_name(stolen[i], name, sizeof name);
        if (i) append(text, size, len, ", ");
        append(text, size, len, name);
    }
}

}  // namespace

// Always resets the table to the defaults, dropping earlier in-memory changes, before reading the
// session's saved differences; loading does not save.
void bindings_init(adamsession* s) {
    std::lock_guard<std::mutex> lock(s_lock);
    compute_defaults(s_defaults);
    s_store = s;
    std::memcpy(s_table, s_defaults, sizeof s_table);
    s_seeded = 1;
    if (s == nullptr) return;
    const std::string text = adamsession_get_str(s, k_setting, "");
    size_t pos = 0;
    // Using <= processes the piece after the last space; consecutive spaces give empty pieces,
    // which are skipped. "12.k:119 12.b:-1" yields two items.
    while (pos <= text.size()) {
        size_t space = text.find(' ', pos);
        if (space == std::string::npos) space = text.size();
        if (space > pos) apply_item_locked(text.substr(pos, space - pos));
        pos = space + 1;
    }
}

void bindings_shutdown(adamsession* s) {
    std::lock_guard<std::mutex> lock(s_lock);
    // Only the session that is currently linked is unlinked; a call for any other session leaves
    // the link as it is.
    if (s_store == s) s_store = nullptr;
}

uint32_t bindings_fold(uint32_t keysym) { return (keysym >= 'A' && keysym <= 'Z') ? keysym + ('a' - 'A') : keysym; }

int bindings_targets_for_key(uint32_t keysym, int* targets, int capacity) {
    keysym = bindings_fold(keysym);
    // Keysym 0 marks an unbound target, so looking it up would match every target without a key;
    // it returns no targets.
    if (keysym == 0 || targets == nullptr) return 0;
    std::lock_guard<std::mutex> lock(s_lock);
    seed_locked();
    int n = 0;
    for (int t = 0; t < ADAM_TARGET_COUNT && n < capacity; ++t)
        if (s_table[t].keysym == keysym) targets[n++] = t;
    return n;
}

int adamsession_target_for_key(adamsession*, uint32_t keysym) {
    int target = -1;
    // With capacity 1 the result is the lowest-numbered target bound to the key.
    return bindings_targets_for_key(keysym, &target, 1) == 1 ? target : -1;
}

int adamsession_target_for_button(adamsession*, int port, int button) {
    if (button < 0) return -1;
    if (port != 1) port = 0;
    std::lock_guard<std::mutex> lock(s_lock);
    seed_locked();
    // The port's own controls take priority over the system actions.
    for (int c = 0; c < ADAM_CONTROLS_PER_PORT; ++c) {
        const int t = port * ADAM_CONTROLS_PER_PORT + c;
        if (s_table[t].button == button) return t;
    }
    for (int t = ADAM_TARGET_RESET_COMPUTER; t <= ADAM_TARGET_RESET_GAME; ++t)
        if (s_table[t].button == button) return t;
    return -1;
}

uint32_t bindings_keysym_of(int target) {
    if (!valid_target(target)) return 0;
    std::lock_guard<std::mutex> lock(s_lock);
    seed_locked();
    return s_table[target].keysym;
}

int bindings_button_of(int target) {
    if (!valid_target(target)) return ADAM_PAD_BUTTON_NONE;
    std::lock_guard<std::mutex> lock(s_lock);
    seed_locked();
    return s_table[target].button;
}

uint64_t adamsession_binding_get(adamsession*, int target) {
    binding b{0, ADAM_PAD_BUTTON_NONE};
    if (valid_target(target)) {
        std::lock_guard<std::mutex> lock(s_lock);
        seed_locked();
        b = s_table[target];
    }
    // The button goes through uint32_t, so none (-1) becomes 0xFFFFFFFF in the high half; casting
    // the high 32 bits back to int32_t recovers -1.
    return static_cast<uint64_t>(b.keysym) | (static_cast<uint64_t>(static_cast<uint32_t>(b.button)) << 32);
}

void adamsession_binding_set_key(adamsession*, int target, uint32_t keysym, char* text, int text_size) {
    // Cleared first so the caller sees "" even for a bad target.
    if (text != nullptr && text_size > 0) text[0] = '\0';
    if (!valid_target(target)) return;
    keysym = bindings_fold(keysym);
    int stolen[ADAM_TARGET_COUNT];
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        seed_locked();
        // Unbinding with keysym 0 takes the key from no one.
        if (keysym != 0) {
            for (int t = 0; t < ADAM_TARGET_COUNT; ++t) {
                if (t == target || s_table[t].keysym != keysym) continue;
                s_table[t].keysym = 0;
                stolen[n++] = t;
            }
        }
        s_table[target].keysym = keysym;
        // Saving while holding s_lock takes the settings lock inside the bindings lock, the order
        // bindings.h allows.
        save_locked();
    }
    // Formatted after the lock is released; naming reads only the static name tables.
    describe_stolen(stolen, n, text, text_size);
}

void adamsession_binding_set_button(adamsession*, int target, int button, char* text, int text_size) {
    if (text != nullptr && text_size > 0) text[0] = '\0';
    if (!valid_target(target)) return;
    if (button < 0) button = ADAM_PAD_BUTTON_NONE;
    int stolen[ADAM_TARGET_COUNT];
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(s_lock);
        seed_locked();
        if (button != ADAM_PAD_BUTTON_NONE) {
            // A system target takes the button from any target; a controller target takes it only
            // from its own controller and from system actions. Binding button 0 to controller 1
            // Fire L leaves controller 2 Fire L on button 0.
            const bool system = owner_of(target) == 2;
            for (int t = 0; t < ADAM_TARGET_COUNT; ++t) {
                if (t == target || s_table[t].button != button) continue;
                if (!system && owner_of(t) != 2 && owner_of(t) != owner_of(target)) continue;
                s_table[t].button = ADAM_PAD_BUTTON_NONE;
                stolen[n++] = t;
            }
        }
        s_table[target].button = button;
        save_locked();
    }
    describe_stolen(stolen, n, text, text_size);
}

void adamsession_bindings_reset(adamsession*) {
    std::lock_guard<std::mutex> lock(s_lock);
    seed_locked();
    // Clearing the setting to "" matches the encoding, where no items means every binding has its
    // default.
    compute_defaults(s_defaults);
    std::memcpy(s_table, s_defaults, sizeof s_table);
    if (s_store != nullptr) adamsession_set_str(s_store, k_setting, "");
}

const char* adam_target_short_name(int target) {
    // Both naming calls share this buffer, so each result is overwritten by the next naming call
    // on the same thread.
    format_short_name(target, s_target_name_buf, sizeof s_target_name_buf);
    return s_target_name_buf;
}

const char* adam_target_name(int target) {
    format_name(target, s_target_name_buf, sizeof s_target_name_buf);
    return s_target_name_buf;
}

const char* adam_pad_button_name(int code) {
    // Since 192 is a multiple of 8, code % 8 is the direction: 201 gives hat (201 - 192) / 8 = 1
    // and direction 1, "Hat 1 Up-Right".
    if (code >= 0 && code <= 16)
        return pad_button_names[code];
    else if (code >= 64 && code <= 127)
        std::snprintf(s_button_name_buf, sizeof s_button_name_buf, "Button %d", code - 64);
    else if (code >= 192 && code <= 255)
        std::snprintf(s_button_name_buf, sizeof s_button_name_buf, "Hat %d %s", (code - 192) / 8, dirs[code % 8]);
    else
        s_button_name_buf[0] = '\0';
    return s_button_name_buf;
}
