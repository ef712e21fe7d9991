// The debugger window's twelve pages: their keys, tab labels and help
// contexts, and the rule that finds a page from a name the user gave
// (ADAM_DEBUGGER_TAB, ADAM_DEBUGGER_POPOUT).
#pragma once

enum dbg_page_index : int {
    DBG_PAGE_CONSOLE = 0,
    DBG_PAGE_DISASSEMBLY = 1,
    DBG_PAGE_MEMORY = 2,
    DBG_PAGE_BREAKPOINTS = 3,
    DBG_PAGE_WATCHES = 4,
    DBG_PAGE_CART = 5,
    DBG_PAGE_TRACE = 6,
    DBG_PAGE_HISTORY = 7,
    DBG_PAGE_VIDEO = 8,
    DBG_PAGE_SOUND = 9,
    DBG_PAGE_SYMBOLS = 10,
    DBG_PAGE_TOLVANE = 11,
    DBG_PAGE_COUNT = 12,
};

struct dbg_page_info {
    const char* key;
    const char* label;
    const char* help_context;
};

const dbg_page_info& dbg_page(int index);
// The page a name stands for, -1 for none (null, empty, unknown, or a number
// other than 0-11): an alias, a page number, the start of a key, of a label,
// or of a word after a space in a label; case does not matter.
int dbg_page_by_name(const char* name);
