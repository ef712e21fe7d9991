// Real ColecoVision programs by others (the shared test data's homebrew
// folder) on our system ROM and machine: what a person would check on the
// screen. Skipped when the test data is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <algorithm>
#include <utility>
#include <vector>

#include "os7_harness.h"

using namespace os7test;

namespace {

std::string homebrew(const std::string& rel) {
    return std::string(VESSARO_TESTDATA_DIR) + "/cartridges/homebrew/" + rel;
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

#define REQUIRE_FILE(path) \
    if (!exists(path)) GTEST_SKIP() << "test data not found: " << (path)

std::string pvc(const std::string& name) { return homebrew("pvcollib/examples/" + name + "/" + name + ".rom"); }

// A ColecoVision (optionally with the Super Game Module) running a cartridge file.
struct Machine : Console {
    explicit Machine(const std::string& path, bool sgm = false) : Console(nullptr, nullptr) {
        adamcore_destroy(m);
        adamcore_opts opts{};
        opts.os7_rom = adam_rom_os7;
        opts.coleco = 1;
        opts.sgm = sgm ? 1 : 0;
        opts.cart_path = path.c_str();
        m = adamcore_create(&opts);
    }
    std::string screen() {
        std::string s;
        for (int r = 0; r < 24; ++r) s += name_row(r) + "\n";
        return s;
    }
    bool shows(const std::string& text) { return row_of(text) >= 0; }
};

}  // namespace

TEST(Homebrew, PvcollibExamplesShowTheirText) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"helloworld", {"HELLO WORLD!"}},
        {"random", {"RANDOM NUMBER="}},
        {"scoring", {"score hi 00000 score lo 01243", "1 scoretst higher", "3 scores equals"}},
        {"music", {"PUT RIGHT FOR MUSIC"}},
        {"simplesound", {"PUSH PAD FOR SOUNDS"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        REQUIRE_FILE(pvc(k.name));
        Machine c(pvc(k.name));
        ASSERT_NE(c.m, nullptr);
        c.frames(120);
        for (const std::string& t : k.texts) EXPECT_TRUE(c.shows(t)) << t << " in\n" << c.screen();
    }
}

// A digit follows "RANDOM NUMBER=", and the font is the ROM's: the glyph of
// "R" in the pattern table is the ROM's "R".
TEST(Homebrew, RandomPrintsANumberInTheRomFont) {
    REQUIRE_FILE(pvc("random"));
    Machine c(pvc("random"));
    ASSERT_NE(c.m, nullptr);
    c.frames(120);
    const int row = c.row_of("RANDOM NUMBER=");
    ASSERT_GE(row, 0) << c.screen();
    const std::string line = c.name_row(row);
    const size_t at = line.find('=') + 1;
    ASSERT_LT(at, line.size());
    EXPECT_TRUE(line[at] >= '0' && line[at] <= '9') << line;
    const tms9928a& v = c.vdp();
    const int patterns = (v.regs[4] & 0x04) ? 0x2000 : 0x0000;  // Graphics II: one third is enough
    EXPECT_EQ(std::vector<uint8_t>(v.vram + patterns + 'R' * 8, v.vram + patterns + 'R' * 8 + 8),
              std::vector<uint8_t>(rom_glyph('R'), rom_glyph('R') + 8));
}

// pvcollib's input example prints nothing while the controller is idle (no
// phantom presses) and the name of each control while it is held.
TEST(Homebrew, InputShowsOnlyTheHeldControl) {
    REQUIRE_FILE(pvc("input"));
    struct Case {
        uint16_t word;
        const char* text;
    };
    const Case cases[] = {{0x7F75, "KEY 5 PRESSED"},  {0x7F70, "KEY 0 PRESSED"}, {0x7F7A, "STAR PRESSED"},
                          {0x3F7F, "FIRE1 PRESSED"},  {0x7F3F, "FIRE2 PRESSED"}, {0x7D7F, "RIGHT PRESSED"},
                          {0x7E7F, "UP PRESSED"},     {0x777F, "LEFT PRESSED"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Machine c(pvc("input"));
        ASSERT_NE(c.m, nullptr);
        c.frames(60);
        EXPECT_EQ(c.screen().find("PRESSED"), std::string::npos) << "idle:\n" << c.screen();
        adamcore_set_joystick(c.m, 0, k.word);
        c.frames(10);
        EXPECT_TRUE(c.shows(k.text)) << c.screen();
        int lines = 0;
        for (int r = 0; r < 24; ++r) lines += c.name_row(r).find("PRESSED") != std::string::npos;
        EXPECT_EQ(lines, 1) << "one control, one line:\n" << c.screen();
    }
}

// The first sprite on the screen in the attribute table (the programs move
// their sprites to other slots every frame): {y, x}, or {-1, -1}.
std::pair<int, int> visible_sprite(const tms9928a& v) {
    const int sat = (v.regs[5] & 0x7F) * 0x80;
    for (int s = 0; s < 32 && v.vram[sat + s * 4] != 0xD0; ++s)
        if (v.vram[sat + s * 4] < 0xC0) return {v.vram[sat + s * 4], v.vram[sat + s * 4 + 1]};
    return {-1, -1};
}

// The sprite examples show their sprite and keep it still while the
// controller is idle; it moves while the stick is held.
TEST(Homebrew, SpriteExamplesStayPutWhenIdle) {
    for (const char* name : {"simplesprite", "animatedsprite"}) {
        SCOPED_TRACE(name);
        REQUIRE_FILE(pvc(name));
        Machine c(pvc(name));
        ASSERT_NE(c.m, nullptr);
        c.frames(60);
        const auto at = visible_sprite(c.vdp());
        ASSERT_GE(at.first, 0) << "a sprite on the screen";
        c.frames(60);
        EXPECT_EQ(visible_sprite(c.vdp()), at) << "no phantom input";
        adamcore_set_joystick(c.m, 0, 0x7D7F);  // right
        c.frames(30);
        EXPECT_GT(visible_sprite(c.vdp()).second, at.second) << "moves right while right is held";
    }
}

TEST(Homebrew, SgmTestFindsTheModule) {
    REQUIRE_FILE(pvc("sgmtest"));
    Machine c(pvc("sgmtest"), true);
    ASSERT_NE(c.m, nullptr);
    c.frames(240);  // its memory test takes over two seconds
    EXPECT_TRUE(c.shows("YEAH SGM SUPPORT IS OK !")) << c.screen();
}

// Bunny's title screen is drawn in its own tiles (no ASCII): a screen full
// of them, shown.
TEST(Homebrew, BunnyShowsItsTitle) {
    REQUIRE_FILE(pvc("bunny"));
    Machine c(pvc("bunny"));
    ASSERT_NE(c.m, nullptr);
    c.frames(120);
    int cells = 0;
    for (int r = 0; r < 24; ++r)
        for (char ch : c.name_row(r)) cells += ch != ' ';
    EXPECT_GT(cells, 100) << c.screen();
    EXPECT_EQ(c.vdp().regs[1] & 0x40, 0x40) << "display on";
}

TEST(Homebrew, CvbasicStatusPrinterShowsItsText) {
    const std::string path = homebrew("cvbasic/face_joystick.rom");
    REQUIRE_FILE(path);
    Machine c(path);
    ASSERT_NE(c.m, nullptr);
    c.frames(60);
    EXPECT_TRUE(c.shows("Happy face!")) << c.screen();
    EXPECT_TRUE(c.shows("VDP.STATUS = ")) << c.screen();
}

// The 128 KiB bank-switched program: its start-up code in the fixed last
// bank runs, switches banks, unpacks a full-screen picture from bank 2 and
// plays its tune from bank 1 (through its own player, not the ROM's).
TEST(Homebrew, MegacartRunsItsPictureAndMusic) {
    const std::string path = homebrew("cvbasic/bank.rom");
    REQUIRE_FILE(path);
    Machine c(path);
    ASSERT_NE(c.m, nullptr);
    EXPECT_FALSE(c.shows("No cartridge")) << c.screen();
    for (int f = 0; f < 360; ++f) {  // the picture is unpacked in about 4 s
        adamcore_run_frame(c.m);
        std::vector<int16_t> drop(735);
        adamcore_render_audio(c.m, drop.data(), static_cast<int>(drop.size()));
    }
    EXPECT_EQ(c.vdp().regs[0] & 0x02, 0x02) << "Graphics II";
    EXPECT_EQ(c.vdp().regs[1] & 0x40, 0x40) << "display on";
    std::set<uint16_t> colours;
    const uint16_t* fb = adamcore_framebuffer(c.m, nullptr, nullptr);
    for (int i = 10 * 256; i < 202 * 256; ++i) colours.insert(fb[i]);
    EXPECT_GE(colours.size(), 8u) << "a picture, not a blank or a text screen";

    std::vector<int16_t> sound(44100);
    for (int f = 0; f < 60; ++f) adamcore_run_frame(c.m);
    adamcore_render_audio(c.m, sound.data(), static_cast<int>(sound.size()));
    double sum = 0, sum2 = 0;
    for (int16_t s : sound) sum += s, sum2 += double(s) * s;
    const double mean = sum / sound.size();
    EXPECT_GT(std::sqrt(sum2 / sound.size() - mean * mean), 100.0) << "music, not silence";
}

TEST(Homebrew, CartridgeSizesAreCheckedAndAMegacartIsBanked) {
    std::vector<uint8_t> image(64 * 1024, 0);
    for (int b = 0; b < 4; ++b) image[static_cast<size_t>(b) * 16384 + 5] = static_cast<uint8_t>(0xB0 + b);
    Console c;
    ASSERT_NE(c.m, nullptr);
    EXPECT_EQ(adamcore_cart_insert(c.m, image.data(), 40000), -1) << "neither 32 KiB nor a Megacart";
    EXPECT_EQ(adamcore_cart_insert(c.m, image.data(), 48 * 1024), -1);
    EXPECT_EQ(adamcore_cart_insert(c.m, image.data(), 65536), 65536);
    EXPECT_EQ(c.peek(0x8005), 0xB3) << "the last bank is fixed at 0x8000";
    EXPECT_EQ(c.peek(0xC005), 0xB0) << "bank 0 first";
    EXPECT_EQ(c.peek(0xFFC2), 0x00) << "a debugger read selects nothing";
    EXPECT_EQ(c.peek(0xC005), 0xB0);
}

// The processor selects a bank by reading or by writing 0xFFC0 + n; the
// fixed bank (here the host program) stays at 0x8000.
TEST(Homebrew, MegacartBankSelectByReadAndWrite) {
    std::vector<uint8_t> image(128 * 1024, 0);
    for (int b = 0; b < 8; ++b) image[static_cast<size_t>(b) * 16384 + 5] = static_cast<uint8_t>(0xB0 + b);
    const std::vector<uint8_t> host = host_cart();
    std::copy(host.begin(), host.begin() + 16384, image.begin() + 7 * 16384);
    Host h(image);
    ASSERT_TRUE(h.ready);
    // ld a,(0xFFC2) / ld a,(0xC005) / ret
    const std::vector<uint8_t> read_select = {0x3A, 0xC2, 0xFF, 0x3A, 0x05, 0xC0, 0xC9};
    const std::vector<uint8_t> write_select = {0x32, 0xC5, 0xFF, 0x3A, 0x05, 0xC0, 0xC9};  // ld (0xFFC5),a
    const std::vector<uint8_t> wrap_select = {0x3A, 0xFB, 0xFF, 0x3A, 0x05, 0xC0, 0xC9};   // 0xFFFB: bank 59 & 7
    struct Case {
        const std::vector<uint8_t>* code;
        uint8_t bank;
    };
    for (const Case k : {Case{&read_select, 2}, Case{&write_select, 5}, Case{&wrap_select, 3}}) {
        for (size_t i = 0; i < k.code->size(); ++i) h.poke(static_cast<uint16_t>(0x7200 + i), (*k.code)[i]);
        EXPECT_EQ(h.call(0x7200).a(), 0xB0 + k.bank);
        EXPECT_EQ(h.peek(0x8005), host[5]) << "the fixed bank";
    }
}
