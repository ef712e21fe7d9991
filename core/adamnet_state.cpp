// The AdamNet bridge's part of a save state.
#include <cstring>

#include "core/adamnet.h"
#include "core/boip.h"
#include "core/guest_ram.h"
#include "core/state_io.h"

void adamnet_state_save(const adamnet_bridge* an, state_writer* w) {
    w->u16(an->pcb_addr);
    w->u8(an->active ? 1 : 0);
    const boip_engine* e = an->boip;
    const bool pending = e != nullptr && e->state != BOIP_IDLE;
    w->u8(pending ? 1 : 0);
    w->u16(pending ? e->dcb : 0);
    for (int d = 0; d < 16; ++d) {
        w->u8(e ? e->primed[d] : 0);
        w->u32(e ? e->last_block[d] : 0);
    }
}

int adamnet_state_load(state_reader* r, adamnet_saved* out) {
    out->pcb_addr = r->u16();
    out->active = r->u8();
    out->pending = r->u8();
    out->pending_dcb = r->u16();
    bool ok = out->active <= 1 && out->pending <= 1;
    for (int d = 0; d < 16; ++d) {
        out->primed[d] = r->u8();
        out->last_block[d] = r->u32();
        ok = ok && out->primed[d] <= 1;
    }
    return (ok && !r->failed) ? 0 : -1;
}

void adamnet_state_apply(adamnet_bridge* an, const adamnet_saved* s) {
    an->pcb_addr = s->pcb_addr;
    an->active = s->active;
    if (boip_engine* e = an->boip) {
        boip_abandon_request(e);
        std::memcpy(e->primed, s->primed, sizeof e->primed);
        std::memcpy(e->last_block, s->last_block, sizeof e->last_block);
    }
    // The peripheral never finished the request the state was saved in the
    // middle of; the guest sees it fail and asks again.
    if (s->pending) guest_poke8(an->machine, s->pending_dcb, ADAMNET_NO_ANSWER);
}
