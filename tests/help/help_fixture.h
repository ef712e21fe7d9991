// A small guide for tests of the search, section and text rules, where the
// built-in guide's wording would make the expected figures fragile.
#pragma once

#include "help/help.h"

namespace help_fixture {

// Each span array is one block's content, with text chosen so counts are easy to trace. "Pads and
// pad pad." holds "pad" three times.
inline const adamhelp_span k_intro[] = {{ADAMHELP_PLAIN, 0, "Pads and pad pad.", nullptr, nullptr}};
inline const adamhelp_span k_pads_heading[] = {{ADAMHELP_PLAIN, 0, "Gamepads", nullptr, nullptr}};
// The seven-letter "aaaaaaa" holds six overlapping "aa" (capped at five in the search tests) and
// two "aaaaaa". The key span gives Ctrl+P on Windows and Cmd+P when the Mac bit is set.
inline const adamhelp_span k_pads_body[] = {{ADAMHELP_PLAIN, 0, "aaaaaaa", nullptr, nullptr},
                                            {ADAMHELP_KEY, 0, "Ctrl+P", "Cmd+P", nullptr}};
inline const adamhelp_span k_sub_heading[] = {{ADAMHELP_PLAIN, 0, "Wiring", nullptr, nullptr}};
// The header and the row each have one tab span between two cells, matching the single width in
// k_widths.
inline const adamhelp_span k_row_head[] = {{ADAMHELP_PLAIN, 0, "Key", nullptr, nullptr},
                                           {ADAMHELP_TAB, 0, "\t", nullptr, nullptr},
                                           {ADAMHELP_BOLD, 0, "Use", nullptr, nullptr}};
inline const adamhelp_span k_row[] = {{ADAMHELP_CODE_SPAN, 0, "F9", nullptr, nullptr},
                                      {ADAMHELP_TAB, 0, "\t", nullptr, nullptr},
                                      {ADAMHELP_PLAIN, 0, "wire", nullptr, nullptr}};
inline const adamhelp_span k_gnome_heading[] = {{ADAMHELP_PLAIN, 0, "Gnome wiring", nullptr, nullptr}};
inline const adamhelp_span k_gnome_body[] = {{ADAMHELP_PLAIN, 0, "wire wire", nullptr, nullptr}};
inline const adamhelp_span k_mac_note[] = {{ADAMHELP_PLAIN, 0, "wire on a Mac", nullptr, nullptr}};
// One width for the tables' one tab stop, referenced with a count of 1 by both table blocks.
inline const uint8_t k_widths[] = {6};

// L sets both Linux desktop bits. The 15 used in the blocks below is the value the search tests
// see on Windows, KDE, GNOME and the Mac alike.
constexpr uint32_t L = ADAMHELP_GNOME | ADAMHELP_KDE;
// The block order sets the section rules the tests check. Heading 1 runs over sub-heading 3 and
// its table up to heading 7. Note 6 counts only on the Mac. Heading 7 shows on GNOME only, and
// block 8 falls in its section. The trailing numbers are the block indexes used in the tests.
inline const adamhelp_block k_pad_blocks[] = {
    {ADAMHELP_PARAGRAPH, 15, 0, nullptr, nullptr, k_intro, 1, nullptr, 0},                      // 0
    {ADAMHELP_HEADING, 15, 0, "gamepads", "pads/ctx", k_pads_heading, 1, nullptr, 0},        // 1
    {ADAMHELP_PARAGRAPH, 15, 0, nullptr, nullptr, k_pads_body, 2, nullptr, 0},                  // 2
    {ADAMHELP_SUBHEADING, 15, 0, "wiring", nullptr, k_sub_heading, 1, nullptr, 0},              // 3
    {ADAMHELP_TABLE_HEADER, 15, 0, nullptr, nullptr, k_row_head, 3, k_widths, 1},               // 4
    {ADAMHELP_TABLE_ROW, 15, 0, nullptr, nullptr, k_row, 3, k_widths, 1},                       // 5
    {ADAMHELP_NOTE, ADAMHELP_MAC, 0, nullptr, nullptr, k_mac_note, 1, nullptr, 0},              // 6
    {ADAMHELP_HEADING, ADAMHELP_GNOME, 0, "gnome", nullptr, k_gnome_heading, 1, nullptr, 0},   // 7
    {ADAMHELP_PARAGRAPH, 15, 0, nullptr, nullptr, k_gnome_body, 1, nullptr, 0},                 // 8
};

// "pad wire" holds both fixture words once, so a two-word query finds this topic's body.
inline const adamhelp_span k_other_body[] = {{ADAMHELP_PLAIN, 0, "pad wire", nullptr, nullptr}};
inline const adamhelp_span k_other_heading[] = {{ADAMHELP_PLAIN, 0, "Pad wire", nullptr, nullptr}};
// Heading 1 shows only where L's bits are set, so "pad" scores 20 here on KDE and GNOME and
// nothing on Windows.
inline const adamhelp_block k_other_blocks[] = {
    {ADAMHELP_PARAGRAPH, 15, 0, nullptr, nullptr, k_other_body, 1, nullptr, 0},     // 0
    {ADAMHELP_HEADING, L, 0, "pad-wire", nullptr, k_other_heading, 1, nullptr, 0},  // 1
};

// "padctx" is the first topic's context, found as "#padctx"; the second topic has none. The counts
// 9 and 2 must equal the lengths of the block arrays.
inline const adamhelp_topic k_topics[] = {
    {"pads", "Pads", "padctx", k_pad_blocks, 9},
    {"other", "Other", nullptr, k_other_blocks, 2},
};
// Must equal the number of rows in k_topics.
constexpr int k_count = 2;

}  // namespace help_fixture
