// The recent media list: the last cartridges, disks and data packs opened,
// newest first, at most 10, kept in the settings as "recent_1" to
// "recent_10" (full paths, as the user chose them).
//
// Adding a path that is already listed moves it to the front. Entries whose
// files are gone are dropped by adamsession_recent_prune, which says which;
// the shell shows them in a notice. Window thread only (the settings store
// locks itself).
#pragma once

struct adamsession;

constexpr int ADAMSESSION_RECENT_MAX = 10;

// Entries listed now.
int adamsession_recent_count(adamsession* s);
// Entry `index` (0 newest) copied into `buf`: its length, or -1 for a bad
// index or buffer (then `buf` holds "").
int adamsession_recent_get(adamsession* s, int index, char* buf, int size);
// Puts `path` at the front. -1 with the message when it cannot be kept (not a
// full path, or a line break in it).
int adamsession_recent_add(adamsession* s, const char* path);
void adamsession_recent_clear(adamsession* s);
// Drops the entries whose files no longer exist and returns how many; their
// paths, one a line, are copied into `removed` (when given).
int adamsession_recent_prune(adamsession* s, char* removed, int size);
