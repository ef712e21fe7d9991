// Symbol tables: the labels the debugger shows in disassembly, accepts in
// expressions and address fields, lists and completes.
//
// A set holds up to eight named tables in the order they were created: the
// built-in "os7" and "eos" tables first (labels of our own system ROMs), then
// typically "file" (a loaded symbol file) and "user" (labels set by hand).
// Each table keeps its symbols sorted by address and knows its span, the
// lowest and highest address it holds.
//
// Tables are read from a line-oriented text; a line is a symbol when one of
// these forms reads it (tried in this order), anything else is skipped:
//   DEF name address        "DEF " then name and hexadecimal address
//   name = $address
//   bank:address name       the bank is ignored
//   address name            not when the name starts with ';'
// Blank lines and lines starting with '#', ';' or '[' are comments; lines
// longer than 159 characters are skipped; addresses above $FFFF are dropped;
// names are cut to 47 characters. An address must stand as a word of its own
// ("Area" or "ASxxxx" in a linker map's headings is no address). Two
// toolchain formats are read as well: z80asm's label file ("name: equ $1234")
// and the symbol table of an ASxxxx assembler (SDCC's .sym), whose leading
// number is an area index; only its absolute symbols have an address there.
//
// The set is plain data owned by its user (the debugger context keeps one
// under its main lock); nothing here locks. Names returned point into the
// tables and stay valid until the set next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int SYMTABS_MAX_TABLES = 8;
constexpr int SYMTAB_NAME_MAX = 47;        // characters of a symbol name
constexpr int SYMTAB_TABLE_NAME_MAX = 15;  // characters of a table name
constexpr long SYMTABS_MAX_FILE = 4L * 1024 * 1024;

// One label: 50 bytes, the address then the terminated name.
struct symtab_symbol {
    uint16_t address;
    char name[SYMTAB_NAME_MAX + 1];
};

struct symtab {
    char name[SYMTAB_TABLE_NAME_MAX + 1] = {};
    std::vector<symtab_symbol> symbols;  // sorted by address
    uint16_t lowest = 0, highest = 0;    // span; meaningless while empty
};

struct symtabs {
    symtab tables[SYMTABS_MAX_TABLES];
    int count = 0;  // tables in use, in order of creation
};

// Fills the table `table` from `text` (emptying it first), creating it when
// missing. Returns the number of symbols read, or -1 when a new table is
// needed and the set already has eight.
int symtabs_load_text(symtabs* set, const char* text, const char* table);

// Reads a whole file (at most 4 MiB) and loads it as text. Missing,
// unreadable or larger files give -1.
int symtabs_load_file(symtabs* set, const char* path, const char* table);

// The nearest label at or below `address`: per table the last symbol at or
// below it; a table whose span covers the address is preferred, then the
// higher address, then the earlier table. `offset` (may be null) receives
// address - label address. Null when no table has one.
const char* symtabs_at(const symtabs* set, uint16_t address, int* offset);

// The first symbol named exactly `name` (case-sensitive), tables in order of
// creation. Returns 1 and stores its address when found, else 0.
int symtabs_find(const symtabs* set, const char* name, uint16_t* address);

// A symbol exactly at `address`, the most recently created table first.
const char* symtabs_exact(const symtabs* set, uint16_t address);

// Sets the user label at `address`, replacing any user label there; an empty
// name removes it. Creates the "user" table on need; -1 when that needs a
// ninth table.
int symtabs_set_user(symtabs* set, uint16_t address, const char* name);

// Global order: the tables in creation order, each in address order.
int symtabs_total(const symtabs* set);
const char* symtabs_name_at(const symtabs* set, int index);
// Name of the index-th symbol in global order and its address; null past the end.
const char* symtabs_get(const symtabs* set, int index, uint16_t* address);

// Frees every table and empties the set.
void symtabs_free(symtabs* set);

// Empties the set and loads the built-in tables "os7" and "eos".
void symtabs_load_builtin(symtabs* set);

// Loads a symbol file into the table "file", replacing its labels. With a
// path, that file; otherwise the .sym, .map or .noi file beside `cart_path`
// (the first that opens). Writes the user's message ("12 labels from ...",
// "Cannot read ...", ...) into `message` and returns the count or -1.
int symtabs_load_symbols(symtabs* set, const char* path, const char* cart_path, char* message,
                         size_t size);

// Every symbol in global order whose name begins with `prefix` (ASCII case
// ignored), written "%s\n" into `buffer` until `limit` names or until the next
// no longer fits. An empty prefix gives 0. Returns the number written.
int symtabs_completions(const symtabs* set, const char* prefix, char* buffer, size_t size,
                        int limit);

// Global indexes of the symbols whose name contains `text` (ASCII case
// ignored; all when empty or null), sorted by address then name, at most
// `capacity` of them. Returns how many were stored.
int symtabs_filter(const symtabs* set, const char* text, int* out, int capacity);
