// The memory map: `mem_ctl` bits 0-1 select what the lower 32 KiB show, bits
// 2-3 the upper 32 KiB.
//
//   lower 0: word-processor ROM (0x6000-0x7FFF: EOS ROM while bit 1 of the
//            AdamNet control port is set)       1: internal RAM
//   lower 2: expansion RAM                       3: OS7 ROM at 0x0000-0x1FFF
//            and, above it, internal RAM on the ADAM or the console's 1 KiB
//            mirrored through 0x6000-0x7FFF on the ColecoVision (the Super
//            Game Module can put RAM over both)
//   upper 0: internal RAM   1: empty expansion ROM socket (reads 0xFF)
//   upper 2: expansion RAM  3: cartridge
//
// The map is decoded into 1 KiB read and write pages whenever it changes, so
// that an access is a table lookup. Only the cartridge handler, when one is
// installed, is reached through a call.
#include "core/machine.h"

namespace {

constexpr uint16_t k_page_size = 1 << ADAMCORE_PAGE_SHIFT;
constexpr uint16_t k_page_mask = k_page_size - 1;

struct Page {
    const uint8_t* read;  // null: the cartridge handler
    uint8_t* write;       // null: the cartridge handler
};

Page lower_page(adamcore* m, uint16_t addr) {
    const Page ignored_rom_write = {nullptr, m->scratch.data()};
    switch (m->mem_ctl & 3) {
    case 0: {
        const bool eos = addr >= 0x6000 && (m->an_ctl & 0x02);
        const uint8_t* rom = eos ? &m->eos[addr - 0x6000] : &m->wp[addr];
        return {rom, ignored_rom_write.write};
    }
    case 1: return {&m->int_ram[addr], &m->int_ram[addr]};
    case 2: return {&m->exp_ram[addr], &m->exp_ram[addr]};
    default: break;
    }
    if (addr < 0x2000) {
        if (m->coleco && m->sgm_lower_ram) return {&m->int_ram[addr], &m->int_ram[addr]};
        return {&m->os7[addr], ignored_rom_write.write};
    }
    if (!m->coleco || m->sgm_upper_ram) return {&m->int_ram[addr], &m->int_ram[addr]};
    if (addr < 0x6000) return {m->open_bus.data(), m->scratch.data()};
    return {&m->int_ram[0x6000], &m->int_ram[0x6000]};  // 1 KiB mirrored eight times
}

Page upper_page(adamcore* m, uint16_t addr) {
    const bool handler = m->cart_ops_installed;
    switch ((m->mem_ctl >> 2) & 3) {
    case 0: return {&m->int_ram[addr], &m->int_ram[addr]};
    case 1: {
        const bool socket_handler = handler && !m->cart_ops_builtin && m->cart_ops.write;
        return {m->open_bus.data(), socket_handler ? nullptr : m->scratch.data()};
    }
    case 2: return {&m->exp_ram[addr], &m->exp_ram[addr]};
    default: break;
    }
    if (m->cart_ops_builtin) {
        // Megacart: the fixed last bank and the selected one are read straight
        // from the image; only the top page, whose last 64 bytes select a
        // bank on any access, goes through the handler.
        if (addr >= 0x10000 - k_page_size) return {nullptr, nullptr};
        const int bank = addr < 0xC000 ? m->cart_banks - 1 : m->cart_bank;
        return {&m->cart_rom[static_cast<size_t>(bank) * ADAMCORE_CART_BANK + (addr & 0x3FFF)], m->scratch.data()};
    }
    const uint8_t* read = m->cart_size > 0 ? &m->cart[addr - 0x8000] : m->open_bus.data();
    if (handler && m->cart_ops.read) read = nullptr;
    return {read, handler && m->cart_ops.write ? nullptr : m->scratch.data()};
}

uint8_t handler_read(adamcore* m, uint16_t addr, int cpu_access) {
    return m->cart_ops.read(m->cart_ctx, static_cast<uint16_t>(addr - 0x8000), cpu_access);
}

}  // namespace

void machine_map_memory(adamcore* m) {
    m->open_bus.fill(0xFF);
    for (int p = 0; p < ADAMCORE_PAGES; ++p) {
        const uint16_t addr = static_cast<uint16_t>(p << ADAMCORE_PAGE_SHIFT);
        const Page page = addr < 0x8000 ? lower_page(m, addr) : upper_page(m, addr);
        m->rpage[static_cast<size_t>(p)] = page.read;
        m->wpage[static_cast<size_t>(p)] = page.write;
        m->rbase[static_cast<size_t>(p)] = page.read ? reinterpret_cast<uintptr_t>(page.read) - addr : 0;
        m->wbase[static_cast<size_t>(p)] = page.write ? reinterpret_cast<uintptr_t>(page.write) - addr : 0;
    }
}

uint8_t machine_mem_read(void* ctx, uint16_t addr) {
    adamcore* m = static_cast<adamcore*>(ctx);
    const uint8_t* page = m->rpage[addr >> ADAMCORE_PAGE_SHIFT];
    if (page) return page[addr & k_page_mask];
    return handler_read(m, addr, 1);
}

void machine_mem_write(void* ctx, uint16_t addr, uint8_t value) {
    adamcore* m = static_cast<adamcore*>(ctx);
    uint8_t* page = m->wpage[addr >> ADAMCORE_PAGE_SHIFT];
    if (page) {
        page[addr & k_page_mask] = value;
        return;
    }
    m->cart_ops.write(m->cart_ctx, static_cast<uint16_t>(addr - 0x8000), value);
}

// The debugger's reads: the same map, with a handler read marked as not coming
// from the processor.
uint8_t machine_peek(adamcore* m, uint16_t addr) {
    const uint8_t* page = m->rpage[addr >> ADAMCORE_PAGE_SHIFT];
    if (page) return page[addr & k_page_mask];
    return handler_read(m, addr, 0);
}

// The debugger's writes: ROM and open bus ignore them, and the upper half only
// ever reaches internal or expansion RAM, never a cartridge handler.
void machine_poke(adamcore* m, uint16_t addr, uint8_t value) {
    if (addr >= 0x8000) {
        const int upper = (m->mem_ctl >> 2) & 3;
        if (upper == 0) m->int_ram[addr] = value;
        else if (upper == 2) m->exp_ram[addr] = value;
        return;
    }
    uint8_t* page = m->wpage[addr >> ADAMCORE_PAGE_SHIFT];
    if (page && page != m->scratch.data()) page[addr & k_page_mask] = value;
}
