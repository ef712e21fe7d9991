/*
 * Reads gamepads and joysticks through SDL on its own thread and turns them into controller
 * presses for the session. gamepad_start hangs a pad_manager on the session under pads_lock. Its
 * thread opens the pads present, then drains SDL events and polls sticks and triggers.
 * dispatch_button maps each button, trigger or hat direction code through the session's bindings
 * onto the pad's effective port, whose pins come from the pad_assign setting by GUID or name.
 * gamepad_stop joins the thread, which releases everything held, and marks the next start quiet.
 */
#include "session/gamepad_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "session/bindings.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/pad_assign.h"
#include "session/session_internal.h"

namespace {

constexpr int k_max_pads = 8;
// Codes run 0-255: game-controller buttons 0-14, triggers 15 and 16, raw buttons 64 + b for b
// below 64, and hats 192 + hat * 8 + direction for the first four hats.
constexpr int k_codes = 256;
// Encoded pad_assign text gets this many characters plus a terminator.
constexpr int k_pad_settings_max = 8191;
// With pads open they are read every 4 ms, so that a press reaches the
// machine well within the frame it falls in (a frame's poll of the
// controllers can come at any moment); without any, new ones are looked for
// twice a second. A stop is seen within k_step_ms.
constexpr int k_poll_ms = 4, k_idle_ms = 500, k_step_ms = 16;
// The stick pair is passed with the previous stick bits to adam_dir_from_stick as on and off
// levels; triggers count as pressed from 0.5.
constexpr float k_stick_on = 0.5f, k_stick_off = 0.35f, k_trigger_on = 0.5f;
constexpr int k_code_raw_button = 64, k_code_hat = 192;
constexpr int k_code_left_trigger = 15, k_code_right_trigger = 16;
constexpr unsigned k_dir_up = 1, k_dir_down = 2, k_dir_left = 4, k_dir_right = 8;

// Open pads stay packed at the front of slots[] in connection order, so a slot's index shifts when
// an earlier pad leaves, while number stays fixed and is what the session is told.
struct pad_slot {
    SDL_JoystickID id = -1;
    int number = 0;
    SDL_GameController* gc = nullptr;
    SDL_Joystick* js = nullptr;  // the raw joystick, or the controller's own
    // Pinned port 0 or 1, or -1 unpinned; by_name marks a pin matched by name rather than GUID.
    int assignment = -1;
    bool by_name = false;
    // The port the stick's holds were last sent on; when the effective port differs, poll_pads
    // releases everything first.
    int last_port = -1;
    // Last stick direction bits, fed back into the next read.
    unsigned stick_bits = 0;
    bool stick_hold[ADAM_CONTROLS_PER_PORT] = {};
    uint8_t button_target[k_codes] = {};  // target + 1, 0 = not pressed
    bool trigger[2] = {};
    // Last raw hat values, so a hat motion can release the old direction before pressing the new
    // one.
    int hat[4] = {};
    char guid[ADAM_PAD_GUID_MAX + 1] = {};
    char name[ADAM_PAD_NAME_MAX + 1] = {};
};

// A press or release decided under the manager lock and carried out after it.
struct pending_press {
    int number, target, down;
};

}  // namespace

// lock guards the slots, count, table and capture fields and is taken after the session's
// pads_lock. generation rises with each announced connection and each disconnection, so callers
// can tell when slot indexes changed.
struct pad_manager {
    adamsession* session = nullptr;
    std::thread thread;
    std::mutex lock;
    std::atomic<bool> stop{false};
    pad_slot slots[k_max_pads];
    int count = 0;
    uint64_t generation = 0;
    bool quiet = false;
    bool capture_active = false, capture_got = false;
    // While capture_active, button events only store the first pressed code in captured and reach
    // no port.
    int captured = -1;
    adam_pad_table table{};
};

namespace {

int assignments_locked(pad_manager* m, int* out) {
    for (int i = 0; i < m->count; ++i) out[i] = m->slots[i].assignment;
    return m->count;
}

int effective_port_locked(pad_manager* m, int index) {
    int a[k_max_pads];
    const int n = assignments_locked(m, a);
    return adam_pad_effective_port(a, n, index);
}

pad_slot* find_slot(pad_manager* m, SDL_JoystickID id, int* index = nullptr) {
    for (int i = 0; i < m->count; ++i) {
        if (m->slots[i].id == id) {
            if (index) *index = i;
            return &m->slots[i];
        }
    }
    return nullptr;
}

void set_stick_hold(pad_manager* m, pad_slot& p, int port, int control, bool held) {
    if (p.stick_hold[control] == held) return;
    p.stick_hold[control] = held;
    session_gamepad_stick(m->session, p.number, port, control, held ? 1 : 0);
}

// Lets go of everything the pad holds: its stick on its last port and every
// button's remembered target. Under the manager lock (which comes before the
// input lock).
void slot_release_all(pad_manager* m, pad_slot& p) {
    for (int c = 0; c < ADAM_CONTROLS_PER_PORT; ++c) {
        if (p.stick_hold[c] && p.last_port >= 0) session_gamepad_stick(m->session, p.number, p.last_port, c, 0);
        p.stick_hold[c] = false;
    }
    p.stick_bits = 0;
    for (int code = 0; code < k_codes; ++code) {
        if (p.button_target[code] == 0) continue;
        const int target = p.button_target[code] - 1;
        p.button_target[code] = 0;
        // Only controller targets are ever stored. Releases use the stored target rather than a
        // fresh binding lookup, so a binding changed while held still lets go of what was pressed.
        if (target < ADAM_CONTROLLER_TARGETS) session_gamepad_press(m->session, p.number, target, 0);
    }
}

// True when another open pinned pad finds the same table entry.
bool entry_claimed_by_other(pad_manager* m, int entry, int self, bool by_guid_only) {
    for (int i = 0; i < m->count; ++i) {
        if (i == self || m->slots[i].assignment < 0) continue;
        const pad_slot& o = m->slots[i];
        if (adam_pad_table_find(&m->table, o.guid, o.name) != entry) continue;
        // With by_guid_only a name-matched pin does not count, which lets a GUID match take the
        // entry from it.
        if (!by_guid_only || !o.by_name) return true;
    }
    return false;
}

void open_pad(pad_manager* m, int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // The same device can be reported both as a joystick and as a game controller; find_slot makes
    // the second report a no-op. At most 8 pads are open.
    if (id < 0 || m->count >= k_max_pads || find_slot(m, id)) return;
    SDL_GameController* gc = nullptr;
    SDL_Joystick* js = nullptr;
    if (SDL_IsGameController(device_index)) {
        gc = SDL_GameControllerOpen(device_index);
        if (gc) js = SDL_GameControllerGetJoystick(gc);
    }
    // A device that cannot open as a game controller is opened as a raw joystick.
    if (!gc) js = SDL_JoystickOpen(device_index);
    if (!js) return;

    bool used[k_max_pads] = {};
    for (int i = 0; i < m->count; ++i) used[m->slots[i].number] = true;
    pad_slot& p = m->slots[m->count];
    p = pad_slot{};
    p.number = 0;
    while (used[p.number]) ++p.number;
    p.id = id;
    p.gc = gc;
    p.js = js;
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(js), p.guid, sizeof p.guid);
    const char* name = gc ? SDL_GameControllerName(gc) : SDL_JoystickName(js);
    std::snprintf(p.name, sizeof p.name, "%s", name && *name ? name : "Gamepad");
    // Counting the slot in before matching lets entry_claimed_by_other skip it by index.
    const int self = m->count++;

    // A remembered pin: by GUID first, else by name; two identical pads
    // share one entry, and the first to connect keeps it.
    const int entry = adam_pad_table_find(&m->table, p.guid, p.name);
    if (entry >= 0 && m->table.entries[entry].port >= 0 && m->table.entries[entry].port <= 1) {
        char lowered[ADAM_PAD_GUID_MAX + 1];
        std::snprintf(lowered, sizeof lowered, "%s", p.guid);
        // The entry's GUID is compared in lower case; when it differs, the entry was found by
        // name.
        for (char* c = lowered; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
        const bool by_guid = std::strcmp(m->table.entries[entry].guid, lowered) == 0;
        if (by_guid) {
            // A GUID match wins unless another GUID-pinned pad holds the entry, and then drops any
            // name-matched pins on the same entry.
            if (!entry_claimed_by_other(m, entry, self, true)) {
                p.assignment = m->table.entries[entry].port;
                for (int i = 0; i < m->count; ++i) {
                    pad_slot& o = m->slots[i];
                    if (i != self && o.assignment >= 0 && o.by_name &&
                        adam_pad_table_find(&m->table, o.guid, o.name) == entry) {
                        o.assignment = -1;
                        o.by_name = false;
                    }
                }
            }
        } else if (!entry_claimed_by_other(m, entry, self, false)) {
            p.assignment = m->table.entries[entry].port;
            p.by_name = true;
        }
    }

    std::fprintf(stderr, "adam gamepad: %s connected (%s)\n", p.name, gc ? "gamepad" : "raw joystick");
    // A quiet start neither announces the pad nor raises generation.
    if (!m->quiet) {
        const int port = effective_port_locked(m, self);
        char text[160];
        if (port >= 0)
            std::snprintf(text, sizeof text, "Connected: %s (controller %d)", p.name, port + 1);
        else
            std::snprintf(text, sizeof text, "Connected: %s", p.name);
        session_gamepad_event(m->session, text);
        ++m->generation;
    }
}

// Closing a game controller also closes the joystick that js borrows from it.
void close_slot_handles(pad_slot& p) {
    if (p.gc)
        SDL_GameControllerClose(p.gc);
    else if (p.js)
        SDL_JoystickClose(p.js);
    p.gc = nullptr;
    p.js = nullptr;
}

void close_pad(pad_manager* m, SDL_JoystickID id) {
    int index = -1;
    pad_slot* p = find_slot(m, id, &index);
    if (!p) return;
    std::fprintf(stderr, "adam gamepad: %s disconnected\n", p->name);
    slot_release_all(m, *p);
    close_slot_handles(*p);
    char text[160];
    std::snprintf(text, sizeof text, "Disconnected: %s", p->name);
    session_gamepad_event(m->session, text);
    // Later pads move down one index to keep slots packed.
    for (int i = index; i + 1 < m->count; ++i) m->slots[i] = m->slots[i + 1];
    --m->count;
    ++m->generation;
}

// A button, trigger or hat direction of pad `id` going down or up.
void dispatch_button(pad_manager* m, SDL_JoystickID id, int code, bool down) {
    pending_press press{-1, -1, 0};
    int sysaction = -1;
    {
        std::lock_guard<std::mutex> g(m->lock);
        // Capture swallows every event; only the first press is kept.
        if (m->capture_active) {
            if (down && !m->capture_got) {
                m->capture_got = true;
                m->captured = code;
            }
            return;
        }
        int index = -1;
        pad_slot* p = find_slot(m, id, &index);
        if (!p || code < 0 || code >= k_codes) return;
        if (down) {
            const int port = effective_port_locked(m, index);
            if (port < 0) return;
            const int target = adamsession_target_for_button(m->session, port, code);
            if (target >= 0 && target < ADAM_CONTROLLER_TARGETS) {
                // A repeated down for a code already held is ignored, so each press is sent once.
                if (p->button_target[code] != 0) return;  // already held
                p->button_target[code] = uint8_t(target + 1);
                press = {p->number, target, 1};
            } else if (target == ADAM_TARGET_RESET_COMPUTER || target == ADAM_TARGET_RESET_GAME) {
                sysaction = target == ADAM_TARGET_RESET_GAME ? ADAM_SYSACTION_RESET_GAME : ADAM_SYSACTION_RESET_COMPUTER;
            }
        } else if (p->button_target[code] != 0) {
            press = {p->number, p->button_target[code] - 1, 0};
            p->button_target[code] = 0;
        }
    }
    // The session calls run after the manager lock is released.
    if (press.target >= 0) session_gamepad_press(m->session, press.number, press.target, press.down);
    if (sysaction >= 0) adamsession_sysaction_post(m->session, sysaction);
}

int hat_code(int hat, int value) {
    const int dir = adam_hat_direction(value);
    // Hat 1 with direction 2 gives 192 + 8 + 2 = 202; a value without a direction gives -1.
    return dir < 0 ? -1 : k_code_hat + hat * 8 + dir;
}

// Dividing by each side's own extreme takes -32768 and 32767 both to exactly 1 in size.
float scale_axis(Sint16 v) { return v < 0 ? v / 32768.0f : v / 32767.0f; }

// The pad's direction bits: a gamepad's left stick; a raw joystick's first
// hat combined with its first two axes.
unsigned read_direction(const pad_slot& p) {
    float x = 0, y = 0;
    unsigned hat_bits = 0;
    if (p.gc) {
        x = scale_axis(SDL_GameControllerGetAxis(p.gc, SDL_CONTROLLER_AXIS_LEFTX));
        y = scale_axis(SDL_GameControllerGetAxis(p.gc, SDL_CONTROLLER_AXIS_LEFTY));
    } else {
        if (SDL_JoystickNumHats(p.js) > 0) {
            const Uint8 h = SDL_JoystickGetHat(p.js, 0);
            if (h & SDL_HAT_UP) hat_bits |= k_dir_up;
            if (h & SDL_HAT_DOWN) hat_bits |= k_dir_down;
            if (h & SDL_HAT_LEFT) hat_bits |= k_dir_left;
            if (h & SDL_HAT_RIGHT) hat_bits |= k_dir_right;
        }
        if (SDL_JoystickNumAxes(p.js) >= 2) {
            x = scale_axis(SDL_JoystickGetAxis(p.js, 0));
            y = scale_axis(SDL_JoystickGetAxis(p.js, 1));
        }
    }
    // Stick bits sit in the low four bits and hat bits are shifted up by 8 so the caller can split
    // them. A game controller's d-pad arrives as button events instead.
    return adam_dir_from_stick(x, y, p.stick_bits, k_stick_on, k_stick_off) | (hat_bits << 8);
}

struct trigger_change {
    SDL_JoystickID id;
    int code;
    bool down;
};

// One pass over the open pads: ports, sticks and triggers.
void poll_pads(pad_manager* m, std::vector<trigger_change>& triggers) {
    std::lock_guard<std::mutex> g(m->lock);
    for (int i = 0; i < m->count; ++i) {
        pad_slot& p = m->slots[i];
        const int port = effective_port_locked(m, i);
        if (port != p.last_port) {
            // A changed effective port (a pin set or removed, another pad leaving) first lets go
            // of everything on the old port.
            slot_release_all(m, p);
            p.last_port = port;
        }
        const unsigned read = read_direction(p);
        // Only the stick's bits are kept for the next read; the hat bits join the held mask but
        // are not remembered.
        p.stick_bits = read & 0xF;
        const uint32_t mask = adam_acts_from_dir(p.stick_bits | (read >> 8));
        if (port >= 0) {
            for (int c = 0; c < ADAM_CONTROLS_PER_PORT; ++c) set_stick_hold(m, p, port, c, (mask >> c) & 1);
        }
        if (p.gc) {
            const SDL_GameControllerAxis axes[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
            for (int t = 0; t < 2; ++t) {
                // Changes go to the caller, which dispatches them after the lock is dropped, since
                // dispatch_button takes m->lock itself. With 16 queued a change is skipped without
                // updating trigger[t], so the next poll finds it again.
                const bool on = scale_axis(SDL_GameControllerGetAxis(p.gc, axes[t])) >= k_trigger_on;
                if (on == p.trigger[t] || triggers.size() >= 16) continue;
                p.trigger[t] = on;
                triggers.push_back({p.id, t ? k_code_right_trigger : k_code_left_trigger, on});
            }
        }
    }
}

// After a restart within the session: every open pad's port, and what it
// holds down now pressed again.
void press_held_now(pad_manager* m) {
    struct held {
        SDL_JoystickID id;
        int code;
    };
    std::vector<held> down;
    {
        std::lock_guard<std::mutex> g(m->lock);
        // Cleared so later connections are announced again.
        m->quiet = false;
        for (int i = 0; i < m->count; ++i) {
            pad_slot& p = m->slots[i];
            // Setting last_port now keeps the first poll from releasing what is pressed below.
            p.last_port = effective_port_locked(m, i);
            if (p.gc) {
                for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 15; ++b)
                    if (SDL_GameControllerGetButton(p.gc, SDL_GameControllerButton(b))) down.push_back({p.id, b});
            } else {
                const int buttons = SDL_JoystickNumButtons(p.js);
                for (int b = 0; b < buttons && b < 64; ++b)
                    if (SDL_JoystickGetButton(p.js, b)) down.push_back({p.id, k_code_raw_button + b});
                const int hats = SDL_JoystickNumHats(p.js);
                for (int h = 0; h < hats && h < 4; ++h) {
                    // Storing the hat value lets the next hat motion release this direction.
                    p.hat[h] = SDL_JoystickGetHat(p.js, h);
                    const int code = hat_code(h, p.hat[h]);
                    if (code >= 0) down.push_back({p.id, code});
                }
            }
        }
    }
    // Dispatched after the lock is dropped, as dispatch_button locks it.
    for (const held& h : down) dispatch_button(m, h.id, h.code, true);
}

bool is_raw(pad_manager* m, SDL_JoystickID id) {
    std::lock_guard<std::mutex> g(m->lock);
    const pad_slot* p = find_slot(m, id);
    return p && !p->gc;
}

void handle_event(pad_manager* m, const SDL_Event& e) {
    switch (e.type) {
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED: {
        std::lock_guard<std::mutex> g(m->lock);
        open_pad(m, e.jdevice.which);
        break;
    }
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMOVED: {
        std::lock_guard<std::mutex> g(m->lock);
        close_pad(m, e.jdevice.which);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.button < 15) dispatch_button(m, e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        // SDL also reports joystick events for a pad opened as a game controller; only raw
        // joysticks take them here, so a press is not sent twice.
        if (e.jbutton.button < 64 && is_raw(m, e.jbutton.which))
            dispatch_button(m, e.jbutton.which, k_code_raw_button + e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        break;
    case SDL_JOYHATMOTION: {
        if (e.jhat.hat >= 4 || !is_raw(m, e.jhat.which)) break;
        int previous = 0;
        {
            std::lock_guard<std::mutex> g(m->lock);
            pad_slot* p = find_slot(m, e.jhat.which);
            if (!p) break;
            previous = p->hat[e.jhat.hat];
            p->hat[e.jhat.hat] = e.jhat.value;
        }
        // The old direction's code is released before the new one is pressed; equal codes send
        // nothing.
        const int old_code = hat_code(e.jhat.hat, previous), new_code = hat_code(e.jhat.hat, e.jhat.value);
        if (old_code == new_code) break;
        if (old_code >= 0) dispatch_button(m, e.jhat.which, old_code, false);
        if (new_code >= 0) dispatch_button(m, e.jhat.which, new_code, true);
        break;
    }
    default: break;
    }
}

void thread_main(pad_manager* m) {
    bool quiet = false;
    {
        std::lock_guard<std::mutex> g(m->lock);
        quiet = m->quiet;
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) open_pad(m, i);
    }
    // On a quiet start the pads opened above have what they hold pressed again.
    if (quiet) press_held_now(m);

    std::vector<trigger_change> triggers;
    triggers.reserve(16);
    while (!m->stop.load()) {
        int pads = 0;
        {
            std::lock_guard<std::mutex> g(m->lock);
            // The count before this pass picks the sleep: 4 ms with pads open, else up to 500 ms
            // in 16 ms steps that check stop.
            pads = m->count;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(m, e);
        triggers.clear();
        poll_pads(m, triggers);
        // Trigger changes are dispatched here, outside the lock poll_pads held.
        for (const trigger_change& t : triggers) dispatch_button(m, t.id, t.code, t.down);
        // Sleep in short steps so that a stop is seen quickly.
        if (pads > 0) {
            SDL_Delay(k_poll_ms);
            continue;
        }
        for (int slept = 0; slept < k_idle_ms && !m->stop.load(); slept += k_step_ms) SDL_Delay(k_step_ms);
    }

    // On stop every pad lets go of what it held before its handles close.
    std::lock_guard<std::mutex> g(m->lock);
    for (int i = 0; i < m->count; ++i) {
        slot_release_all(m, m->slots[i]);
        close_slot_handles(m->slots[i]);
    }
    m->count = 0;
}

// The running manager, with the session's pad lock held for as long as the
// caller uses it (so that a stop cannot free it meanwhile).
struct manager_ref {
    std::unique_lock<std::mutex> hold;
    pad_manager* m;
    // A null session gives no lock and no manager.
    explicit manager_ref(adamsession* s)
        : hold(s ? std::unique_lock<std::mutex>(s->pads_lock) : std::unique_lock<std::mutex>()),
          m(s ? s->pads : nullptr) {}
};

}  // namespace

int gamepad_start(adamsession* s) {
    std::lock_guard<std::mutex> pads(s->pads_lock);
    // A second start while running does nothing.
    if (s->pads) return 0;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        session_set_error(s, "SDL gamepad init failed: %s", SDL_GetError());
        return -1;
    }
    pad_manager* m = new (std::nothrow) pad_manager;
    if (m == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        session_set_error(s, "gamepad thread could not start");
        return -1;
    }
    m->session = s;
    // generation continues from the last run, so it keeps rising across a stop and start; quiet
    // and the pin table come from the session too.
    m->generation = s->pad_generation;
    m->quiet = s->pad_quiet_start;
    adam_pad_table_decode(&m->table, adamsession_get_str(s, "pad_assign", ""), 2);
    try {
        // std::thread throws when the thread cannot start, and the manager and subsystem are
        // undone then.
        m->thread = std::thread(thread_main, m);
    } catch (...) {
        delete m;
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        session_set_error(s, "gamepad thread could not start");
        return -1;
    }
    s->pads = m;
    return 0;
}

void gamepad_stop(adamsession* s) {
    pad_manager* m = nullptr;
    {
        std::lock_guard<std::mutex> pads(s->pads_lock);
        m = s->pads;
        if (!m) return;
        // Cleared under pads_lock, so callers holding a manager_ref finish first and later ones
        // see no manager.
        s->pads = nullptr;
    }
    m->stop = true;
    m->thread.join();
    {
        std::lock_guard<std::mutex> pads(s->pads_lock);
        s->pad_generation = m->generation;
        // The next start is quiet and presses again whatever is held at that moment.
        s->pad_quiet_start = true;
    }
    delete m;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int adamsession_gamepad_count(adamsession* s) {
    manager_ref r(s);
    if (!r.m) return 0;
    std::lock_guard<std::mutex> g(r.m->lock);
    return r.m->count;
}

int adamsession_gamepad_name(adamsession* s, int index, char* buf, int size) {
    if (buf == nullptr || size < 1) return 0;
    buf[0] = '\0';
    manager_ref r(s);
    if (!r.m) return 0;
    std::lock_guard<std::mutex> g(r.m->lock);
    // index is the slot order, which shifts when an earlier pad disconnects.
    if (index < 0 || index >= r.m->count) return 0;
    std::snprintf(buf, size_t(size), "%s", r.m->slots[index].name);
    return int(std::strlen(buf));
}

int adamsession_gamepad_assignment(adamsession* s, int index) {
    manager_ref r(s);
    if (!r.m) return -1;
    std::lock_guard<std::mutex> g(r.m->lock);
    return index >= 0 && index < r.m->count ? r.m->slots[index].assignment : -1;
}

int adamsession_gamepad_effective_port(adamsession* s, int index) {
    manager_ref r(s);
    if (!r.m) return -1;
    std::lock_guard<std::mutex> g(r.m->lock);
    return effective_port_locked(r.m, index);
}

uint64_t adamsession_gamepad_generation(adamsession* s) {
    if (s == nullptr) return 0;
    manager_ref r(s);
    // Without a running manager the value saved at the last stop is returned.
    if (!r.m) return s->pad_generation;
    std::lock_guard<std::mutex> g(r.m->lock);
    return r.m->generation;
}

void adamsession_gamepad_assign(adamsession* s, int index, int choice) {
    manager_ref r(s);
    if (!r.m) return;
    char text[k_pad_settings_max + 1];
    {
        std::lock_guard<std::mutex> g(r.m->lock);
        pad_manager* m = r.m;
        if (index < 0 || index >= m->count) return;
        pad_slot& p = m->slots[index];
        // A new pin takes effect on the next poll, which sees the port change and releases the old
        // port first. Nothing is saved when the table is unchanged or encoding fails.
        if (choice == 0 || choice == 1) {
            p.assignment = choice;
            p.by_name = false;
            if (adam_pad_table_set(&m->table, p.guid, p.name, choice) != 1) return;
        } else {
            p.assignment = -1;
            p.by_name = false;
            std::vector<adam_pad_ident> others;
            for (int i = 0; i < m->count; ++i)
                if (i != index && m->slots[i].assignment >= 0) others.push_back({m->slots[i].guid, m->slots[i].name});
            if (!adam_pad_table_remove(&m->table, p.guid, p.name, others.data(), int(others.size()))) return;
        }
        if (adam_pad_table_encode(&m->table, text, sizeof text) < 0) return;
    }
    // The setting is written after the manager lock is released.
    adamsession_set_str(s, "pad_assign", text);
}

void adamsession_gamepad_capture_begin(adamsession* s) {
    manager_ref r(s);
    if (!r.m) return;
    std::lock_guard<std::mutex> g(r.m->lock);
    r.m->capture_active = true;
    r.m->capture_got = false;
    r.m->captured = -1;
}

void adamsession_gamepad_capture_cancel(adamsession* s) {
    manager_ref r(s);
    if (!r.m) return;
    std::lock_guard<std::mutex> g(r.m->lock);
    r.m->capture_active = false;
    r.m->capture_got = false;
}

int adamsession_gamepad_capture_poll(adamsession* s, int* code) {
    manager_ref r(s);
    if (!r.m) return 0;
    std::lock_guard<std::mutex> g(r.m->lock);
    // A captured code is reported once, which also ends capture; until then the result is 0.
    if (!r.m->capture_active || !r.m->capture_got) return 0;
    r.m->capture_active = false;
    r.m->capture_got = false;
    if (code) *code = r.m->captured;
    return 1;
}
