// Cartridge loading into the 32 KiB window at 0x8000-0xFFFF.
//
// A cartridge smaller than the window is padded with 0xFF to the next power
// of two and repeated through the window, as the address lines it does not
// decode would do: an 8 KiB cartridge is seen four times, a 12 KiB one is
// padded to 16 KiB and seen twice.
#include <cstdio>
#include <cstring>

#include "core/machine.h"

int cart_fill(adamcore* m, const uint8_t* data, int size) {
    if (size <= 0) return -1;
    if (size > ADAMCORE_CART_WINDOW) size = ADAMCORE_CART_WINDOW;
    m->cart.fill(0xFF);
    std::memcpy(m->cart.data(), data, static_cast<size_t>(size));
    if (size < ADAMCORE_CART_WINDOW) {
        int p = 2;
        while (p < size) p <<= 1;
        for (int at = p; at < ADAMCORE_CART_WINDOW; at += p)
            std::memcpy(&m->cart[static_cast<size_t>(at)], m->cart.data(), static_cast<size_t>(p));
    }
    m->cart_size = size;
    machine_map_memory(m);
    return size;
}

int cart_load(adamcore* m, const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    static_assert(ADAMCORE_CART_WINDOW == 32768);
    uint8_t buf[ADAMCORE_CART_WINDOW];
    const size_t got = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return cart_fill(m, buf, static_cast<int>(got));
}

int adamcore_cart_insert(adamcore* m, const uint8_t* image, int size) {
    if (size > ADAMCORE_CART_WINDOW) return -1;
    if (image == nullptr || size <= 0) return -1;
    return cart_fill(m, image, size);
}

void adamcore_set_cart_ops(adamcore* m, const adamcore_cart_ops* ops, void* ctx) {
    if (ops) {
        m->cart_ops = *ops;
        m->cart_ops_installed = true;
        m->cart_ctx = ctx;
    } else {
        m->cart_ops = {};
        m->cart_ops_installed = false;
        m->cart_ctx = nullptr;
    }
    machine_map_memory(m);
    if (ops && ops->attach) ops->attach(ctx);
}
