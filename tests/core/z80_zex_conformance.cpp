// Runs the zexdoc and zexall instruction exercisers as CP/M programs: loaded at
// 0x0100, the BDOS call at 0x0005 trapped for console output, the run ending
// when the program jumps back to 0x0000. Each exerciser checks 67 instruction
// groups against CRCs taken from real hardware. They run twice: step by step
// through the bus callbacks, and in long runs on a bus with quiet memory (the
// engine the machine's frame loop uses), where the BDOS entry and the warm
// start are port writes the port handler serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/z80.h"
#include "core/z80_exec.h"
#include "tests/core/testdata_path.h"

namespace {

struct CpmMachine {
    std::array<uint8_t, 65536> mem{};
};

uint8_t cpm_read(void* ctx, uint16_t a) { return static_cast<CpmMachine*>(ctx)->mem[a]; }
void cpm_write(void* ctx, uint16_t a, uint8_t v) { static_cast<CpmMachine*>(ctx)->mem[a] = v; }
uint8_t cpm_in(void*, uint16_t) { return 0xFF; }
void cpm_out(void*, uint16_t, uint8_t) {}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The text without carriage returns and trailing line ends.
std::string normalised(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != '\r') out += ch;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// BDOS console output: function 2 writes E, function 9 the text at DE up to '$'.
void bdos(const CpmMachine& m, const z80_cpu& cpu, std::string& out) {
    if (cpu.c == 2) {
        out += static_cast<char>(cpu.e);
    } else if (cpu.c == 9) {
        for (uint16_t a = static_cast<uint16_t>(cpu.d << 8 | cpu.e); m.mem[a] != '$'; ++a)
            out += static_cast<char>(m.mem[a]);
    }
}

// The quiet bus: OUT (0),A at the BDOS entry, OUT (1),A at the warm start.
struct QuietCpm {
    CpmMachine m;
    std::string out;
    bool ended = false;
};
struct quiet_cpm_bus {
    static constexpr bool quiet_memory = true;
    static QuietCpm& q(z80_cpu& c) { return *static_cast<QuietCpm*>(c.ctx); }
    static uint8_t read(z80_cpu& c, uint16_t a) { return q(c).m.mem[a]; }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) { q(c).m.mem[a] = v; }
    static uint8_t in(z80_cpu&, uint16_t) { return 0xFF; }
    static void out(z80_cpu& c, uint16_t p, uint8_t) {
        if ((p & 0xFF) == 0) bdos(q(c).m, c, q(c).out);
        else q(c).ended = true;
    }
};

std::string run_cpm_quiet(const std::string& program, uint64_t& cycles) {
    QuietCpm q;
    for (size_t k = 0; k < program.size() && 0x100 + k < q.m.mem.size(); ++k)
        q.m.mem[0x100 + k] = static_cast<uint8_t>(program[k]);
    const uint8_t warm_start[] = {0xD3, 0x01, 0x76};  // OUT (1),A; HALT
    const uint8_t entry[] = {0xD3, 0x00, 0xC9};       // OUT (0),A; RET
    std::copy(std::begin(warm_start), std::end(warm_start), q.m.mem.begin());
    // The word at 0x0006 is the top of the program's memory, where the
    // exerciser puts its stack: the entry is JP 0xF000, and the served call
    // sits at 0xF000, just above the stack.
    q.m.mem[0x0005] = 0xC3;
    q.m.mem[0x0006] = 0x00;
    q.m.mem[0x0007] = 0xF0;
    std::copy(std::begin(entry), std::end(entry), q.m.mem.begin() + 0xF000);

    z80_cpu cpu{};
    cpu.ctx = &q;
    z80_reset(&cpu);
    cpu.pc = 0x0100;
    cpu.sp = 0xF000;
    while (!q.ended) z80_run_on<quiet_cpm_bus>(&cpu, cpu.cycles + 59736);
    cycles = cpu.cycles;
    return q.out;
}

// Returns the console output; `cycles` receives the T-states of the whole run.
std::string run_cpm(const std::string& program, uint64_t& cycles) {
    CpmMachine m;
    for (size_t k = 0; k < program.size() && 0x100 + k < m.mem.size(); ++k)
        m.mem[0x100 + k] = static_cast<uint8_t>(program[k]);
    m.mem[0x0005] = 0xC9;  // BDOS entry: served below, then returns
    m.mem[0x0006] = 0x00;  // top of the program's memory
    m.mem[0x0007] = 0xF0;

    z80_cpu cpu{};
    cpu.ctx = &m;
    cpu.mem_read = cpm_read;
    cpu.mem_write = cpm_write;
    cpu.io_read = cpm_in;
    cpu.io_write = cpm_out;
    z80_reset(&cpu);
    cpu.pc = 0x0100;
    cpu.sp = 0xF000;

    std::string out;
    while (cpu.pc != 0x0000) {
        if (cpu.pc == 0x0005) bdos(m, cpu, out);
        z80_step(&cpu);
    }
    cycles = cpu.cycles;
    return out;
}

void run_exerciser(const char* name, bool quiet) {
    const std::string dir = vessaro_testdata_dir() + "/z80/";
    const std::string program = read_file(dir + name + ".com");
    const std::string expected = read_file(dir + name + ".expected.txt");
    if (program.empty() || expected.empty())
        GTEST_SKIP() << name << ".com or its expected output not found in " << dir << " (shared test data absent)";

    uint64_t cycles = 0;
    const std::string out = normalised(quiet ? run_cpm_quiet(program, cycles) : run_cpm(program, cycles));
    std::printf("%s: %llu T-states\n%s", name, static_cast<unsigned long long>(cycles), out.c_str());

    int ok = 0;
    for (size_t pos = out.find("  OK"); pos != std::string::npos; pos = out.find("  OK", pos + 1)) ++ok;
    EXPECT_EQ(ok, 67) << "groups passing";
    EXPECT_EQ(out.find("ERROR"), std::string::npos);
    EXPECT_EQ(out, normalised(expected));
}

TEST(Z80Zex, ZexdocAllGroupsPass) { run_exerciser("zexdoc", false); }
TEST(Z80Zex, ZexallAllGroupsPass) { run_exerciser("zexall", false); }
TEST(Z80Zex, ZexdocAllGroupsPassOnTheQuietRun) { run_exerciser("zexdoc", true); }
TEST(Z80Zex, ZexallAllGroupsPassOnTheQuietRun) { run_exerciser("zexall", true); }

}  // namespace
