// Symbol tables: reading the text forms, the per-table sorted arrays and the
// lookups across tables.
#include "debugger/symbols.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/roms_embedded.h"
#include "debugger/symbol_lines.h"

namespace {

constexpr size_t k_initial_capacity = 256;

symtab* find_table(symtabs* set, const char* name) {
    // Linear search in creation order by exact, case-sensitive name; the first match wins, and
    // null means no table has that name.
    for (int i = 0; i < set->count; ++i)
        if (std::strcmp(set->tables[i].name, name) == 0) return &set->tables[i];
    return nullptr;
}

// Returns null once eight tables are in use. snprintf cuts the name to the 15 characters the field
// holds. Emptying the vector ensures the slot starts with no symbols.
symtab* new_table(symtabs* set, const char* name) {
    if (set->count >= SYMTABS_MAX_TABLES) return nullptr;
    symtab* t = &set->tables[set->count++];
    std::snprintf(t->name, sizeof t->name, "%s", name);
    t->symbols.clear();
    return t;
}

// Depends on the symbols being sorted: front is the lowest address and back the highest. An empty
// table gets 0 for both.
void update_span(symtab* t) {
    if (t->symbols.empty()) {
        t->lowest = t->highest = 0;
        return;
    }
    t->lowest = t->symbols.front().address;
    t->highest = t->symbols.back().address;
}

// Reserves 256 entries on first use to avoid repeated small growth. The zero-initialised symbol
// leaves the name terminated after the copy: a 60-character name copies 47 bytes, and byte 47
// stays 0.
void add_symbol(symtab* t, uint16_t address, std::string_view name) {
    if (t->symbols.capacity() == 0) t->symbols.reserve(k_initial_capacity);
    symtab_symbol s{};
    s.address = address;
    size_t n = std::min<size_t>(name.size(), SYMTAB_NAME_MAX);
    std::memcpy(s.name, name.data(), n);
    t->symbols.push_back(s);
}

// stable_sort keeps equal addresses in insertion order, so in file order. The span is refreshed
// after every sort.
void sort_table(symtab* t) {
    std::stable_sort(t->symbols.begin(), t->symbols.end(),
                     [](const symtab_symbol& a, const symtab_symbol& b) { return a.address < b.address; });
    update_span(t);
}

// Reuses an existing table of that name or creates one; -1 only when it is missing and all eight
// slots are taken. The old symbols are dropped before reading, so a reload replaces rather than
// merges.
int load_view(symtabs* set, std::string_view text, const char* table) {
    symtab* t = find_table(set, table);
    if (!t) t = new_table(set, table);
    if (!t) return -1;
    t->symbols.clear();
    read_symbol_lines(text, [t](uint16_t address, std::string_view name) { add_symbol(t, address, name); });
    sort_table(t);
    return static_cast<int>(t->symbols.size());
}

// Reads a regular file of at most `limit` bytes; false for anything else
// (missing, a directory, a FIFO, too large, a read error).
bool read_small_file(const char* path, size_t limit, std::string* out) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat check then rejects it and
    // anything else that is not a regular file.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long>(st.st_size) <= limit;
    out->clear();
    if (ok) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) { ok = false; break; }
            if (n == 0) break;
            out->append(buf, static_cast<size_t>(n));
            // The size from fstat can be stale, so the limit is checked again on the bytes
            // actually read.
            if (out->size() > limit) { ok = false; break; }  // grew while we read it
        }
    }
    ::close(fd);
    return ok;
}

// Only checks that the path opens and is not a directory; regular files, devices and FIFOs all
// count as openable.
bool openable_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

// ASCII only; bytes outside 'A'..'Z', including UTF-8, pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stops at the end of the prefix. If `s` is shorter, its terminator differs from the prefix's next
// non-zero byte, so the loop returns false without reading past `s`.
bool starts_with_nocase(const char* s, const char* prefix) {
    for (; *prefix; ++s, ++prefix)
        if (lower(*s) != lower(*prefix)) return false;
    return true;
}

// An empty needle matches everything; otherwise every start position of `s` is tried as a prefix.
bool contains_nocase(const char* s, const char* needle) {
    if (!*needle) return true;
    for (; *s; ++s)
        if (starts_with_nocase(s, needle)) return true;
    return false;
}

// Returns the difference of the first differing lowercased bytes, as unsigned: "abc" against "ABD"
// gives 'c' - 'd' = -1.
int compare_nocase(const char* a, const char* b) {
    for (; *a && lower(*a) == lower(*b); ++a, ++b) {}
    return static_cast<unsigned char>(lower(*a)) - static_cast<unsigned char>(lower(*b));
}

}  // namespace

int symtabs_load_text(symtabs* set, const char* text, const char* table) {
    if (!set || !table) return -1;
    // A null text loads as empty, which still empties the table.
    return load_view(set, text ? std::string_view(text) : std::string_view(), table);
}

int symtabs_load_file(symtabs* set, const char* path, const char* table) {
    if (!set || !path || !table) return -1;
    std::string text;
    // A failed read returns before any table is touched, so the existing "file" labels stay.
    if (!read_small_file(path, static_cast<size_t>(SYMTABS_MAX_FILE), &text)) return -1;
    return load_view(set, text, table);
}

const char* symtabs_at(const symtabs* set, uint16_t address, int* offset) {
    if (!set) return nullptr;
    const symtab_symbol* best = nullptr;
    bool best_covers = false;
    for (int i = 0; i < set->count; ++i) {
        const symtab& t = set->tables[i];
        // upper_bound finds the first symbol above the address; the one before it is the last at
        // or below. A table with nothing at or below is skipped.
        auto it = std::upper_bound(t.symbols.begin(), t.symbols.end(), address,
                                   [](uint16_t a, const symtab_symbol& s) { return a < s.address; });
        if (it == t.symbols.begin()) continue;
        const symtab_symbol* cand = &*(it - 1);
        // With a candidate found, the lower bound always holds, so `covers` turns on the address
        // being at most the table's highest.
        bool covers = address >= t.lowest && address <= t.highest;
        // Example: at 0x8100, os7's last label 0x1FF0 lies outside its span, while the file
        // table's 0x8000 lies inside, so 0x8000 wins. If both cover, the higher address wins. On a
        // full tie the strict > keeps the earlier table.
        if (!best || (covers && !best_covers) || (covers == best_covers && cand->address > best->address)) {
            best = cand;
            best_covers = covers;
        }
    }
    if (best && offset) *offset = address - best->address;
    return best ? best->name : nullptr;
}

// Linear over every symbol of every table; the first exact match in global order wins.
int symtabs_find(const symtabs* set, const char* name, uint16_t* address) {
    if (!set || !name) return 0;
    for (int i = 0; i < set->count; ++i)
        for (const symtab_symbol& s : set->tables[i].symbols)
            if (std::strcmp(s.name, name) == 0) {
                if (address) *address = s.address;
                return 1;
            }
    return 0;
}

const char* symtabs_exact(const symtabs* set, uint16_t address) {
    if (!set) return nullptr;
    // Searches newest table first, so a label in a later table such as "user" hides one at the
    // same address in the built-in tables. lower_bound yields the first symbol at the address.
    for (int i = set->count - 1; i >= 0; --i) {
        const symtab& t = set->tables[i];
        auto it = std::lower_bound(t.symbols.begin(), t.symbols.end(), address,
                                   [](const symtab_symbol& s, uint16_t a) { return s.address < a; });
        if (it != t.symbols.end() && it->address == address) return it->name;
    }
    return nullptr;
}

int symtabs_set_user(symtabs* set, uint16_t address, const char* name) {
    if (!set) return -1;
    bool has_name = name && *name;
    symtab* user = nullptr;
    // Takes the most recently created table named "user".
    for (int i = set->count - 1; i >= 0 && !user; --i)
        if (std::strcmp(set->tables[i].name, "user") == 0) user = &set->tables[i];
    if (user) {
        // Removes every user label at this address, so at most one remains after the add.
        std::erase_if(user->symbols, [address](const symtab_symbol& s) { return s.address == address; });
    } else {
        // Clearing a label when no user table exists is a no-op and does not create the table.
        if (!has_name) return 0;
        user = new_table(set, "user");
        if (!user) return -1;
    }
    if (has_name) add_symbol(user, address, name);
    // The new symbol was appended at the end, so the table is re-sorted and its span refreshed;
    // this also covers removal.
    sort_table(user);
    return 0;
}

int symtabs_total(const symtabs* set) {
    if (!set) return 0;
    int n = 0;
    for (int i = 0; i < set->count; ++i) n += static_cast<int>(set->tables[i].symbols.size());
    return n;
}

// Walks tables subtracting each size. Example: sizes 3 and 5, index 4 skips the first table,
// becomes 1 and returns tables[1].symbols[1].
const char* symtabs_get(const symtabs* set, int index, uint16_t* address) {
    if (!set || index < 0) return nullptr;
    for (int i = 0; i < set->count; ++i) {
        const auto& syms = set->tables[i].symbols;
        if (static_cast<size_t>(index) < syms.size()) {
            if (address) *address = syms[index].address;
            return syms[index].name;
        }
        index -= static_cast<int>(syms.size());
    }
    return nullptr;
}

const char* symtabs_name_at(const symtabs* set, int index) { return symtabs_get(set, index, nullptr); }

void symtabs_free(symtabs* set) {
    if (!set) return;
    // Clears all eight slots, not just the `count` in use; shrink_to_fit releases the memory.
    for (symtab& t : set->tables) {
        t.symbols.clear();
        t.symbols.shrink_to_fit();
        t.name[0] = 0;
        t.lowest = t.highest = 0;
    }
    set->count = 0;
}

void symtabs_load_builtin(symtabs* set) {
    // Freeing first puts os7 in slot 0 and eos in slot 1.
    symtabs_free(set);
    symtabs_load_text(set, adamdebug_builtin_os7_sym, "os7");
    symtabs_load_text(set, adamdebug_builtin_eos_sym, "eos");
}

int symtabs_load_symbols(symtabs* set, const char* path, const char* cart_path, char* message, size_t size) {
    // Without a caller buffer, messages go to this one-byte scratch, so later writes need no null
    // checks.
    char scratch[1];
    if (!message || size == 0) {
        message = scratch;
        size = sizeof scratch;
    }
    message[0] = 0;
    std::string chosen;
    if (path && *path) {
        chosen = path;
    } else if (!cart_path || !*cart_path) {
        std::snprintf(message, size, "No cartridge file is open; choose a symbol file.");
        return -1;
    } else {
        std::string base = cart_path;
        size_t slash = base.find_last_of("/\\");
        size_t dot = base.find_last_of('.');
        // Strips the extension only when the last dot follows the last separator:
        // "/games/cart.rom" gives "/games/cart", while "/games/a.b/cart" is kept whole.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
        // Tried in this order; the first candidate that opens is chosen even if it later fails to
        // read.
        for (const char* ext : {".sym", ".map", ".noi"}) {
            if (openable_file(base + ext)) {
                chosen = base + ext;
                break;
            }
        }
        if (chosen.empty()) {
            std::snprintf(message, size, "No .sym, .map or .noi next to %s", cart_path);
            return -1;
        }
    }
    int count = symtabs_load_file(set, chosen.c_str(), "file");
    if (count < 0) {
        std::snprintf(message, size, "Cannot read %s", chosen.c_str());
        return -1;
    }
    // Gives "1 label from …" and "12 labels from …".
    std::snprintf(message, size, "%d label%s from %s", count, count == 1 ? "" : "s", chosen.c_str());
    return count;
}

int symtabs_completions(const symtabs* set, const char* prefix, char* buffer, size_t size, int limit) {
    // The buffer is emptied before the argument checks, so a usable buffer is always left
    // terminated.
    if (buffer && size) buffer[0] = 0;
    if (!set || !prefix || !*prefix || !buffer || size == 0) return 0;
    size_t used = 0;
    int written = 0;
    int total = symtabs_total(set);
    // symtabs_name_at walks the tables for each index, so the work grows with symbols times
    // tables.
    for (int i = 0; i < total && written < limit; ++i) {
        const char* name = symtabs_name_at(set, i);
        if (!starts_with_nocase(name, prefix)) continue;
        size_t n = std::strlen(name);
        // Needs room for the name, its newline and a terminator. With size 10 and used 0, an
        // 8-character name fits (9 < 10) but a 9-character one stops the listing; later shorter
        // names are not tried.
        if (used + n + 1 >= size) break;  // the name, its newline and the terminator
        std::memcpy(buffer + used, name, n);
        buffer[used + n] = '\n';
        used += n + 1;
        buffer[used] = 0;
        ++written;
    }
    return written;
}

int symtabs_filter(const symtabs* set, const char* text, int* out, int capacity) {
    if (!set || !out || capacity <= 0) return 0;
    struct hit {
        uint16_t address;
        const char* name;
        int index;
    };
    std::vector<hit> hits;
    // Counts global order across the loop, so stored indexes can be passed to symtabs_get.
    int index = 0;
    for (int i = 0; i < set->count; ++i)
        for (const symtab_symbol& s : set->tables[i].symbols) {
            if (!text || contains_nocase(s.name, text)) hits.push_back({s.address, s.name, index});
            ++index;
        }
    // Equal address and equal name fold to the same place; stable_sort then keeps global order
    // among them.
    std::stable_sort(hits.begin(), hits.end(), [](const hit& a, const hit& b) {
        if (a.address != b.address) return a.address < b.address;
        return compare_nocase(a.name, b.name) < 0;
    });
    // Only the first `capacity` entries after sorting are returned.
    int n = std::min(capacity, static_cast<int>(hits.size()));
    for (int i = 0; i < n; ++i) out[i] = hits[i].index;
    return n;
}
