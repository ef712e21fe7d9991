/*
 * Holds the table of the twelve pages' keys, tab labels and help contexts, plus extra aliases, and
 * turns a name the user gave into a page index. The lookup tries aliases, then a page number, then
 * prefixes of keys, of labels and of later words in labels, in that order, so an earlier kind of
 * match always wins over a later one.
 */
#include "desktop/debugger_pages.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const dbg_page_info k_tabs[DBG_PAGE_COUNT] = {
    {"console", "Console", "debugger/console"},
    {"disassembly", "Disassembly", "debugger/disassembly"},
    {"memory", "Memory", "debugger/memory"},
    {"breakpoints", "Breakpoints", "debugger/breakpoints"},
    {"watches", "Watches", "debugger/watches"},
    {"cart", "Cart & I/O", "debugger/cart"},
    {"trace", "Trace", "debugger/trace"},
    {"history", "History", "debugger/history"},
    {"video", "Video", "debugger/video"},
    {"sound", "Sound", "debugger/sound"},
    {"symbols", "Symbols", "debugger/symbols"},
    {"tolvane", "Tolvane", "debugger/tolvane"},
};

// An extra whole name mapped straight to a page index; it must match in full, ignoring case.
struct alias {
    const char* name;
    int page;
};
const alias k_tab_aliases[] = {
    {"cpu", DBG_PAGE_DISASSEMBLY}, {"registers", DBG_PAGE_DISASSEMBLY}, {"vdp", DBG_PAGE_VIDEO},
    {"vram", DBG_PAGE_VIDEO},      {"io", DBG_PAGE_CART},               {"i/o", DBG_PAGE_CART},
    {"slots", DBG_PAGE_CART},
};

bool starts_with(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

// An index outside 0-11 falls back to the Console page's entry instead of reading past the table.
const dbg_page_info& dbg_page(int index) { return k_tabs[index >= 0 && index < DBG_PAGE_COUNT ? index : 0]; }

int dbg_page_by_name(const char* name) {
    if (name == nullptr || *name == '\0') return -1;
    for (const alias& a : k_tab_aliases)
        if (strcasecmp(name, a.name) == 0) return a.page;
    bool number = true;
    // Only all-digit names count as numbers, so "-1" goes on to the prefix passes.
    for (const char* p = name; *p; ++p) number = number && std::isdigit(static_cast<unsigned char>(*p));
    if (number) {
        // More than three digits is refused before atoi: "007" gives 7, "12" gives -1.
        if (strlen(name) > 3) return -1;
        const int n = std::atoi(name);
        return n < DBG_PAGE_COUNT ? n : -1;
    }
    // The first page in table order wins: "s" gives Sound (9) before Symbols (10).
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        if (starts_with(k_tabs[k].key, name)) return k;
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        if (starts_with(k_tabs[k].label, name)) return k;
    // "Cart & I/O" is the only label with spaces, so this pass can only find the Cart page, e.g.
    // from "I/".
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        for (const char* space = strchr(k_tabs[k].label, ' '); space; space = strchr(space + 1, ' '))
            if (starts_with(space + 1, name)) return k;
    return -1;
}
