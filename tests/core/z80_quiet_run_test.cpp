// The engine's run for buses with quiet memory (z80_exec.h), which makes the
// interrupt check only where its outcome can change and keeps R and the
// T-state count aside in between, against the plain steps through the bus
// callbacks. A bare Z80 on flat RAM whose ports raise the maskable interrupt
// and the NMI runs tests/core/guest/irq_paths.asm on both, cut into runs of
// many lengths; after every run the processors, the memory and the port logs
// must be the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "core/z80.h"
#include "core/z80_exec.h"

// tests/core/guest/irq_paths.asm, assembled by the build.
extern const unsigned char guest_irq_paths[];
extern const unsigned guest_irq_paths_size;

namespace {

struct Bare {
    z80_cpu cpu{};
    std::array<uint8_t, 65536> mem{};
    std::vector<std::pair<uint64_t, uint8_t>> log;  // T-state count and value of each logged port access
};

Bare& bare(z80_cpu& c) { return *static_cast<Bare*>(c.ctx); }

uint8_t port_read(z80_cpu& c, uint16_t port) {
    bare(c).log.emplace_back(c.cycles, static_cast<uint8_t>(port));
    if ((port & 0xFF) == 0x14) z80_set_irq(&c, 1, 0x20);
    return static_cast<uint8_t>(port >> 8);
}

void port_write(z80_cpu& c, uint16_t port, uint8_t v) {
    switch (port & 0xFF) {
    case 0x10: z80_set_irq(&c, v & 1, 0x20); break;
    case 0x11: z80_nmi(&c); break;
    default: bare(c).log.emplace_back(c.cycles, v); break;
    }
}

struct quiet_bus {
    static constexpr bool quiet_memory = true;
    static uint8_t read(z80_cpu& c, uint16_t a) { return bare(c).mem[a]; }
    static void write(z80_cpu& c, uint16_t a, uint8_t v) { bare(c).mem[a] = v; }
    static uint8_t in(z80_cpu& c, uint16_t p) { return port_read(c, p); }
    static void out(z80_cpu& c, uint16_t p, uint8_t v) { port_write(c, p, v); }
};

uint8_t cb_read(void* ctx, uint16_t a) { return static_cast<Bare*>(ctx)->mem[a]; }
void cb_write(void* ctx, uint16_t a, uint8_t v) { static_cast<Bare*>(ctx)->mem[a] = v; }
uint8_t cb_in(void* ctx, uint16_t p) { return port_read(static_cast<Bare*>(ctx)->cpu, p); }
void cb_out(void* ctx, uint16_t p, uint8_t v) { port_write(static_cast<Bare*>(ctx)->cpu, p, v); }

void boot(Bare& b) {
    std::memcpy(b.mem.data(), guest_irq_paths, guest_irq_paths_size);
    b.cpu.ctx = &b;
    b.cpu.mem_read = cb_read;
    b.cpu.mem_write = cb_write;
    b.cpu.io_read = cb_in;
    b.cpu.io_write = cb_out;
    z80_reset(&b.cpu);
}

auto state(const z80_cpu& c) {
    return std::tie(c.a, c.f, c.b, c.c, c.d, c.e, c.h, c.l, c.a_, c.f_, c.b_, c.c_, c.d_, c.e_, c.h_, c.l_, c.ix,
                    c.iy, c.sp, c.pc, c.wz, c.i, c.r, c.iff1, c.iff2, c.im, c.q, c.halted, c.ei_delay, c.irq_line,
                    c.irq_data, c.nmi_pending, c.cycles);
}

TEST(Z80QuietRun, MatchesThePlainSteps) {
    // Run lengths from a single instruction to a scan line and more, in a
    // fixed pseudo-random order, so that runs end at every kind of moment.
    uint32_t seed = 12345;
    auto next_length = [&seed] {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = seed >> 16;
        return 1 + (pick % 4 == 0 ? pick % 8 : pick % 300);
    };

    Bare plain, quiet;
    boot(plain);
    boot(quiet);
    uint64_t until = 0;
    for (int k = 0; k < 20000; ++k) {
        until += next_length();
        z80_run(&plain.cpu, until);
        z80_run_on<quiet_bus>(&quiet.cpu, until);
        const bool same_cpu = state(quiet.cpu) == state(plain.cpu);
        EXPECT_TRUE(same_cpu) << "run " << k << ": PC " << quiet.cpu.pc << " vs " << plain.cpu.pc << ", cycles "
                              << quiet.cpu.cycles << " vs " << plain.cpu.cycles;
        EXPECT_EQ(quiet.log, plain.log) << "run " << k;
        if (!same_cpu || quiet.log != plain.log) break;
    }
    EXPECT_TRUE(quiet.mem == plain.mem);
    // Every kind of interrupt was taken many times: the handlers log R or I.
    EXPECT_GT(plain.log.size(), 2000u);
}

}  // namespace
