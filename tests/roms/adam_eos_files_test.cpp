// The EOS file manager as a program uses it: a guest program makes, writes,
// closes, opens, reads, renames, trims and deletes files on a disk Tolvane
// formatted, then fills a small medium it formats itself until the directory
// and then the medium are full. Every call's result is checked, then the
// media are read back with Tolvane's directory reader.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/roms/adam_machine.h"
#include "tolvane/eos_format.h"

extern const unsigned char guest_eos_files[];
extern const unsigned guest_eos_files_size;

using namespace adamtest;

namespace {

constexpr uint8_t kCarry = 0x01;
constexpr uint8_t kZero = 0x40;
constexpr uint16_t kResults = 0x9800;
constexpr uint16_t kCounts = 0x98C0;
constexpr uint16_t kPhase = 0x98FF;
constexpr tolvane::EosDate kToday{124, 5, 17};  // what the clock says

struct CallResult {
    const char* call;
    uint8_t a;
    bool carry;
};

// The guest's calls in order: A (0 = done, else the file number or the error)
// and whether carry says it failed.
constexpr CallResult kExpected[] = {
    {"MAKE_FILE with no block buffer", 7, true},
    {"FMGR_INIT", 0, false},
    {"MAKE_FILE LETTER", 0, false},
    {"MAKE_FILE Letter: taken", 6, true},
    {"OPEN_FILE LETTER for writing: file 1", 1, false},
    {"WRITE_FILE 2500 bytes", 0, false},
    {"WRITE_FILE past its 3 blocks", 11, true},
    {"CLOSE_FILE", 0, false},
    {"CLOSE_FILE again", 9, true},
    {"OPEN_FILE Letter for reading: file 1", 1, false},
    {"READ_FILE 1000 bytes", 0, false},
    {"READ_FILE past the end", 10, true},
    {"CHECK_FCB LETTER", 0, false},
    {"MODE_CHECK: reading beside reading", 0, false},
    {"MODE_CHECK: writing beside reading", 8, true},
    {"OPEN_FILE for writing while it is read", 8, true},
    {"DELETE_FILE while it is open", 16, true},
    {"CLOSE_FILE", 0, false},
    {"MAKE_FILE NOTES", 0, false},
    {"OPEN, WRITE, CLOSE NOTES", 0, false},
    {"RENAME_FILE NOTES -> MEMO", 0, false},
    {"RENAME_FILE MEMO -> LETTER: taken", 6, true},
    {"RENAME_FILE of no file", 5, true},
    {"QUERY_FILE MEMO", 0, false},
    {"DELETE_FILE LETTER", 0, false},
    {"DELETE_FILE LETTER again", 5, true},
    {"OPEN_FILE a deleted file", 5, true},
    {"MAKE_FILE REUSED", 0, false},
    {"TRIM_FILE MEMO", 0, false},
    {"DELETE_FILE MEMO", 0, false},
    {"FILE_QUERY BLOCKS LEFT", 0, false},
    {"READ_FILE of a file not open", 9, true},
    {"READ_FILE after writing and appending", 10, true},
    {"READ_FILE after RESET_FILE", 0, false},
    {"SET_FILE locks REUSED", 0, false},
    {"DELETE_FILE a locked file", 16, true},
    {"RENAME_FILE a locked file", 15, true},
    {"OPEN_FILE a locked file for writing", 8, true},
    {"MAKE_FILE with a 12-character name", 17, true},
    {"OPEN_FILE in mode 4", 17, true},
    {"MAKE_FILE on a medium without a directory", 24, true},
    {"INIT_TAPE_DIR on disk drive 2", 0, false},
    {"MAKE_FILE until the directory is full", 12, true},
    {"DELETE_FILE the last file", 0, false},
    {"MAKE_FILE larger than the free space", 13, true},
    {"MAKE_FILE that just fits", 0, false},
};

// BC after the transfers, in their order.
constexpr uint16_t kCountsExpected[] = {2500, 572, 1000, 2072, 0, 6, 1};

uint8_t pattern(int n) { return static_cast<uint8_t>(7 * (n & 0xFF) + (n >> 8)); }

tolvane::EosDirectory directory_of(const std::vector<uint8_t>& image) {
    tolvane::EosDirectory dir;
    std::string why;
    const auto reader = [&](uint32_t block, uint8_t* out) {
        if ((block + 1) * size_t{kBlock} > image.size()) return false;
        std::copy_n(image.begin() + block * kBlock, kBlock, out);
        return true;
    };
    EXPECT_TRUE(tolvane::eos_read_directory(static_cast<uint32_t>(image.size() / kBlock), reader, dir, why)) << why;
    return dir;
}

struct EntryShape {
    std::string name;
    uint8_t attributes;
    uint32_t start;
    uint16_t allocated, used, last_bytes;
};

void expect_entry(const tolvane::EosEntry& e, const EntryShape& want, bool dated) {
    EXPECT_EQ(e.name, want.name);
    EXPECT_EQ(e.attributes, want.attributes) << want.name;
    EXPECT_EQ(e.start, want.start) << want.name;
    EXPECT_EQ(e.allocated, want.allocated) << want.name;
    EXPECT_EQ(e.used, want.used) << want.name;
    EXPECT_EQ(e.last_bytes, want.last_bytes) << want.name;
    if (dated) {
        EXPECT_EQ(e.date.year, kToday.year) << want.name;
        EXPECT_EQ(e.date.month, kToday.month) << want.name;
        EXPECT_EQ(e.date.day, kToday.day) << want.name;
    }
}

TEST(AdamEosFiles, GuestProgramMakesWritesReadsRenamesDeletesAndFillsMedia) {
    AdamMachine a;
    ASSERT_GT(boot_to_word_processor(a), 0);
    a.attach_block_device(4, tolvane::eos_blank_medium(160, "TESTVOL", {90, 1, 2}));
    a.attach_block_device(5, std::vector<uint8_t>(40 * kBlock, 0));
    a.attach_clock(kToday.year, kToday.month, kToday.day);
    a.poke_block(0x9000, guest_eos_files, guest_eos_files_size);
    a.jump(0x9000, 0x9000);
    ASSERT_GT(a.run_until([&] { return a.peek(kPhase) == 0x5A; }, 600), 0) << "the guest did not finish";

    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const uint8_t ra = a.peek(static_cast<uint16_t>(kResults + 2 * i));
        const uint8_t rf = a.peek(static_cast<uint16_t>(kResults + 2 * i + 1));
        EXPECT_EQ(ra, kExpected[i].a) << i << " " << kExpected[i].call;
        EXPECT_EQ((rf & kCarry) != 0, kExpected[i].carry) << i << " " << kExpected[i].call;
        if (!kExpected[i].carry) {
            EXPECT_NE(rf & kZero, 0) << kExpected[i].call << ": Z on success";
        }
    }
    for (size_t i = 0; i < std::size(kCountsExpected); ++i)
        EXPECT_EQ(a.peek16(static_cast<uint16_t>(kCounts + 2 * i)), kCountsExpected[i]) << "transfer " << i;
    EXPECT_EQ(a.peek(0x98F2), 1) << "CHECK_FCB: open for reading";
    EXPECT_EQ(a.peek16(0x98F8), 0xFF81) << "MODE_CHECK keeps IX, here the first of EOS's own FCBs";
    EXPECT_EQ(a.peek16(0x98F0), 37) << "files on a one-block directory: 39 entries less the volume and the end";

    // What was written is what is read back: 3072 bytes, the file's 3 blocks.
    int wrong = 0;
    for (int n = 0; n < 3072; ++n) wrong += a.peek(static_cast<uint16_t>(0xC400 + n)) != pattern(n);
    EXPECT_EQ(wrong, 0) << "bytes read back differ";
    std::string appended;
    for (int n = 0; n < 6; ++n) appended += static_cast<char>(a.peek(static_cast<uint16_t>(0xD800 + n)));
    EXPECT_EQ(appended, "ABCDEF");
    EXPECT_EQ(a.peek(0xD810), 'A') << "RESET_FILE starts from the beginning again";
    EXPECT_EQ(a.peek(0x9920 + 12), 0x88) << "FILE_QUERY gave the end marker";

    // Disk drive 1: REUSED in LETTER's old place, locked; MEMO's blocks back
    // in the free space; nothing after the end marker.
    const std::vector<uint8_t>& d1 = a.image(4);
    const tolvane::EosDirectory dir1 = directory_of(d1);
    EXPECT_EQ(dir1.volume.name, "TESTVOL");
    ASSERT_EQ(dir1.entries.size(), 1u);
    expect_entry(dir1.entries[0], {"REUSED", 0xC0, 4, 3, 1, 6}, true);
    expect_entry(dir1.end, {"BLOCKS LEFT", 0x88, 7, 153, 0, 0}, false);
    EXPECT_EQ(std::string(d1.begin() + 4 * kBlock, d1.begin() + 4 * kBlock + 6), "ABCDEF");
    EXPECT_TRUE(std::all_of(d1.begin() + kBlock + 3 * 26, d1.begin() + 4 * kBlock, [](uint8_t b) { return b == 0; }))
        << "entries after the end marker are zero";
    // LETTER's data stayed in blocks 5-6 (deleting frees, it does not wipe).
    wrong = 0;
    for (int n = 1024; n < 3072; ++n) wrong += d1[4 * kBlock + n] != pattern(n);
    EXPECT_EQ(wrong, 0);

    // Disk drive 2: the directory INIT_TAPE_DIR wrote, 36 one-block files and
    // MEMO in the two blocks the deleted F36 gave back.
    const std::vector<uint8_t>& d2 = a.image(5);
    const tolvane::EosDirectory dir2 = directory_of(d2);
    expect_entry(dir2.volume, {"SMALL", 0x90, 1, 1, 1, 1024}, true);
    ASSERT_EQ(dir2.entries.size(), 37u);
    for (int i = 0; i < 36; ++i) {
        const std::string name = std::string("F") + char('0' + i / 10) + char('0' + i % 10);
        expect_entry(dir2.entries[i], {name, 0x40, static_cast<uint32_t>(2 + i), 1, 0, 0}, true);
    }
    expect_entry(dir2.entries[36], {"MEMO", 0x40, 38, 2, 0, 0}, true);
    expect_entry(dir2.end, {"BLOCKS LEFT", 0x88, 40, 0, 0, 0}, false);
    EXPECT_TRUE(std::all_of(d2.begin(), d2.begin() + kBlock, [](uint8_t b) { return b == 0; })) << "block 0 untouched";
}

}  // namespace
