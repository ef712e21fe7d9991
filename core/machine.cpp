// The ADAM / ColecoVision machine: creation, resets, controllers, the key ring
// and the frame loop. The memory map is in memory_map.cpp, the port map in
// io_ports.cpp.
//
// A frame is 262 scan lines of 228 processor cycles. At the start of line 192
// the video processor raises its frame flag (and the NMI when enabled); after
// each of lines 0-191 it draws the line, which is converted through the
// palette into the frame buffer; after every line the AdamNet bridge scans the
// guest's request blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/machine.h"
#include "core/line_convert.h"
#include "core/net.h"
#include "core/palette.h"

namespace {

constexpr int k_sample_rate_default = 44100;

// Reads exactly `size` bytes of a system ROM image from a file.
bool read_rom_exact(const char* path, uint8_t* out, size_t size) {
    if (path == nullptr || *path == '\0') return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const size_t got = std::fread(out, 1, size, f);
    std::fclose(f);
    return got == size;
}

// Reads up to `size` bytes; any length (even none) is accepted.
bool read_rom_any(const char* path, uint8_t* out, size_t size) {
    if (path == nullptr || *path == '\0') return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fread(out, 1, size, f);
    std::fclose(f);
    return true;
}

const char* keep(std::string& store, const char* text) {
    if (text == nullptr) return nullptr;
    store = text;
    return store.c_str();
}

void copy_options(adamcore* m, const adamcore_opts* opts) {
    m->opts = *opts;
    m->opts.os7_path = keep(m->os7_path, opts->os7_path);
    m->opts.eos_path = keep(m->eos_path, opts->eos_path);
    m->opts.wp_path = keep(m->wp_path, opts->wp_path);
    m->opts.cart_path = keep(m->cart_path, opts->cart_path);
    m->opts.boip_host = keep(m->boip_host, opts->boip_host);
}

bool load_system_roms(adamcore* m) {
    const adamcore_opts& o = m->opts;
    if (o.os7_rom) std::memcpy(m->os7.data(), o.os7_rom, m->os7.size());
    else if (!read_rom_exact(o.os7_path, m->os7.data(), m->os7.size())) return false;

    if (o.coleco != 1) {
        if (o.eos_rom) std::memcpy(m->eos.data(), o.eos_rom, m->eos.size());
        else if (!read_rom_exact(o.eos_path, m->eos.data(), m->eos.size())) return false;
        if (o.wp_rom) std::memcpy(m->wp.data(), o.wp_rom, m->wp.size());
        else if (!read_rom_exact(o.wp_path, m->wp.data(), m->wp.size())) return false;
    } else {
        // The console has no use for them; load what is there.
        if (o.eos_rom) std::memcpy(m->eos.data(), o.eos_rom, m->eos.size());
        else read_rom_any(o.eos_path, m->eos.data(), m->eos.size());
        if (o.wp_rom) std::memcpy(m->wp.data(), o.wp_rom, m->wp.size());
        else read_rom_any(o.wp_path, m->wp.data(), m->wp.size());
    }
    return true;
}

// The state a reset restores; RAM, cartridge, controller words and the sound
// chips keep theirs. Keys still queued are dropped: they were typed for the
// program the reset ends (a ColecoVision game reads no keyboard, so they
// would otherwise all turn up in the word processor after Reset Computer).
// The emulation thread is the ring's consumer, so it may move the read
// counter here.
void reset_machine_state(adamcore* m, bool game) {
    m->key_read.store(m->key_write.load(std::memory_order_acquire), std::memory_order_release);
    z80_reset(&m->cpu);
    tms_reset(&m->vdp);
    m->an_ctl = 0;
    m->sgm_upper_ram = 0;
    m->sgm_lower_ram = 0;
    m->ay_latch = 0;
    std::memset(m->ay_regs, 0, sizeof m->ay_regs);
    m->ctrl_mode = ADAMCORE_CTRL_JOYSTICK;
    m->mem_ctl = game ? 0x0F : 0x00;
    m->booted_as_game = game ? 1 : 0;
    machine_map_memory(m);
    adamnet_reset(&m->an);
}

}  // namespace

adamcore* adamcore_create(const adamcore_opts* opts) {
    if (opts == nullptr) return nullptr;
    // A listening socket handed over belongs to the machine even when it is
    // never built.
    auto give_up = [opts](adamcore* partial) -> adamcore* {
        if (opts->boip_listen_given) net_close(opts->boip_listen_sock);
        delete partial;
        return nullptr;
    };
    adamcore* m = new (std::nothrow) adamcore{};  // value-initialised: RAM and ROM areas zeroed
    if (m == nullptr) return give_up(nullptr);
    copy_options(m, opts);

    if (!load_system_roms(m)) return give_up(m);
    m->cart.fill(0xFF);
    if (m->opts.cart_path && *m->opts.cart_path && cart_load(m, m->opts.cart_path) < 0) return give_up(m);

    m->cpu.ctx = m;
    m->cpu.mem_read = machine_mem_read;
    m->cpu.mem_write = machine_mem_write;
    m->cpu.io_read = machine_io_read;
    m->cpu.io_write = machine_io_write;
    m->coleco = (m->opts.coleco == 1) ? 1 : 0;

    palette_build(m->opts.palette, m->palette565);
    line_palette_build(m->palette565, &m->palette_lines);
    const int rate = m->opts.sample_rate < 1 ? k_sample_rate_default : m->opts.sample_rate;
    psg_reset(&m->sound, ADAMCORE_CPU_HZ, rate, (m->coleco && m->opts.sgm) ? 1 : 0);
    sn_reset(&m->sn_shadow);

    adamnet_init(&m->an, m);

    m->joy[0] = ADAMCORE_JOY_IDLE;
    m->joy[1] = ADAMCORE_JOY_IDLE;
    m->pending_reset = -1;
    reset_machine_state(m, m->coleco != 0);
    return m;
}

void adamcore_destroy(adamcore* m) {
    if (m == nullptr) return;
    adamnet_shutdown(&m->an);
    delete m;
}

void machine_apply_pending_reset(adamcore* m) {
    const int kind = m->pending_reset.exchange(-1);
    if (kind < 0) return;
    reset_machine_state(m, kind == 1);
}

void machine_begin_line(adamcore* m, int line) {
    if (line == TMS_ACTIVE_LINES && tms_vblank(&m->vdp)) {
        z80_nmi(&m->cpu);
        ++m->nmi_count;
    }
}

void machine_end_line(adamcore* m, int line) {
    if (m->line_capture) {
        adamcore_line_entry& e = m->line_log[static_cast<size_t>(line)];
        std::memcpy(e.regs, m->vdp.regs, sizeof e.regs);
        e.status = m->vdp.status;
        e.frame = m->frame_count + 1;
    }
    // A line whose video RAM and registers are as when it was last drawn is
    // still in the frame buffer: neither drawn nor converted again.
    if (line < TMS_ACTIVE_LINES && tms_render_line_if_changed(&m->vdp, line)) {
        uint16_t* row = &m->frame[static_cast<size_t>(ADAMCORE_BORDER_LINES + line) * ADAMCORE_FRAME_WIDTH];
        if (line_convert(m->vdp.line, &m->palette_lines, row)) m->frame_changed = 1;
    }
    // The bridge's common case on a machine without a peripheral link (every
    // ColecoVision run): nothing in the process block, decided here without
    // the call.
    const adamnet_bridge& an = m->an;
    if (an.boip == nullptr && m->int_ram[an.pcb_addr] == 0 && m->int_ram[static_cast<uint16_t>(an.pcb_addr + 3)] == 0)
        return;
    adamnet_scan(&m->an);
}

int machine_end_frame(adamcore* m) {
    ++m->frame_count;
    psg_publish(&m->sound, m->cpu.cycles);

    const uint16_t border = m->palette565[tms_backdrop(&m->vdp)];
    const size_t border_pixels = static_cast<size_t>(ADAMCORE_BORDER_LINES) * ADAMCORE_FRAME_WIDTH;
    if (line_fill(m->frame.data(), border_pixels, border)) m->frame_changed = 1;
    if (line_fill(m->frame.data() + m->frame.size() - border_pixels, border_pixels, border)) m->frame_changed = 1;

    // Every row is rewritten once per frame, each reporting whether it
    // changed, so this is the comparison with the previous frame.
    const int changed = m->frame_changed;
    m->frame_changed = 0;
    return changed;
}

void machine_next_line(adamcore* m) {
    machine_end_line(m, m->run_line);
    if (++m->run_line < ADAMCORE_LINES_PER_FRAME) machine_begin_line(m, m->run_line);
}

int adamcore_run_frame(adamcore* m) {
    if (m->frame_in_progress) return adamcore_debug_finish_frame(m);
    machine_apply_pending_reset(m);
    m->frame_start = m->cpu.cycles;
    m->run_line = 0;
    machine_begin_line(m, 0);
    // Each line: begin, run to its end, end. The processor carries on
    // through the following lines itself while nothing needs the interrupt
    // check; it returns here where a line's run ends early or one is due.
    while (m->run_line < ADAMCORE_LINES_PER_FRAME) {
        const uint64_t end = machine_line_end(m, m->run_line);
        if (m->cpu.cycles < end && !z80_run_halted(&m->cpu, end)) machine_run_cpu(m, end);
        if (m->cpu.cycles >= machine_line_end(m, m->run_line)) machine_next_line(m);
    }
    return machine_end_frame(m);
}

const uint16_t* adamcore_framebuffer(adamcore* m, int* width_out, int* height_out) {
    if (width_out) *width_out = ADAMCORE_FRAME_WIDTH;
    if (height_out) *height_out = ADAMCORE_FRAME_HEIGHT;
    return m->frame.data();
}

int adamcore_render_audio(adamcore* m, int16_t* buf, int count) {
    psg_render(&m->sound, buf, count);
    return count;
}

void adamcore_inject_key(adamcore* m, int code) {
    const uint32_t w = m->key_write.load(std::memory_order_relaxed);
    const uint32_t r = m->key_read.load(std::memory_order_acquire);
    if (((w + 1) & 0xFF) == (r & 0xFF)) return;  // full: the key is dropped
    m->key_ring[w & 0xFF] = static_cast<uint8_t>(code);
    m->key_write.store(w + 1, std::memory_order_release);
}

void adamcore_set_joystick(adamcore* m, int port, uint16_t word) {
    if (port == 0 || port == 1) m->joy[port].store(word, std::memory_order_relaxed);
}

void adamcore_request_reset(adamcore* m, int game) { m->pending_reset.store(game != 0 ? 1 : 0); }
