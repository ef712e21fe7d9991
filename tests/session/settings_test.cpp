// Settings store: file format, write-back order, save failures and typed reads.
#include "session/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder from mkdtemp; file_ names settings.ini inside it but the file is
// not created. store_ belongs to the fixture: open() closes the previous store and TearDown closes
// the last one, so tests never close stores themselves.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vessaro-settings-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX of pattern in place through data() and returns null on
        // failure, which ends SetUp before dir_ is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = (dir_ / "settings.ini").string();
    }
    void TearDown() override {
        if (store_) settings_close(store_);
        std::error_code ec;
        // The error_code overload keeps teardown from throwing when a test has already removed or
        // replaced part of the folder.
        fs::remove_all(dir_, ec);
    }

    void write_file(const std::string& text) {
        // Binary mode and truncation make the parser see exactly the bytes given, including a CR
        // or a missing final newline.
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string read_file() {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Closing first means each reopen reads only what the earlier store saved, which is how the
    // tests check what reached the file.
    settings_store* open() {
        if (store_) settings_close(store_);
        store_ = settings_open(file_.c_str());
        return store_;
    }

    fs::path dir_;
    std::string file_;
    settings_store* store_ = nullptr;
};

struct FormatCase {
    const char* name;
    std::string file;
    const char* key;
    // The comparison uses settings_get_str with a null default, so a null result can only mean the
    // key was not loaded.
    const char* expected;  // null: the key must be absent
};

TEST_F(SettingsTest, ParsesLinesOfTheFile) {
    const std::string longest = "x=" + std::string(16381, 'y');  // 16 383 characters: kept
    const std::string too_long = "x=" + std::string(16382, 'y');  // 16 384 characters: skipped
    const FormatCase cases[] = {
        {"indented hash is a comment", "  #word=1\n", "#word", nullptr},
        {"indented hash is a comment (raw key)", "  #word=1\n", "  #word", nullptr},
        {"line without equals is ignored", "noequals\n", "noequals", nullptr},
        {"key ends at the first equals", "a==b\n", "a", "=b"},
        {"CR LF ending is not part of the value", "k=v\r\n", "k", "v"},
        {"value ends at a lone CR", "k=v\rjunk\n", "k", "v"},
        {"leading blanks skipped, rest kept", " \tkey = val \n", "key ", " val "},
        {"later duplicate wins", "d=1\nd=2\n", "d", "2"},
        {"last line without newline", "a=1\nz=9", "z", "9"},
        {"empty value", "e=\n", "e", ""},
        {"longest line kept", longest + "\n", "x", longest.c_str() + 2},
        {"over-long line skipped", too_long + "\nafter=1\n", "x", nullptr},
        {"line after an over-long one still read", too_long + "\nafter=1\n", "after", "1"},
    };
    // Every case rewrites the whole file and reopens it, so no key from an earlier case can
    // satisfy a later one.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.file);
        settings_store* s = open();
        const char* got = settings_get_str(s, c.key, nullptr);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << "unexpected value \"" << (got ? got : "") << "\"";
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), c.expected);
        }
    }
}

TEST_F(SettingsTest, MissingOrUnreadableFileGivesDefaults) {
    settings_store* s = open();  // no file yet
    EXPECT_STREQ(settings_get_str(s, "machine", "def"), "def");
    EXPECT_EQ(settings_get_int(s, "machine", 7), 7);

    // With a folder at the file's path the read fails, yet open still returns a store that answers
    // with the defaults.
    fs::create_directory(file_);  // a folder where the file should be
    s = open();
    EXPECT_STREQ(settings_get_str(s, "machine", "def"), "def");
}

TEST_F(SettingsTest, WritesBackInListOrderAfterTheHeader) {
    write_file("# a comment\na=1\nb=2\nc=3\n");
    settings_store* s = open();
    settings_set_str(s, "b", "5");
    // The comment line is dropped and the fixed header is written. Keys come back in reverse file
    // order: a, b, c is held as c, b, a, and setting b changes its value without moving it.
    EXPECT_EQ(read_file(), "# Vessaro shared settings\nc=3\nb=5\na=1\n");

    settings_set_int(s, "new", -5);  // new keys go to the front
    EXPECT_EQ(read_file(), "# Vessaro shared settings\nnew=-5\nc=3\nb=5\na=1\n");
    // A save writes settings.ini.tmp first; after a successful save none may be left beside the
    // file.
    EXPECT_FALSE(fs::exists(file_ + ".tmp"));

    // What was written reads back the same.
    s = open();
    EXPECT_STREQ(settings_get_str(s, "b", nullptr), "5");
    EXPECT_EQ(settings_get_int(s, "new", 0), -5);
}

// The hand-written marker survives only if setting an equal value and flushing both skip the save;
// the change to w then rewrites the file with the header.
TEST_F(SettingsTest, UnchangedValueDoesNotRewriteTheFile) {
    settings_store* s = open();
    settings_set_str(s, "k", "v");
    // Mark the file behind the store's back: any save would drop the marker.
    const std::string marked = "# marker\nk=v\n";
    write_file(marked);

    settings_set_str(s, "k", "v");
    settings_flush(s);
    EXPECT_EQ(read_file(), marked);

    settings_set_str(s, "k", "w");
    EXPECT_EQ(read_file(), "# Vessaro shared settings\nk=w\n");
}

TEST_F(SettingsTest, FailedSaveStaysDirtyUntilAFlushSucceeds) {
    // The settings folder is a regular file, so "settings.ini.tmp" cannot be
    // created whatever the user's rights (tests may run as root).
    fs::path blocker = dir_ / "blocked";
    { std::ofstream(blocker) << "x"; }
    // The parent of file_ is a regular file, so every save fails, yet the values must still read
    // back from memory.
    file_ = (blocker / "settings.ini").string();
    settings_store* s = open();
    settings_set_str(s, "a", "1");
    settings_set_int(s, "b", 2);
    EXPECT_STREQ(settings_get_str(s, "a", nullptr), "1");
    EXPECT_EQ(settings_get_int(s, "b", 0), 2);

    // Replacing the blocker with a folder lets the flush create its temporary file and write both
    // pending keys, b first because it was added last.
    fs::remove(blocker);
    fs::create_directory(blocker);
    settings_flush(s);
    EXPECT_EQ(read_file(), "# Vessaro shared settings\nb=2\na=1\n");
}

// A sign and leading blanks are accepted and reading stops at the first non-digit. No digits gives
// 0, but an empty value gives the default 99. Out-of-range values clamp to the int limits, and the
// minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int.
TEST_F(SettingsTest, GetIntParsesLikeADecimalReader) {
    struct IntCase {
        const char* stored;
        int expected;
    } const cases[] = {
        {"12abc", 12}, {"", 99},         {" -7", -7},     {"+3", 3},           {"abc", 0},
        {"-", 0},      {"\t42", 42},     {"4 2", 4},      {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
    };
    settings_store* s = open();
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.stored);
        settings_set_str(s, "n", c.stored);
        EXPECT_EQ(settings_get_int(s, "n", 99), c.expected);
    }
    EXPECT_EQ(settings_get_int(s, "absent", 99), 99);
}

TEST_F(SettingsTest, NullValueIsAnEmptyTextAndUnreadableKeysAreRefused) {
    settings_store* s = open();
    // A null value is stored as empty text, and settings_get_int treats the empty text like a
    // missing number and returns the default 5.
    settings_set_str(s, "cart_path", nullptr);
    EXPECT_STREQ(settings_get_str(s, "cart_path", "def"), "");
    EXPECT_EQ(settings_get_int(s, "cart_path", 5), 5);

    // Keys a reload would not give back, and a value that would inject lines.
    settings_set_str(s, "a=b", "1");
    settings_set_str(s, "", "1");
    settings_set_str(s, "#c", "1");
    settings_set_str(s, nullptr, "1");
    settings_set_str(s, "inject", "x\nmachine=1");
    // None of the refused keys is written. The injected value keeps only the text before its
    // newline, and the later key inject is placed before cart_path.
    EXPECT_EQ(read_file(), "# Vessaro shared settings\ninject=x\ncart_path=\n");
}

// The file keeps lines of up to 16 383 characters; a value whose line would be
// longer is refused when set instead of being saved and lost at the next load.
TEST_F(SettingsTest, ValuesWhoseLineTheFileCannotKeepAreRefused) {
    settings_store* s = open();
    settings_set_str(s, "bindings", "old");
    // fits is sized so that "bindings=" plus fits is exactly SETTINGS_MAX_LINE characters; one
    // more character goes over the limit.
    const std::string fits(SETTINGS_MAX_LINE - std::string("bindings=").size(), 'x');
    EXPECT_EQ(settings_set_str(s, "bindings", (fits + "y").c_str()), SETTINGS_TOO_LONG);
    EXPECT_STREQ(settings_get_str(s, "bindings", nullptr), "old");
    EXPECT_EQ(settings_set_str(s, "bindings", fits.c_str()), 0);
    // What was accepted comes back after a reload, and the refusal changed nothing.
    s = open();
    EXPECT_EQ(std::string(settings_get_str(s, "bindings", "lost")), fits);
    // A key of SETTINGS_MAX_LINE characters is over the limit before "=1" is even added, so the
    // length check covers keys as well as values.
    const std::string long_key(SETTINGS_MAX_LINE, 'k');
    EXPECT_EQ(settings_set_int(s, long_key.c_str(), 1), SETTINGS_TOO_LONG);
    // A bad key gets its own code, SETTINGS_BAD_KEY, not the too-long code.
    EXPECT_EQ(settings_set_str(s, "a=b", "1"), SETTINGS_BAD_KEY);
}

TEST_F(SettingsTest, ReturnedTextSurvivesOtherChanges) {
    settings_store* s = open();
    settings_set_str(s, "kept", "value");
    // The pointer must stay valid after 50 other keys are added, and setting the same text must
    // leave the same storage in place, as the address check below shows.
    const char* kept = settings_get_str(s, "kept", nullptr);
    for (int i = 0; i < 50; ++i) settings_set_int(s, ("other" + std::to_string(i)).c_str(), i);
    settings_set_str(s, "kept", "value");  // same text: no change
    EXPECT_STREQ(kept, "value");
    EXPECT_EQ(kept, settings_get_str(s, "kept", nullptr));
}

// Three threads each set and read 15 keys of their own. After a reopen all 45 keys must be in the
// file, so no thread's save may lose another thread's key.
TEST_F(SettingsTest, ConcurrentSettersAllReachTheFile) {
    settings_store* s = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([s, t] {
            for (int i = 0; i < 15; ++i) {
                std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
                settings_set_int(s, key.c_str(), i);
                settings_get_int(s, key.c_str(), -1);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    s = open();
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(settings_get_int(s, ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), -1), i);
}

}  // namespace
