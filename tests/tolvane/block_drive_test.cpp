/*
 * Tests for BlockDrive, which mounts an image file by name within an SD folder and reports a
 * reason through a string when it refuses. A refused mount leaves the drive without media. A
 * mounted image is read and written only in whole 1024-byte blocks, and its real size on disk is
 * checked on each access.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "block_drive.h"
#include "tolvane_fixture.h"

using namespace tolvane_test;
using tolvane::BlockDrive;

TEST(TolvaneBlockDrive, RefusesWhatCannotBeAnImageInsideSd) {
    TempDir root;
    const std::string sd = root / "SD";
    ::mkdir(sd.c_str(), 0755);
    write_image(root / "outside.dsk", 2);
    write_image(sd + "/tiny.dsk", 0, 1023);
    ::mkdir((sd + "/folder.dsk").c_str(), 0755);
    ASSERT_EQ(::symlink((root / "outside.dsk").c_str(), (sd + "/link.dsk").c_str()), 0);

    struct Case {
        const char* name;
        const char* why_part;
    };
    // The cases are a missing file, one under a block, a folder, a symlink pointing outside, a
    // relative path out of SD, and ".." itself. The same drive is reused, so no refusal may leave
    // media behind.
    const Case cases[] = {
        {"absent.dsk", "No such file"},     {"tiny.dsk", "smaller than"},
        {"folder.dsk", "regular file"},     {"link.dsk", "links"},
        {"../outside.dsk", "plain file"},   {"..", "\"..\""},
    };
    BlockDrive drive("D1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(drive.mount(sd, c.name, why));
        EXPECT_NE(why.find(c.why_part), std::string::npos) << why;
        EXPECT_FALSE(drive.has_media());
    }
}

TEST(TolvaneBlockDrive, TrailingPartialBlockIsNeitherReadNorWritten) {
    TempDir sd;
    // The file is 2 * 1024 + 100 bytes, so two whole blocks are kept and block 2 would start in
    // the 100-byte tail.
    write_image(sd / "odd.dsk", 2, 100);
    BlockDrive drive("D1");
    std::string why;
    ASSERT_TRUE(drive.mount(sd.path(), "odd.dsk", why)) << why;
    EXPECT_EQ(drive.block_count(), 2u);
    EXPECT_TRUE(drive.partial_tail());
    uint8_t block[1024];
    EXPECT_TRUE(drive.read_block(1, block));
    EXPECT_FALSE(drive.read_block(2, block));
    EXPECT_FALSE(drive.write_block(2, block, sizeof block));
    EXPECT_EQ(read_file(sd / "odd.dsk").size(), 2u * 1024 + 100);

    // Cut short behind the drive's back: a write must not extend it again.
    ASSERT_EQ(::truncate((sd / "odd.dsk").c_str(), 1024), 0);
    EXPECT_FALSE(drive.write_block(1, block, sizeof block));
    EXPECT_FALSE(drive.read_block(1, block));
    EXPECT_EQ(read_file(sd / "odd.dsk").size(), 1024u);
}
