// Cartridge loading into the 32 KiB window at 0x8000-0xFFFF.
//
// A cartridge smaller than the window is padded with 0xFF to the next power
// of two and repeated through the window, as the address lines it does not
// decode would do: an 8 KiB cartridge is seen four times, a 12 KiB one is
// padded to 16 KiB and seen twice.
//
// A larger one is a bank-switched "Megacart" (64 KiB to 1 MiB, a power of
// two): its last 16 KiB bank is fixed at 0x8000-0xBFFF, and any access to
// 0xFFC0-0xFFFF selects bank (address & (banks - 1)) at 0xC000-0xFFFF. It
// is kept whole and served through the cartridge handler interface by its
// own handler; the memory map reads both windows straight from the image
// and sends only the top 1 KiB page to the handler (memory_map.cpp). Any
// other size is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

#include "core/machine.h"

namespace {

constexpr uint16_t k_select_from = 0xFFC0 - 0x8000;  // handler offsets

bool megacart_size(long size) {
    return size >= ADAMCORE_MEGACART_MIN && size <= ADAMCORE_MEGACART_MAX && (size & (size - 1)) == 0;
}

void megacart_select(adamcore* m, uint16_t offset) {
    const int bank = offset & (m->cart_banks - 1);
    if (bank == m->cart_bank) return;
    m->cart_bank = bank;
    machine_map_memory(m);
}

// The handler sees only the top page (0xFC00-0xFFFF) from the processor;
// the debugger's reads may come from anywhere and never select a bank.
uint8_t megacart_read(void* ctx, uint16_t offset, int cpu_access) {
    adamcore* m = static_cast<adamcore*>(ctx);
    if (cpu_access && offset >= k_select_from) megacart_select(m, offset);
    const int bank = offset < 0x4000 ? m->cart_banks - 1 : m->cart_bank;
    return m->cart_rom[static_cast<size_t>(bank) * ADAMCORE_CART_BANK + (offset & 0x3FFF)];
}

void megacart_write(void* ctx, uint16_t offset, uint8_t) {
    if (offset >= k_select_from) megacart_select(static_cast<adamcore*>(ctx), offset);
}

constexpr adamcore_cart_ops k_megacart_ops = {megacart_read, megacart_write, nullptr};

void install_megacart(adamcore* m) {
    m->cart_ops = k_megacart_ops;
    m->cart_ops_installed = true;
    m->cart_ops_builtin = true;
    m->cart_ctx = m;
}

void remove_megacart(adamcore* m) {
    if (m->cart_ops_builtin) {
        m->cart_ops = {};
        m->cart_ops_installed = false;
        m->cart_ops_builtin = false;
        m->cart_ctx = nullptr;
    }
    m->cart_rom.clear();
    m->cart_rom.shrink_to_fit();
    m->cart_banks = 0;
    m->cart_bank = 0;
}

int megacart_fill(adamcore* m, const uint8_t* data, int size) {
    try {
        m->cart_rom.assign(data, data + size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m->cart_banks = size / ADAMCORE_CART_BANK;
    m->cart_bank = 0;
    // The window shows what the map shows at power-up: the last bank, then bank 0.
    std::memcpy(m->cart.data(), &m->cart_rom[static_cast<size_t>(m->cart_banks - 1) * ADAMCORE_CART_BANK],
                ADAMCORE_CART_BANK);
    std::memcpy(&m->cart[ADAMCORE_CART_BANK], m->cart_rom.data(), ADAMCORE_CART_BANK);
    m->cart_size = size;
    if (!m->cart_ops_installed) install_megacart(m);
    machine_map_memory(m);
    return size;
}

void say(char* why, int why_size, const char* text) {
    if (why != nullptr && why_size > 0) std::snprintf(why, static_cast<size_t>(why_size), "%s", text);
}

void say_errno(char* why, int why_size, const char* what, int err) {
    if (why != nullptr && why_size > 0)
        std::snprintf(why, static_cast<size_t>(why_size), "%s (%s)", what, std::strerror(err));
}

// Reads up to `size` bytes of a cartridge file into `buf`. Only a regular
// file is opened, and without blocking: a FIFO or a device named as a
// cartridge would otherwise hold the emulation thread in open() or read()
// for ever. Returns the bytes read (at least 1), or -1 with the reason.
int read_cart_file(const char* path, uint8_t* buf, int size, char* why, int why_size) {
    if (path == nullptr || *path == '\0') {
        say(why, why_size, "no file named");
        return -1;
    }
    struct stat st {};
    if (::stat(path, &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) say(why, why_size, "not found");
        else say_errno(why, why_size, "cannot be read", err);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        say(why, why_size, "not a regular file");
        return -1;
    }
    // The name may have been swapped for something else since the stat.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        say_errno(why, why_size, "cannot be read", errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        say(why, why_size, "not a regular file");
        return -1;
    }
    int got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, static_cast<size_t>(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            say_errno(why, why_size, "cannot be read", err);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    ::close(fd);
    if (got == 0) {
        say(why, why_size, "the file is empty");
        return -1;
    }
    return got;
}

// Why a file of `got` bytes (read with a buffer of `cap`) is no cartridge.
void cart_size_reason(int got, int cap, char* why, int why_size) {
    if (why == nullptr || why_size <= 0) return;
    std::snprintf(why, static_cast<size_t>(why_size),
                  "%s%d bytes; a cartridge has at most 32 KiB, or is a bank-switched one of 64 KiB to 1 MiB "
                  "in a power of two",
                  got == cap ? "more than " : "", got == cap ? got - 1 : got);
}

}  // namespace

bool cart_size_ok(long size) { return (size > 0 && size <= ADAMCORE_CART_WINDOW) || megacart_size(size); }

int cart_fill(adamcore* m, const uint8_t* data, int size) {
    if (!cart_size_ok(size)) return -1;
    remove_megacart(m);
    m->cart_crc = static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
    if (size > ADAMCORE_CART_WINDOW) return megacart_fill(m, data, size);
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
    // One byte more than the largest cartridge tells a file that is too big.
    std::vector<uint8_t> buf(static_cast<size_t>(ADAMCORE_MEGACART_MAX) + 1);
    char why[160];
    const int got = read_cart_file(path, buf.data(), static_cast<int>(buf.size()), why, sizeof why);
    if (got < 0) return -1;
    if (!cart_size_ok(got)) {
        cart_size_reason(got, static_cast<int>(buf.size()), why, sizeof why);
        std::fprintf(stderr, "adamcore: cartridge \"%s\" refused: %s\n", path, why);
        return -1;
    }
    return cart_fill(m, buf.data(), got);
}

int adamcore_cart_check(const char* path, char* why, int why_size) {
    say(why, why_size, "");
    std::vector<uint8_t> buf(static_cast<size_t>(ADAMCORE_MEGACART_MAX) + 1);
    const int got = read_cart_file(path, buf.data(), static_cast<int>(buf.size()), why, why_size);
    if (got < 0) return -1;
    if (!cart_size_ok(got)) {
        cart_size_reason(got, static_cast<int>(buf.size()), why, why_size);
        return -1;
    }
    return 0;
}

int adamcore_cart_insert(adamcore* m, const uint8_t* image, int size) {
    if (image == nullptr) return -1;
    return cart_fill(m, image, size);
}

void adamcore_set_cart_ops(adamcore* m, const adamcore_cart_ops* ops, void* ctx) {
    if (ops) {
        m->cart_ops = *ops;
        m->cart_ops_installed = true;
        m->cart_ops_builtin = false;
        m->cart_ctx = ctx;
    } else {
        m->cart_ops = {};
        m->cart_ops_installed = false;
        m->cart_ops_builtin = false;
        m->cart_ctx = nullptr;
        if (m->cart_banks > 0) install_megacart(m);  // the Megacart's own handler again
    }
    machine_map_memory(m);
    if (ops && ops->attach) ops->attach(ctx);
}
