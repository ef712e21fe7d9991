// The recent media list: order, limit, persistence and missing files.
#include "session/recent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/session/temp_session.h"

namespace {

// Builds the list by asking for the count, then reading each index into a 1024-byte buffer; a
// failed read is flagged by the expectation, but its buffer is still appended.
std::vector<std::string> listed(adamsession* s) {
    std::vector<std::string> out;
    char buf[1024];
    for (int i = 0; i < adamsession_recent_count(s); ++i) {
        EXPECT_GE(adamsession_recent_get(s, i, buf, sizeof buf), 0);
        out.emplace_back(buf);
    }
    return out;
}

}  // namespace

class Recent : public TempSession {
protected:
    // Writes a one-byte file under root and returns its full path, so the entry names a file that
    // exists.
    std::string file(const std::string& name) {
        const std::string path = (root / name).string();
        std::ofstream(path) << "x";
        return path;
    }
    // Replaces the session with a new one over the same config and data folders, so whatever is
    // listed afterwards was read back from disk.
    void reopen() {
        adamsession_free(s);
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = "";
        s = adamsession_new(&p);
        // ASSERT_NE in a void helper ends only the helper, not the test.
        ASSERT_NE(s, nullptr);
    }
};

// Newest first, a repeat moves to the front, at most ten, kept across runs.
TEST_F(Recent, NewestFirstAtMostTenAndKept) {
    std::vector<std::string> files;
    // Twelve existing files, with even indices ending in .rom and odd ones in .dsk.
    for (int i = 0; i < 12; ++i) files.push_back(file("game" + std::to_string(i) + (i % 2 ? ".dsk" : ".rom")));
    for (const std::string& f : files) ASSERT_EQ(adamsession_recent_add(s, f.c_str()), 0);
    // After twelve adds only files[11] down to files[2] remain; adding files[5] again moves it to
    // the front instead of listing it twice, so the ten are 5, 11, 10, 9, 8, 7, 6, 4, 3, 2.
    ASSERT_EQ(adamsession_recent_add(s, files[5].c_str()), 0);
    std::vector<std::string> expected = {files[5], files[11], files[10], files[9], files[8],
                                         files[7], files[6],  files[4],  files[3], files[2]};
    EXPECT_EQ(listed(s), expected);
    reopen();
    EXPECT_EQ(listed(s), expected);

    // Index 10 is one past the last entry: the call returns -1 and leaves an empty string in the
    // buffer.
    char buf[8];
    EXPECT_EQ(adamsession_recent_get(s, 10, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    // A relative path and a path containing a newline are refused, and the count stays at ten.
    EXPECT_EQ(adamsession_recent_add(s, "relative.rom"), -1);
    EXPECT_EQ(adamsession_recent_add(s, "/a\nb.rom"), -1);
    EXPECT_EQ(adamsession_recent_count(s), 10);

    // Clearing must also reach disk, as the reopen shows.
    adamsession_recent_clear(s);
    reopen();
    EXPECT_EQ(adamsession_recent_count(s), 0);
}

// Files that are gone (and hand-edited entries that are no full path) are
// dropped and named; gaps and repeats in a hand-edited file close up.
TEST_F(Recent, MissingFilesAreDroppedAndNamed) {
    // gone is a path under root that is never created.
    const std::string a = file("a.rom"), b = file("b.dsk"), gone = (root / "gone.rom").string();
    adamsession_free(s);
    std::filesystem::create_directories(root / "config");
    // Keys skip 3 and repeat a under recent_4; the load keeps file order, closes the gap, drops
    // the second a, and keeps the missing and relative entries until a prune.
    std::ofstream(root / "config" / "settings.ini")
        << "recent_1=" << a << "\nrecent_2=" << gone << "\nrecent_4=" << a << "\nrecent_5=" << b
        << "\nrecent_6=relative.rom\n";
    // reopen frees s first, so it is cleared here to keep that free away from the session already
    // freed above.
    s = nullptr;
    reopen();
    EXPECT_EQ(listed(s), (std::vector<std::string>{a, gone, b, "relative.rom"}));
    char removed[1024];
    // Prune returns how many entries it removed and writes their paths into removed, joined by
    // newlines.
    EXPECT_EQ(adamsession_recent_prune(s, removed, sizeof removed), 2);
    EXPECT_EQ(std::string(removed), gone + "\nrelative.rom");
    EXPECT_EQ(listed(s), (std::vector<std::string>{a, b}));
    // A second prune finds nothing, returns 0 and leaves removed empty.
    EXPECT_EQ(adamsession_recent_prune(s, removed, sizeof removed), 0);
    EXPECT_STREQ(removed, "");
    reopen();
    EXPECT_EQ(listed(s), (std::vector<std::string>{a, b}));
}
