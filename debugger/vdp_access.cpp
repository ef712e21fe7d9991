// Video memory through the debugger's main lock.
#include "debugger/vdp_access.h"

#include <cstring>
#include <mutex>

#include "core/tms9928a.h"
#include "debugger/debugger_internal.h"
#include "debugger/vdpview.h"

namespace {

// The machine when it may be touched from this thread: stopped under the
// debugger with the emulation thread parked. A running machine is drawing
// from its video memory between the debugger's slices without any lock.
adamcore* still_core(adamdebug* d) { return debugger_core_is_still(d) ? debugger_core(d) : nullptr; }

}  // namespace

int adamdebug_vdp_read(adamdebug* d, uint16_t address, uint8_t* buf, int len) {
    if (buf == nullptr || len <= 0) return 0;
    std::memset(buf, 0, static_cast<size_t>(len));
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    const tms9928a* vdp = adamcore_vdp_vram(core);
    for (int i = 0; i < len; ++i) buf[i] = vdp->vram[(address + i) & 0x3FFF];
    return len;
}

int adamdebug_vdp_write(adamdebug* d, uint16_t address, const uint8_t* src, int len) {
    if (d == nullptr || src == nullptr || len <= 0) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    tms9928a* vdp = adamcore_vdp_vram(core);
    for (int i = 0; i < len; ++i) vdp->vram[(address + i) & 0x3FFF] = src[i];
    return len;
}

void adamdebug_vdp_snapshot(adamdebug* d, adamvdp_snapshot* out) {
    std::memset(out, 0, sizeof *out);
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return;
    std::memcpy(out->vram, adamcore_vdp_vram(core)->vram, sizeof out->vram);
    adamcore_vdp_state(core, out->regs, &out->status, &out->address);
    std::memcpy(out->palette, adamcore_palette565(core), sizeof out->palette);
}
