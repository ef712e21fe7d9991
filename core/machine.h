// The machine record and the pieces of the frame loop shared by the plain
// frame path (machine.cpp), the debug run (debug.cpp), cartridge loading
// (cart.cpp) and the AdamNet bridge (adamnet.cpp). Not for use outside core/.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/adamnet.h"
#include "core/debug.h"
#include "core/line_convert.h"
#include "core/psg.h"
#include "core/sn76489.h"
#include "core/tms9928a.h"
#include "core/z80.h"

constexpr int ADAMCORE_FRAME_PIXELS = ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT;
constexpr int ADAMCORE_CART_WINDOW = 32768;
constexpr int ADAMCORE_CART_BANK = 16384;          // a Megacart bank
constexpr int ADAMCORE_MEGACART_MIN = 64 * 1024;   // Megacart sizes: powers of two
constexpr int ADAMCORE_MEGACART_MAX = 1024 * 1024;  // from 64 KiB to 1 MiB
constexpr int ADAMCORE_PAGE_SHIFT = 10;  // the memory map is decoded in 1 KiB pages
constexpr int ADAMCORE_PAGES = 65536 >> ADAMCORE_PAGE_SHIFT;
constexpr uint8_t ADAMCORE_CTRL_KEYPAD = 0;
constexpr uint8_t ADAMCORE_CTRL_JOYSTICK = 1;

struct adamcore_line_entry {
    uint8_t regs[8];
    uint8_t status;
    uint64_t frame;  // frame number + 1; 0 = no entry
};

struct adamcore {
    z80_cpu cpu;  // first: the bus callbacks receive the machine
    tms9928a vdp;
    psg sound;
    sn76489 sn_shadow;  // register model for the debugger, updated on every write

    adamcore_opts opts;  // copy; its text fields point into the strings below
    std::string os7_path, eos_path, wp_path, cart_path, boip_host;

    std::array<uint8_t, 65536> int_ram;
    std::array<uint8_t, 65536> exp_ram;
    std::array<uint8_t, 8192> os7;
    std::array<uint8_t, 8192> eos;
    std::array<uint8_t, 32768> wp;
    std::array<uint8_t, ADAMCORE_CART_WINDOW> cart;
    int cart_size;
    uint32_t cart_crc;  // CRC-32 of the image as loaded (save states name their cartridge by it)
    adamcore_cart_ops cart_ops;  // valid while cart_ops_installed
    bool cart_ops_installed;
    void* cart_ctx;
    // A bank-switched ("Megacart") cartridge: its whole image, its number of
    // 16 KiB banks (0 for a plain cartridge) and the bank at 0xC000-0xFFFF.
    // Its own handler is installed while cart_ops_builtin is set.
    std::vector<uint8_t> cart_rom;
    int cart_banks;
    int cart_bank;
    bool cart_ops_builtin;

    uint8_t coleco;
    uint8_t sgm_upper_ram;
    uint8_t sgm_lower_ram;
    uint8_t ay_latch;
    uint8_t ay_regs[16];
    uint8_t mem_ctl;
    uint8_t an_ctl;
    int booted_as_game;

    uint16_t palette565[16];
    line_palette palette_lines;  // the same palette in the form the line conversion uses
    std::array<uint16_t, ADAMCORE_FRAME_PIXELS> frame;
    int frame_changed;  // a row of the frame being built differs from the previous frame's

    std::atomic<uint16_t> joy[2];
    std::atomic<int> pending_reset;  // -1 none, 0 computer reset, 1 game reset
    uint8_t key_ring[256];
    std::atomic<uint32_t> key_write;  // owned by the producer (window thread)
    std::atomic<uint32_t> key_read;   // owned by the consumer (keyboard device)
    uint8_t ctrl_mode;

    uint64_t frame_start;
    int run_line;  // the plain frame loop's scan line (the processor may carry it on)
    uint32_t nmi_count;
    uint64_t frame_count;

    // Debug run: a frame that can stop between instructions and resume.
    int frame_in_progress;
    int cur_line;
    uint64_t line_deadline;
    std::array<uint64_t, 65536 / 64> bp_map;
    int bp_count;
    adamcore_exec_hook_fn exec_hook;
    void* exec_hook_user;
    adamcore_bus_hook_fn bus_hook;
    void* bus_hook_user;
    unsigned bus_hook_kinds;  // bit 1 << kind for each access kind the hook is called for
    uint16_t insn_pc;         // the instruction a debug run is executing (for the bus hook)
    uint8_t (*saved_mem_read)(void*, uint16_t);
    void (*saved_mem_write)(void*, uint16_t, uint8_t);
    uint8_t (*saved_io_read)(void*, uint16_t);
    void (*saved_io_write)(void*, uint16_t, uint8_t);
    std::array<adamcore_line_entry, ADAMCORE_LINES_PER_FRAME> line_log;
    int line_capture;

    adamnet_bridge an;

    // The memory map decoded per 1 KiB page: read pages (null = cartridge
    // handler) and write pages (null = cartridge handler; writes to ROM and
    // open bus go to a scratch page). Rebuilt whenever the banking changes.
    std::array<const uint8_t*, ADAMCORE_PAGES> rpage;
    std::array<uint8_t*, ADAMCORE_PAGES> wpage;
    // The same pages as addresses less the page's start address, so that the
    // byte for addr is at rbase[page] + addr without masking addr (0 for a
    // handler's page). Used by the processor's own bus (machine_cpu.cpp).
    std::array<uintptr_t, ADAMCORE_PAGES> rbase;
    std::array<uintptr_t, ADAMCORE_PAGES> wbase;
    std::array<uint8_t, 1 << ADAMCORE_PAGE_SHIFT> open_bus;  // reads 0xFF
    std::array<uint8_t, 1 << ADAMCORE_PAGE_SHIFT> scratch;   // ignored writes land here
};

// Memory map.
void machine_map_memory(adamcore* m);
uint8_t machine_peek(adamcore* m, uint16_t addr);
void machine_poke(adamcore* m, uint16_t addr, uint8_t value);

// The plain bus callbacks installed in the processor.
uint8_t machine_mem_read(void* ctx, uint16_t addr);
void machine_mem_write(void* ctx, uint16_t addr, uint8_t value);
uint8_t machine_io_read(void* ctx, uint16_t port);
void machine_io_write(void* ctx, uint16_t port, uint8_t value);

// Runs the processor until `until` on the machine's bus (machine_cpu.cpp).
// From the plain frame loop the run may go on through the following scan
// lines itself (ending each with machine_next_line) while no interrupt is
// due: m->run_line is then the line it stopped in.
void machine_run_cpu(adamcore* m, uint64_t until);

// Frame loop pieces.
void machine_apply_pending_reset(adamcore* m);
void machine_begin_line(adamcore* m, int line);  // frame flag and NMI at line 192
void machine_end_line(adamcore* m, int line);    // line log, drawing, AdamNet scan
int machine_end_frame(adamcore* m);              // 1 when the picture changed
// End of scan line m->run_line of the plain frame loop, and the start of the next.
void machine_next_line(adamcore* m);
inline uint64_t machine_line_end(const adamcore* m, int line) {
    return m->frame_start + static_cast<uint64_t>(ADAMCORE_CYCLES_PER_LINE) * static_cast<uint64_t>(line + 1);
}

// Cartridge window filling; a Megacart image is kept whole and banked.
int cart_fill(adamcore* m, const uint8_t* data, int size);
bool cart_size_ok(long size);
int cart_load(adamcore* m, const char* path);
