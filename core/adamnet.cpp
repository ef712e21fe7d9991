// The AdamNet device bridge: finds pending device requests in the guest's RAM
// once per scan line, serves the keyboard and hands the rest to the BoIP engine.
#include "core/adamnet.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/boip.h"
#include "core/guest_ram.h"
#include "core/machine.h"

namespace {

enum : uint8_t { CMD_STATUS = 1, CMD_RESET = 2, CMD_WRITE = 3, CMD_READ = 4 };
constexpr int k_keyboard = 1;


unsigned long long host_ms() {
    using namespace std::chrono;
    return static_cast<unsigned long long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ADAMCORE_AN_TRACE is read once, on the first pending request. The last tag
// printed is kept for the whole process, so a request that stays pending over
// many scans is printed once.
std::atomic<int> s_trace_enabled{-1};
std::atomic<uint64_t> s_last_tag{~0ull};

void trace_request(const adamcore* m, uint16_t dcb, uint8_t cmd, int device) {
    int enabled = s_trace_enabled.load(std::memory_order_relaxed);
    if (enabled < 0) {
        enabled = std::getenv("ADAMCORE_AN_TRACE") != nullptr ? 1 : 0;
        s_trace_enabled.store(enabled, std::memory_order_relaxed);
    }
    if (!enabled) return;
    const uint32_t block = guest_peek32(m, dcb + 5u);
    const uint64_t tag = static_cast<uint64_t>(dcb) << 24 | static_cast<uint64_t>(cmd) << 16 |
                         static_cast<uint64_t>(device) << 8 | (block & 0xFF);
    if (s_last_tag.exchange(tag) == tag) return;
    std::fprintf(stderr, "[%8llu] AN: dcb=%04X dev=%X cmd=%d len=%u blk=%u buf=%04X\n", host_ms(), dcb, device,
                 cmd, static_cast<unsigned>(guest_peek16(m, dcb + 3u)), static_cast<unsigned>(block & 0xFFFF),
                 static_cast<unsigned>(guest_peek16(m, dcb + 1u)));
}

// The keyboard device, served from the machine's key ring.
void serve_keyboard(adamcore* m, uint16_t dcb, uint8_t cmd) {
    switch (cmd) {
    case CMD_STATUS:
        guest_poke8(m, dcb + 17u, 1);
        guest_poke8(m, dcb + 18u, 0);
        guest_poke8(m, dcb + 19u, 0);
        guest_poke8(m, dcb + 20u, 1);
        break;
    case CMD_RESET:
        m->key_read.store(m->key_write.load(std::memory_order_acquire), std::memory_order_release);
        break;
    case CMD_WRITE: break;
    default: {
        uint32_t r = m->key_read.load(std::memory_order_relaxed);
        const uint32_t w = m->key_write.load(std::memory_order_acquire);
        if ((r & 0xFF) == (w & 0xFF)) return;  // nothing typed: the guest keeps waiting
        uint16_t want = guest_peek16(m, dcb + 3u);
        if (want == 0) want = 1;
        const uint16_t buf = guest_peek16(m, dcb + 1u);
        uint16_t moved = 0;
        while (moved < want && (r & 0xFF) != (w & 0xFF)) {
            guest_poke8(m, static_cast<uint32_t>(buf) + moved, m->key_ring[r & 0xFF]);
            ++r;
            ++moved;
        }
        m->key_read.store(r, std::memory_order_release);
        guest_poke16(m, dcb + 3u, moved);
        break;
    }
    }
    guest_poke8(m, dcb, ADAMNET_DONE);
}

}  // namespace

void adamnet_init(adamnet_bridge* an, adamcore* machine) {
    an->machine = machine;
    an->pcb_addr = ADAMNET_PCB_DEFAULT;
    an->active = 0;
    an->boip = nullptr;
    an->scans_to_poll = 0;
    // A listener that cannot open leaves the machine without a peripheral.
    if (machine->opts.boip_listen_given)
        an->boip = boip_adopt(machine->opts.boip_listen_sock);
    else if (machine->opts.boip_port >= 1)
        an->boip = boip_create(machine->opts.boip_host, machine->opts.boip_port);
}

void adamnet_reset(adamnet_bridge* an) {
    an->active = 1;
    an->pcb_addr = ADAMNET_PCB_DEFAULT;
    boip_bus_reset(an->boip);
}

void adamnet_shutdown(adamnet_bridge* an) {
    an->active = 0;
    boip_destroy(an->boip);
    an->boip = nullptr;
}

void adamnet_scan(adamnet_bridge* an) {
    if (!an->active) return;
    adamcore* m = an->machine;
    if (an->boip != nullptr && (boip_busy(an->boip) || --an->scans_to_poll <= 0)) {
        an->scans_to_poll = ADAMNET_IDLE_POLL_SCANS;
        boip_poll(an->boip);
        // An ADAM starts again once its peripheral first appears, so that its
        // operating system finds the drives.
        if (boip_take_first_connect(an->boip) && !m->coleco) adamcore_request_reset(m, 0);
    }
    const uint16_t pcb = an->pcb_addr;

    // Nothing asked and no device blocks (a ColecoVision's RAM there stays
    // zero): the common case, decided with two reads.
    const uint8_t command = guest_peek8(m, pcb);
    if (command == 0 && guest_peek8(m, pcb + 3u) == 0) return;

    switch (command) {
    case 1: guest_poke8(m, pcb, 0x81); return;
    case 2: guest_poke8(m, pcb, 0x82); return;
    case 3:
        an->pcb_addr = guest_peek16(m, pcb + 1u);
        guest_poke8(m, pcb, 0x83);
        return;
    default: break;
    }

    int n = guest_peek8(m, pcb + 3u);
    if (n > ADAMNET_MAX_DCBS) n = ADAMNET_MAX_DCBS;
    for (int i = 0; i < n; ++i) {
        const uint16_t dcb = static_cast<uint16_t>(pcb + 4 + ADAMNET_DCB_SIZE * i);
        const uint8_t cmd = guest_peek8(m, dcb);
        if (cmd < CMD_STATUS || cmd > CMD_READ) continue;
        const int device = guest_peek8(m, dcb + 16u) & 0x0F;
        trace_request(m, dcb, cmd, device);
        if (device == k_keyboard) serve_keyboard(m, dcb, cmd);
        else if (boip_connected(an->boip)) boip_dispatch(an->boip, m, dcb, cmd, device);
        else guest_poke8(m, dcb, ADAMNET_NO_ANSWER);  // no peripheral answers on the bus
    }
}

void adamcore_set_boip_trace(adamcore* m, adamcore_trace_fn callback, void* user) {
    if (m != nullptr) boip_set_trace(m->an.boip, callback, user);
}

int adamcore_boip_connected(adamcore* m) { return m != nullptr ? boip_connected(m->an.boip) : 0; }
