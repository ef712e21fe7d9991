// Test harness for the built-in ColecoVision system ROM: a console running
// the real image, and the host cartridge (guest/os7_host.asm) through which a
// test calls the ROM's entry points with chosen registers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/roms_embedded.h"
#include "core/tms9928a.h"

extern const unsigned char guest_os7_host[];
extern const unsigned guest_os7_host_size;

namespace os7test {

// The ROM's entry points.
enum : uint16_t {
    REFLECT_VERTICAL = 0x1F6A,
    REFLECT_HORIZONTAL = 0x1F6D,
    ROTATE_90 = 0x1F70,
    ENLARGE = 0x1F73,
    CONTROLLER_SCAN = 0x1F76,
    DECODER = 0x1F79,
    GAME_OPT = 0x1F7C,
    LOAD_ASCII = 0x1F7F,
    FILL_VRAM = 0x1F82,
    MODE_1 = 0x1F85,
    INIT_TABLE = 0x1FB8,
    GET_VRAM = 0x1FBB,
    PUT_VRAM = 0x1FBE,
    INIT_SPR_ORDER = 0x1FC1,
    WR_SPR_NM_TBL = 0x1FC4,
    INIT_TIMER = 0x1FC7,
    FREE_SIGNAL = 0x1FCA,
    REQUEST_SIGNAL = 0x1FCD,
    TEST_SIGNAL = 0x1FD0,
    TIME_MGR = 0x1FD3,
    TURN_OFF_SOUND = 0x1FD6,
    WRITE_REGISTER = 0x1FD9,
    READ_REGISTER = 0x1FDC,
    WRITE_VRAM = 0x1FDF,
    READ_VRAM = 0x1FE2,
    POLLER = 0x1FEB,
    RAND_GEN = 0x1FFD,
};

// The ROM's fixed RAM.
enum : uint16_t {
    VDP_MODE_WORD = 0x73C3,
    MUX_SPRITES = 0x73C7,
    RAND_NUM = 0x73C8,
    TIMER_TABLE_BASE = 0x73D3,
    NEXT_TIMER_DATA = 0x73D5,
    S0_C0 = 0x73EE,
    VRAM_ADDR_TABLE = 0x73F2,
};

// The host cartridge's fixed addresses and header tables.
enum : uint16_t {
    HOST_IDLE = 0x8090,
    HOST_DO_RSTS = 0x80C0,
    HOST_SOUND_LOUD = 0x80D0,
    HOST_CMD = 0x7000,
    HOST_STARTED = 0x7001,
    HOST_TARGET = 0x7002,
    HOST_IN = 0x7004,
    HOST_OUT = 0x7010,
    HOST_NMI_COUNT = 0x701C,
    HOST_RST_HITS = 0x7030,
    HOST_LOCAL_SPRITES = 0x7100,
    HOST_SPRITE_ORDER = 0x7180,
    HOST_CONTROLLER_AREA = 0x71E0,
};

struct Regs {
    uint16_t af = 0, bc = 0, de = 0, hl = 0, ix = 0, iy = 0;
    uint8_t a() const { return static_cast<uint8_t>(af >> 8); }
    uint8_t f() const { return static_cast<uint8_t>(af); }
};

inline std::vector<uint8_t> host_cart(uint8_t sig0 = 0x55, uint8_t sig1 = 0xAA) {
    std::vector<uint8_t> image(guest_os7_host, guest_os7_host + guest_os7_host_size);
    image[0] = sig0;
    image[1] = sig1;
    return image;
}

// A ColecoVision with the built-in system ROM and an optional cartridge.
class Console {
public:
    explicit Console(const std::vector<uint8_t>* cart = nullptr, const char* cart_path = nullptr) {
        adamcore_opts opts{};
        opts.os7_rom = adam_rom_os7;
        opts.coleco = 1;
        opts.cart_path = cart_path;
        m = adamcore_create(&opts);
        if (m && cart) adamcore_cart_insert(m, cart->data(), static_cast<int>(cart->size()));
    }
    ~Console() { adamcore_destroy(m); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void frames(int n) {
        for (int i = 0; i < n; ++i) adamcore_run_frame(m);
    }
    tms9928a& vdp() { return *adamcore_vdp_vram(m); }
    uint8_t peek(uint16_t a) { return adamcore_peek(m, a); }
    uint16_t peek16(uint16_t a) { return static_cast<uint16_t>(peek(a) | peek(static_cast<uint16_t>(a + 1)) << 8); }
    void poke(uint16_t a, uint8_t v) { adamcore_poke(m, a, v); }
    void poke16(uint16_t a, uint16_t v) {
        poke(a, static_cast<uint8_t>(v));
        poke(static_cast<uint16_t>(a + 1), static_cast<uint8_t>(v >> 8));
    }
    adamcore_regs regs() {
        adamcore_regs r{};
        adamcore_get_regs(m, &r);
        return r;
    }
    uint64_t nmi_count() {
        uint8_t aux[ADAMCORE_CPU_AUX_SIZE];
        adamcore_cpu_aux(m, aux);
        uint64_t n = 0;
        std::memcpy(&n, aux + 8, sizeof n);
        return n;
    }

    // One row of the name table (the table R2 points at) as text; pattern 0
    // (blank after a clear) reads as a space, other bytes outside 0x20-0x7E
    // as 0x7F.
    std::string name_row(int row) {
        const tms9928a& v = vdp();
        const int base = (v.regs[2] & 0x0F) * 0x400 + row * 32;
        std::string s;
        for (int c = 0; c < 32; ++c) {
            const uint8_t ch = v.vram[base + c];
            s += ch == 0 ? ' ' : (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '\x7F';
        }
        return s;
    }
    // The name-table row that shows `text`, or -1.
    int row_of(const std::string& text) {
        for (int r = 0; r < 24; ++r)
            if (name_row(r).find(text) != std::string::npos) return r;
        return -1;
    }

    adamcore* m = nullptr;
};

// The host cartridge, started and waiting for a command.
class Host : public Console {
public:
    explicit Host(uint8_t sig0 = 0x55, uint8_t sig1 = 0xAA) : Host(host_cart(sig0, sig1)) {}
    // Another cartridge image that holds the host program at 0x8000.
    explicit Host(const std::vector<uint8_t>& image) : Console(nullptr) {
        adamcore_cart_insert(m, image.data(), static_cast<int>(image.size()));
        ready = run_to_idle();
    }

    // Calls `target` with the given registers; returns the registers it left.
    Regs call(uint16_t target, Regs in = {}) {
        poke16(HOST_TARGET, target);
        const uint16_t words[6] = {in.af, in.bc, in.de, in.hl, in.ix, in.iy};
        for (int i = 0; i < 6; ++i) poke16(static_cast<uint16_t>(HOST_IN + 2 * i), words[i]);
        poke(HOST_CMD, 1);
        if (!run_to_idle()) return Regs{0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
        Regs out{};
        uint16_t* fields[6] = {&out.af, &out.bc, &out.de, &out.hl, &out.ix, &out.iy};
        for (int i = 0; i < 6; ++i) *fields[i] = peek16(static_cast<uint16_t>(HOST_OUT + 2 * i));
        return out;
    }

    bool ready = false;

private:
    // Runs until the cartridge waits at IDLE with no command pending.
    bool run_to_idle() {
        adamcore_bp_set(m, HOST_IDLE);
        bool done = false;
        for (int guard = 0; guard < 4000 && !done; ++guard) {
            if (adamcore_debug_run(m, 0, 1, nullptr) != ADAMCORE_RUN_BREAKPOINT) continue;
            if (peek(HOST_CMD) == 0) done = true;
            else adamcore_debug_run(m, 1, 0, nullptr);  // step off the breakpoint
        }
        adamcore_bp_clear(m, HOST_IDLE);
        return done;
    }
};

// The ROM's character set, found through its ASCII_TABLE pointer ("A").
inline const uint8_t* rom_glyph(int ch) {
    const int a_glyph = adam_rom_os7[0x6A] | adam_rom_os7[0x6B] << 8;
    return &adam_rom_os7[a_glyph + (ch - 0x41) * 8];
}

}  // namespace os7test
