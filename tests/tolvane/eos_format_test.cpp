// Blank EOS media: the layout the file manager relies on (docs/eos-disk-format.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "eos_format.h"

using namespace tolvane;

// For both sizes the image is blocks × 1024 bytes: block 0 is zero, and block 1 holds a volume
// entry covering blocks 1 to 3, then an end marker whose free run starts at block 4 and covers the
// rest.
TEST(EosFormat, BlankMediaHoldAVolumeEntryAndTheFreeSpace) {
    const EosDate date{125, 3, 14};
    for (const uint32_t blocks : {kEosDiskBlocks, kEosDataPackBlocks}) {
        SCOPED_TRACE(blocks);
        const std::vector<uint8_t> image = eos_blank_medium(blocks, "GAMES", date);
        ASSERT_EQ(image.size(), blocks * 1024u);
        // Block 0 is one repeated byte: EOS boots nothing from it.
        EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 1024, [](uint8_t b) { return b == 0; }));

        const uint8_t* dir = image.data() + 1024;
        const EosEntry volume = eos_read_entry(dir);
        EXPECT_EQ(volume.name, "GAMES");
        EXPECT_EQ(dir[5], kEosNameEnd);  // the name ends in 03h, the rest is zero
        EXPECT_EQ(dir[11], 0);
        EXPECT_EQ(volume.attributes, kEosLocked | kEosVolume);
        EXPECT_EQ(volume.start, 1u);
        EXPECT_EQ(volume.allocated, 3);
        EXPECT_EQ(volume.date.year, 125);
        EXPECT_EQ(volume.date.month, 3);
        EXPECT_EQ(volume.date.day, 14);

        // Entries are 26 bytes each, so the end marker starts at byte 26 of block 1, and
        // everything from byte 52 on must be zero.
        const EosEntry end = eos_read_entry(dir + 26);
        EXPECT_EQ(end.name, "BLOCKS LEFT");
        EXPECT_EQ(end.attributes, kEosLocked | kEosEndMarker);
        EXPECT_EQ(end.start, 4u);
        EXPECT_EQ(end.allocated, blocks - 4);
        // Every other byte of the directory and of the file area is zero.
        EXPECT_TRUE(std::all_of(image.begin() + 1024 + 52, image.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The expected bytes show the layout: the name in bytes 0 to 11 closed by the end mark, attributes
// at 12, start at 13 to 16 low byte first, allocated from 17, and last_bytes at 21 and 22, so 1024
// is written as 00 04.
TEST(EosFormat, EntriesKeepEveryFieldLittleEndian) {
    EosEntry e;
    e.name = "LETTER TO ME";  // 12 characters: cut to 11 so the end mark fits
    e.attributes = kEosUserFile;
    e.start = 0x01020304;
    e.allocated = 0x0506;
    e.used = 0x0708;
    e.last_bytes = 1024;
    e.date = {84, 12, 31};
    uint8_t bytes[26];
    eos_write_entry(e, bytes);
    EXPECT_EQ(bytes[11], kEosNameEnd);
    EXPECT_EQ(bytes[13], 0x04);
    EXPECT_EQ(bytes[16], 0x01);
    EXPECT_EQ(bytes[17], 0x06);
    EXPECT_EQ(bytes[21], 0x00);
    EXPECT_EQ(bytes[22], 0x04);
    const EosEntry back = eos_read_entry(bytes);
    EXPECT_EQ(back.name, "LETTER TO M");
    EXPECT_EQ(back.start, e.start);
    EXPECT_EQ(back.allocated, e.allocated);
    EXPECT_EQ(back.used, e.used);
    EXPECT_EQ(back.last_bytes, e.last_bytes);
    EXPECT_EQ(back.date.day, 31);
}

// Names take the file name before its extension, cut to 11 characters; each byte of a non-ASCII
// character becomes an underscore, so the two-byte é gives two. An empty stem gives BLANK.
TEST(EosFormat, VolumeNamesComeFromTheFileName) {
    EXPECT_EQ(eos_volume_name("work.dsk"), "work");
    EXPECT_EQ(eos_volume_name("a very long name.ddp"), "a very long");
    EXPECT_EQ(eos_volume_name("caf\xC3\xA9.dsk"), "caf__");
    EXPECT_EQ(eos_volume_name(".dsk"), "BLANK");
}

TEST(EosFormat, DirectoryReaderAcceptsOnlyAWholeDirectory) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* why;  // empty: read
    };
    // Each case spoils one field of a blank 160-block disk. Byte 12 of an entry is its attributes,
    // 13 its start, and 17 the low byte of allocated. So 200 directory blocks overrun the medium,
    // and 156 + 1 free blocks from block 4 end at 161, past 160.
    const Case cases[] = {
        {"a blank medium", [](std::vector<uint8_t>&) {}, ""},
        {"no volume entry", [](std::vector<uint8_t>& m) { m[1024 + 12] = 0x40; }, "no EOS directory on this medium"},
        {"the directory elsewhere", [](std::vector<uint8_t>& m) { m[1024 + 13] = 2; }, "no EOS directory on this medium"},
        {"a directory larger than the medium", [](std::vector<uint8_t>& m) { m[1024 + 17] = 200; },
         "no EOS directory on this medium"},
        {"free space past the end", [](std::vector<uint8_t>& m) { m[1024 + 26 + 17] += 1; },
         "the directory's free space does not end with the medium"},
        {"no end marker", [](std::vector<uint8_t>& m) { m[1024 + 26 + 12] = 0x40; }, "the directory has no end marker"},
        {"a medium of one block", [](std::vector<uint8_t>& m) { m.resize(1024); }, "the medium is too small for a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> medium = eos_blank_medium(kEosDiskBlocks, "DISK", {});
        c.spoil(medium);
        // The reader copies one 1024-byte block and returns false when the block's end, (block +
        // 1) × 1024, lies past the image; with the image cut to 1024 bytes, block 1 already fails.
        const auto reader = [&](uint32_t block, uint8_t* out) {
            if ((block + 1) * size_t{kEosBlockBytes} > medium.size()) return false;
            std::copy_n(medium.begin() + block * kEosBlockBytes, kEosBlockBytes, out);
            return true;
        };
        EosDirectory dir;
        std::string why;
        const bool ok = eos_read_directory(static_cast<uint32_t>(medium.size() / kEosBlockBytes), reader, dir, why);
        // An empty why in the case means the read must succeed; any other why must match the
        // message exactly.
        EXPECT_EQ(ok, c.why[0] == 0) << why;
        if (!ok) {
            EXPECT_EQ(why, c.why);
        } else {
            EXPECT_EQ(dir.volume.name, "DISK");
            EXPECT_TRUE(dir.entries.empty());
            EXPECT_EQ(dir.end.start, 4u);
            EXPECT_EQ(dir.end.allocated, 156);
        }
    }
    // The expected values fit (used − 1) × 1024 + last_bytes: used 3 with last_bytes 10 gives 2 ×
    // 1024 + 10 = 2058, and used 0 gives 0.
    EXPECT_EQ(eos_file_bytes(EosEntry{"F", kEosUserFile, 4, 3, 3, 10, {}}), 2058u);
    EXPECT_EQ(eos_file_bytes(EosEntry{"F", kEosUserFile, 4, 3, 0, 0, {}}), 0u);
}
