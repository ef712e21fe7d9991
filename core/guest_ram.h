// Reading and writing the guest's request blocks in the machine's internal
// RAM, whatever the current banking; addresses wrap at 64 KiB.
#pragma once

#include <cstdint>

#include "core/machine.h"

inline uint8_t guest_peek8(const adamcore* m, uint32_t addr) { return m->int_ram[addr & 0xFFFF]; }
inline void guest_poke8(adamcore* m, uint32_t addr, uint8_t v) { m->int_ram[addr & 0xFFFF] = v; }
inline uint16_t guest_peek16(const adamcore* m, uint32_t addr) {
    return static_cast<uint16_t>(guest_peek8(m, addr) | guest_peek8(m, addr + 1) << 8);
}
inline void guest_poke16(adamcore* m, uint32_t addr, uint16_t v) {
    guest_poke8(m, addr, static_cast<uint8_t>(v));
    guest_poke8(m, addr + 1, static_cast<uint8_t>(v >> 8));
}
inline uint32_t guest_peek32(const adamcore* m, uint32_t addr) {
    return static_cast<uint32_t>(guest_peek16(m, addr)) | static_cast<uint32_t>(guest_peek16(m, addr + 2)) << 16;
}
