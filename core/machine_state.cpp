// The machine record's own part of a save state, and putting a checked state
// into the machine.
#include <bit>
#include <cstring>

#include "core/line_convert.h"
#include "core/savestate_internal.h"
#include "core/state_io.h"

// Writes the machine record's memory, cartridge bank, key queue, joystick, frame position and
// picture sections to a state_writer, and reads each back into a machine_staged record, returning
// -1 when the reader failed or a value is out of range. Nothing reaches the live machine until
// machine_staged_consistent accepts the staged frame position and machine_state_commit copies
// everything in, then rebuilds the video chip's derived state, the page tables and the line
// palette. Each save and its load must keep the same field order and widths. The picture goes out
// as the raw bytes of the RGB565 array, hence the byte-order check.
static_assert(std::endian::native == std::endian::little, "the picture is stored as little-endian RGB565");

void machine_mem_save(const adamcore* m, state_writer* w) {
    w->bytes(m->int_ram.data(), m->int_ram.size());
    w->bytes(m->exp_ram.data(), m->exp_ram.size());
    // The seven control bytes go out in this order and machine_mem_load unpacks them by the same
    // index; booted_as_game is narrowed to one byte.
    const uint8_t regs[7] = {m->mem_ctl, m->an_ctl, m->sgm_upper_ram, m->sgm_lower_ram,
                             m->ay_latch, m->ctrl_mode, static_cast<uint8_t>(m->booted_as_game)};
    w->bytes(regs, sizeof regs);
    w->bytes(m->ay_regs, sizeof m->ay_regs);
}

int machine_mem_load(state_reader* r, machine_staged* st) {
    r->bytes(st->int_ram.data(), st->int_ram.size());
    r->bytes(st->exp_ram.data(), st->exp_ram.size());
    uint8_t regs[7];
    r->bytes(regs, sizeof regs);
    st->mem_ctl = regs[0];
    st->an_ctl = regs[1];
    st->sgm_upper_ram = regs[2];
    st->sgm_lower_ram = regs[3];
    st->ay_latch = regs[4];
    st->ctrl_mode = regs[5];
    st->booted_as_game = regs[6];
    r->bytes(st->ay_regs, sizeof st->ay_regs);
    // mem_ctl may use only the four bits of its two 2-bit selections, the SGM flags and
    // booted_as_game are 0 or 1, and ay_latch must index one of the 16 ay_regs.
    const bool ok = st->mem_ctl <= 0x0F && st->sgm_upper_ram <= 1 && st->sgm_lower_ram <= 1 && st->ay_latch <= 15 &&
                    st->ctrl_mode <= ADAMCORE_CTRL_JOYSTICK && st->booted_as_game <= 1;
    return (ok && !r->failed) ? 0 : -1;
}

void machine_cart_save(const adamcore* m, state_writer* w) {
    w->u32(static_cast<uint32_t>(m->cart_banks));
    w->u32(static_cast<uint32_t>(m->cart_bank));
}

int machine_cart_load(state_reader* r, const adamcore* m, machine_staged* st) {
    const uint32_t banks = r->u32();
    st->cart_bank = r->u32();
    const uint32_t have = static_cast<uint32_t>(m->cart_banks);
    // The bank count is not restored but must equal the loaded cartridge's, so a state for a
    // different Megacart layout is refused. With a plain cartridge (0 banks) the bank must be 0;
    // otherwise it must be below the count, so 4 banks accept 0 to 3.
    return (!r->failed && banks == have && (have == 0 ? st->cart_bank == 0 : st->cart_bank < have)) ? 0 : -1;
}

void machine_keys_save(const adamcore* m, state_writer* w) {
    const uint32_t rd = m->key_read.load(std::memory_order_acquire);
    const uint32_t wr = m->key_write.load(std::memory_order_acquire);
    // The indices are free-running counters masked into the 256-byte ring, so the difference is
    // right across wraparound: read 0xFFFFFFFE and write 3 give 5 queued keys.
    const uint32_t queued = (wr - rd) & 0xFF;
    w->u8(static_cast<uint8_t>(queued));
    for (uint32_t k = 0; k < queued; ++k) w->u8(m->key_ring[(rd + k) & 0xFF]);
}

int machine_keys_load(state_reader* r, machine_staged* st) {
    const uint8_t queued = r->u8();
    // The count is one byte, so at most 255 keys, which fit the ring when commit copies them to
    // its start.
    st->keys.resize(queued);
    r->bytes(st->keys.data(), queued);
    return r->failed ? -1 : 0;
}

void machine_joy_save(const adamcore* m, state_writer* w) {
    w->u16(m->joy[0].load(std::memory_order_relaxed));
    w->u16(m->joy[1].load(std::memory_order_relaxed));
    // pending_reset's range of -1 to 1 is stored as a signed byte, -1 becoming 0xFF; the load
    // casts back through int8_t.
    w->u8(static_cast<uint8_t>(static_cast<int8_t>(m->pending_reset.load())));
}

int machine_joy_load(state_reader* r, machine_staged* st) {
    st->joy[0] = r->u16();
    st->joy[1] = r->u16();
    st->pending_reset = static_cast<int8_t>(r->u8());
    return (!r->failed && st->pending_reset >= -1 && st->pending_reset <= 1) ? 0 : -1;
}

void machine_frame_pos_save(const adamcore* m, state_writer* w) {
    w->u64(m->frame_count);
    w->u32(m->nmi_count);
    w->u64(m->frame_start);
    w->u8(m->frame_in_progress ? 1 : 0);
    w->u16(static_cast<uint16_t>(m->cur_line));
    w->u64(m->line_deadline);
}

int machine_frame_pos_load(state_reader* r, machine_staged* st) {
    st->frame_count = r->u64();
    st->nmi_count = r->u32();
    st->frame_start = r->u64();
    st->frame_in_progress = r->u8();
    st->cur_line = r->u16();
    st->line_deadline = r->u64();
    return (!r->failed && st->frame_in_progress <= 1 && st->cur_line < ADAMCORE_LINES_PER_FRAME) ? 0 : -1;
}

void machine_picture_save(const adamcore* m, state_writer* w) {
    w->bytes(m->frame.data(), m->frame.size() * sizeof m->frame[0]);
}

int machine_picture_load(state_reader* r, machine_staged* st) {
    r->bytes(st->frame.data(), st->frame.size() * sizeof st->frame[0]);
    // Commit copies the frame only when this is set, so otherwise the machine's current picture is
    // kept.
    st->has_picture = !r->failed;
    return r->failed ? -1 : 0;
}

int machine_staged_consistent(const machine_staged* st) {
    // A state taken between frames has no line position to check.
    if (!st->frame_in_progress) return 0;
    // A frame the debugger stopped in the middle of resumes at its line: the
    // line's deadline and the processor's count must belong together.
    constexpr uint64_t k_overshoot = 64;  // the longest instruction ends past a deadline by less
    const uint64_t deadline =
        st->frame_start + static_cast<uint64_t>(ADAMCORE_CYCLES_PER_LINE) * static_cast<uint64_t>(st->cur_line + 1);
    // With frame_start 1000 and cur_line 2 the deadline is 1000 + 3 * ADAMCORE_CYCLES_PER_LINE;
    // the cycle count must lie between frame_start and 64 cycles past it.
    const bool ok = st->line_deadline == deadline && st->cpu.cycles >= st->frame_start &&
                    st->cpu.cycles <= deadline + k_overshoot;
    return ok ? 0 : -1;
}

void machine_state_commit(adamcore* m, machine_staged* st) {
    m->int_ram = st->int_ram;
    m->exp_ram = st->exp_ram;
    m->mem_ctl = st->mem_ctl;
    m->an_ctl = st->an_ctl;
    m->sgm_upper_ram = st->sgm_upper_ram;
    m->sgm_lower_ram = st->sgm_lower_ram;
    m->ay_latch = st->ay_latch;
    m->ctrl_mode = st->ctrl_mode;
    m->booted_as_game = st->booted_as_game;
    std::memcpy(m->ay_regs, st->ay_regs, sizeof m->ay_regs);
    m->cart_bank = static_cast<int>(st->cart_bank);

    m->cpu = st->cpu;
    m->vdp = st->vdp;
    // The copied video chip record needs its derived state rebuilt before it is used.
    tms_state_rebuild(&m->vdp);
    m->sn_shadow = st->sn_shadow;
    psg_state_apply(&m->sound, &st->sound);

    // The window thread may type at any moment; a key typed during the load
    // itself can be lost, never misplaced.
    const uint32_t queued = static_cast<uint32_t>(st->keys.size());
    // The staged keys go to the ring's start, so setting read to 0 and write to their count makes
    // exactly them pending.
    if (queued != 0) std::memcpy(m->key_ring, st->keys.data(), queued);
    m->key_read.store(0, std::memory_order_release);
    m->key_write.store(queued, std::memory_order_release);
    m->joy[0].store(st->joy[0], std::memory_order_relaxed);
    m->joy[1].store(st->joy[1], std::memory_order_relaxed);
    m->pending_reset.store(st->pending_reset);

    m->frame_count = st->frame_count;
    m->nmi_count = st->nmi_count;
    m->frame_start = st->frame_start;
    m->frame_in_progress = st->frame_in_progress;
    m->cur_line = st->cur_line;
    m->line_deadline = st->line_deadline;
    if (st->has_picture) m->frame = st->frame;
    m->frame_changed = 0;

    // Rebuilt after mem_ctl, an_ctl, the SGM flags and cart_bank were replaced, since the page
    // tables derive from them; without it the processor would keep reading through the old map.
    machine_map_memory(m);
    // The palette itself is not in the state; only its line-conversion form is rebuilt from it.
    line_palette_build(m->palette565, &m->palette_lines);
    adamnet_state_apply(&m->an, &st->an);
}
