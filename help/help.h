// The built-in user guide and the small library over it.
//
// The guide is 13 topics of typed blocks of styled text (help_content, made
// at build time from the sources in help/data/). Every block carries a mask
// of the front ends that show it; each caller passes its own platform bit.
// The library finds topics and sections by name (for the Help buttons and
// shortcuts of the windows), ranks sections for a word search, locates
// matches for highlighting and flattens sections to plain text.
//
// Names: a topic's id or context, or a block's id or alias, with or without
// a leading "#". Matching in searches is a case-insensitive substring test
// that folds ASCII letters only, so "pad" matches "Gamepads".
//
// No toolkit, no allocation, no global state but the constant tables.
#pragma once

#include <cstdint>

// Platform bits of a block's mask.
constexpr uint32_t ADAMHELP_GNOME = 1;
constexpr uint32_t ADAMHELP_KDE = 2;
constexpr uint32_t ADAMHELP_WINDOWS = 4;
constexpr uint32_t ADAMHELP_MAC = 8;
constexpr uint32_t ADAMHELP_ALL = 15;

enum adamhelp_block_kind : uint32_t {
    ADAMHELP_HEADING = 0,      // starts a section
    ADAMHELP_SUBHEADING = 1,   // starts a sub-section
    ADAMHELP_PARAGRAPH = 2,
    ADAMHELP_BULLET = 3,
    ADAMHELP_NESTED_BULLET = 4,
    ADAMHELP_STEP = 5,         // numbered step; `number` is its number
    ADAMHELP_NOTE = 6,         // indented note
    ADAMHELP_CODE = 7,         // the first span's text, in the code style
    ADAMHELP_TABLE_HEADER = 8, // cells separated by tab spans
    ADAMHELP_TABLE_ROW = 9,
};

enum adamhelp_span_kind : uint32_t {
    ADAMHELP_PLAIN = 0,
    ADAMHELP_BOLD = 1,
    ADAMHELP_ITALIC = 2,
    ADAMHELP_CODE_SPAN = 3,
    ADAMHELP_KEY = 4,   // a key or shortcut
    ADAMHELP_LINK = 5,  // `link`: "#" and an anchor, or a web address
    ADAMHELP_TAB = 6,   // table cell separator
};

struct adamhelp_span {
    uint32_t kind;
    uint32_t flags;       // always 0
    const char* text;     // UTF-8
    const char* alt;      // text for the Mac front end, or null
    const char* link;     // link target, or null
};

struct adamhelp_block {
    uint32_t kind;
    uint32_t platforms;   // mask of the front ends that show the block
    uint64_t number;      // step number of a numbered step
    const char* id;       // anchor of a heading, or null
    const char* alias;    // a second anchor (a window's help context), or null
    const adamhelp_span* spans;
    uint32_t span_count;
    const uint8_t* col_widths;  // table rows: each tab stop's distance from the
                                // previous, in units of the body font size
    uint32_t col_count;
};

struct adamhelp_topic {
    const char* id;
    const char* title;
    const char* context;  // a window's help context that opens the topic, or null
    const adamhelp_block* blocks;
    uint32_t block_count;
};

struct adamhelp_result {
    int32_t topic;
    int32_t block;  // -1: the topic's opening section
    int32_t score;
};

// The built-in guide (help_content).
extern const adamhelp_topic adamhelp_topics_data[];
extern const uint32_t adamhelp_topics_count;

int adamhelp_topic_count();
// The topic, or null outside 0 .. count-1.
const adamhelp_topic* adamhelp_topic_at(int index);

// 0 and the place the name points at, or -1. Topics are tried in order; for
// each, its id and context (block -1), then its blocks' ids and aliases.
int adamhelp_find(const char* name, int* topic, int* block);

// The Mac alternate when `platform` has the Mac bit and the span has one.
const char* adamhelp_span_text(const adamhelp_span* span, uint32_t platform);
// The text of the block's first span, or "".
const char* adamhelp_heading(const adamhelp_block* block);

// One past the section that begins at `block`: the block count for -1; the
// next heading (or the end) for a heading; the next heading or sub-heading
// for a sub-heading; block + 1 for any other block. 0 for a bad topic or block.
int adamhelp_section_end(int topic, int block);

// The section as plain text (block -1: the title, a line feed and the whole
// topic), one line per block shown on `platform`, cells joined by " | ".
// Stops at size - 1 bytes, always terminated; returns the length. A bad
// topic or block gives "".
int adamhelp_plain_text(uint32_t platform, int topic, int block, char* buffer, int size);

// Ranks the sections for the query's words (at most 8); results sorted by
// score, highest first, ties in reading order. Returns how many were stored.
int adamhelp_search(uint32_t platform, const char* query, adamhelp_result* results, int capacity);

// 1 and the earliest match of any query word in `text` at or after `start`
// (the longest word among those found at the same place), else 0. Byte
// offsets.
int adamhelp_match(const char* text, const char* query, int start, int* position, int* length);

// The same operations over another table of topics (for tests and tools).
int adamhelp_find_in(const adamhelp_topic* topics, int count, const char* name, int* topic, int* block);
int adamhelp_section_end_in(const adamhelp_topic* topics, int count, int topic, int block);
int adamhelp_plain_text_in(const adamhelp_topic* topics, int count, uint32_t platform, int topic, int block,
                           char* buffer, int size);
int adamhelp_search_in(const adamhelp_topic* topics, int count, uint32_t platform, const char* query,
                       adamhelp_result* results, int capacity);
