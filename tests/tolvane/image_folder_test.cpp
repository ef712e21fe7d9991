// The SD folder as the web page changes it: names, sizes, no overwriting,
// nothing outside the folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "image_folder.h"
#include "tolvane_fixture.h"

using namespace tolvane;
using namespace tolvane_test;

// Accepted names end in .dsk or .ddp in any case. The cases refuse path parts, a leading dot or
// space, control characters, a drive prefix, another extension or none, and an empty stem, and
// every refusal must say why.
TEST(ImageFolder, NameRules) {
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"game.dsk", true},   {"Pack 2.DDP", true},     {"../game.dsk", false}, {"a/b.dsk", false},
        {"a\\b.dsk", false},  {"..dsk", false},         {".hidden.dsk", false}, {"notes.txt", false},
        {"game", false},      {".dsk", false},          {"c:game.dsk", false},  {"bad\nname.dsk", false},
        {" game.dsk", false}, {"game.dsk.part", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(image_file_name_ok(c.name, why), c.ok) << c.name << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

// Blank images take their size from the extension, 160 blocks for .dsk and 256 for a data pack,
// and store takes only a non-empty whole number of 1024-byte blocks.
TEST(ImageFolder, StoresCreatesListsAndDeletes) {
    TempDir dir;
    ImageFolder sd(dir.path());
    std::string why;
    ASSERT_TRUE(sd.create_blank("blank.dsk", why)) << why;
    ASSERT_TRUE(sd.create_blank("pack.DDP", why)) << why;
    ASSERT_TRUE(sd.store("up.dsk", std::string(2048, 'x'), why)) << why;

    EXPECT_FALSE(sd.create_blank("blank.dsk", why)) << "never overwrites";
    EXPECT_NE(why.find("already exists"), std::string::npos);
    EXPECT_FALSE(sd.store("odd.dsk", std::string(1000, 'x'), why)) << "not whole blocks";
    EXPECT_FALSE(sd.store("empty.dsk", "", why));
    EXPECT_FALSE(sd.store("../escape.dsk", std::string(1024, 'x'), why));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()).parent_path() / "escape.dsk"));

    // A link and a stray file are not images; temporary files never show.
    ::symlink("/etc/passwd", (dir / "link.dsk").c_str());
    write_file(dir / "readme.txt", "x");
    // Only the three real images are listed, in name order; the link is left out even though its
    // name ends in .dsk.
    const std::vector<ImageInfo> list = sd.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "blank.dsk");
    EXPECT_EQ(list[0].bytes, 160u * 1024);
    EXPECT_EQ(list[1].name, "pack.DDP");
    EXPECT_EQ(list[1].kind, ImageKind::data_pack);
    EXPECT_EQ(list[1].bytes, 256u * 1024);
    EXPECT_EQ(list[2].name, "up.dsk");

    std::string data;
    EXPECT_FALSE(sd.read("link.dsk", data, why)) << "links are not followed";
    EXPECT_FALSE(sd.remove("link.dsk", why));
    ASSERT_TRUE(sd.remove("up.dsk", why)) << why;
    EXPECT_FALSE(sd.exists("up.dsk"));
    // No file with .incoming in its name is left behind, not even by the refused stores.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".incoming"), std::string::npos) << e.path();
}
