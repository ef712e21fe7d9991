// Cartridge loading into the 32 KiB window at 0x8000-0xFFFF.
//
// A cartridge smaller than the window is padded with 0xFF to the next power
// of two and repeated through the window, as the address lines it does not
// decode would do: an 8 KiB cartridge is seen four times, a 12 KiB one is
// padded to 16 KiB and seen twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/machine.h"

namespace {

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

}  // namespace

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
    static_assert(ADAMCORE_CART_WINDOW == 32768);
    uint8_t buf[ADAMCORE_CART_WINDOW];
    const int got = read_cart_file(path, buf, ADAMCORE_CART_WINDOW, nullptr, 0);
    return got < 0 ? -1 : cart_fill(m, buf, got);
}

int adamcore_cart_check(const char* path, char* why, int why_size) {
    say(why, why_size, "");
    uint8_t buf[ADAMCORE_CART_WINDOW];
    return read_cart_file(path, buf, ADAMCORE_CART_WINDOW, why, why_size) < 0 ? -1 : 0;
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
