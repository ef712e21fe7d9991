// The remembered pad-to-controller table, kept in the setting "pad_assign",
// and the pure rules of pad assignment.
//
// Up to 32 entries, oldest first, each a pad's GUID (1-32 lower-case hex
// digits), its name (up to 63 bytes) and the port it is pinned to (0 or 1).
// The setting holds the entries separated by ";", each as GUID "|" name "="
// port, the name with the bytes 1-31, "%", ";", "=", "|" and 127 written as
// "%" and two upper-case hex digits. Pure: callers lock.
#pragma once

#include <cstdint>

constexpr int ADAM_PAD_TABLE_MAX = 32;
constexpr int ADAM_PAD_GUID_MAX = 32;
constexpr int ADAM_PAD_NAME_MAX = 63;

struct adam_pad_entry {
    char guid[ADAM_PAD_GUID_MAX + 1];
    char name[ADAM_PAD_NAME_MAX + 1];
    int32_t port;
};

struct adam_pad_table {
    adam_pad_entry entries[ADAM_PAD_TABLE_MAX];
    int count;
};

// One other open pinned pad, for adam_pad_table_remove.
struct adam_pad_ident {
    const char* guid;
    const char* name;
};

void adam_pad_table_clear(adam_pad_table* t);
// The newest entry with this GUID (compared lower-cased, only when it is 1-32
// hex digits), else the newest with exactly this name; -1 when none.
int adam_pad_table_find(const adam_pad_table* t, const char* guid, const char* name);
// 1 changed, 0 already so, -1 invalid. An entry with the same GUID and name
// moves to the newest place with the new port; otherwise a new newest entry
// is added, dropping the oldest when the table is full.
int adam_pad_table_set(adam_pad_table* t, const char* guid, const char* name, int port);
// Removes the pad's entries one by one, stopping at one that another of
// `others` would find as well; whether anything was removed.
bool adam_pad_table_remove(adam_pad_table* t, const char* guid, const char* name, const adam_pad_ident* others,
                           int other_count);
// The setting's text; its length, or -1 (and "") when it does not fit.
int adam_pad_table_encode(const adam_pad_table* t, char* buf, int size);
// Reads the setting's text into the table (cleared first); invalid items are
// skipped. Ports must be below `port_limit`. Returns the entry count.
int adam_pad_table_decode(adam_pad_table* t, const char* text, int port_limit);

// The pad (index into `assignments`, each -1 automatic, 0 or 1 pinned) that
// drives `port`: the first pinned to it, else the port-th automatic pad;
// -1 when none.
int adam_pad_for_port(const int* assignments, int count, int port);
// The port pad `index` drives: 0 when it owns port 0, else 1 when it owns
// port 1, else -1.
int adam_pad_effective_port(const int* assignments, int count, int index);

// Stick direction bits (bit 0 up, 1 down, 2 left, 3 right) from axis values
// scaled to -1..1, with hysteresis against the previous bits: a direction
// turns on at `on` and, once on, stays on down to `off`.
unsigned adam_dir_from_stick(float x, float y, unsigned previous, float on, float off);
// The 18-bit control mask of direction bits: Up 12, Down 13, Left 14, Right
// 15; opposite directions cancel.
uint32_t adam_acts_from_dir(unsigned bits);
// Gamepad buttons 0-14 keep their number; anything else is -1.
int adam_pad_button_from_sdl(int b);
int adam_sdl_button_from_pad(int b);
// The direction index 0-7 (Up, Up-Right, Right, ... Up-Left) of an SDL hat
// value, or -1 for centred and impossible values.
int adam_hat_direction(int hat_value);
