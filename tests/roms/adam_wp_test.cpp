// The word processor: typing and editing on the 40-column screen, scrolling,
// a document of more than 8 KiB, and the smart keys with and without a
// printer and disk drive on the bus.
#include "tests/roms/adam_machine.h"

using namespace adamtest;

namespace {

constexpr int kStatusRow = 21;
constexpr uint16_t kDoc = 0x8000;
constexpr int kDocMax = 10240;

class AdamWordProcessor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(boot_to_word_processor(a), 0); }
    std::string status() {
        const std::string s = a.row_trimmed(kStatusRow);
        return s.empty() ? s : s.substr(s.find_first_not_of(' '));
    }
    // The cursor: the one cell of the text rows in inverse video.
    std::pair<int, int> cursor() {
        const int c = a.inverse_cell(1, 20);
        return {c / kCols, c % kCols};
    }
    AdamMachine a;
};

TEST_F(AdamWordProcessor, TypedTextAppearsAtTheCursor) {
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
    EXPECT_NE(a.row(0).find("10240 FREE"), std::string::npos);
    a.type_text("Hello, ADAM!");
    EXPECT_EQ(a.row_trimmed(1), "Hello, ADAM!");
    EXPECT_EQ(cursor(), std::make_pair(1, 12));
    EXPECT_NE(a.row(0).find("10228 FREE"), std::string::npos);
    EXPECT_NE(a.row(0).find("INSERT"), std::string::npos);
}

struct EditCase {
    const char* name;
    std::vector<int> keys;
    std::vector<std::string> rows;  // text rows from the top
    std::pair<int, int> cursor;     // screen row and column
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


class AdamWordProcessorEdit : public AdamWordProcessor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(AdamWordProcessorEdit, Keys) {
    const EditCase& c = GetParam();
    a.type(c.keys);
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(a.row_trimmed(static_cast<int>(1 + i)), c.rows[i]);
    EXPECT_EQ(a.row_trimmed(static_cast<int>(1 + c.rows.size())), "");
    EXPECT_EQ(cursor(), c.cursor);
}

const std::string k40x(40, 'x');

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
    a.type_text(fill);
    EXPECT_NE(a.row(0).find("    0 FREE"), std::string::npos);
    a.type_text("!");
    EXPECT_EQ(status(), "THE TEXT IS FULL");
    std::vector<uint8_t> mem(kDocMax);
    adamcore_peek_block(a.m(), kDoc, mem.data(), kDocMax);
    EXPECT_TRUE(std::string(mem.begin(), mem.end()) == fill + doc) << "the document in memory";
}

struct SmartKeyCase {
    const char* name;
    int key;
    const char* message;
};
void PrintTo(const SmartKeyCase& c, std::ostream* os) { *os << c.name; }


class AdamWordProcessorAlone : public AdamWordProcessor, public ::testing::WithParamInterface<SmartKeyCase> {};

TEST_P(AdamWordProcessorAlone, ReportsTheMissingDeviceAndKeepsTheText) {
    a.type(join({keys("Keep me"), {kReturn}, keys("safe")}));
    a.type({GetParam().key});
    EXPECT_EQ(status(), GetParam().message);
    EXPECT_EQ(a.row_trimmed(1), "Keep me");
    EXPECT_EQ(a.row_trimmed(2), "safe");
    EXPECT_EQ(cursor(), std::make_pair(2, 4));
    a.type_text("!");
    EXPECT_EQ(status(), "");
    EXPECT_EQ(a.row_trimmed(2), "safe!");
}

INSTANTIATE_TEST_SUITE_P(, AdamWordProcessorAlone,
                         ::testing::Values(SmartKeyCase{"Print", kSmartI, "PRINTER DOES NOT ANSWER"},
                                           SmartKeyCase{"Store", kSmartV, "DISK DOES NOT ANSWER"},
                                           SmartKeyCase{"Get", kSmartVI, "DISK DOES NOT ANSWER"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_NE(a.row(0).find("10240 FREE"), std::string::npos);
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
}

TEST_F(AdamWordProcessor, StoresOnDiskAndGetsItBack) {
    a.attach_block_device(4, std::vector<uint8_t>(kDiskBytes, 0));
    a.type_text("Hello");
    a.type({kSmartVI});
    EXPECT_EQ(status(), "NO STORED TEXT ON THE DISK");
    EXPECT_EQ(a.row_trimmed(1), "Hello");

    a.type(join({{kReturn}, keys("World")}));
    a.type({kSmartV});
    EXPECT_EQ(status(), "STORED ON DISK DRIVE 1");
    const std::vector<uint8_t>& disk = a.image(4);
    EXPECT_EQ(std::string(disk.begin() + 128 * kBlock, disk.begin() + 128 * kBlock + 8), "VWPTEXT1");
    EXPECT_EQ(disk[128 * kBlock + 8], 11);
    EXPECT_EQ(std::string(disk.begin() + 129 * kBlock, disk.begin() + 129 * kBlock + 11), "Hello\rWorld");

    a.type({kSmartII, kSmartII});
    EXPECT_EQ(a.row_trimmed(1), "");
    a.type({kSmartVI});
    EXPECT_EQ(status(), "GOT THE TEXT FROM DISK DRIVE 1");
    EXPECT_EQ(a.row_trimmed(1), "Hello");
    EXPECT_EQ(a.row_trimmed(2), "World");
    EXPECT_EQ(cursor(), std::make_pair(1, 0));
}

TEST_F(AdamWordProcessor, PrintsEachLineWithItsEnd) {
    a.attach_printer();
    const std::string long_line(130, 'x');
    a.type(join({keys("ab"), {kReturn}, keys("cd"), {kReturn}, keys(long_line)}));
    a.type({kSmartI});
    EXPECT_EQ(status(), "PRINTED");
    EXPECT_EQ(a.printed(), "ab\r\ncd\r\n" + long_line + "\r\n");
    EXPECT_EQ(a.row_trimmed(1), "ab");
}

}  // namespace
