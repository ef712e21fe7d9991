// The video processor's part of a save state. The line buffer is scratch
// (every line is drawn into it before it is read) and the interrupt output
// always equals "frame flag and interrupts enabled" between port accesses,
// so neither is stored.
#include "core/state_io.h"
#include "core/tms9928a.h"

namespace {
constexpr uint8_t k_r1_ie = 0x20;
}

void tms_state_save(const tms9928a* vdp, state_writer* w) {
    w->bytes(vdp->vram, sizeof vdp->vram);
    w->bytes(vdp->regs, sizeof vdp->regs);
    w->u8(vdp->status);
    w->u8(vdp->read_buffer);
    w->u16(vdp->addr);
    w->u8(vdp->latch_byte);
    w->u8(vdp->latch_full);
}

int tms_state_load(state_reader* r, tms9928a* vdp) {
    r->bytes(vdp->vram, sizeof vdp->vram);
    r->bytes(vdp->regs, sizeof vdp->regs);
    vdp->status = r->u8();
    vdp->read_buffer = r->u8();
    vdp->addr = r->u16();
    vdp->latch_byte = r->u8();
    vdp->latch_full = r->u8();
    return (!r->failed && vdp->addr < TMS_VRAM_SIZE && vdp->latch_full <= 1) ? 0 : -1;
}

void tms_state_rebuild(tms9928a* vdp) {
    tms_invalidate_caches(vdp);
    vdp->int_out = ((vdp->status & TMS_STATUS_F) && (vdp->regs[1] & k_r1_ie)) ? 1 : 0;
}
