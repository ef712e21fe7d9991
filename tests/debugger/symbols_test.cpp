// Symbol tables: the text forms, the lookups across tables, user labels,
// file loading with its messages, and real toolchain output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "debugger/symbols.h"

namespace fs = std::filesystem;

namespace {

std::string testdata_dir() {
    if (const char* env = std::getenv("VESSARO_TESTDATA")) return env;
    return VESSARO_TESTDATA_DIR;
}

uint16_t address_of(const symtabs& set, const char* name) {
    uint16_t a = 0;
    EXPECT_EQ(symtabs_find(&set, name, &a), 1) << name;
    return a;
}

// A scratch folder removed at the end of each test.
class SymbolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/symbols_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        symtabs_free(&set_);
        fs::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir_;
    symtabs set_;
};

TEST(SymbolText, ReadsTheFourFormsAndSkipsEverythingElse) {
    const std::string long_line = "8000 " + std::string(160, 'x');
    const std::string text =
        "; a comment\n"
        "# another\n"
        "[labels]\n"
        "   \t\n"
        "C000 start\r\n"                   // address and name, CR LF
        "DEF _main 0x8181\n"               // DEF name address
        "VDP_DATA = $BE\n"                 // name = $address
        "00:8048 crt0_init\n"              // bank:address name
        "  4000 ;not_a_label\n"            // form 4 refuses a name starting with ';'
        "12345 too_high\n"                 // above $FFFF: dropped
        "DEF big 0x10000\n" +
        long_line + "\n" +                 // longer than 159 characters
        "ASxxxx Linker V03.00\n"           // 'A' is no address: the word goes on
        "Area  Addr  Size\n"
        "just words here\n"
        "0123 " + std::string(60, 'n') + "\n";  // name cut to 47 characters
    symtabs set;
    EXPECT_EQ(symtabs_load_text(&set, text.c_str(), "file"), 5);
    EXPECT_EQ(address_of(set, "start"), 0xC000);
    EXPECT_EQ(address_of(set, "_main"), 0x8181);
    EXPECT_EQ(address_of(set, "VDP_DATA"), 0x00BE);
    EXPECT_EQ(address_of(set, "crt0_init"), 0x8048);
    EXPECT_STREQ(symtabs_exact(&set, 0x0123), std::string(47, 'n').c_str());
    // Sorted by address with the span of the table.
    ASSERT_EQ(symtabs_total(&set), 5);
    uint16_t prev = 0;
    for (int i = 0; i < 5; ++i) {
        uint16_t a;
        ASSERT_NE(symtabs_get(&set, i, &a), nullptr);
        EXPECT_GE(a, prev);
        prev = a;
    }
    EXPECT_EQ(set.tables[0].lowest, 0x00BE);
    EXPECT_EQ(set.tables[0].highest, 0xC000);
    EXPECT_EQ(symtabs_get(&set, 5, nullptr), nullptr);
    symtabs_free(&set);
}

TEST(SymbolText, NearestLabelAcrossTables) {
    symtabs set;
    symtabs_load_text(&set, "0000 RST0\n0038 RST7\n1FFD RAND_GEN\n003B RAND_GEN\n", "os7");
    symtabs_load_text(&set, "C800 COLD_START\nE000 EOS_CODE\nFD5C EOS_END\n", "eos");
    symtabs_load_text(&set, "8000 main\nD000 buffer\nE100 near_eos\n", "file");

    int off = -1;
    // Inside the span of "eos" but above the file's last label: eos wins although
    // the file's label is closer.
    EXPECT_STREQ(symtabs_at(&set, 0xE200, &off), "EOS_CODE");
    EXPECT_EQ(off, 0x200);
    // Both spans cover: the higher address wins.
    EXPECT_STREQ(symtabs_at(&set, 0xD010, &off), "buffer");
    EXPECT_EQ(off, 0x10);
    // Only the file covers $9000.
    EXPECT_STREQ(symtabs_at(&set, 0x9000, &off), "main");
    // Above every span: the highest candidate.
    EXPECT_STREQ(symtabs_at(&set, 0xFFFF, &off), "EOS_END");
    // Equal addresses, equal standing: the earlier table wins.
    symtabs_load_text(&set, "0038 ALSO_RST7\n", "other");
    EXPECT_STREQ(symtabs_at(&set, 0x0039, &off), "RST7");
    EXPECT_EQ(off, 1);
    // ... but an exact label is taken from the most recent table.
    EXPECT_STREQ(symtabs_exact(&set, 0x0038), "ALSO_RST7");
    EXPECT_EQ(symtabs_exact(&set, 0x0037), nullptr);

    // A name in one table twice: the first in address order is found; the
    // exact label at the later address still names it.
    EXPECT_EQ(address_of(set, "RAND_GEN"), 0x003B);
    EXPECT_STREQ(symtabs_exact(&set, 0x1FFD), "RAND_GEN");
    EXPECT_EQ(symtabs_find(&set, "rand_gen", nullptr), 0);  // case matters

    symtabs empty;
    EXPECT_EQ(symtabs_at(&empty, 0x1234, &off), nullptr);
    symtabs_free(&set);
}

TEST(SymbolText, UserLabelsAndTheEightTableLimit) {
    symtabs set;
    symtabs_load_builtin(&set);
    EXPECT_EQ(symtabs_set_user(&set, 0x9000, ""), 0);  // removing nothing creates nothing
    EXPECT_EQ(set.count, 2);

    EXPECT_EQ(symtabs_set_user(&set, 0x9000, "first"), 0);
    EXPECT_EQ(symtabs_set_user(&set, 0x8000, "other"), 0);
    EXPECT_EQ(symtabs_set_user(&set, 0x9000, "second"), 0);  // replaces
    EXPECT_STREQ(symtabs_exact(&set, 0x9000), "second");
    EXPECT_EQ(symtabs_find(&set, "first", nullptr), 0);
    EXPECT_EQ(symtabs_set_user(&set, 0x9000, ""), 0);  // removes
    EXPECT_EQ(symtabs_exact(&set, 0x9000), nullptr);
    EXPECT_STREQ(symtabs_exact(&set, 0x8000), "other");
    EXPECT_EQ(set.count, 3);

    // Fill up to eight tables: a ninth is refused, existing ones still refill.
    for (int i = set.count; i < SYMTABS_MAX_TABLES; ++i)
        EXPECT_EQ(symtabs_load_text(&set, "1234 x\n", ("t" + std::to_string(i)).c_str()), 1);
    EXPECT_EQ(symtabs_load_text(&set, "1234 x\n", "ninth"), -1);
    EXPECT_EQ(symtabs_load_text(&set, "1234 y\n4321 z\n", "t5"), 2);
    EXPECT_EQ(symtabs_set_user(&set, 0x7000, "still"), 0);  // "user" exists
    symtabs_free(&set);
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(symtabs_total(&set), 0);

    for (int i = 0; i < SYMTABS_MAX_TABLES; ++i)
        symtabs_load_text(&set, "", ("t" + std::to_string(i)).c_str());
    EXPECT_EQ(symtabs_set_user(&set, 0x7000, "nowhere"), -1);
    symtabs_free(&set);
}

TEST(SymbolText, BuiltInTablesNameOurRoms) {
    symtabs set;
    symtabs_load_builtin(&set);
    ASSERT_EQ(set.count, 2);
    EXPECT_STREQ(set.tables[0].name, "os7");
    EXPECT_STREQ(set.tables[1].name, "eos");
    EXPECT_GT(set.tables[0].symbols.size(), 100u);
    EXPECT_GT(set.tables[1].symbols.size(), 50u);
    EXPECT_LE(set.tables[0].highest, 0x1FFF);
    EXPECT_GE(set.tables[1].lowest, 0xC800);
    uint16_t a;
    EXPECT_EQ(symtabs_find(&set, "PLAY_SONGS", &a), 1);
    EXPECT_EQ(symtabs_find(&set, "RAND_GEN", &a), 1);
    EXPECT_LE(a, 0x1FFF);

    // Clearing leaves only the built-in labels.
    int builtin = symtabs_total(&set);
    symtabs_load_text(&set, "8000 main\n", "file");
    symtabs_set_user(&set, 0x8100, "mine");
    symtabs_load_builtin(&set);
    EXPECT_EQ(set.count, 2);
    EXPECT_EQ(symtabs_total(&set), builtin);
    EXPECT_EQ(symtabs_find(&set, "main", nullptr), 0);
    symtabs_free(&set);
}

TEST(SymbolText, CompletionsAndFilter) {
    symtabs set;
    symtabs_load_text(&set, "0010 Vdp_Write\n0008 vdp_read\n0020 snd_on\n", "a");
    symtabs_load_text(&set, "0008 VDP_INIT\n0030 other_vdp\n", "b");
    char buf[64];
    EXPECT_EQ(symtabs_completions(&set, "vDp", buf, sizeof buf, 10), 3);
    EXPECT_STREQ(buf, "vdp_read\nVdp_Write\nVDP_INIT\n");  // global order
    EXPECT_EQ(symtabs_completions(&set, "vdp", buf, sizeof buf, 2), 2);
    EXPECT_STREQ(buf, "vdp_read\nVdp_Write\n");
    EXPECT_EQ(symtabs_completions(&set, "vdp", buf, 19, 10), 1);  // the second no longer fits
    EXPECT_STREQ(buf, "vdp_read\n");
    EXPECT_EQ(symtabs_completions(&set, "", buf, sizeof buf, 10), 0);
    EXPECT_STREQ(buf, "");

    int idx[8];
    // Global indexes: a: 0 vdp_read, 1 Vdp_Write, 2 snd_on; b: 3 VDP_INIT, 4 other_vdp.
    ASSERT_EQ(symtabs_filter(&set, "VDP", idx, 8), 4);
    EXPECT_EQ(idx[0], 3);  // $0008 VDP_INIT before $0008 vdp_read (case ignored)
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[2], 1);
    EXPECT_EQ(idx[3], 4);
    EXPECT_EQ(symtabs_filter(&set, nullptr, idx, 8), 5);
    EXPECT_EQ(symtabs_filter(&set, "", idx, 2), 2);
    EXPECT_EQ(symtabs_filter(&set, "zzz", idx, 8), 0);
    symtabs_free(&set);
}

TEST_F(SymbolFiles, LoadFileLimitsAndBadFiles) {
    EXPECT_EQ(symtabs_load_file(&set_, (dir_ / "missing.sym").c_str(), "file"), -1);
    EXPECT_EQ(symtabs_load_file(&set_, dir_.c_str(), "file"), -1);  // a folder

    std::string fifo = (dir_ / "pipe.sym").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(symtabs_load_file(&set_, fifo.c_str(), "file"), -1);  // and no hang

    std::string line = "1234 label\n";
    std::string text;
    while (text.size() + line.size() <= static_cast<size_t>(SYMTABS_MAX_FILE)) text += line;
    text.append(static_cast<size_t>(SYMTABS_MAX_FILE) - text.size(), '\n');
    std::string exact = write("exact.sym", text);
    EXPECT_EQ(symtabs_load_file(&set_, exact.c_str(), "file"), static_cast<int>(text.size() / line.size()));
    std::string over = write("over.sym", text + "\n");
    EXPECT_EQ(symtabs_load_file(&set_, over.c_str(), "file"), -1);
    // A failed load leaves the previous labels alone.
    EXPECT_GT(symtabs_total(&set_), 0);
}

TEST_F(SymbolFiles, LoadSymbolsSearchesBesideTheCartridgeAndReports) {
    char msg[256];
    symtabs_load_builtin(&set_);
    EXPECT_EQ(symtabs_load_symbols(&set_, nullptr, nullptr, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "No cartridge file is open; choose a symbol file.");

    std::string cart = (dir_ / "game.v1.rom").string();
    EXPECT_EQ(symtabs_load_symbols(&set_, "", cart.c_str(), msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "No .sym, .map or .noi next to " + cart);

    // Only the extension after the last dot of the file name is replaced.
    std::string noi = write("game.v1.noi", "DEF a 0x100\nDEF b 0x200\n");
    EXPECT_EQ(symtabs_load_symbols(&set_, nullptr, cart.c_str(), msg, sizeof msg), 2);
    EXPECT_EQ(std::string(msg), "2 labels from " + noi);
    std::string map = write("game.v1.map", "     00008000  _one  crt0\n");
    EXPECT_EQ(symtabs_load_symbols(&set_, nullptr, cart.c_str(), msg, sizeof msg), 1);
    EXPECT_EQ(std::string(msg), "1 label from " + map);
    std::string sym = write("game.v1.sym", "");
    EXPECT_EQ(symtabs_load_symbols(&set_, nullptr, cart.c_str(), msg, sizeof msg), 0);
    EXPECT_EQ(std::string(msg), "0 labels from " + sym);

    // A second file replaces the first file's labels; user labels stay.
    symtabs_set_user(&set_, 0x9000, "mine");
    EXPECT_EQ(symtabs_load_symbols(&set_, noi.c_str(), cart.c_str(), msg, sizeof msg), 2);
    EXPECT_EQ(symtabs_load_symbols(&set_, map.c_str(), nullptr, msg, sizeof msg), 1);
    EXPECT_EQ(symtabs_find(&set_, "a", nullptr), 0);
    EXPECT_EQ(address_of(set_, "_one"), 0x8000);
    EXPECT_EQ(address_of(set_, "mine"), 0x9000);

    std::string missing = (dir_ / "none.sym").string();
    EXPECT_EQ(symtabs_load_symbols(&set_, missing.c_str(), nullptr, msg, sizeof msg), -1);
    EXPECT_EQ(std::string(msg), "Cannot read " + missing);
    EXPECT_EQ(address_of(set_, "_one"), 0x8000);

    // The message is cut to the buffer and always terminated.
    char small[8];
    EXPECT_EQ(symtabs_load_symbols(&set_, map.c_str(), nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "1 label");
}

TEST(SymbolFilesOfTools, Z80asmLabelFile) {
    symtabs set;
    int n = symtabs_load_file(&set, DEBUGGER_LABEL_FIXTURE, "file");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(address_of(set, "start"), 0x8000);
    EXPECT_EQ(address_of(set, "add_two"), 0x8003);
    EXPECT_EQ(address_of(set, "beef"), 0x8006);
    EXPECT_EQ(address_of(set, "dead"), 0x800A);
    EXPECT_EQ(address_of(set, "screen"), 0x1800);
    symtabs_free(&set);
}

// SDCC's linker outputs (.noi and .map) and assembler symbol table (.sym) of a
// real cartridge.
TEST(SymbolFilesOfTools, SdccOutputOfARealCartridge) {
    const fs::path dir = fs::path(testdata_dir()) / "cartridges/homebrew/pvcollib/examples/helloworld";
    if (!fs::exists(dir / "helloworld.map"))
        GTEST_SKIP() << "third-party test data not found at " << dir << "; skipping the SDCC files";

    symtabs set;
    int defs = 0;
    {
        std::ifstream in(dir / "crtcol.noi");
        for (std::string line; std::getline(in, line);) defs += line.rfind("DEF ", 0) == 0;
    }
    EXPECT_EQ(symtabs_load_file(&set, (dir / "crtcol.noi").c_str(), "file"), defs);
    EXPECT_EQ(address_of(set, "_main"), 0x8181);
    EXPECT_EQ(address_of(set, "_sprites"), 0x7076);

    // The map: every "Value Global" row, and none of its headings.
    int n = symtabs_load_file(&set, (dir / "helloworld.map").c_str(), "file");
    EXPECT_EQ(n, 31 + 25 + 1 + 18);
    EXPECT_EQ(address_of(set, "_main"), 0x8181);
    EXPECT_EQ(address_of(set, "_vdp_putstring"), 0x8308);
    EXPECT_EQ(address_of(set, "_spr_odd"), 0x7075);
    for (const char* heading : {"Sxxxx", "rea", "iles", "_CODE", "Value"})
        EXPECT_EQ(symtabs_find(&set, heading, nullptr), 0) << heading;

    // The assembler's table: relocatable symbols have no address before
    // linking, so only the absolute ones load; the area index is no address.
    n = symtabs_load_file(&set, (dir / "helloworld.sym").c_str(), "file");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(symtabs_find(&set, "_main", nullptr), 0);
    EXPECT_EQ(symtabs_find(&set, "_CODE", nullptr), 0);
    EXPECT_EQ(address_of(set, ".__.$$$."), 0x2710);

    // Searching beside the cartridge finds the .sym first.
    char msg[512];
    std::string rom = (dir / "helloworld.rom").string();
    EXPECT_EQ(symtabs_load_symbols(&set, nullptr, rom.c_str(), msg, sizeof msg), 4);
    EXPECT_EQ(std::string(msg), "4 labels from " + (dir / "helloworld.sym").string());
    symtabs_free(&set);
}

}  // namespace
