// Tests of machine creation: where the system ROMs come from (images or
// files), which are required in each mode, the failures that return null, and
// the state a new machine starts in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace mtest;

// How a case supplies one ROM: a pointer to the image, a file of exactly the image's length, one
// byte shorter, 100 bytes longer, a path to a file that is not there, or neither pointer nor path.
enum class From { IMAGE, FILE_EXACT, FILE_SHORT, FILE_LONG, MISSING, NOTHING };

// One creation attempt: the coleco value passed in the options, the source of each of the three
// ROMs, and whether create must return a machine.
struct CreateCase {
    const char* what;
    int coleco;
    From os7, eos, wp;
    bool ok;
};

const CreateCase k_cases[] = {
    {"ADAM from images", 0, From::IMAGE, From::IMAGE, From::IMAGE, true},
    {"ADAM from files", 0, From::FILE_EXACT, From::FILE_EXACT, From::FILE_EXACT, true},
    {"longer files are read up to the ROM size", 0, From::FILE_LONG, From::FILE_LONG, From::FILE_LONG, true},
    {"no OS7", 0, From::NOTHING, From::IMAGE, From::IMAGE, false},
    {"missing OS7 file", 1, From::MISSING, From::IMAGE, From::IMAGE, false},
    {"short OS7 file", 1, From::FILE_SHORT, From::IMAGE, From::IMAGE, false},
    {"ADAM without EOS", 0, From::IMAGE, From::NOTHING, From::IMAGE, false},
    {"ADAM with a short EOS file", 0, From::IMAGE, From::FILE_SHORT, From::IMAGE, false},
    {"ADAM with a missing EOS file", 0, From::IMAGE, From::MISSING, From::IMAGE, false},
    {"ADAM without word processor", 0, From::IMAGE, From::IMAGE, From::NOTHING, false},
    {"ADAM with a short word-processor file", 0, From::IMAGE, From::IMAGE, From::FILE_SHORT, false},
    {"coleco = 2 is an ADAM: EOS required", 2, From::IMAGE, From::NOTHING, From::IMAGE, false},
    {"ColecoVision needs only OS7", 1, From::IMAGE, From::NOTHING, From::NOTHING, true},
    {"ColecoVision takes short or missing files", 1, From::FILE_EXACT, From::FILE_SHORT, From::MISSING, true},
};

// Owns the scratch file and the missing-file path string, so the path written into the options
// stays valid as long as the RomSource lives; the test keeps all three alive past create.
struct RomSource {
    std::unique_ptr<TempFile> file;
    std::string missing;
    void apply(From from, const std::vector<uint8_t>& image, const char* tag, const char*& path,
               const uint8_t*& rom) {
        path = nullptr;
        rom = nullptr;
        // A copy, so the short and long variants never alter the image shared by every case.
        std::vector<uint8_t> bytes = image;
        switch (from) {
        case From::IMAGE: rom = image.data(); return;
        case From::NOTHING: return;
        // No file is ever written under this name, so opening it fails.
        case From::MISSING:
            missing = (std::filesystem::temp_directory_path() / ("vessaro_missing_" + std::string(tag))).string();
            path = missing.c_str();
            return;
        // One byte under the ROM size, e.g. 8191 bytes for the 8192-byte OS7.
        case From::FILE_SHORT: bytes.pop_back(); break;
        // 100 bytes of 0xEE past the end; the matching case expects creation to succeed
        // regardless.
        case From::FILE_LONG: bytes.resize(bytes.size() + 100, 0xEE); break;
        case From::FILE_EXACT: break;
        }
        // A second apply replaces the earlier file, and path points into the new file's string.
        file = std::make_unique<TempFile>(tag, bytes);
        path = file->path();
    }
};

TEST(MachineCreate, RomSourcesAndFailures) {
    const Images im = pattern_images();
    for (const CreateCase& c : k_cases) {
        SCOPED_TRACE(c.what);
        adamcore_opts o{};
        o.coleco = c.coleco;
        RomSource os7, eos, wp;
        os7.apply(c.os7, im.os7, "os7", o.os7_path, o.os7_rom);
        eos.apply(c.eos, im.eos, "eos", o.eos_path, o.eos_rom);
        wp.apply(c.wp, im.wp, "wp", o.wp_path, o.wp_rom);
        MachinePtr m = create(o);
        // Equality both ways: a case expected to fail must yield null, and one expected to succeed
        // must not.
        ASSERT_EQ(m != nullptr, c.ok);
        if (!m) continue;

        // Only coleco == 1 takes this branch; coleco 0 and 2 both get the ADAM checks below. Steps
        // of 0x101 (0x0000, 0x0101, … 0x1F1F) vary the high and low address bytes together.
        if (c.coleco == 1) {
            for (uint16_t a = 0; a < 0x2000; a += 0x101) ASSERT_EQ(adamcore_peek(m.get(), a), im.os7[a]);
            continue;
        }
        // ADAM: the word processor from 0, the EOS at 0x6000 once port 0x3F bit 1 is set, the OS7 with mem_ctl 3.
        for (uint16_t a = 0; a < 0x8000; a += 0x101) ASSERT_EQ(adamcore_peek(m.get(), a), im.wp[a]);
        // The probe at 0x1000 sits in the word-processor image, which is mapped at start.
        Probe p(m.get(), k_adam_probe);
        p.out(0x3F, 0x02);
        for (uint16_t a = 0x6000; a < 0x8000; a += 0x101) ASSERT_EQ(adamcore_peek(m.get(), a), im.eos[a - 0x6000u]);
        p.out(0x7F, 0x03);
        for (uint16_t a = 0; a < 0x2000; a += 0x101) ASSERT_EQ(adamcore_peek(m.get(), a), im.os7[a]);
    }
}

TEST(MachineCreate, NullOptionsFail) { EXPECT_EQ(adamcore_create(nullptr), nullptr); }

TEST(MachineCreate, InitialState) {
    const Images im = quiet_images();
    for (int coleco : {0, 1}) {
        SCOPED_TRACE(coleco ? "ColecoVision" : "ADAM");
        adamcore_opts o = rom_opts(im, coleco);
        o.sgm = 1;
        MachinePtr m = create(o);
        ASSERT_TRUE(m);
        const Snapshot s = snapshot(m.get());
        // The two modes start with different memory control: 0x0F on the ColecoVision, 0x00 on the
        // ADAM.
        EXPECT_EQ(s.mem_ctl, coleco ? 0x0F : 0x00);
        EXPECT_EQ(s.an_ctl, 0);
        EXPECT_EQ(s.game, coleco);
        EXPECT_EQ(s.words[0], 0x7F7F);
        EXPECT_EQ(s.words[1], 0x7F7F);
        EXPECT_EQ(s.mode, 1) << "joystick side";
        EXPECT_EQ(s.sgm[0], coleco) << "the SGM works on the console only";
        for (int k = 1; k < ADAMCORE_SGM_STATE_SIZE; ++k) EXPECT_EQ(s.sgm[static_cast<size_t>(k)], 0);
        EXPECT_EQ(s.vdp_regs, (std::array<uint8_t, 8>{}));
        EXPECT_EQ(regs_of(m.get()).pc, 0);
        EXPECT_EQ(regs_of(m.get()).cycles, 0u);
        EXPECT_EQ(frame_number(m.get()), 0u);
        EXPECT_EQ(nmi_count(m.get()), 0u);
        EXPECT_EQ(adamcore_boip_connected(m.get()), 0);
        EXPECT_EQ(adamcore_bp_count(m.get()), 0);
        uint8_t regs[8];
        for (int line : {0, 100, 261}) EXPECT_EQ(adamcore_vdp_line_regs(m.get(), line, regs, nullptr, nullptr), 0);
        const uint16_t* fb = adamcore_framebuffer(m.get(), nullptr, nullptr);
        // Every 97th pixel of the 256×212 picture is checked to be zero.
        for (int k = 0; k < 256 * 212; k += 97) ASSERT_EQ(fb[k], 0);
    }
}

TEST(MachineCreate, RamStartsZeroed) {
    const Images im = quiet_images();
    MachinePtr m = create(rom_opts(im, 0));
    ASSERT_TRUE(m);
    Probe p(m.get(), k_adam_probe);
    // Each value written to port 0x7F maps a different RAM into 0x8000–0xFFFF.
    for (uint8_t ctl : {0x00, 0x08}) {  // internal, then expansion RAM in the upper half
        p.out(0x7F, ctl);
        // The counter is 32-bit so the loop can reach 0x10000 and stop; a uint16_t counter would
        // wrap to 0 and never end.
        for (uint32_t a = 0x8000; a < 0x10000; ++a) ASSERT_EQ(adamcore_peek(m.get(), static_cast<uint16_t>(a)), 0) << std::hex << a;
    }
}

}  // namespace
