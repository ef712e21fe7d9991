// Tests of the memory map: the ADAM's banking register on both halves, the
// ColecoVision's fixed map with its 1 KiB of RAM and the Super Game Module's
// RAM. Every access goes through the processor (the probe), and every area
// holds its own byte pattern, so a read from the wrong area or offset, a
// write that lands where it should not, or a write that is lost all show.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace mtest;

enum class Src { WP, EOS, OS7, INT, EXP, CART, OPEN, MIRROR };

bool writable(Src s) { return s == Src::INT || s == Src::EXP || s == Src::MIRROR; }

struct Segment {
    uint16_t first, last;
    Src src;
};

// What the test believes each memory holds.
struct Model {
    const Images* im;
    std::vector<uint8_t> int_ram = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> exp_ram = std::vector<uint8_t>(65536, 0);

    uint8_t& ram(Src s, uint16_t a) {
        if (s == Src::MIRROR) return int_ram[0x6000u + (a & 0x3FFu)];
        return s == Src::INT ? int_ram[a] : exp_ram[a];
    }
    uint8_t expect(Src s, uint16_t a) {
        switch (s) {
        case Src::WP: return im->wp[a];
        case Src::EOS: return im->eos[a - 0x6000u];
        case Src::OS7: return im->os7[a];
        case Src::CART: return im->cart[a - 0x8000u];
        case Src::OPEN: return 0xFF;
        default: return ram(s, a);
        }
    }
};

bool in_probe(uint16_t a, uint16_t probe) { return a >= probe && a < probe + k_probe_size; }

std::vector<uint16_t> samples(const Segment& s) {
    std::vector<uint16_t> out;
    for (uint32_t a = s.first; a <= s.last; a += 0x133) out.push_back(static_cast<uint16_t>(a));
    out.push_back(s.last);
    return out;
}

// Reads every sample of each segment, writes the complement of what it read
// and reads it back; then reads every sample again, so that a write that
// reached another place of the same segment shows too.
void check_segments(Probe& p, Model& model, const std::vector<Segment>& map, const std::string& what) {
    for (const Segment& s : map) {
        for (uint16_t a : samples(s)) {
            ASSERT_EQ(p.read(a), model.expect(s.src, a)) << what << ": read at " << std::hex << a;
            if (in_probe(a, p.base())) continue;
            const uint8_t v = static_cast<uint8_t>(~model.expect(s.src, a));
            p.write(a, v);
            if (writable(s.src)) model.ram(s.src, a) = v;
            ASSERT_EQ(p.read(a), model.expect(s.src, a)) << what << ": read back at " << std::hex << a;
        }
    }
    for (const Segment& s : map)
        for (uint16_t a : samples(s))
            ASSERT_EQ(p.read(a), model.expect(s.src, a)) << what << ": second read at " << std::hex << a;
}

// Fills both RAMs of an ADAM with their patterns, plants the probe in their
// lower halves and leaves mem_ctl at 0.
void fill_adam_ram(adamcore* m, Probe& p, Model& model) {
    p.out(0x7F, 0x01);  // internal RAM in both halves
    for (uint32_t a = 0; a < 0x10000; ++a) adamcore_poke(m, static_cast<uint16_t>(a), model.int_ram[a] = int_ram_byte(a));
    for (uint16_t k = 0; k < k_probe_size; ++k) adamcore_poke(m, k_adam_probe + k, model.int_ram[k_adam_probe + k] = k_probe[k]);
    p.out(0x7F, 0x0A);  // expansion RAM in both halves
    for (uint32_t a = 0; a < 0x10000; ++a) adamcore_poke(m, static_cast<uint16_t>(a), model.exp_ram[a] = exp_ram_byte(a));
    for (uint16_t k = 0; k < k_probe_size; ++k) adamcore_poke(m, k_adam_probe + k, model.exp_ram[k_adam_probe + k] = k_probe[k]);
    p.out(0x7F, 0x00);
}

// Both RAMs, all 64 KiB, hold exactly what the model says (no stray write).
void check_adam_ram(adamcore* m, Probe& p, const Model& model, const std::string& what) {
    p.out(0x7F, 0x01);
    for (uint32_t a = 0; a < 0x10000; ++a)
        ASSERT_EQ(adamcore_peek(m, static_cast<uint16_t>(a)), model.int_ram[a]) << what << ": internal RAM at " << std::hex << a;
    p.out(0x7F, 0x0A);
    for (uint32_t a = 0; a < 0x10000; ++a)
        ASSERT_EQ(adamcore_peek(m, static_cast<uint16_t>(a)), model.exp_ram[a]) << what << ": expansion RAM at " << std::hex << a;
}

// ---------------------------------------------------------------------------
// ADAM: mem_ctl bits 0-1 (lower half, with the AdamNet control port's bit 1
// bringing the EOS in at 0x6000) crossed with bits 2-3 (upper half).

struct LowerCase {
    uint8_t bits;
    uint8_t an_ctl;
    std::vector<Segment> map;
};

const std::vector<LowerCase> k_adam_lower = {
    {0, 0x00, {{0x0000, 0x7FFF, Src::WP}}},
    {0, 0x02, {{0x0000, 0x5FFF, Src::WP}, {0x6000, 0x7FFF, Src::EOS}}},
    {0, 0xFD, {{0x0000, 0x7FFF, Src::WP}}},  // every other bit of the port: no EOS
    {1, 0x02, {{0x0000, 0x7FFF, Src::INT}}},
    {2, 0x02, {{0x0000, 0x7FFF, Src::EXP}}},
    {3, 0x00, {{0x0000, 0x1FFF, Src::OS7}, {0x2000, 0x7FFF, Src::INT}}},
    {3, 0x02, {{0x0000, 0x1FFF, Src::OS7}, {0x2000, 0x7FFF, Src::INT}}},
};

const std::vector<Segment> k_adam_upper[4] = {
    {{0x8000, 0xFFFF, Src::INT}},
    {{0x8000, 0xFFFF, Src::OPEN}},  // empty expansion ROM socket
    {{0x8000, 0xFFFF, Src::EXP}},
    {{0x8000, 0xFFFF, Src::CART}},
};

TEST(MachineMemory, AdamBankingEveryMemCtl) {
    const Images im = pattern_images();
    for (const LowerCase& lower : k_adam_lower) {
        for (uint8_t upper = 0; upper < 4; ++upper) {
            const uint8_t ctl = static_cast<uint8_t>(upper << 2 | lower.bits);
            char what[64];
            std::snprintf(what, sizeof what, "mem_ctl %02X, port 0x3F %02X", ctl, lower.an_ctl);
            SCOPED_TRACE(what);

            MachinePtr m = create_with_cart(im, rom_opts(im, 0));
            ASSERT_TRUE(m);
            Probe p(m.get(), k_adam_probe);
            Model model{&im};
            fill_adam_ram(m.get(), p, model);

            p.out(0x3F, lower.an_ctl);
            p.out(0x7F, ctl);
            ASSERT_EQ(mem_ctl_of(m.get()), ctl);
            std::vector<Segment> map = lower.map;
            map.insert(map.end(), k_adam_upper[upper].begin(), k_adam_upper[upper].end());
            check_segments(p, model, map, what);
            check_adam_ram(m.get(), p, model, what);
        }
    }
}

TEST(MachineMemory, AdamEosComesAndGoesWithPortBit) {
    const Images im = pattern_images();
    MachinePtr m = create(rom_opts(im, 0));
    ASSERT_TRUE(m);
    Probe p(m.get(), k_adam_probe);
    ASSERT_EQ(mem_ctl_of(m.get()), 0x00);
    EXPECT_EQ(p.read(0x6000), im.wp[0x6000]);
    p.out(0x3F, 0x02);
    EXPECT_EQ(p.read(0x6000), im.eos[0x0000]);
    EXPECT_EQ(p.read(0x7FFF), im.eos[0x1FFF]);
    EXPECT_EQ(p.read(0x5FFF), im.wp[0x5FFF]);
    p.out(0x3F, 0x00);
    EXPECT_EQ(p.read(0x6000), im.wp[0x6000]);
    EXPECT_EQ(p.read(0x7FFF), im.wp[0x7FFF]);
}

// ---------------------------------------------------------------------------
// ColecoVision: mem_ctl is 0x0F for good; the SGM puts RAM over 0x2000-0x7FFF
// (port 0x53 bit 0) and over the OS7 (port 0x7F bit 1 clear).

struct ColecoCase {
    const char* what;
    int sgm;
    uint8_t upper_ram, lower_ram;  // what the guest asks the SGM ports for
    std::vector<Segment> map;
};

const std::vector<Segment> k_console_map = {
    {0x0000, 0x1FFF, Src::OS7},
    {0x2000, 0x5FFF, Src::OPEN},
    {0x6000, 0x7FFF, Src::MIRROR},
    {0x8000, 0xFFFF, Src::CART},
};

const std::vector<ColecoCase> k_coleco = {
    {"console", 0, 0, 0, k_console_map},
    {"console ignores the SGM ports", 0, 1, 1, k_console_map},
    {"SGM with its RAM off", 1, 0, 0, k_console_map},
    {"SGM upper RAM",
     1,
     1,
     0,
     {{0x0000, 0x1FFF, Src::OS7}, {0x2000, 0x7FFF, Src::INT}, {0x8000, 0xFFFF, Src::CART}}},
    {"SGM lower RAM",
     1,
     0,
     1,
     {{0x0000, 0x1FFF, Src::INT},
      {0x2000, 0x5FFF, Src::OPEN},
      {0x6000, 0x7FFF, Src::MIRROR},
      {0x8000, 0xFFFF, Src::CART}}},
    {"SGM both RAMs", 1, 1, 1, {{0x0000, 0x7FFF, Src::INT}, {0x8000, 0xFFFF, Src::CART}}},
};

TEST(MachineMemory, ColecoMapWithAndWithoutSgm) {
    const Images im = pattern_images();
    for (const ColecoCase& c : k_coleco) {
        SCOPED_TRACE(c.what);
        adamcore_opts o = rom_opts(im, 1);
        o.sgm = c.sgm;
        MachinePtr m = create_with_cart(im, o);
        ASSERT_TRUE(m);
        ASSERT_EQ(mem_ctl_of(m.get()), 0x0F);
        Probe p(m.get(), k_coleco_probe);
        Model model{&im};

        if (c.sgm) {  // fill the lower 32 KiB of internal RAM while the SGM shows all of it
            p.out(0x53, 0x01);
            p.out(0x7F, 0x00);
            for (uint32_t a = 0; a < 0x8000; ++a) adamcore_poke(m.get(), static_cast<uint16_t>(a), model.int_ram[a] = int_ram_byte(a));
        } else {
            for (uint32_t a = 0x6000; a < 0x6400; ++a) adamcore_poke(m.get(), static_cast<uint16_t>(a), model.int_ram[a] = int_ram_byte(a));
        }
        p.out(0x53, c.upper_ram);
        p.out(0x7F, c.lower_ram ? 0x00 : 0x02);
        ASSERT_EQ(mem_ctl_of(m.get()), 0x0F) << "the guest cannot change mem_ctl on the console";
        check_segments(p, model, c.map, c.what);
    }
}

TEST(MachineMemory, ColecoConsoleRamIsOneKibMirrored) {
    const Images im = pattern_images();
    MachinePtr m = create_with_cart(im, rom_opts(im, 1));
    ASSERT_TRUE(m);
    Probe p(m.get(), k_coleco_probe);
    p.write(0x6000, 0x5A);
    for (uint16_t a = 0x6000; a < 0x8000; a += 0x400) EXPECT_EQ(p.read(a), 0x5A) << std::hex << a;
    p.write(0x7FFF, 0xC3);  // the last copy writes the first
    EXPECT_EQ(p.read(0x63FF), 0xC3);
    EXPECT_EQ(p.read(0x4000), 0xFF);
    EXPECT_EQ(p.read(0x2000), 0xFF);
}

}  // namespace
