// The I/O port map. Port numbers are 8 bits (the low byte of the processor's
// port address) and are decoded on address lines 5-7 in groups of 32:
//
//   0x20-0x3F AdamNet control   0x40-0x5F Super Game Module (AY, RAM)
//   0x60-0x7F memory control    0x80-0x9F select the keypad side
//   0xA0-0xBF video processor   0xC0-0xDF select the joystick side
//   0xE0-0xFF read: controllers, write: SN76489
#include "core/machine.h"

namespace {

// Hardware codes of the keypad keys "0"-"9", "*", "#", then no key.
constexpr uint8_t keypad_code[16] = {10, 13, 7, 12, 2, 3, 14, 5, 1, 11, 9, 6, 15, 15, 15, 15};

bool sgm_active(const adamcore* m) { return m->coleco && m->opts.sgm; }

uint8_t controller_read(adamcore* m, uint8_t port) {
    uint16_t w = m->joy[(port >> 1) & 1].load(std::memory_order_relaxed);
    if (m->opts.swap_buttons) {
        const uint16_t left = w & 0x4000, right = w & 0x0040;
        w = static_cast<uint16_t>((w & ~0x4040) | (left >> 8) | (right << 8));
    }
    if (m->ctrl_mode == ADAMCORE_CTRL_JOYSTICK) return static_cast<uint8_t>((w >> 8) | 0xB0);
    return static_cast<uint8_t>((w & 0x40) | keypad_code[w & 0x0F] | 0xB0);
}

void raise_nmi_if_pin_rose(adamcore* m) {
    if (tms_int_pin(&m->vdp)) z80_nmi(&m->cpu);
}

}  // namespace

uint8_t machine_io_read(void* ctx, uint16_t port16) {
    adamcore* m = static_cast<adamcore*>(ctx);
    const uint8_t port = static_cast<uint8_t>(port16);
    switch (port >> 5) {
    case 1: return m->an_ctl;
    case 2: return (sgm_active(m) && port == 0x52) ? ay_read_reg(m->ay_regs, m->ay_latch) : 0xFF;
    case 3: return m->coleco ? 0xFF : m->mem_ctl;
    case 5:
        if (port & 1) {
            const uint8_t status = tms_read_status(&m->vdp);
            raise_nmi_if_pin_rose(m);
            return status;
        }
        return tms_read_data(&m->vdp);
    case 7: return controller_read(m, port);
    default: return 0xFF;
    }
}

void machine_io_write(void* ctx, uint16_t port16, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(ctx);
    const uint8_t port = static_cast<uint8_t>(port16);
    switch (port >> 5) {
    case 1:
        if (port == 0x3F) {
            const uint8_t old = m->an_ctl;
            m->an_ctl = value;
            if ((old ^ value) & 0x02) machine_map_memory(m);  // EOS ROM in or out of view
            if ((old & 1) && !(value & 1)) adamnet_reset(&m->an);
        }
        break;
    case 2:
        if (!sgm_active(m)) break;
        if (port == 0x50) {
            m->ay_latch = value & 0x0F;
        } else if (port == 0x51) {
            m->ay_regs[m->ay_latch] = value;
            psg_write_ay(&m->sound, m->cpu.cycles, m->ay_latch, value);
        } else if (port == 0x53) {
            m->sgm_upper_ram = value & 1;
            machine_map_memory(m);
        }
        break;
    case 3:
        if (port != 0x7F) break;
        if (!m->coleco) {
            m->mem_ctl = value & 0x0F;
            machine_map_memory(m);
        } else if (sgm_active(m)) {
            m->sgm_lower_ram = (value & 0x02) ? 0 : 1;
            machine_map_memory(m);
        }
        break;
    case 4: m->ctrl_mode = ADAMCORE_CTRL_KEYPAD; break;
    case 5:
        if (port & 1) {
            tms_write_ctrl(&m->vdp, value);
            raise_nmi_if_pin_rose(m);
        } else {
            tms_write_data(&m->vdp, value);
        }
        break;
    case 6: m->ctrl_mode = ADAMCORE_CTRL_JOYSTICK; break;
    case 7:
        sn_write_reg(&m->sn_shadow, value);
        psg_write_sn(&m->sound, m->cpu.cycles, value);
        break;
    default: break;
    }
}
