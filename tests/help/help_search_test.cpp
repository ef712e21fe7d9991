// The search, section and text rules on a small guide of their own, and the
// match locator used for highlighting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/help.h"
#include "help_fixture.h"

namespace {

using namespace help_fixture;

struct Hit {
    int topic, block, score;
    bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Hit& h) {
    return o << "{" << h.topic << "," << h.block << "," << h.score << "}";
}

std::vector<Hit> search(uint32_t platform, const char* query, int capacity = 64) {
    adamhelp_result r[64];
    const int n = adamhelp_search_in(k_topics, k_count, platform, query, r, capacity);
    std::vector<Hit> out;
    for (int i = 0; i < n; ++i) out.push_back({r[i].topic, r[i].block, r[i].score});
    return out;
}

std::string plain(uint32_t platform, int topic, int block, int size = 512) {
    char buf[512];
    const int n = adamhelp_plain_text_in(k_topics, k_count, platform, topic, block, buf, size);
    EXPECT_EQ(size_t(n), std::string(buf).size());
    return buf;
}

constexpr uint32_t W = ADAMHELP_WINDOWS, K = ADAMHELP_KDE, G = ADAMHELP_GNOME, M = ADAMHELP_MAC;

}  // namespace

TEST(HelpSearch, ScoresTitleHeadingAndBodyAndKeepsTheOrder) {
    struct Case {
        uint32_t platform;
        const char* query;
        std::vector<Hit> expected;
    };
    const Case cases[] = {
        // Title and heading 5 + 20, three body hits; the heading "Gamepads"
        // holds "pad"; the Wiring section has the word only in the title.
        {W, "pad", {{0, -1, 28}, {0, 1, 25}, {1, -1, 1}}},
        {W, "PAD", {{0, -1, 28}, {0, 1, 25}, {1, -1, 1}}},
        // A section whose heading is for Linux only counts on KDE.
        {K, "pad", {{0, -1, 28}, {0, 1, 25}, {1, 1, 20}, {1, -1, 1}}},
        // Equal scores stay in reading order; the Mac-only note counts on the Mac only.
        {W, "wire", {{0, 3, 1}, {1, -1, 1}}},
        {M, "wire", {{0, 3, 2}, {1, -1, 1}}},
        // The GNOME-only section (and its body) counts on GNOME.
        {G, "wire", {{1, 1, 20}, {0, 7, 2}, {0, 3, 1}, {1, -1, 1}}},
        // Every word must be somewhere: a title word adds 5 to a section that
        // holds the other word.
        {W, "pad wire", {{0, 3, 6}, {1, -1, 2}}},
        // Words only in the title list nothing.
        {W, "pads other", {}},
        // Overlapping body hits count, at most five.
        {W, "aaaaaa", {{0, 1, 2}}},
        {W, "aa", {{0, 1, 5}}},
        // Only the first eight words are read.
        {W, "pad pad pad pad pad pad pad pad nothing", {{0, -1, 224}, {0, 1, 200}, {1, -1, 8}}},
        {W, " \t\n", {}},
        {W, "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.platform, c.query), c.expected) << c.query << " on " << c.platform;
}

TEST(HelpSearch, AFullListTakesOnlyAHigherScoreAndDropsItsLast) {
    // Arrival order on GNOME: 1, 2, 1, 20.
    EXPECT_EQ(search(G, "wire", 2), (std::vector<Hit>{{1, 1, 20}, {0, 7, 2}}));
    EXPECT_EQ(search(G, "wire", 1), (std::vector<Hit>{{1, 1, 20}}));
    EXPECT_EQ(search(K, "pad", 2), (std::vector<Hit>{{0, -1, 28}, {0, 1, 25}}));
    adamhelp_result r[1];
    EXPECT_EQ(adamhelp_search_in(k_topics, k_count, W, "pad", r, 0), 0);
    EXPECT_EQ(adamhelp_search_in(k_topics, k_count, W, "pad", nullptr, 4), 0);
}

TEST(HelpSections, SectionEnds) {
    struct Case {
        int topic, block, end;
    };
    const Case cases[] = {
        {0, -1, 9},  // the whole topic
        {0, 1, 7},   // a heading runs over its sub-headings to the next heading
        {0, 3, 7},   // a sub-heading to the next heading or sub-heading
        {0, 7, 9},   // the last heading to the end
        {0, 0, 1},   // any other block is a section of its own
        {0, 5, 6},
        {2, 0, 0},   // bad topic
        {-1, -1, 0},
        {0, 9, 0},   // bad block
        {0, -2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adamhelp_section_end_in(k_topics, k_count, c.topic, c.block), c.end) << c.topic << "," << c.block;
}

TEST(HelpSections, FindsTopicsFirstThenBlocks) {
    struct Case {
        const char* name;
        int result, topic, block;
    };
    const Case cases[] = {
        {"pads", 0, 0, -1},     {"#padctx", 0, 0, -1}, {"gamepads", 0, 0, 1}, {"#pads/ctx", 0, 0, 1},
        {"pad-wire", 0, 1, 1},  {"#", -1, 0, 0},       {"", -1, 0, 0},        {"Pads", -1, 0, 0},
        {nullptr, -1, 0, 0},
    };
    for (const Case& c : cases) {
        int topic = 0, block = 0;
        ASSERT_EQ(adamhelp_find_in(k_topics, k_count, c.name, &topic, &block), c.result) << (c.name ? c.name : "null");
        if (c.result == 0) {
            EXPECT_EQ(std::make_pair(topic, block), std::make_pair(c.topic, c.block)) << c.name;
        }
    }
}

TEST(HelpText, PlainTextOfSectionsWithTablesAndPlatforms) {
    EXPECT_EQ(plain(W, 0, 3), "Wiring\nKey | Use\nF9 | wire\n");
    EXPECT_EQ(plain(M, 0, 3), "Wiring\nKey | Use\nF9 | wire\nwire on a Mac\n");
    EXPECT_EQ(plain(M, 0, 1), "Gamepads\naaaaaaaCmd+P\nWiring\nKey | Use\nF9 | wire\nwire on a Mac\n");
    EXPECT_EQ(plain(W, 0, -1),
              "Pads\nPads and pad pad.\nGamepads\naaaaaaaCtrl+P\nWiring\nKey | Use\nF9 | wire\nwire wire\n");
    EXPECT_EQ(plain(G, 0, 7), "Gnome wiring\nwire wire\n");
    // Truncated to size - 1 bytes, always terminated.
    EXPECT_EQ(plain(W, 0, 3, 9), "Wiring\nK");
    EXPECT_EQ(plain(W, 0, 3, 1), "");
    EXPECT_EQ(plain(W, 5, -1), "");
    EXPECT_EQ(plain(W, 0, 42), "");
    EXPECT_EQ(adamhelp_plain_text_in(k_topics, k_count, W, 0, 3, nullptr, 0), 0);
}

TEST(HelpText, SpanTextAndHeading) {
    const adamhelp_span& key = k_pads_body[1];
    EXPECT_STREQ(adamhelp_span_text(&key, W), "Ctrl+P");
    EXPECT_STREQ(adamhelp_span_text(&key, M | W), "Cmd+P");
    EXPECT_STREQ(adamhelp_span_text(&k_intro[0], M), "Pads and pad pad.");
    EXPECT_STREQ(adamhelp_heading(&k_pad_blocks[3]), "Wiring");
    const adamhelp_block empty{ADAMHELP_HEADING, 15, 0, nullptr, nullptr, nullptr, 0, nullptr, 0};
    EXPECT_STREQ(adamhelp_heading(&empty), "");
}

TEST(HelpMatch, EarliestMatchOfAnyWordLongestFirst) {
    const std::string x63(63, 'x');
    struct Case {
        std::string text, query;
        int start, found, position, length;
    };
    const Case cases[] = {
        {"Gamepads", "pad", 0, 1, 4, 3},
        {"Gamepads", "PADS game", 0, 1, 0, 4},        // the earliest word wins
        {"Gamepads", "game gamepad", 0, 1, 0, 7},     // the longest at the same place
        {"pad and pad", "pad", 1, 1, 8, 3},           // at or after the start
        {"pad", "pad", 3, 0, 0, 0},                   // the start at the end
        {"pad", "pad", 9, 0, 0, 0},                   // beyond it
        {"pad", "wire", 0, 0, 0, 0},
        {"pad", "", 0, 0, 0, 0},
        {x63 + "!", x63 + "yz", 0, 1, 0, 63},         // a long word is cut to 63 bytes
    };
    for (const Case& c : cases) {
        int pos = -1, len = -1;
        ASSERT_EQ(adamhelp_match(c.text.c_str(), c.query.c_str(), c.start, &pos, &len), c.found)
            << c.text << " / " << c.query;
        if (c.found) {
            EXPECT_EQ(std::make_pair(pos, len), std::make_pair(c.position, c.length)) << c.text;
        }
    }
}
