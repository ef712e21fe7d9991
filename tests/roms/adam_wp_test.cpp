// The word processor: typing and editing on the 40-column screen, scrolling,
// a document of more than 8 KiB, and the smart keys with and without a
// printer and disk drive on the bus.
#include <algorithm>
#include <map>

#include "tests/roms/adam_machine.h"
#include "tolvane/eos_format.h"

using namespace adamtest;

namespace {

// Screen row 21 is the word processor's message line; status() reads it back.
constexpr int kStatusRow = 21;
// Address in guest memory where the test reads the document bytes back from.
constexpr uint16_t kDoc = 0x8000;
// The text capacity in bytes: the header shows "10240 FREE" on an empty document, and typing fills
// it down to "0 FREE".
constexpr int kDocMax = 10240;

class AdamWordProcessor : public ::testing::Test {
protected:
    // Each test gets a freshly constructed machine, so every test starts from an empty document on
    // a booted word processor.
    void SetUp() override { ASSERT_GT(boot_to_word_processor(a), 0); }
    // Strips the leading spaces of the message line. An empty row is returned as it is, because
    // find_first_not_of would give npos and substr(npos) throws.
    std::string status() {
        const std::string s = a.row_trimmed(kStatusRow);
        return s.empty() ? s : s.substr(s.find_first_not_of(' '));
    }
    // The cursor: the one cell of the text rows in inverse video.
    std::pair<int, int> cursor() {
        // Rows 1 to 20 hold the text; row 0 is the header and row 23 the smart-key labels. With no
        // inverse cell this gives {0, -1}, which no expected cursor equals, so the test fails
        // cleanly instead of crashing.
        const int c = a.inverse_cell(1, 20);
        return {c / kCols, c % kCols};
    }
    AdamMachine a;
};

// Twelve typed characters take the free count from 10240 to 10228. The header shows INSERT as the
// starting mode.
TEST_F(AdamWordProcessor, TypedTextAppearsAtTheCursor) {
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
    EXPECT_NE(a.row(0).find("10240 FREE"), std::string::npos);
    a.type_text("Hello, ADAM!");
    EXPECT_EQ(a.row_trimmed(1), "Hello, ADAM!");
    EXPECT_EQ(cursor(), std::make_pair(1, 12));
    EXPECT_NE(a.row(0).find("10228 FREE"), std::string::npos);
    EXPECT_NE(a.row(0).find("INSERT"), std::string::npos);
}

// One editing scenario: keys typed on a blank document, the expected text rows from screen row 1,
// and the expected cursor.
struct EditCase {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> rows;  // text rows from the top
    std::pair<int, int> cursor;     // screen row and column
};
// Makes gtest print only the case name instead of a byte dump of the struct.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


// Combines the booting fixture with a parameter, so each EditCase runs on its own fresh machine.
class AdamWordProcessorEdit : public AdamWordProcessor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(AdamWordProcessorEdit, Keys) {
    const EditCase& c = GetParam();
    a.type(c.keys);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(a.row_trimmed(static_cast<int>(1 + i)), c.rows[i]);
    // The row after the expected ones must be blank, so no stray text is left below the edit.
    EXPECT_EQ(a.row_trimmed(static_cast<int>(1 + c.rows.size())), "");
    EXPECT_EQ(cursor(), c.cursor);
}

// Exactly one screen row, so 45 x's wrap into a full row and 5 more on the next.
const std::string k40x(40, 'x');

// Examples: Tab after "a" moves to column 8, so "b" lands at index 8 and the cursor at column 9.
// UpIntoAWrappedLine moves from (2,5) to (1,5) of the same 45-character line; inserting Y makes it
// 46 characters, shown as 40 then 6.
INSTANTIATE_TEST_SUITE_P(
    , AdamWordProcessorEdit,
    ::testing::Values(
        EditCase{"BackSpace", join({keys("abc"), {kBackSpace}, keys("d")}), {"abd"}, {1, 3}},
        EditCase{"InsertInTheMiddle", join({keys("abc"), {kLeft, kLeft}, keys("X")}), {"aXbc"}, {1, 2}},
        EditCase{"Delete", join({keys("abc"), {kLeft, kLeft, kDelete}}), {"ac"}, {1, 1}},
        EditCase{"ReplaceMode", join({keys("abc"), {kLeft, kLeft, kInsert}, keys("XY")}), {"aXY"}, {1, 3}},
        EditCase{"ReplaceInsertsAtLineEnd",
                 join({keys("ab"), {kReturn}, keys("cd"), {kHome, kInsert}, keys("XYZ")}),
                 {"XYZ", "cd"},
                 {1, 3}},
        EditCase{"ReturnSplitsALine", join({keys("abcd"), {kLeft, kLeft, kReturn}}), {"ab", "cd"}, {2, 0}},
        EditCase{"BackSpaceJoinsLines", join({keys("ab"), {kReturn}, keys("cd"), {kHome, kDown, kBackSpace}}),
                 {"abcd"},
                 {1, 2}},
        EditCase{"Home", join({keys("ab"), {kReturn}, keys("cd"), {kHome}, keys("X")}), {"Xab", "cd"}, {1, 1}},
        EditCase{"UpToAShorterLine", join({keys("ab"), {kReturn}, keys("cdef"), {kUp}, keys("X")}),
                 {"abX", "cdef"},
                 {1, 3}},
        EditCase{"DownKeepsTheColumn", join({keys("abc"), {kReturn}, keys("def"), {kHome, kRight, kDown}, keys("X")}),
                 {"abc", "dXef"},
                 {2, 2}},
        EditCase{"DownToTheShortLastLine",
                 join({keys("abcdef"), {kReturn}, keys("gh"), {kHome, kRight, kRight, kRight, kRight, kDown}, keys("X")}),
                 {"abcdef", "ghX"},
                 {2, 3}},
        EditCase{"ArrowsStopAtTheEnds", join({keys("ab"), {kRight, kDown}, keys("c"), {kHome, kLeft, kUp}, keys("X")}),
                 {"Xabc"},
                 {1, 1}},
        EditCase{"Tab", join({keys("a"), {kTab}, keys("b")}), {"a       b"}, {1, 9}},
        EditCase{"LongLinesWrap", keys(k40x + "xxxxx"), {k40x, "xxxxx"}, {2, 5}},
        EditCase{"UpIntoAWrappedLine", join({keys(k40x + "xxxxx"), {kUp}, keys("Y")}),
                 {"xxxxxY" + std::string(34, 'x'), "xxxxxx"},
                 {1, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdamWordProcessor, ScrollsToKeepTheCursorOnScreen) {
    std::vector<int> text;
    for (int i = 1; i <= 25; ++i) {
        const std::string line = "line " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        text = join({text, keys(line), {kReturn}});
    }
    a.type(text);
    EXPECT_EQ(a.row_trimmed(1), "line 07");
    EXPECT_EQ(a.row_trimmed(19), "line 25");
    EXPECT_EQ(cursor(), std::make_pair(20, 0));

    // HOME goes to the top of the document, not of the screen.
    a.type({kHome});
    EXPECT_EQ(a.row_trimmed(1), "line 01");
    EXPECT_EQ(cursor(), std::make_pair(1, 0));

    a.type(std::vector<int>(20, kDown));
    EXPECT_EQ(a.row_trimmed(1), "line 02");
    EXPECT_EQ(a.row_trimmed(20), "line 21");
    EXPECT_EQ(cursor(), std::make_pair(20, 0));

    a.type(std::vector<int>(20, kUp));
    EXPECT_EQ(a.row_trimmed(1), "line 01");
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
}

// Each line is 39 characters plus '\r', so 40 bytes; 210 lines make 8400 bytes, more than 8 KiB,
// leaving 10240 - 8400 = 1840 free.
TEST_F(AdamWordProcessor, HoldsMoreThanEightKilobytesUntilFull) {
    const auto line = [](int i) {
        std::string l = "line " + std::to_string(i) + " ";
        l.resize(39, '.');
        return l;
    };
    std::string doc;
    for (int i = 0; i < 210; ++i) doc += line(i) + "\r";
    ASSERT_GT(doc.size(), 8192u);
    a.type_text(doc);
    EXPECT_EQ(a.row_trimmed(19), line(209));
    EXPECT_EQ(cursor(), std::make_pair(20, 0));
    EXPECT_NE(a.row(0).find(std::to_string(kDocMax - doc.size()) + " FREE"), std::string::npos);

    a.type({kHome});
    EXPECT_EQ(a.row_trimmed(1), line(0));

    // Filling it up from the start, so the whole text moves along each time;
    // then one character too many.
    const std::string fill(kDocMax - doc.size(), '#');
    // The 1840 '#' characters are inserted at the very start, so every insert moves the whole
    // document along.
    a.type_text(fill);
    EXPECT_NE(a.row(0).find("    0 FREE"), std::string::npos);
    // One character over capacity is refused with a message instead of being inserted.
    a.type_text("!");
    EXPECT_EQ(status(), "THE TEXT IS FULL");
    // Reads the whole capacity from kDoc; the document is stored from its start, with '\r' between
    // lines.
    std::vector<uint8_t> mem(kDocMax);
    adamcore_peek_block(a.m(), kDoc, mem.data(), kDocMax);
    EXPECT_TRUE(std::string(mem.begin(), mem.end()) == fill + doc) << "the document in memory";
}

// One smart key with its expected message. Store and Get also type the name "A" and RETURN to
// answer the name prompt.
struct SmartKeyCase {
    const char* name;
    std::vector<int> keys;  // the smart key, and a name when it asks for one
    const char* message;
};
void PrintTo(const SmartKeyCase& c, std::ostream* os) { *os << c.name; }


class AdamWordProcessorAlone : public AdamWordProcessor, public ::testing::WithParamInterface<SmartKeyCase> {};

// No device is attached here, so no request is served. Each key must report the missing device and
// leave the text and cursor alone.
TEST_P(AdamWordProcessorAlone, ReportsTheMissingDeviceAndKeepsTheText) {
    a.type(join({keys("Keep me"), {kReturn}, keys("safe")}));
    a.type(GetParam().keys);
    EXPECT_EQ(status(), GetParam().message);
    EXPECT_EQ(a.row_trimmed(1), "Keep me");
    EXPECT_EQ(a.row_trimmed(2), "safe");
    EXPECT_EQ(cursor(), std::make_pair(2, 4));
    // The next ordinary key clears the message and edits as usual.
    a.type_text("!");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(a.row_trimmed(2), "safe!");
}

INSTANTIATE_TEST_SUITE_P(, AdamWordProcessorAlone,
                         ::testing::Values(SmartKeyCase{"Print", {kSmartI}, "PRINTER DOES NOT ANSWER"},
                                           SmartKeyCase{"Store", {kSmartV, 'A', kReturn}, "DISK DOES NOT ANSWER"},
                                           SmartKeyCase{"Get", {kSmartVI, 'A', kReturn}, "DISK DOES NOT ANSWER"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clearing needs two Smart II presses in a row. Any key in between starts the question over.
TEST_F(AdamWordProcessor, ClearAsksForASecondPress) {
    a.type_text("Some text");
    a.type({kSmartII});
    EXPECT_EQ(status(), "PRESS II AGAIN TO CLEAR THE TEXT");
    EXPECT_NE(a.row(23).find("SURE?"), std::string::npos);
    EXPECT_EQ(a.row_trimmed(1), "Some text");

    a.type({kLeft, kSmartII});  // another key in between: asks again
    EXPECT_EQ(a.row_trimmed(1), "Some text");
    EXPECT_EQ(status(), "PRESS II AGAIN TO CLEAR THE TEXT");

    a.type({kSmartII});
    EXPECT_EQ(status(), "TEXT CLEARED");
    EXPECT_EQ(a.row_trimmed(1), "");
    EXPECT_EQ(a.row(23).find("SURE?"), std::string::npos);
    // After clearing, the free count is back to the full capacity.
    EXPECT_NE(a.row(0).find("10240 FREE"), std::string::npos);
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
}

// The files on disk drive 1, by Tolvane's reader: name -> contents.
std::map<std::string, std::string> files_on(const std::vector<uint8_t>& image) {
    // Lists the disk through Tolvane's directory reader instead of the guest. Entries marked
    // deleted are skipped, and each file's contents are cut to eos_file_bytes.
    tolvane::EosDirectory dir;
    std::string why;
    // Serves whole blocks from the image. A block past its end reports failure to the reader.
    const auto reader = [&](uint32_t block, uint8_t* out) {
        if ((block + 1) * size_t{kBlock} > image.size()) return false;
        std::copy_n(image.begin() + block * kBlock, kBlock, out);
        return true;
    };
    std::map<std::string, std::string> files;
    EXPECT_TRUE(tolvane::eos_read_directory(static_cast<uint32_t>(image.size() / kBlock), reader, dir, why)) << why;
    for (const tolvane::EosEntry& e : dir.entries) {
        if (e.attributes & tolvane::kEosDeleted) continue;
        // Widened to long before multiplying, so the offset into the image is computed in long.
        const auto from = image.begin() + static_cast<long>(e.start) * kBlock;
        files[e.name] = std::string(from, from + tolvane::eos_file_bytes(e));
    }
    return files;
}

// STORE or GET with a name typed over the one offered.
std::vector<int> with_name(int key, const std::string& name) {
    // Eleven BackSpaces erase the offered name before the new one is typed.
    std::vector<int> k{key};
    for (int i = 0; i < 11; ++i) k.push_back(kBackSpace);
    return join({k, keys(name), {kReturn}});
}

TEST_F(AdamWordProcessor, StoresNamedFilesAndGetsEitherBack) {
    // Device 4 is the one the messages call DISK DRIVE 1. Like every block device here, each newly
    // read block fails once and transfers on the retry.
    a.attach_block_device(4, tolvane::eos_blank_medium(160, "LETTERS", {124, 1, 1}));
    a.type_text("Hello");
    a.type({kSmartVI});
    EXPECT_EQ(status(), "GET FILE:") << "the prompt, with nothing to offer yet";
    a.type(keys("letter\r"));
    EXPECT_EQ(status(), "NO FILE letter ON DISK DRIVE 1");
    EXPECT_EQ(a.row_trimmed(1), "Hello");

    // The name asked for last is offered: RETURN takes it.
    a.type(join({{kReturn}, keys("World")}));
    a.type({kSmartV});
    EXPECT_EQ(status(), "STORE AS: letter");
    a.type({kReturn});
    EXPECT_EQ(status(), "STORED letter ON DISK DRIVE 1");

    a.type({kSmartII, kSmartII});
    a.type_text("Second one");
    a.type(with_name(kSmartV, "NOTE"));
    EXPECT_EQ(status(), "STORED NOTE ON DISK DRIVE 1");
    std::map<std::string, std::string> files = files_on(a.image(4));
    // Names keep the case they were typed in; lines are stored with '\r' between them.
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"letter", "Hello\rWorld"}, {"NOTE", "Second one"}}));

    // Either comes back, whatever case the name is typed in.
    a.type(with_name(kSmartVI, "LETTER"));
    EXPECT_EQ(status(), "GOT LETTER FROM DISK DRIVE 1");
    EXPECT_EQ(a.row_trimmed(1), "Hello");
    EXPECT_EQ(a.row_trimmed(2), "World");
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
    a.type(with_name(kSmartVI, "note"));
    EXPECT_EQ(a.row_trimmed(1), "Second one");
    EXPECT_EQ(a.row_trimmed(2), "");

    // Storing under a name taken replaces that file; ESCAPE gives up.
    a.type_text("More ");
    a.type({kSmartV, kReturn});
    EXPECT_EQ(status(), "STORED note ON DISK DRIVE 1");
    // 0x1B is ESCAPE: the store is abandoned after "X" is typed, and the message line clears.
    a.type(join({{kSmartV}, keys("X"), {0x1B}}));
    EXPECT_EQ(status(), "");
    files = files_on(a.image(4));
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"letter", "Hello\rWorld"}, {"note", "More Second one"}}));
}

TEST_F(AdamWordProcessor, GetsADocumentStoredTheEarlierWay) {
    // Block 128 "VWPTEXT1" and the length, the text from block 129, on a disk
    // without a directory: GET finds it whatever the name; STORE refuses.
    std::vector<uint8_t> disk(kDiskBytes, 0);
    const std::string magic = "VWPTEXT1", text = "Stored\rEarlier";
    std::copy(magic.begin(), magic.end(), disk.begin() + 128 * kBlock);
    // Byte 8 of block 128 holds the text length, here 14.
    disk[128 * kBlock + 8] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), disk.begin() + 129 * kBlock);
    a.attach_block_device(4, disk);
    a.type(with_name(kSmartVI, "OLD"));
    EXPECT_EQ(status(), "GOT THE TEXT FROM DISK DRIVE 1");
    EXPECT_EQ(a.row_trimmed(1), "Stored");
    EXPECT_EQ(a.row_trimmed(2), "Earlier");
    a.type({kSmartV, kReturn});
    EXPECT_EQ(status(), "THE DISK HAS NO EOS DIRECTORY");
    // A refused STORE must leave every byte of the disk as it was.
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), a.image(4).begin())) << "the disk is not changed";

    // Neither a file nor an old document.
    a.attach_block_device(4, std::vector<uint8_t>(kDiskBytes, 0));
    // A blank disk has neither a directory nor an old document. GET reports the missing directory
    // and keeps the text that was on screen.
    a.type(with_name(kSmartVI, "OLD"));
    EXPECT_EQ(status(), "THE DISK HAS NO EOS DIRECTORY");
    EXPECT_EQ(a.row_trimmed(1), "Stored");
}

TEST_F(AdamWordProcessor, ReportsAFullDisk) {
    // A disk whose free space is one block: a document of more than 1 KiB
    // does not fit, and the disk keeps its files.
    std::vector<uint8_t> disk = tolvane::eos_blank_medium(5, "TINY", {124, 1, 1});
    a.attach_block_device(4, disk);
    // 1100 bytes need two 1 KiB blocks, more than the free space.
    a.type_text(std::string(1100, 'x'));
    a.type(with_name(kSmartV, "BIG"));
    EXPECT_EQ(status(), "THE DISK IS FULL");
    EXPECT_TRUE(files_on(a.image(4)).empty());
}

TEST_F(AdamWordProcessor, PrintsEachLineWithItsEnd) {
    a.attach_printer();
    const std::string long_line(130, 'x');
    // A 130-character line checks that printing keeps the document's own line ends instead of the
    // screen's 40-column wrap.
    a.type(join({keys("ab"), {kReturn}, keys("cd"), {kReturn}, keys(long_line)}));
    a.type({kSmartI});
    EXPECT_EQ(status(), "PRINTED");
    // Each line reaches the printer followed by "\r\n", including the last one, which had no
    // RETURN.
    EXPECT_EQ(a.printed(), "ab\r\ncd\r\n" + long_line + "\r\n");
    EXPECT_EQ(a.row_trimmed(1), "ab");
}

}  // namespace
