// Processor behaviour that the instruction exercisers and per-instruction tests
// do not reach: interrupt timing around EI and HALT, the Q latch, WZ leaking
// into BIT, the block-repeat flag rule, indexed CB copies, IM 2 vectors and
// long prefix chains.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/z80.h"

namespace {

struct Machine {
    std::array<uint8_t, 65536> mem{};
    std::vector<std::pair<uint16_t, uint8_t>> writes;  // every bus write, in order
    z80_cpu cpu{};

    static uint8_t read(void* ctx, uint16_t a) { return static_cast<Machine*>(ctx)->mem[a]; }
    static void write(void* ctx, uint16_t a, uint8_t v) {
        auto* m = static_cast<Machine*>(ctx);
        m->mem[a] = v;
        m->writes.emplace_back(a, v);
    }
    static uint8_t in(void*, uint16_t) { return 0xFF; }
    static void out(void*, uint16_t, uint8_t) {}

    Machine() {
        cpu.ctx = this;
        cpu.mem_read = read;
        cpu.mem_write = write;
        cpu.io_read = in;
        cpu.io_write = out;
        z80_reset(&cpu);
    }
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[at++] = b;
    }
    uint16_t word(uint16_t at) const { return static_cast<uint16_t>(mem[at] | mem[(at + 1) & 0xFFFF] << 8); }
};

struct EdgeCase {
    std::string name;
    std::function<void(Machine&)> setup;  // program and registers
    int steps;
    std::function<void(Machine&)> check;
};

class Z80Edge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(Z80Edge, Behaves) {
    const EdgeCase& ec = GetParam();
    Machine m;
    ec.setup(m);
    for (int k = 0; k < ec.steps; ++k) z80_step(&m.cpu);
    ec.check(m);
}

const EdgeCase k_cases[] = {
    {"OneInstructionRunsAfterEiBeforeTheInterrupt",
     [](Machine& m) {
         m.load(0x0000, {0xFB, 0x00, 0x00});  // EI; NOP; NOP
         m.cpu.im = 1;
         m.cpu.sp = 0x8000;
         z80_set_irq(&m.cpu, 1, 0xFF);
     },
     3,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x0038);
         EXPECT_EQ(m.word(0x7FFE), 0x0002);  // returns after the one NOP
         EXPECT_EQ(m.cpu.iff1, 0);
         EXPECT_EQ(m.cpu.cycles, 4u + 4u + 13u);
     }},
    {"NmiDuringHaltResumesAfterTheHaltOnRetn",
     [](Machine& m) {
         m.load(0x0100, {0x76, 0x00});      // HALT; NOP
         m.load(0x0066, {0xED, 0x45});      // RETN
         m.cpu.pc = 0x0100;
         m.cpu.sp = 0x8000;
         m.cpu.iff1 = m.cpu.iff2 = 1;
         z80_step(&m.cpu);  // HALT
         z80_step(&m.cpu);  // halted refresh cycle
         z80_nmi(&m.cpu);
     },
     2,  // NMI acceptance, RETN
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x0101);
         EXPECT_EQ(m.cpu.halted, 0);
         EXPECT_EQ(m.cpu.iff1, 1);  // restored from IFF2
     }},
    {"LdirRepeatTakesXAndYFromPcHighByte",
     [](Machine& m) {
         m.load(0x2800, {0xED, 0xB0});  // LDIR
         m.cpu.pc = 0x2800;
         m.cpu.h = 0x40; m.cpu.l = 0x00;
         m.cpu.d = 0x50; m.cpu.e = 0x00;
         m.cpu.b = 0x00; m.cpu.c = 0x02;
         m.cpu.a = 0x00;
         m.cpu.f = 0x00;
         m.mem[0x4000] = 0x00;
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x2800);
         EXPECT_EQ(m.cpu.f & (Z80_XF | Z80_YF), Z80_XF | Z80_YF);
         EXPECT_EQ(m.cpu.wz, 0x2801);
         EXPECT_EQ(m.cpu.cycles, 21u);
     }},
    {"ScfRightAfterAFlagWriterTakesXYFromAOnly",
     [](Machine& m) {
         m.load(0x0000, {0x37});  // SCF
         m.cpu.a = 0x00;
         m.cpu.f = 0x28;
         m.cpu.q = 0x28;  // the previous instruction wrote F = 0x28
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.f & (Z80_XF | Z80_YF), 0);
         EXPECT_EQ(m.cpu.f & Z80_CF, Z80_CF);
         EXPECT_EQ(m.cpu.q, m.cpu.f);
     }},
    {"ScfAfterLdKeepsXYFromF",
     [](Machine& m) {
         m.load(0x0000, {0x41, 0x37});  // LD B,C; SCF
         m.cpu.a = 0x00;
         m.cpu.f = 0x28;
         m.cpu.q = 0x28;
     },
     2,
     [](Machine& m) { EXPECT_EQ(m.cpu.f & (Z80_XF | Z80_YF), Z80_XF | Z80_YF); }},
    {"CcfAfterScfUsesTheNewQ",
     [](Machine& m) {
         m.load(0x0000, {0x37, 0x3F});  // SCF; CCF
         m.cpu.a = 0x00;
         m.cpu.f = 0x28;
     },
     2,
     [](Machine& m) {
         // SCF leaves F = 0x29 and Q = 0x29, so CCF sees (Q ^ F) | A = 0.
         EXPECT_EQ(m.cpu.f & (Z80_XF | Z80_YF), 0);
         EXPECT_EQ(m.cpu.f & (Z80_CF | Z80_HF), Z80_HF);
     }},
    {"BitOnHlShowsWzHighByteInXY",
     [](Machine& m) {
         m.load(0x0000, {0x3A, 0xFF, 0x28, 0xCB, 0x46});  // LD A,(28FF); BIT 0,(HL)
         m.cpu.h = 0x40; m.cpu.l = 0x00;
     },
     2,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.wz, 0x2900);
         EXPECT_EQ(m.cpu.f & (Z80_XF | Z80_YF), Z80_XF | Z80_YF);
     }},
    {"IndexedRotateCopiesIntoRegister",
     [](Machine& m) {
         m.load(0x0000, {0xDD, 0xCB, 0x05, 0x00});  // RLC (IX+5),B
         m.cpu.ix = 0x1000;
         m.mem[0x1005] = 0x81;
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.mem[0x1005], 0x03);
         EXPECT_EQ(m.cpu.b, 0x03);
         EXPECT_EQ(m.cpu.f & Z80_CF, Z80_CF);
         EXPECT_EQ(m.cpu.cycles, 23u);
         EXPECT_EQ(m.cpu.r, 2);
     }},
    {"Im2VectorKeepsBitZeroOfTheBusByte",
     [](Machine& m) {
         m.load(0x0000, {0x00});
         m.mem[0x12FE] = 0x34;
         m.mem[0x12FF] = 0x56;
         m.cpu.i = 0x12;
         m.cpu.im = 2;
         m.cpu.iff1 = m.cpu.iff2 = 1;
         m.cpu.sp = 0x8000;
         z80_set_irq(&m.cpu, 1, 0xFE);
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x5634);
         EXPECT_EQ(m.cpu.wz, 0x5634);
         EXPECT_EQ(m.cpu.cycles, 19u);
     }},
    {"Im0ExecutesAnRstFromTheBus",
     [](Machine& m) {
         m.cpu.im = 0;
         m.cpu.iff1 = m.cpu.iff2 = 1;
         m.cpu.sp = 0x8000;
         z80_set_irq(&m.cpu, 1, 0xD7);  // RST 10h
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x0010);
         EXPECT_EQ(m.cpu.cycles, 13u);
     }},
    {"Ed77IsAnEightStateNop",
     [](Machine& m) {
         m.load(0x0000, {0xED, 0x77});
         m.cpu.a = 0x12; m.cpu.f = 0x34; m.cpu.b = 0x56; m.cpu.wz = 0x789A;
         m.cpu.r = 0x80;
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x0002);
         EXPECT_EQ(m.cpu.r, 0x82);  // two opcode fetches; bit 7 kept
         EXPECT_EQ(m.cpu.cycles, 8u);
         EXPECT_EQ(m.cpu.a, 0x12);
         EXPECT_EQ(m.cpu.f, 0x34);
         EXPECT_EQ(m.cpu.b, 0x56);
         EXPECT_EQ(m.cpu.wz, 0x789A);
     }},
    {"NmiIsTakenEvenRightAfterEi",
     [](Machine& m) {
         m.load(0x0000, {0xFB, 0x00});
         m.cpu.sp = 0x8000;
         z80_step(&m.cpu);
         z80_nmi(&m.cpu);
     },
     1,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.pc, 0x0066);
         EXPECT_EQ(m.cpu.iff1, 0);
         EXPECT_EQ(m.cpu.iff2, 1);
     }},
    {"MemoryFullOfPrefixesStillReturnsFromEachStep",
     [](Machine& m) { m.mem.fill(0xDD); },
     100,
     [](Machine& m) {
         EXPECT_EQ(m.cpu.cycles, 100u * 65u * 4u);  // 65 prefixes of 4 T-states per step
         EXPECT_EQ(m.cpu.pc, 6500);
     }},
};

// A memory-mapped device sees the bus writes of EX (SP),rr: the processor
// writes the high byte (SP+1) before the low byte (SP).
TEST(Z80ExchangeWithStack, WritesHighByteFirst) {
    struct Form { const char* name; std::initializer_list<uint8_t> code; };
    const Form forms[] = {{"EX (SP),HL", {0xE3}}, {"EX (SP),IX", {0xDD, 0xE3}}, {"EX (SP),IY", {0xFD, 0xE3}}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        Machine m;
        m.load(0x0000, f.code);
        m.cpu.sp = 0x8000;
        m.mem[0x8000] = 0x34;
        m.mem[0x8001] = 0x12;
        m.cpu.h = 0xAB; m.cpu.l = 0xCD;
        m.cpu.ix = m.cpu.iy = 0xABCD;
        z80_step(&m.cpu);
        const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x8001, 0xAB}, {0x8000, 0xCD}};
        EXPECT_EQ(m.writes, want);
        const uint16_t got = f.code.size() == 1 ? static_cast<uint16_t>(m.cpu.h << 8 | m.cpu.l)
                             : *f.code.begin() == 0xDD ? m.cpu.ix : m.cpu.iy;
        EXPECT_EQ(got, 0x1234);
        EXPECT_EQ(m.cpu.wz, 0x1234);
    }
}

// Q is what the last instruction wrote to F, or 0 when it wrote nothing
// there: after every instruction of every group it must be one or the other,
// never the value left by the instruction before (here 0x5A, with F = 0xA5).
TEST(Z80QLatch, IsTheFlagsJustWrittenOrZeroAfterEveryInstruction) {
    std::vector<std::vector<uint8_t>> forms;
    for (int op = 0; op < 256; ++op) {
        forms.push_back({static_cast<uint8_t>(op), 0x01, 0x02});
        forms.push_back({0xCB, static_cast<uint8_t>(op)});
        forms.push_back({0xED, static_cast<uint8_t>(op), 0x01, 0x02});
        forms.push_back({0xDD, static_cast<uint8_t>(op), 0x01, 0x02});
        forms.push_back({0xFD, static_cast<uint8_t>(op), 0x01, 0x02});
        forms.push_back({0xDD, 0xCB, 0x01, static_cast<uint8_t>(op)});
    }
    for (const auto& code : forms) {
        Machine m;
        for (size_t k = 0; k < code.size(); ++k) m.mem[0x1000 + k] = code[k];
        m.cpu.pc = 0x1000;
        m.cpu.sp = 0x8000;
        m.cpu.b = 0x10;  // keeps DJNZ and the repeating block instructions from ending at once
        m.cpu.f = 0xA5;
        m.cpu.q = 0x5A;
        z80_step(&m.cpu);
        // A prefix chain ends with the instruction it modifies: step it too.
        if ((code[0] == 0xDD || code[0] == 0xFD) && (code[1] == 0xDD || code[1] == 0xFD)) z80_step(&m.cpu);
        const bool ok = m.cpu.q == 0 || m.cpu.q == m.cpu.f;
        EXPECT_TRUE(ok) << "opcode bytes " << std::hex << int(code[0]) << " " << int(code[1]) << ": Q "
                        << int(m.cpu.q) << ", F " << int(m.cpu.f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Z80Edge, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

}  // namespace
