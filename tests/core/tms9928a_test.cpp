// Tests of the TMS9928A video processor.
//
// Screens are built the way a guest builds them: register writes and VRAM writes
// through the control and data ports. The expected pictures come either from rows
// written out by hand or from a small per-pixel reference written below from the
// TMS9918A data manual's description of each mode; neither calls the chip's
// line renderer.
#include "core/tms9928a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Line = std::array<uint8_t, 256>;

// ---------------------------------------------------------------------------
// A guest's view of the chip: only the two ports. It keeps its own copy of what it
// wrote (VRAM and registers) for the reference pictures.

class Guest {
public:
    Guest() : chip(std::make_unique<tms9928a>()), mem(16384, 0), regs{}
    {
        tms_reset(vdp());
    }

    tms9928a* vdp() { return chip.get(); }

    void ctrl(uint8_t v) { tms_write_ctrl(vdp(), v); }
    void data(uint8_t v) { tms_write_data(vdp(), v); }
    uint8_t status() { return tms_read_status(vdp()); }

    void reg(int r, uint8_t v)
    {
        ctrl(v);
        ctrl(static_cast<uint8_t>(0x80 | r));
        regs[r] = v;
    }

    void set_write_address(unsigned a)
    {
        ctrl(static_cast<uint8_t>(a & 0xFF));
        ctrl(static_cast<uint8_t>(0x40 | ((a >> 8) & 0x3F)));
    }

    void write(unsigned a, std::initializer_list<uint8_t> bytes)
    {
        set_write_address(a);
        for (uint8_t b : bytes) {
            data(b);
            mem[a++ & 0x3FFF] = b;
        }
    }

    void fill(unsigned a, uint8_t v, unsigned n)
    {
        set_write_address(a);
        for (unsigned i = 0; i < n; ++i) {
            data(v);
            mem[(a + i) & 0x3FFF] = v;
        }
    }

    Line render(int y)
    {
        tms_render_line(vdp(), y);
        Line l;
        std::copy(std::begin(vdp()->line), std::end(vdp()->line), l.begin());
        return l;
    }

    std::unique_ptr<tms9928a> chip;
    std::vector<uint8_t> mem;
    std::array<uint8_t, 8> regs;
};

// "A:16 4:4 A:236": runs of colour (one hex digit) and length, left to right.
Line row(const std::string& runs)
{
    Line l{};
    std::istringstream in(runs);
    std::string tok;
    unsigned x = 0;
    while (in >> tok) {
        const unsigned colour = std::stoul(tok.substr(0, 1), nullptr, 16);
        const unsigned n = std::stoul(tok.substr(2));
        for (unsigned i = 0; i < n && x < 256; ++i) l[x++] = static_cast<uint8_t>(colour);
    }
    EXPECT_EQ(x, 256u) << "bad row description " << runs;
    return l;
}

std::string show(const Line& l)
{
    std::string s;
    for (uint8_t c : l) s += "0123456789ABCDEF"[c & 15];
    return s;
}

#define EXPECT_ROW(guest, y, runs) EXPECT_EQ(show((guest).render(y)), show(row(runs))) << "line " << (y)

// ---------------------------------------------------------------------------
// Reference picture, pixel by pixel, from the data manual's description.

struct RefLine {
    Line px{};
    bool collision = false;
    int fifth = -1;  // number of the fifth sprite on the line, or -1
};

class Reference {
public:
    explicit Reference(const Guest& g) : m(g.mem), R(g.regs) {}

    uint8_t backdrop() const { return (R[7] & 15) ? (R[7] & 15) : 1; }
    bool blank() const { return !(R[1] & 0x40); }
    bool text() const { return R[1] & 0x10; }
    bool multicolour() const { return R[1] & 0x08; }
    bool graphics2() const { return R[0] & 0x02; }

    uint8_t name_at(int col, int y, int per_row) const
    {
        return m[((R[2] & 15) * 0x400 + (y / 8) * per_row + col) % 16384];
    }

    uint8_t colour_or_backdrop(int c) const { return c ? c : backdrop(); }

    uint8_t background(int x, int y) const
    {
        if (blank()) return backdrop();
        if (text()) {
            if (x < 8 || x >= 248) return backdrop();
            const int col = (x - 8) / 6, bit = (x - 8) % 6;
            const uint8_t pattern = m[(R[4] & 7) * 0x800 + name_at(col, y, 40) * 8 + y % 8];
            return colour_or_backdrop(((pattern >> (7 - bit)) & 1) ? R[7] >> 4 : 0);
        }
        const uint8_t name = name_at(x / 8, y, 32);
        if (multicolour()) {
            // Each name covers two rows of 4x4 blocks per name-table row; the
            // name-table row selects which pair of bytes in the 8-byte pattern.
            const int byte = ((y / 8) % 4) * 2 + (y / 4) % 2;
            const uint8_t b = m[(R[4] & 7) * 0x800 + name * 8 + byte];
            return colour_or_backdrop(x % 8 < 4 ? b >> 4 : b & 15);
        }
        uint8_t pattern, colour;
        if (graphics2()) {
            // Address bits 13 from R4 bit 2 / R3 bit 7; the remaining bits are
            // third:name:row, ANDed with the mask bits of R4 bits 0-1 / R3 bits 0-6.
            const unsigned full = (y / 64) * 0x800 + name * 8 + y % 8;
            pattern = m[((R[4] >> 2) & 1) * 0x2000 + (full & (((R[4] & 3) << 11) | 0x7FF))];
            colour = m[((R[3] >> 7) & 1) * 0x2000 + (full & (((R[3] & 0x7F) << 6) | 0x3F))];
        } else {
            pattern = m[(R[4] & 7) * 0x800 + name * 8 + y % 8];
            colour = m[R[3] * 0x40 + name / 8];
        }
        return colour_or_backdrop(((pattern >> (7 - x % 8)) & 1) ? colour >> 4 : colour & 15);
    }

    // Sprite k's attribute bytes.
    const uint8_t* attr(int k) const { return &m[(R[5] & 0x7F) * 0x80 + 4 * k]; }
    int size() const { return (R[1] & 2) ? 16 : 8; }
    int zoom() const { return (R[1] & 1) ? 2 : 1; }
    int top(int k) const { return (attr(k)[0] > 224 ? attr(k)[0] - 256 : attr(k)[0]) + 1; }
    bool on_line(int k, int y) const { return y >= top(k) && y < top(k) + size() * zoom(); }

    // Is sprite k's pattern bit set at screen pixel (x, y)?
    bool covers(int k, int x, int y) const
    {
        const uint8_t* a = attr(k);
        const int left = a[1] - ((a[3] & 0x80) ? 32 : 0);
        if (!on_line(k, y) || x < left || x >= left + size() * zoom()) return false;
        const int sx = (x - left) / zoom(), sy = (y - top(k)) / zoom();
        const unsigned base = (R[6] & 7) * 0x800;
        uint8_t b;
        if (size() == 8) {
            b = m[base + a[2] * 8 + sy];
        } else {
            // Quadrants: top left, bottom left, top right, bottom right.
            b = m[base + (a[2] & 0xFC) * 8 + (sx >= 8 ? 16 : 0) + sy];
        }
        return (b >> (7 - sx % 8)) & 1;
    }

    RefLine line(int y) const
    {
        RefLine out;
        for (int x = 0; x < 256; ++x) out.px[x] = background(x, y);
        if (blank() || text()) return out;

        std::vector<int> shown;
        for (int k = 0; k < 32 && attr(k)[0] != 208; ++k) {
            if (!on_line(k, y)) continue;
            if (shown.size() == 4) {
                out.fifth = k;
                break;
            }
            shown.push_back(k);
        }
        for (int x = 0; x < 256; ++x) {
            int hits = 0;
            for (int k : shown) {
                if (!covers(k, x, y)) continue;
                if (hits++ == 0 && (attr(k)[3] & 15)) out.px[x] = attr(k)[3] & 15;
            }
            if (hits > 1) out.collision = true;
        }
        return out;
    }

private:
    const std::vector<uint8_t>& m;
    const std::array<uint8_t, 8>& R;
};

// Draw all 192 lines with the chip and with the reference; compare every pixel
// and the status register at the end (status starts at 0).
void expect_frame_matches(Guest& g, int* collisions = nullptr, int* fifths = nullptr)
{
    const Reference ref(g);
    uint8_t want_status = 0;
    int mismatches = 0;
    for (int y = 0; y < 192; ++y) {
        const Line got = g.render(y);
        const RefLine want = ref.line(y);
        if (got != want.px && mismatches++ < 5)
            ADD_FAILURE() << "line " << y << "\n got  " << show(got) << "\n want " << show(want.px);
        if (want.collision) want_status |= 0x20;
        if (want.fifth >= 0 && !(want_status & 0x40)) want_status = (want_status & 0xA0) | 0x40 | want.fifth;
        if (collisions && want.collision) ++*collisions;
        if (fifths && want.fifth >= 0) ++*fifths;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(g.vdp()->status, want_status);
}

// Fill all of VRAM through the data port with a pseudo-random sequence.
void random_vram(Guest& g, uint32_t seed)
{
    g.set_write_address(0);
    uint32_t s = seed * 2654435761u + 1;
    for (unsigned a = 0; a < 16384; ++a) {
        s = s * 1664525u + 1013904223u;
        const uint8_t b = static_cast<uint8_t>(s >> 24);
        g.data(b);
        g.mem[a] = b;
    }
}

uint8_t random_byte(uint32_t& s)
{
    s = s * 1103515245u + 12345u;
    return static_cast<uint8_t>(s >> 16);
}

// A random screen in the given mode (R0 bit 1 / R1 bits 4, 3), random tables,
// sprite size and magnification.
void random_screen(Guest& g, uint32_t seed, uint8_t r0_mode, uint8_t r1_mode)
{
    random_vram(g, seed);
    uint32_t s = seed;
    g.reg(0, static_cast<uint8_t>((random_byte(s) & 0xFC) | r0_mode));
    g.reg(1, static_cast<uint8_t>(0x40 | r1_mode | (seed & 3)));
    for (int r = 2; r < 8; ++r) g.reg(r, random_byte(s));
}

// ---------------------------------------------------------------------------
// Ports and interrupt output: a table of steps per case.

enum class Op { Ctrl, Write, Read, Status, Addr, Reg, Vram, Latch, SetStatus, Vblank, Pin, IntOut };

struct Step {
    Op op;
    int a = 0;  // value written, or expected value
    int b = 0;  // register number / VRAM address for Reg and Vram
};

struct PortCase {
    const char* name;
    std::vector<Step> steps;
};

uint8_t preset(unsigned a)
{
    return static_cast<uint8_t>((a * 7) ^ (a >> 8) ^ 0x5A);
}

Step ctrl(int v) { return {Op::Ctrl, v}; }
Step wr(int v) { return {Op::Write, v}; }
Step rd(int expect) { return {Op::Read, expect}; }
Step st(int expect) { return {Op::Status, expect}; }
Step addr(int expect) { return {Op::Addr, expect}; }
Step reg(int r, int expect) { return {Op::Reg, expect, r}; }
Step vram(int a, int expect) { return {Op::Vram, expect, a}; }
Step latch(int expect) { return {Op::Latch, expect}; }
Step set_status(int v) { return {Op::SetStatus, v}; }
Step vblank(int expect) { return {Op::Vblank, expect}; }
Step pin(int expect) { return {Op::Pin, expect}; }
Step int_out(int expect) { return {Op::IntOut, expect}; }

void run_case(const PortCase& c)
{
    SCOPED_TRACE(c.name);
    auto chip = std::make_unique<tms9928a>();
    tms9928a* v = chip.get();
    tms_reset(v);
    for (unsigned a = 0; a < 16384; ++a) v->vram[a] = preset(a);  // arrange only
    int n = 0;
    for (const Step& s : c.steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        switch (s.op) {
        case Op::Ctrl: tms_write_ctrl(v, static_cast<uint8_t>(s.a)); break;
        case Op::Write: tms_write_data(v, static_cast<uint8_t>(s.a)); break;
        case Op::Read: EXPECT_EQ(tms_read_data(v), s.a); break;
        case Op::Status: EXPECT_EQ(tms_read_status(v), s.a); break;
        case Op::Addr: EXPECT_EQ(v->addr, s.a); break;
        case Op::Reg: EXPECT_EQ(v->regs[s.b], s.a); break;
        case Op::Vram: EXPECT_EQ(v->vram[s.b], s.a); break;
        case Op::Latch: EXPECT_EQ(v->latch_full, s.a); break;
        case Op::SetStatus: v->status = static_cast<uint8_t>(s.a); break;
        case Op::Vblank: EXPECT_EQ(tms_vblank(v), s.a); break;
        case Op::Pin: EXPECT_EQ(tms_int_pin(v), s.a); break;
        case Op::IntOut: EXPECT_EQ(v->int_out, s.a); break;
        }
    }
}

}  // namespace

TEST(TmsRecord, ResetZeroesEverything)
{
    auto chip = std::make_unique<tms9928a>();
    std::memset(chip.get(), 0xA5, sizeof(tms9928a));
    tms_reset(chip.get());
    const auto* bytes = reinterpret_cast<const uint8_t*>(chip.get());
    for (size_t i = 0; i < sizeof(tms9928a); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(TmsRecord, FieldOrder)
{
    EXPECT_EQ(offsetof(tms9928a, vram), 0u);
    EXPECT_EQ(offsetof(tms9928a, regs), 16384u);
    EXPECT_EQ(offsetof(tms9928a, status), 16392u);
    EXPECT_EQ(offsetof(tms9928a, read_buffer), 16393u);
    EXPECT_EQ(offsetof(tms9928a, addr), 16394u);
    EXPECT_EQ(offsetof(tms9928a, latch_byte), 16396u);
    EXPECT_EQ(offsetof(tms9928a, latch_full), 16397u);
    EXPECT_EQ(offsetof(tms9928a, int_out), 16398u);
    EXPECT_EQ(offsetof(tms9928a, line), 16399u);
}

TEST(TmsPorts, Table)
{
    const PortCase cases[] = {
        {"0x00 then 0x81 writes R1 = 0 and leaves the low address byte at 0",
         {ctrl(0x34), ctrl(0x52), addr(0x1234), ctrl(0x00), addr(0x1200), latch(1), ctrl(0x81), reg(1, 0x00),
          addr(0x1200), latch(0)}},
        {"read setup: first read is the set-up byte, then the next",
         {ctrl(0x10), ctrl(0x05), addr(0x0511), rd(preset(0x0510)), rd(preset(0x0511)), rd(preset(0x0512)),
          addr(0x0514)}},
        {"read setup at the top of VRAM wraps to 0",
         {ctrl(0xFF), ctrl(0x3F), addr(0x0000), rd(preset(0x3FFF)), rd(preset(0x0000))}},
        {"write setup, writes advance and wrap at 16 KiB",
         {ctrl(0xFE), ctrl(0x7F), addr(0x3FFE), wr(0xAA), wr(0xBB), wr(0xCC), vram(0x3FFE, 0xAA),
          vram(0x3FFF, 0xBB), vram(0x0000, 0xCC), addr(0x0001)}},
        {"write setup does not read ahead",
         {ctrl(0x00), ctrl(0x42), addr(0x0200), rd(0x00), rd(preset(0x0200))}},
        {"a data write also loads the read-ahead byte",
         {ctrl(0x00), ctrl(0x41), wr(0x77), rd(0x77), rd(preset(0x0101))}},
        {"the first control byte sets the low address at once; a data write resets the latch",
         {ctrl(0x00), ctrl(0x43), ctrl(0x99), addr(0x0399), latch(1), wr(0x11), latch(0), vram(0x0399, 0x11),
          ctrl(0x87), latch(1), addr(0x0387), reg(7, 0x00)}},
        {"a data read resets the latch",
         {ctrl(0x12), rd(0x00), latch(0), ctrl(0xF1), ctrl(0x82), reg(2, 0xF1)}},
        {"a status read resets the latch",
         {ctrl(0x12), st(0x00), latch(0), ctrl(0x34), ctrl(0x87), reg(7, 0x34)}},
        {"register number is the low 3 bits of any byte >= 0x80",
         {ctrl(0x5A), ctrl(0x8F), reg(7, 0x5A), ctrl(0x3C), ctrl(0xF8), reg(0, 0x3C), ctrl(0x01), ctrl(0xC3),
          reg(3, 0x01)}},
        {"a register write does not move the address counter's high byte",
         {ctrl(0x00), ctrl(0x65), addr(0x2500), ctrl(0x80), ctrl(0x81), addr(0x2580)}},
        {"status read clears F, 5S and C, keeps the sprite number",
         {set_status(0xE7), st(0xE7), st(0x07), set_status(0x5F), st(0x5F), st(0x1F)}},
    };
    for (const PortCase& c : cases) run_case(c);
}

TEST(TmsInterrupt, Table)
{
    const PortCase cases[] = {
        {"frame flag with IE raises once per rising edge",
         {ctrl(0x20), ctrl(0x81), pin(0), int_out(0), vblank(1), int_out(1), vblank(0), pin(0), st(0x80), pin(0),
          int_out(0), vblank(1)}},
        {"frame flag without IE raises nothing",
         {vblank(0), int_out(0), pin(0), st(0x80), st(0x00)}},
        {"status read then enabling IE raises nothing",
         {vblank(0), st(0x80), pin(0), ctrl(0x20), pin(0), ctrl(0x81), pin(0), int_out(0)}},
        {"enabling IE while F is set raises one interrupt",
         {vblank(0), ctrl(0x20), pin(0), ctrl(0x81), pin(1), int_out(1), pin(0), ctrl(0x60), ctrl(0x81), pin(0),
          st(0x80), pin(0), int_out(0)}},
        {"disabling IE lowers the output; enabling it again with F set raises again",
         {ctrl(0x20), ctrl(0x81), vblank(1), ctrl(0x00), ctrl(0x81), pin(0), int_out(0), ctrl(0x20), ctrl(0x81),
          pin(1), vblank(0)}},
        {"a status read keeps 5S and C from raising anything",
         {ctrl(0x20), ctrl(0x81), set_status(0x60), pin(0), int_out(0)}},
    };
    for (const PortCase& c : cases) run_case(c);
}

// ---------------------------------------------------------------------------
// Backdrop and blanking.

TEST(TmsBackdrop, ZeroMeansBlack)
{
    Guest g;
    EXPECT_EQ(tms_backdrop(g.vdp()), 1);
    EXPECT_ROW(g, 0, "1:256");
    EXPECT_ROW(g, 191, "1:256");
    g.reg(7, 0xF0);
    EXPECT_EQ(tms_backdrop(g.vdp()), 1);
    g.reg(7, 0x3C);
    EXPECT_EQ(tms_backdrop(g.vdp()), 12);
    EXPECT_ROW(g, 100, "C:256");
}

TEST(TmsBackdrop, BlankDisplayHasNoSprites)
{
    Guest g;
    g.reg(5, 0x20);  // attributes at 0x1000
    g.reg(6, 0x01);  // patterns at 0x0800
    g.reg(7, 0x07);
    g.reg(2, 0x06);  // names 0x1800 (empty)
    g.reg(3, 0x80);  // colours 0x2000 (empty)
    g.write(0x0800, {0xFF});
    g.write(0x1000, {9, 10, 0, 15, 9, 12, 0, 15, 9, 14, 0, 15, 9, 16, 0, 15, 9, 18, 0, 15, 208});
    g.reg(1, 0x00);  // display off
    EXPECT_ROW(g, 10, "7:256");
    EXPECT_EQ(g.vdp()->status, 0x00);
    g.reg(1, 0x40);  // the same screen on shows them
    EXPECT_ROW(g, 10, "7:10 F:14 7:232");  // sprites 0-3; sprite 4 is the fifth
    EXPECT_EQ(g.vdp()->status, 0x64);
}

// ---------------------------------------------------------------------------
// Screen modes, hand-written rows.

TEST(TmsGraphics1, HandWrittenRows)
{
    Guest g;
    g.reg(0, 0x00);
    g.reg(1, 0x40);
    g.reg(2, 0x06);  // names 0x1800
    g.reg(3, 0x80);  // colours 0x2000
    g.reg(4, 0x00);  // patterns 0x0000
    g.reg(7, 0x05);  // backdrop light blue
    g.fill(0x1800, 0x00, 768);
    g.write(0x2000, {0x4A, 0x30});  // names 0-7: 4 on 10; names 8-15: 3 on transparent
    g.write(0x0008, {0xF0, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF});  // name 1
    g.write(0x0048, {0xAA, 0x55});                                     // name 9
    g.write(0x1800 + 2, {0x01});                                        // row 0 column 2
    g.write(0x1800 + 32 + 31, {0x09});                                  // row 1 column 31

    EXPECT_ROW(g, 0, "A:16 4:4 A:236");
    EXPECT_ROW(g, 1, "A:16 4:1 A:6 4:1 A:232");
    EXPECT_ROW(g, 2, "A:256");
    EXPECT_ROW(g, 7, "A:16 4:8 A:232");
    EXPECT_ROW(g, 8, "A:248 3:1 5:1 3:1 5:1 3:1 5:1 3:1 5:1");
    EXPECT_ROW(g, 9, "A:248 5:1 3:1 5:1 3:1 5:1 3:1 5:1 3:1");
    EXPECT_ROW(g, 10, "A:248 5:8");
}

TEST(TmsGraphics2, ThirdsAndMasks)
{
    Guest g;
    g.reg(0, 0x02);
    g.reg(1, 0x40);
    g.reg(2, 0x0E);  // names 0x3800
    g.reg(3, 0xFF);  // colours 0x2000, all three thirds
    g.reg(4, 0x03);  // patterns 0x0000, all three thirds
    g.reg(7, 0x01);
    g.fill(0x3800, 0x05, 768);
    // Name 5 in each third: third 0 at 0x0028, third 1 at 0x0828, third 2 at 0x1028.
    g.write(0x0028, {0xF0});
    g.write(0x0828, {0x0F});
    g.write(0x1028, {0xC3});
    g.write(0x2028, {0x2D});
    g.write(0x2828, {0x6E});
    g.write(0x3028, {0x90});  // low nibble transparent

    std::string third0, third1, third2;
    for (int c = 0; c < 32; ++c) {
        third0 += "2:4 D:4 ";
        third1 += "E:4 6:4 ";
        third2 += "9:2 1:4 9:2 ";  // colour 0 on clear bits: backdrop
    }
    EXPECT_ROW(g, 0, third0);
    EXPECT_ROW(g, 64, third1);
    EXPECT_ROW(g, 128, third2);
    EXPECT_ROW(g, 1, "1:256");  // row 1: pattern 0, colour byte 0: backdrop
    g.write(0x2029, {0x0D});  // colours are per pattern row too
    EXPECT_ROW(g, 1, "D:256");

    // R4 bits 0-1 = 0 and R3 bits 5-6 = 0: every third uses the first third's tables.
    g.reg(4, 0x00);
    g.reg(3, 0x9F);
    EXPECT_ROW(g, 64, third0);
    EXPECT_ROW(g, 128, third0);
    // R4 bit 2 = 1 (patterns at 0x2000) with the mask: third 2 patterns at 0x3028.
    g.reg(4, 0x07);
    g.reg(3, 0xFF);
    g.write(0x3028, {0xFF});  // now pattern 0xFF in third 2 and colour byte 0xFF
    EXPECT_ROW(g, 128, "F:256");
}

TEST(TmsMulticolour, BlocksOfFourByFour)
{
    Guest g;
    g.reg(1, 0x48);
    g.reg(2, 0x02);  // names 0x0800
    g.reg(4, 0x00);  // patterns 0x0000
    g.reg(7, 0x0B);
    g.fill(0x0800, 0x00, 768);
    g.write(0x0800 + 3 * 32 + 31, {0x01});  // name-table row 3, column 31: name 1
    g.write(0x0000, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    g.write(0x0008, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7E});

    std::string r0, r1, r2, r3, r4, r7;
    for (int c = 0; c < 32; ++c) {
        r0 += "1:4 2:4 ";
        r1 += "3:4 4:4 ";
        r2 += "5:4 6:4 ";
        r3 += "7:4 8:4 ";
        r4 += "9:4 A:4 ";
        r7 += c < 31 ? "F:4 B:4 " : "7:4 E:4";
    }
    EXPECT_ROW(g, 0, r0);
    EXPECT_ROW(g, 3, r0);
    EXPECT_ROW(g, 4, r1);
    EXPECT_ROW(g, 7, r1);
    EXPECT_ROW(g, 8, r2);
    EXPECT_ROW(g, 12, r3);
    EXPECT_ROW(g, 16, r4);
    EXPECT_ROW(g, 31, r7);
    EXPECT_ROW(g, 32, r0);  // name-table row 4 starts over at bytes 0-1
}

TEST(TmsText, FortyColumnsOfSix)
{
    Guest g;
    g.reg(1, 0x50);
    g.reg(2, 0x02);  // names 0x0800
    g.reg(4, 0x02);  // patterns 0x1000
    g.reg(5, 0x36);  // sprite attributes 0x1B00: a sprite that must not show
    g.reg(6, 0x00);  // sprite patterns 0x0000
    g.reg(7, 0xF4);  // white text on dark blue
    g.fill(0x0800, 0x00, 960);
    g.write(0x1008, {0x84, 0xFC, 0x03});  // name 1: only bits 7-2 are shown
    g.write(0x0800 + 0, {0x01});
    g.write(0x0800 + 39, {0x01});
    g.write(0x0800 + 40 + 1, {0x01});  // second text row, column 1
    g.write(0x0000, {0xFF});
    g.write(0x1B00, {0x07, 0x10, 0x00, 0x0F, 0x07, 0x14, 0x00, 0x0E, 208});  // two sprites on line 8

    EXPECT_ROW(g, 0, "4:8 F:1 4:4 F:1 4:228 F:1 4:4 F:1 4:8");
    EXPECT_ROW(g, 1, "4:8 F:6 4:228 F:6 4:8");
    EXPECT_ROW(g, 2, "4:256");
    EXPECT_ROW(g, 8, "4:14 F:1 4:4 F:1 4:236");
    EXPECT_EQ(g.vdp()->status, 0x00);

    g.reg(7, 0x04);  // text colour 0: backdrop
    EXPECT_ROW(g, 1, "4:256");
}

TEST(TmsModes, TestedInOrderTextMultiGraphics2)
{
    Guest g;
    g.reg(7, 0x06);
    g.reg(2, 0x02);
    g.fill(0x0800, 0x00, 960);
    g.write(0x0000, {0xFF});  // pattern byte 0 of name 0
    // Text wins over multicolour and Graphics II.
    g.reg(7, 0x96);
    g.reg(0, 0x02);
    g.reg(1, 0x58);
    EXPECT_ROW(g, 0, "6:8 9:240 6:8");
    // Multicolour wins over Graphics II: byte 0xFF -> colour 15 both halves.
    g.reg(1, 0x48);
    EXPECT_ROW(g, 0, "F:256");
    // Graphics II: pattern 0xFF, colour byte at 0x0000 with R3 = 0 is 0xFF.
    g.reg(1, 0x40);
    g.reg(3, 0x00);
    g.reg(4, 0x00);
    EXPECT_ROW(g, 0, "F:256");
    // Pattern 0x0F with colour byte 0x0F: clear bits F, set bits colour 0 = backdrop.
    g.write(0x0000, {0x0F});
    std::string cells;
    for (int c = 0; c < 32; ++c) cells += "F:4 6:4 ";
    EXPECT_ROW(g, 0, cells);
}

// ---------------------------------------------------------------------------
// Screen modes against the per-pixel reference, random VRAM and registers.

TEST(TmsReference, Graphics1)
{
    int collisions = 0, fifths = 0;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Guest g;
        random_screen(g, seed, 0x00, 0x00);
        expect_frame_matches(g, &collisions, &fifths);
    }
    EXPECT_GT(collisions, 0);
    EXPECT_GT(fifths, 0);
}

TEST(TmsReference, Graphics2)
{
    int collisions = 0, fifths = 0;
    for (uint32_t seed = 101; seed <= 116; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Guest g;
        random_screen(g, seed, 0x02, 0x00);
        expect_frame_matches(g, &collisions, &fifths);
    }
    EXPECT_GT(collisions, 0);
    EXPECT_GT(fifths, 0);
}

TEST(TmsReference, Multicolour)
{
    int collisions = 0, fifths = 0;
    for (uint32_t seed = 201; seed <= 216; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Guest g;
        random_screen(g, seed, static_cast<uint8_t>(seed & 2), 0x08);
        expect_frame_matches(g, &collisions, &fifths);
    }
    EXPECT_GT(collisions, 0);
    EXPECT_GT(fifths, 0);
}

TEST(TmsReference, Text)
{
    for (uint32_t seed = 301; seed <= 316; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Guest g;
        random_screen(g, seed, static_cast<uint8_t>(seed & 2), static_cast<uint8_t>(0x10 | (seed & 4 ? 0x08 : 0)));
        expect_frame_matches(g);
    }
}

TEST(TmsReference, Graphics2StandardLayout)
{
    // The usual bitmap layout: patterns 0x0000, colours 0x2000, names 0x3800,
    // name table 0-255 in each third, sprites at 0x3B00 / 0x1800 area.
    for (uint32_t seed = 401; seed <= 404; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Guest g;
        random_vram(g, seed);
        g.set_write_address(0x3800);
        for (unsigned i = 0; i < 768; ++i) {
            g.data(static_cast<uint8_t>(i));
            g.mem[0x3800 + i] = static_cast<uint8_t>(i);
        }
        g.reg(0, 0x02);
        g.reg(1, static_cast<uint8_t>(0x40 | (seed & 3)));
        g.reg(2, 0x0E);
        g.reg(3, 0xFF);
        g.reg(4, 0x03);
        g.reg(5, 0x76);
        g.reg(6, 0x03);
        g.reg(7, 0x0E);
        expect_frame_matches(g);
    }
}

// ---------------------------------------------------------------------------
// Sprites, hand-written rows. Graphics I with an empty screen in backdrop 4,
// attributes at 0x1000, sprite patterns at 0x0800.

namespace {

class SpriteScreen : public Guest {
public:
    explicit SpriteScreen(uint8_t r1 = 0x40)
    {
        reg(1, r1);
        reg(2, 0x06);
        reg(3, 0x80);
        reg(4, 0x00);
        reg(5, 0x20);
        reg(6, 0x01);
        reg(7, 0x04);
        write(0x1000, {208});
    }
    void sprite(int k, uint8_t y, uint8_t x, uint8_t name, uint8_t colour)
    {
        write(0x1000 + 4 * k, {y, x, name, colour});
    }
    void end(int k) { write(0x1000 + 4 * k, {208}); }
    void pattern(uint8_t name, std::initializer_list<uint8_t> rows) { write(0x0800 + name * 8, rows); }
};

}  // namespace

TEST(TmsSprites, EightByEight)
{
    SpriteScreen g;
    g.pattern(1, {0x81, 0xFF, 0, 0, 0, 0, 0, 0x18});
    g.sprite(0, 9, 100, 1, 0x0F);
    g.end(1);
    EXPECT_ROW(g, 9, "4:256");
    EXPECT_ROW(g, 10, "4:100 F:1 4:6 F:1 4:148");
    EXPECT_ROW(g, 11, "4:100 F:8 4:148");
    EXPECT_ROW(g, 12, "4:256");
    EXPECT_ROW(g, 17, "4:103 F:2 4:151");
    EXPECT_ROW(g, 18, "4:256");
    EXPECT_EQ(g.vdp()->status, 0x00);
}

TEST(TmsSprites, TopWrapAtY225)
{
    SpriteScreen g;
    g.pattern(1, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
    g.sprite(0, 0xFF, 0, 1, 0x0F);  // -1: row 0 on line 0
    g.sprite(1, 0xFA, 8, 1, 0x0E);  // -6: row 5 on line 0
    g.sprite(2, 225, 16, 1, 0x0D);  // -31: above the screen
    g.sprite(3, 224, 24, 1, 0x0C);  // 224: below the screen
    g.end(4);
    EXPECT_ROW(g, 0, "F:1 4:12 E:1 4:242");  // sprite 1 row 5
    EXPECT_ROW(g, 1, "4:1 F:1 4:12 E:1 4:241");
    EXPECT_ROW(g, 2, "4:2 F:1 4:12 E:1 4:240");
    EXPECT_ROW(g, 3, "4:3 F:1 4:252");
    for (int y = 8; y < 192; ++y) EXPECT_ROW(g, y, "4:256");
}

TEST(TmsSprites, Magnified)
{
    SpriteScreen g(0x41);
    g.pattern(1, {0xC0, 0x01, 0, 0, 0, 0, 0, 0x80});
    g.sprite(0, 19, 50, 1, 0x0A);
    g.end(1);
    EXPECT_ROW(g, 19, "4:256");
    EXPECT_ROW(g, 20, "4:50 A:4 4:202");
    EXPECT_ROW(g, 21, "4:50 A:4 4:202");
    EXPECT_ROW(g, 22, "4:64 A:2 4:190");
    EXPECT_ROW(g, 23, "4:64 A:2 4:190");
    EXPECT_ROW(g, 35, "4:50 A:2 4:204");
    EXPECT_ROW(g, 36, "4:256");
}

TEST(TmsSprites, SixteenBySixteen)
{
    SpriteScreen g(0x42);
    // Name 7 uses the 32-byte block of name 4 (0x0820): left half rows 0-15, right half rows 0-15.
    g.write(0x0820, {0x80});
    g.write(0x082F, {0x01});
    g.write(0x0830, {0x01});
    g.write(0x083F, {0x80});
    g.sprite(0, 29, 200, 7, 0x03);
    g.end(1);
    EXPECT_ROW(g, 29, "4:256");
    EXPECT_ROW(g, 30, "4:200 3:1 4:14 3:1 4:40");
    EXPECT_ROW(g, 31, "4:256");
    EXPECT_ROW(g, 45, "4:207 3:2 4:47");
    EXPECT_ROW(g, 46, "4:256");
}

TEST(TmsSprites, SixteenBySixteenMagnifiedEnteringFromTheTop)
{
    SpriteScreen g(0x43);
    g.write(0x0800 + 15, {0x01});  // left half, row 15
    g.write(0x0800 + 31, {0x81});  // right half, row 15
    g.sprite(0, 225, 100, 0, 0x09);  // -31: rows 30 and 31 on lines 0 and 1
    g.end(1);
    EXPECT_ROW(g, 0, "4:114 9:4 4:12 9:2 4:124");
    EXPECT_ROW(g, 1, "4:114 9:4 4:12 9:2 4:124");
    EXPECT_ROW(g, 2, "4:256");
}

TEST(TmsSprites, EarlyClockAndClipping)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    g.sprite(0, 9, 40, 1, 0x82);   // x 8
    g.sprite(1, 19, 20, 1, 0x83);  // x -12: off the left edge
    g.sprite(2, 29, 30, 1, 0x85);  // x -2: pixels 0-5
    g.sprite(3, 39, 252, 1, 0x06); // pixels 252-255
    g.end(4);
    EXPECT_ROW(g, 10, "4:8 2:8 4:240");
    EXPECT_ROW(g, 20, "4:256");
    EXPECT_ROW(g, 30, "5:6 4:250");
    EXPECT_ROW(g, 40, "4:252 6:4");
}

TEST(TmsSprites, PriorityTransparentColourAndCollision)
{
    SpriteScreen g;
    g.pattern(1, {0xF0});
    g.pattern(2, {0xFF});
    g.sprite(0, 9, 100, 1, 0x00);  // colour 0 still takes pixels 100-103
    g.sprite(1, 9, 98, 2, 0x09);   // 98-105
    g.end(2);
    EXPECT_ROW(g, 10, "4:98 9:2 4:4 9:2 4:150");
    EXPECT_EQ(g.vdp()->status, 0x20);
    EXPECT_EQ(g.status(), 0x20);
    EXPECT_EQ(g.vdp()->status, 0x00);
}

TEST(TmsSprites, CollisionOnlyWhenSetBitsMeetOnScreen)
{
    SpriteScreen g;
    g.pattern(1, {0xFF});
    g.pattern(2, {0x0F});
    g.sprite(0, 9, 10, 1, 0x02);   // line 10: 10-17
    g.sprite(1, 9, 18, 1, 0x03);   //          18-25, touching, not overlapping
    g.sprite(2, 19, 30, 1, 0x82);  // line 20: -2 ... 5
    g.sprite(3, 19, 28, 1, 0x83);  //          -4 ... 3, overlap on 0-3
    g.sprite(4, 39, 40, 2, 0x07);  // line 40: set bits 44-47
    g.sprite(5, 39, 36, 2, 0x08);  //          set bits 40-43: boxes overlap, bits do not
    g.end(6);
    EXPECT_ROW(g, 10, "4:10 2:8 3:8 4:230");
    EXPECT_EQ(g.vdp()->status, 0x00);
    EXPECT_ROW(g, 40, "4:40 8:4 7:4 4:208");
    EXPECT_EQ(g.vdp()->status, 0x00);
    EXPECT_ROW(g, 20, "2:6 4:250");
    EXPECT_EQ(g.vdp()->status, 0x20);
    EXPECT_EQ(g.status(), 0x20);
    EXPECT_EQ(g.vdp()->status, 0x00);
}

TEST(TmsSprites, OffScreenCollisionIgnored)
{
    SpriteScreen g;
    g.pattern(1, {0xFF});
    g.sprite(0, 29, 10, 1, 0x85);  // -22 ... -15
    g.sprite(1, 29, 12, 1, 0x86);  // -20 ... -13
    g.end(2);
    EXPECT_ROW(g, 30, "4:256");
    EXPECT_EQ(g.vdp()->status, 0x00);
}

TEST(TmsSprites, FifthSprite)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    g.sprite(0, 9, 0, 1, 0x0F);
    g.sprite(1, 49, 0, 1, 0x0F);
    for (int k = 2; k <= 6; ++k) g.sprite(k, 99, static_cast<uint8_t>((k - 2) * 20), 1, static_cast<uint8_t>(k));
    for (int k = 7; k <= 11; ++k) g.sprite(k, 139, static_cast<uint8_t>((k - 7) * 20), 1, static_cast<uint8_t>(k));
    g.end(12);

    tms_vblank(g.vdp());  // F set: kept by the fifth-sprite update
    EXPECT_ROW(g, 99, "4:256");
    EXPECT_EQ(g.vdp()->status, 0x80);
    // Sprites 2-5 drawn, sprite 6 (x 80) is the fifth: not drawn.
    EXPECT_ROW(g, 100, "2:8 4:12 3:8 4:12 4:8 4:12 5:8 4:188");
    EXPECT_EQ(g.vdp()->status, 0xC6);
    // A later line with another fifth sprite does not overwrite it.
    EXPECT_ROW(g, 140, "7:8 4:12 8:8 4:12 9:8 4:12 A:8 4:188");
    EXPECT_EQ(g.vdp()->status, 0xC6);
    EXPECT_EQ(g.status(), 0xC6);
    EXPECT_EQ(g.vdp()->status, 0x06);
    // Lines without a fifth sprite keep the number.
    EXPECT_ROW(g, 10, "F:8 4:248");
    EXPECT_EQ(g.vdp()->status, 0x06);
    // After the status read the next fifth sprite is reported.
    EXPECT_ROW(g, 147, "7:8 4:12 8:8 4:12 9:8 4:12 A:8 4:188");
    EXPECT_EQ(g.vdp()->status, 0x4B);
}

TEST(TmsSprites, FifthSpriteCountsInvisibleOnes)
{
    // Four sprites on the line that show nothing (empty pattern, off-screen):
    // they still use up the line's four places.
    SpriteScreen g;
    g.pattern(1, {0xFF});
    g.sprite(0, 9, 0, 0, 0x0F);     // pattern 0: empty
    g.sprite(1, 9, 8, 0, 0x0F);
    g.sprite(2, 9, 0, 1, 0x8F);     // early clock: x -32
    g.sprite(3, 9, 16, 1, 0x00);    // colour 0
    g.sprite(4, 9, 100, 1, 0x0F);   // fifth
    g.end(5);
    EXPECT_ROW(g, 10, "4:256");
    EXPECT_EQ(g.vdp()->status, 0x44);
}

TEST(TmsSprites, Y208EndsTheList)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    g.sprite(0, 208, 0, 1, 0x0F);
    g.sprite(1, 9, 50, 1, 0x0F);
    g.sprite(2, 9, 70, 1, 0x0E);
    for (int y = 0; y < 192; ++y) EXPECT_ROW(g, y, "4:256");

    g.sprite(0, 9, 30, 1, 0x0D);
    g.sprite(2, 208, 70, 1, 0x0E);
    g.sprite(3, 9, 90, 1, 0x0C);
    EXPECT_ROW(g, 10, "4:30 D:8 4:12 F:8 4:198");

    // Four sprites then the terminator: a fifth one after it is never counted.
    g.sprite(2, 9, 70, 1, 0x0E);
    g.sprite(3, 9, 90, 1, 0x0C);
    g.end(4);
    g.sprite(5, 9, 110, 1, 0x0B);
    EXPECT_ROW(g, 10, "4:30 D:8 4:12 F:8 4:12 E:8 4:12 C:8 4:158");
    EXPECT_EQ(g.vdp()->status, 0x00);
}

TEST(TmsSprites, ShownInEveryGraphicsModeButText)
{
    const std::pair<int, int> modes[] = {{0x00, 0x40}, {0x02, 0x40}, {0x00, 0x48}, {0x00, 0x50}};
    for (const auto& [r0, r1] : modes) {
        SCOPED_TRACE(r1);
        SpriteScreen g(static_cast<uint8_t>(r1));
        g.reg(0, static_cast<uint8_t>(r0));
        g.reg(3, 0x00);
        g.fill(0x0000, 0x00, 0x800);  // all patterns and colours empty
        g.pattern(1, {0xFF});
        g.sprite(0, 9, 8, 1, 0x0F);
        g.sprite(1, 9, 12, 1, 0x0E);
        g.end(2);
        EXPECT_ROW(g, 10, r1 == 0x50 ? "4:256" : "4:8 F:8 E:4 4:236");
        EXPECT_EQ(g.vdp()->status, r1 == 0x50 ? 0x00 : 0x20);
    }
}

TEST(TmsSprites, LinesOutsideTheDisplayAreIgnored)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    g.sprite(0, 191, 0, 1, 0x0F);
    g.sprite(1, 191, 4, 1, 0x0E);
    g.end(2);
    const Line before = g.render(0);
    tms_render_line(g.vdp(), 192);
    tms_render_line(g.vdp(), 195);
    tms_render_line(g.vdp(), -1);
    EXPECT_EQ(g.vdp()->status, 0x00);
    EXPECT_EQ(g.render(0), before);
}

// The machine draws a line again only when VRAM or a register changed since
// it was last drawn. A line left alone must still do to the status what
// drawing it did: its collision and its fifth sprite (reported only while 5S
// is clear).
TEST(TmsLineCache, UnchangedLinesRepeatTheirStatusEffects)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int k = 0; k < 5; ++k) g.sprite(k, 99, static_cast<uint8_t>(k * 4), 1, static_cast<uint8_t>(k + 2));
    g.end(5);
    for (int y = 0; y < 192; ++y) EXPECT_EQ(tms_render_line_if_changed(g.vdp(), y), 1) << "first frame, line " << y;
    EXPECT_EQ(g.status(), 0x64) << "collision and sprite 4 the fifth";
    EXPECT_EQ(g.status(), 0x04);

    for (int y = 0; y < 192; ++y) {
        EXPECT_EQ(tms_render_line_if_changed(g.vdp(), y), 0) << "nothing changed, line " << y;
        if (y == 99) {
            EXPECT_EQ(g.vdp()->status, 0x04) << "not yet reached";
        }
        if (y == 100) {
            EXPECT_EQ(g.vdp()->status, 0x64) << "repeated without drawing";
        }
    }
    EXPECT_EQ(g.status(), 0x64);

    // Writing a byte with the value it already has changes nothing either.
    g.write(0x1000, {99});
    g.reg(7, 0x04);
    EXPECT_EQ(tms_render_line_if_changed(g.vdp(), 100), 0);
    g.reg(7, 0x05);
    EXPECT_EQ(tms_render_line_if_changed(g.vdp(), 100), 1);
    EXPECT_EQ(g.vdp()->line[0], 2) << "drawn with the sprite";
    EXPECT_EQ(g.vdp()->line[255], 5) << "and the new backdrop";

    // The frame interrupt's enable bit draws nothing; R1's other bits do.
    const uint8_t r1 = g.vdp()->regs[1];
    g.reg(1, static_cast<uint8_t>(r1 ^ 0x20));
    EXPECT_EQ(tms_render_line_if_changed(g.vdp(), 100), 0) << "interrupt enable toggled";
    g.reg(1, static_cast<uint8_t>(r1 ^ 0x20 ^ 0x01));
    EXPECT_EQ(tms_render_line_if_changed(g.vdp(), 100), 1) << "magnification toggled";
}

// The sprites of each line are found once and found again after the
// attribute table, R1 or R5 changed, also in the middle of a frame; VRAM
// written behind the ports counts once tms_invalidate_caches is called.
TEST(TmsLineCache, SpriteListsFollowMidFrameChanges)
{
    Guest g;
    random_screen(g, 77, 0x00, 0x00);
    g.reg(5, 0x36);  // attribute table at 0x1B00
    for (int k = 0; k < 32; ++k)
        g.write(0x1B00 + 4 * k, {static_cast<uint8_t>(k * 5), static_cast<uint8_t>(k * 37), static_cast<uint8_t>(k), static_cast<uint8_t>(k | 0x01)});
    uint32_t seed = 5;
    int checked = 0;
    for (int y = 0; y < 192; ++y) {
        if (y % 16 == 7) {  // move some sprites, or end the list early, or change size or table
            const int k = random_byte(seed) & 31;
            const uint8_t what = random_byte(seed);
            if (what < 160) g.write(0x1B00 + 4 * k, {static_cast<uint8_t>(random_byte(seed) % 200)});
            else if (what < 200) g.write(0x1B00 + 4 * k, {208});
            else if (what < 230) g.reg(1, static_cast<uint8_t>(0x40 | (random_byte(seed) & 3)));
            else g.reg(5, static_cast<uint8_t>(0x36 ^ (random_byte(seed) & 1)));
        }
        const Reference ref(g);
        const RefLine want = ref.line(y);
        g.vdp()->status = 0;
        const Line got = g.render(y);
        ASSERT_EQ(show(got), show(want.px)) << "line " << y;
        ASSERT_EQ((g.vdp()->status & 0x20) != 0, want.collision) << "line " << y;
        ASSERT_EQ((g.vdp()->status & 0x40) ? (g.vdp()->status & 0x1F) : -1, want.fifth) << "line " << y;
        ++checked;
    }
    EXPECT_EQ(checked, 192);

    // Behind the ports: the list is stale until invalidated.
    g.vdp()->vram[0x1B00] = 50;
    g.mem[0x1B00] = 50;
    tms_invalidate_caches(g.vdp());
    const Reference ref(g);
    for (int y = 45; y < 70; ++y) EXPECT_EQ(show(g.render(y)), show(ref.line(y).px)) << "line " << y;
}

// A program that rewrites its sprite attributes every frame (multiplexing,
// or moving a sprite) leaves the lines without those sprites alone; the
// lines a sprite left or reached, or whose sprite changed, are drawn again.
TEST(TmsLineCache, AttributeWritesRedrawOnlyTheSpritesLines)
{
    SpriteScreen g;
    g.pattern(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    g.sprite(0, 49, 10, 1, 0x0F);  // lines 50-57
    g.sprite(1, 99, 10, 1, 0x0E);  // lines 100-107
    g.end(2);
    for (int y = 0; y < 192; ++y) tms_render_line_if_changed(g.vdp(), y);

    g.write(0x1000 + 5, {20});            // sprite 1 moves right
    g.write(0x1000, {59});                // sprite 0 moves down: lines 60-67
    std::vector<int> drawn;
    for (int y = 0; y < 192; ++y)
        if (tms_render_line_if_changed(g.vdp(), y)) drawn.push_back(y);
    std::vector<int> want;
    for (int y = 50; y < 68; ++y)
        if (y < 58 || y >= 60) want.push_back(y);  // left 50-57, reached 60-67
    for (int y = 100; y < 108; ++y) want.push_back(y);
    EXPECT_EQ(drawn, want);
    const Reference ref(g);
    for (int y : {55, 60, 67, 100}) EXPECT_EQ(show(g.render(y)), show(ref.line(y).px)) << "line " << y;

    // Outside the table a write may show anywhere: every line again.
    g.write(0x0800 + 8, {0x0F});
    int again = 0;
    for (int y = 0; y < 192; ++y) again += tms_render_line_if_changed(g.vdp(), y);
    EXPECT_EQ(again, 192);
}

// The attribute table may lie over another table (the ADAM's text screen
// leaves R5 at 0, where its names are): a write there may change any line.
TEST(TmsLineCache, AttributeTableOverAnotherTableCountsAsAnyWrite)
{
    for (const uint8_t r1 : {uint8_t{0x50}, uint8_t{0x40}}) {  // text, Graphics I
        SCOPED_TRACE(r1 == 0x50 ? "text" : "Graphics I");
        Guest g;
        random_screen(g, 9, 0x00, static_cast<uint8_t>(r1 & 0x10));
        g.reg(1, r1);
        g.reg(2, 0x00);  // names at 0x0000
        g.reg(5, 0x00);  // attributes at 0x0000 too
        for (int y = 0; y < 192; ++y) tms_render_line_if_changed(g.vdp(), y);
        g.write(0x0005, {static_cast<uint8_t>(g.mem[5] ^ 0x55)});  // a name on the first row
        EXPECT_EQ(tms_render_line_if_changed(g.vdp(), 0), 1);
        const Reference ref(g);
        EXPECT_EQ(show(Line(std::to_array(g.vdp()->line))), show(ref.line(0).px));
    }
}
