// Settings store: the per-user "settings.ini", kept in memory as key/value texts.
//
// File format, one setting per line:
//   - lines longer than 16 383 characters are skipped entirely;
//   - leading spaces and tabs are skipped; an empty line or one whose first
//     other character is '#' is a comment;
//   - a line without '=' is ignored; the key is everything before the first
//     '=' (not trimmed), the value everything after it up to the first CR or LF;
//   - a key that occurs twice takes the later value.
// Written form: "# Vessaro shared settings", then "key=value" per entry in list
// order. New keys go to the front of the list, so keys read from the file are
// written back in reverse order and the newest key comes first.
//
// Every set saves at once (unless the value is unchanged). A save writes
// "<file>.tmp" and renames it over the file, so the file is always either the
// old or the new version; a failed save keeps the store dirty and the next set
// or flush tries again.
//
// Texts returned by settings_get_str belong to the store and stay valid until
// that key is set again. Every call is serialised by the store's own lock; a
// null store is accepted everywhere and behaves as an empty, unsaveable one.
//
// Keys that could not be read back from the file (empty, containing '=', CR or
// LF, or starting with a space, a tab or '#') are refused, as are values whose
// line would be longer than 16 383 characters, and a value is cut at its first
// CR or LF, so that what is stored is exactly what a reload gives.
#pragma once

struct settings_store;

// Reads the file if it exists; a missing or unreadable file gives an empty store.
// Never returns null. The store starts clean.
settings_store* settings_open(const char* file_path);
// Frees the store without saving.
void settings_close(settings_store* s);

const char* settings_get_str(settings_store* s, const char* key, const char* def);
// The value read as a decimal integer (leading white space and a sign allowed,
// reading stops at the first non-digit, no digits gives 0, out-of-range values
// clamp); `def` when the key is absent or its value is empty.
int settings_get_int(settings_store* s, const char* key, int def);

// The longest line the file keeps ("key=value" without its line feed).
constexpr int SETTINGS_MAX_LINE = 16383;
constexpr int SETTINGS_BAD_KEY = -1;   // a key that cannot be read back (see above)
constexpr int SETTINGS_TOO_LONG = -2;  // "key=value" longer than SETTINGS_MAX_LINE

// A null value stores an empty text. Saves at once. 0, or one of the refusals
// above, which leave the stored value as it was.
int settings_set_str(settings_store* s, const char* key, const char* value);
// Stored as "%d". Saves at once.
int settings_set_int(settings_store* s, const char* key, int value);
// Saves if anything changed since the last successful save.
void settings_flush(settings_store* s);
