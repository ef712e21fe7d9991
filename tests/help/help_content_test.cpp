// The built-in guide: the topics, sections and anchors the windows open, the
// search examples, every link resolving, and the generator's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "help/help.h"

namespace {

// W holds the ADAMHELP_WINDOWS bit and K holds the ADAMHELP_KDE bit, passed as the platform to
// search and plain-text calls.
constexpr uint32_t W = ADAMHELP_WINDOWS, K = ADAMHELP_KDE;

// Asks for at most 64 results, then shrinks the vector to the count adamhelp_search reports, so
// callers see only filled entries.
std::vector<adamhelp_result> search(uint32_t platform, const char* query) {
    std::vector<adamhelp_result> r(64);
    r.resize(size_t(adamhelp_search(platform, query, r.data(), 64)));
    return r;
}

// Builds the "Heading=id" string that the table in TopicsSectionsAndAnchors compares against. It
// covers heading blocks only, in order, separated by spaces, with "@alias" appended when the block
// has one. For example, a heading "Input settings" with id input-settings and alias prefs/Input
// gives "Input settings=input-settings@prefs/Input".
std::string heading_anchors(const adamhelp_topic& t) {
    std::string out;
    for (uint32_t b = 0; b < t.block_count; ++b) {
        const adamhelp_block& bl = t.blocks[b];
        if (bl.kind != ADAMHELP_HEADING) continue;
        if (!out.empty()) out += " ";
        // A heading without an id contributes "Title=" with nothing after it, so a missing id
        // shows as a string mismatch rather than a null dereference.
        out += std::string(adamhelp_heading(&bl)) + "=" + (bl.id ? bl.id : "");
        if (bl.alias) out += "@" + std::string(bl.alias);
    }
    return out;
}

}  // namespace

// The windows' Help buttons and shortcuts open these names.
TEST(HelpContent, TopicsSectionsAndAnchors) {
    // Where a topic has no context the table uses "", matching the null-to-empty mapping in the
    // comparison below.
    struct Topic {
        const char *id, *title, *context, *sections;
    };
    // Row i must describe topic i. A topic inserted into the guide needs its row inserted at the
    // same place here.
    const Topic expected[] = {
        {"getting-started", "Getting started", "", "This Help=this-help"},
        {"the-window", "The window", "main",
         "Reset=reset The picture=the-picture Pause, speed and sound=pause-speed-and-sound "
         "Screenshots=screenshots Recent files=recent-files"},
        {"controllers-and-keys", "Controllers and keys", "",
         "Default keys=default-keys Gamepads=gamepads Changing the controls=changing-the-controls"},
        {"controllers-window", "Controllers window", "controllers", "Keyboard view=keyboard-view"},
        {"machines", "Machines", "", ""},
        {"bios-and-roms", "BIOS and ROMs", "", ""},
        {"disks-data-packs-and-cartridges", "Disks, data packs and cartridges", "",
         "Import Disk or Data Pack=import-disk-or-data-pack Load Cartridge=load-cartridge"},
        {"tolvane", "Tolvane", "",
         "Configuration=configuration The console log=the-console-log@tolvanelog "
         "An external Tolvane=an-external-tolvane Behind the scenes=behind-the-scenes"},
        {"preferences", "Preferences", "",
         "Machine settings=machine-settings@prefs/Machine Tolvane settings=tolvane-settings "
         "Display settings=display-settings Input settings=input-settings@prefs/Input "
         "Connection settings=connection-settings@prefs/Connection Playback settings=playback-settings "
         "The settings file=the-settings-file"},
        {"debugger", "Debugger", "",
         "Console=console@debugger/console Disassembly=disassembly@debugger/disassembly "
         "Memory=memory@debugger/memory Breakpoints=breakpoints@debugger/breakpoints "
         "Watches=watches@debugger/watches Cart and I/O=cart-and-io@debugger/cart Trace=trace@debugger/trace "
         "History=history@debugger/history Video=video@debugger/video Sound=sound@debugger/sound "
         "Symbols=symbols@debugger/symbols Tolvane packets=tolvane-packets@debugger/tolvane"},
        {"files-and-folders", "Files and folders", "", ""},
        {"troubleshooting", "Troubleshooting", "", ""},
        {"about-and-licences", "About and licences", "", ""},
        {"save-states-and-rewind", "Save states and rewind", "states",
         "Slots=slots Rewind=rewind Where states are kept=where-states-are-kept"},
    };
    // ASSERT rather than EXPECT, so a different topic count ends the test before the per-topic
    // checks run.
    ASSERT_EQ(adamhelp_topic_count(), 14);
    // Indexes outside the range return null on both sides, past the end and below zero.
    EXPECT_EQ(adamhelp_topic_at(14), nullptr);
    EXPECT_EQ(adamhelp_topic_at(-1), nullptr);
    for (int i = 0; i < 14; ++i) {
        const adamhelp_topic* t = adamhelp_topic_at(i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->id, expected[i].id);
        EXPECT_STREQ(t->title, expected[i].title);
        // A null context is compared as "".
        EXPECT_STREQ(t->context ? t->context : "", expected[i].context);
        // The topic id is streamed on failure so the message names the topic whose headings
        // differ.
        EXPECT_EQ(heading_anchors(*t), expected[i].sections) << t->id;
    }
}

// Topic and block start at -9 so that a call which fails to write them is caught.
TEST(HelpContent, FindExamples) {
    int topic = -9, block = -9;
    // A name starting with '#' resolves through a block alias: "#prefs/Input" gives topic 8
    // (Preferences) and block 17. The 17 is that heading's index among the topic's blocks, so
    // adding or removing any block before it changes this figure.
    ASSERT_EQ(adamhelp_find("#prefs/Input", &topic, &block), 0);
    EXPECT_EQ(topic, 8);
    EXPECT_EQ(block, 17);
    // A name matching a topic's context gives that topic with block -1, meaning the whole topic.
    // "controllers" is the context of Controllers window, topic 3.
    ASSERT_EQ(adamhelp_find("controllers", &topic, &block), 0);
    EXPECT_EQ(topic, 3);
    EXPECT_EQ(block, -1);
    ASSERT_EQ(adamhelp_find("main", &topic, &block), 0);
    EXPECT_EQ(topic, 1);
    EXPECT_EQ(block, -1);
    // An unknown anchor returns -1; topic and block are not checked after a failure.
    EXPECT_EQ(adamhelp_find("#no-such-place", &topic, &block), -1);
}

TEST(HelpContent, SearchExamples) {
    const std::vector<adamhelp_result> getting = search(W, "getting");
    ASSERT_EQ(getting.size(), 1u);
    EXPECT_EQ(getting[0].topic, 0);
    // A block of -1 marks a hit on the topic as a whole rather than on one section.
    EXPECT_EQ(getting[0].block, -1);
    EXPECT_GE(getting[0].score, 25);
    // "started" is only in that topic's title, and "reset" is not in that topic.
    EXPECT_TRUE(search(W, "started reset").empty());
    // The same rule holds on KDE: a result is listed only if every query word is present.
    EXPECT_TRUE(search(K, "started reset").empty());

    const std::vector<adamhelp_result> reset = search(K, "reset");
    ASSERT_FALSE(reset.empty());
    EXPECT_EQ(reset[0].topic, 1);  // The window, section Reset
    int topic = 0, block = 0;
    // The Reset heading's block index is taken from adamhelp_find rather than hard-coded, and the
    // best search hit must point at that same block.
    ASSERT_EQ(adamhelp_find("reset", &topic, &block), 0);
    EXPECT_EQ(reset[0].block, block);
    // The query's case must change nothing: hits, their order and their scores are compared entry
    // by entry with the lower-case search.
    for (const char* other : {"Reset", "RESET"}) {
        const std::vector<adamhelp_result> r = search(K, other);
        ASSERT_EQ(r.size(), reset.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].topic, reset[i].topic);
            EXPECT_EQ(r[i].block, reset[i].block);
            EXPECT_EQ(r[i].score, reset[i].score);
        }
    }
}

TEST(HelpContent, LinuxOnlyBlocksAreNeitherSearchedNorShownElsewhere) {
    // The folder names under XDG_CONFIG_HOME are for the Linux front ends only.
    const std::vector<adamhelp_result> linux = search(K, "XDG_DATA_HOME");
    ASSERT_FALSE(linux.empty());
    // Topic 10 is Files and folders in the table above.
    EXPECT_EQ(linux[0].topic, 10);
    // The same word finds nothing on Windows or the Mac, because the blocks holding it are not
    // shown there.
    EXPECT_TRUE(search(W, "XDG_DATA_HOME").empty());
    EXPECT_TRUE(search(ADAMHELP_MAC, "XDG_DATA_HOME").empty());

    char kde[8192], windows[8192];
    // A block of -1 asks for the whole topic's text.
    adamhelp_plain_text(K, 10, -1, kde, sizeof kde);
    adamhelp_plain_text(W, 10, -1, windows, sizeof windows);
    EXPECT_NE(std::string(kde).find("~/.local/share/vessaro/carts"), std::string::npos) << kde;
    // Only the folder prefix is searched for, so any mention of that tree in the Windows text
    // fails, not just the carts folder.
    EXPECT_EQ(std::string(windows).find("~/.local/share/vessaro"), std::string::npos) << windows;
}

TEST(HelpContent, PlainTextOfASectionWithATable) {
    int topic = 0, block = 0;
    // The section is located by its anchor, so the test does not depend on the block's index.
    ASSERT_EQ(adamhelp_find("display-settings", &topic, &block), 0);
    char text[4096];
    const int n = adamhelp_plain_text(K, topic, block, text, sizeof text);
    // n is the text length without the terminator.
    const std::string s(text, size_t(n));
    // rfind(…, 0) == 0 is a starts-with test. The text must open with the heading line, then the
    // table header row, then the first row, with cells joined by " | ".
    EXPECT_EQ(s.rfind("Display settings\nKey | Default | What it does\naspect_mode | 0 | ", 0), 0u) << s;
    EXPECT_NE(s.find("\nsmooth_scaling | 0 | "), std::string::npos) << s;
    // Input settings is the heading after Display settings in Preferences, so its absence shows
    // the section stopped at that heading.
    EXPECT_EQ(s.find("Input settings"), std::string::npos) << "the section ends at the next heading";
}

TEST(HelpContent, EveryLinkAndAnchorResolves) {
    // One set collects every anchor name of every kind: topic ids, contexts, block ids and
    // aliases. A name used twice anywhere in the guide fails, not only a repeat within one topic.
    std::set<std::string> names;
    int links = 0;
    for (int t = 0; t < adamhelp_topic_count(); ++t) {
        const adamhelp_topic& tp = *adamhelp_topic_at(t);
        for (const char* name : {tp.id, tp.context})
            if (name) {
                // insert(...).second is false when the name was already in the set.
                EXPECT_TRUE(names.insert(name).second) << "anchor used twice: " << name;
            }
        for (uint32_t b = 0; b < tp.block_count; ++b) {
            const adamhelp_block& bl = tp.blocks[b];
            // The highest block kind (9) and span kind (6) this test accepts.
            EXPECT_LE(bl.kind, 9u);
            // ADAMHELP_ALL covers the platform bits. A block with none of them set would never be
            // shown or searched.
            EXPECT_NE(bl.platforms & ADAMHELP_ALL, 0u) << tp.id << " block " << b << " shows nowhere";
            for (const char* name : {bl.id, bl.alias})
                if (name) {
                    EXPECT_TRUE(names.insert(name).second) << "anchor used twice: " << name;
                }
            // Each tab span in a table row needs a column entry, so col_count must be at least the
            // number of tabs. For example, the fixture's rows have one tab and one width.
            if (bl.kind == ADAMHELP_TABLE_HEADER || bl.kind == ADAMHELP_TABLE_ROW) {
                uint32_t tabs = 0;
                for (uint32_t s = 0; s < bl.span_count; ++s) tabs += bl.spans[s].kind == ADAMHELP_TAB;
                EXPECT_GE(bl.col_count, tabs) << tp.id << " block " << b << ": a cell without a tab stop";
            }
            for (uint32_t s = 0; s < bl.span_count; ++s) {
                const adamhelp_span& sp = bl.spans[s];
                EXPECT_LE(sp.kind, 6u);
                if (sp.kind != ADAMHELP_LINK) continue;
                ++links;
                ASSERT_NE(sp.link, nullptr);
                const std::string target = sp.link;
                // Internal links start with '#' and must resolve through adamhelp_find, which is
                // called with both out-pointers null. Any other link must be an https URL.
                if (target[0] == '#') {
                    EXPECT_EQ(adamhelp_find(sp.link, nullptr, nullptr), 0) << tp.id << ": " << target;
                } else {
                    EXPECT_EQ(target.rfind("https://", 0), 0u) << tp.id << ": " << target;
                }
            }
        }
    }
    // Requiring more than ten links keeps the test from passing when the guide holds no links at
    // all.
    EXPECT_GT(links, 10);
}

// The generator refuses sources it cannot place, naming the file and line.
TEST(HelpGenerator, RefusesBrokenSources) {
    // The directory name carries the process id, so concurrent runs of the test binary use
    // separate folders.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("help_gen_test_" +
                                                                                std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* source;
        const char* message;  // empty: accepted
    };
    // The first case is the control: a valid source with a link to a later section and a
    // double-bracket key must be accepted and must write its output file.
    const Case cases[] = {
        {"# A topic\n\n## Part one\n\nSee [two](#part-two) and [[Ctrl+Q|Cmd+Q]].\n\n## Part two\n", ""},
        {"# A topic\n\nSee [nowhere](#nowhere).\n", "link to an unknown anchor: #nowhere"},
        {"# A topic\n\n## Same\n\n## Same\n", "the anchor \"same\" is already used"},
        {"# A topic\n\nSome **bold text.\n", "unterminated bold"},
        {"# A topic\n\n```\ncode\n", "unterminated code block"},
        {"Text before a title\n", "a topic starts with"},
        {"# A topic\n\n@only amiga\nText.\n", "unknown platform: amiga"},
        {"# A topic\n\n|---|\n", "a table rule without a header row"},
    };
    for (const Case& c : cases) {
        // Every case reuses the same three paths. topic.md is rewritten each time, and out.cpp is
        // removed after each case, so the exists check sees only this case's output.
        const std::filesystem::path md = dir / "topic.md", out = dir / "out.cpp", log = dir / "log.txt";
        // The temporary stream is flushed and closed at the end of the statement, before the
        // generator runs.
        std::ofstream(md) << c.source;
        // HELP_GEN names the generator program. It takes the output path, then the source, and its
        // stderr is redirected to the log.
        const std::string cmd = std::string(HELP_GEN) + " " + out.string() + " " + md.string() + " 2>" + log.string();
        // Any non-zero status from std::system counts as a refusal.
        const int status = std::system(cmd.c_str());
        std::ifstream in(log);
        const std::string messages((std::istreambuf_iterator<char>(in)), {});
        // An empty message marks a source that must be accepted.
        if (!c.message[0]) {
            EXPECT_EQ(status, 0) << messages;
            EXPECT_TRUE(std::filesystem::exists(out));
        } else {
            EXPECT_NE(status, 0) << c.source;
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
            // Refusals must name the source file followed by a colon, the form used to point at a
            // line.
            EXPECT_NE(messages.find("topic.md:"), std::string::npos) << messages;
        }
        std::filesystem::remove(out);
    }
    std::filesystem::remove_all(dir);
}
