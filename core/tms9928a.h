// TMS9928A video display processor.
//
// Ports (the machine decodes them, group 0xA0-0xBF):
//   even port  read  -> tms_read_data    (returns the read-ahead byte, fetches the next)
//              write -> tms_write_data   (stores at the address counter, counter + 1)
//   odd port   read  -> tms_read_status  (clears F, 5S and C), then tms_int_pin
//              write -> tms_write_ctrl   (two-byte address / register setup), then tms_int_pin
//
// Driving it: at the start of scan line 192 the machine calls tms_vblank (1 = NMI due);
// after each of lines 0-191 it calls tms_render_line and converts `line` (colour
// indices 1-15) through the palette of palette.h. Borders use tms_backdrop.
//
// Memory and registers: 16 KiB of video RAM; R0-R7 write-only; one status register
// (bit 7 frame flag F, bit 6 fifth sprite 5S, bit 5 collision C, bits 0-4 fifth
// sprite number). Screen modes: Graphics I, Graphics II (M3), multicolour (M2),
// text (M1); 32 sprites, 8x8 or 16x16, optionally magnified.
//
// Deliberately not emulated: access timing and VRAM access windows, mid-line
// register changes (a line is drawn from the state at its end), the undocumented
// mixed modes (M1 wins over M2, M2 over M3), the 4/16 KiB RAM selection bit, the
// external video input, and the last-sprite number the real chip writes into
// status bits 0-4 when no fifth sprite occurs (they keep their value here).
#pragma once

#include <cstdint>

constexpr int TMS_VRAM_SIZE = 16384;
constexpr int TMS_LINE_WIDTH = 256;
constexpr int TMS_ACTIVE_LINES = 192;

// What decides a line's sprites: their number, the attributes of the four
// drawn and the number of a fifth (see tms9928a::caches).
constexpr int TMS_LINE_SPRITE_KEY = 24;

// Status register bits.
constexpr uint8_t TMS_STATUS_F = 0x80;   // frame flag
constexpr uint8_t TMS_STATUS_5S = 0x40;  // fifth sprite
constexpr uint8_t TMS_STATUS_C = 0x20;   // sprite collision

// The video processor record. Plain data, in the Part's order: the machine embeds
// it and the debugger reads it as "video RAM first, then registers and latches".
struct tms9928a {
    uint8_t vram[TMS_VRAM_SIZE];  // video RAM
    uint8_t regs[8];              // R0-R7
    uint8_t status;               // F, 5S, C, fifth sprite number
    uint8_t read_buffer;          // read-ahead byte returned by the next data read
    uint16_t addr;                // address counter, 14 bits used
    uint8_t latch_byte;           // first byte of a two-byte control write
    uint8_t latch_full;           // 1 after the first control byte
    uint8_t int_out;              // interrupt output (F AND IE)
    uint8_t line[TMS_LINE_WIDTH]; // colour indices 1-15 of the line being drawn

    // Derived from the fields above and never part of the chip's own state:
    // the sprites each line shows (found once for all lines, again only after
    // the attribute table, R1 or R5 changed) and what each line looked like
    // when it was last drawn. The ports keep them up to date; whatever changes
    // VRAM or the registers directly (a debugger, a saved state being loaded)
    // calls tms_invalidate_caches, and a zeroed record needs nothing.
    struct caches {
        uint8_t sprites_valid;                       // 0: sprite lists to be found again
        uint8_t sprite_count[TMS_ACTIVE_LINES];      // visible sprites on the line, at most 5
        uint8_t sprite_index[TMS_ACTIVE_LINES][5];   // their numbers in order; a fifth is not drawn
        uint8_t sat_private;                         // sprites shown and their attribute table shares
                                                     // no byte with another table in use
        uint32_t change_serial;                      // moves on every change of a register or of VRAM
                                                     // (but not of a private attribute table)
        uint32_t line_serial[TMS_ACTIVE_LINES];      // change_serial when the line was drawn; 0 never
        uint8_t line_sprites[TMS_ACTIVE_LINES][TMS_LINE_SPRITE_KEY];  // the line's sprites then
        uint8_t line_effects[TMS_ACTIVE_LINES];      // what drawing it did to the status: bit 5 C,
                                                     // bit 6 a fifth sprite, bits 0-4 its number
    } cache;
};

// Zero the whole record (video RAM included): display off, no interrupts.
void tms_reset(tms9928a* vdp);

// Data port. A write is inline: a program filling video RAM makes one for
// every few instructions.
inline void tms_write_data(tms9928a* vdp, uint8_t v)
{
    const unsigned a = vdp->addr & (TMS_VRAM_SIZE - 1);
    if (vdp->vram[a] != v) {
        vdp->vram[a] = v;
        // The attribute table is looked at line by line (its sprites' Y, or
        // the end marker, decide which lines show them); anything else may
        // show anywhere.
        if ((a & 0x3F80) == ((vdp->regs[5] << 7) & 0x3F80)) {
            if ((a & 3) == 0) vdp->cache.sprites_valid = 0;
            if (!vdp->cache.sat_private) ++vdp->cache.change_serial;
        } else {
            ++vdp->cache.change_serial;
        }
    }
    vdp->read_buffer = v;
    vdp->addr = static_cast<uint16_t>((vdp->addr + 1) & (TMS_VRAM_SIZE - 1));
    vdp->latch_full = 0;
}
uint8_t tms_read_data(tms9928a* vdp);

// Control / status port.
void tms_write_ctrl(tms9928a* vdp, uint8_t v);
uint8_t tms_read_status(tms9928a* vdp);

// Re-evaluate the interrupt output (after a status read or a control write).
// Returns 1 when it has just risen (an NMI is due), else 0.
int tms_int_pin(tms9928a* vdp);

// End of the active display: set F. Returns 1 when this raised the interrupt output.
int tms_vblank(tms9928a* vdp);

// Draw active line 0-191 into vdp->line (other line numbers are ignored).
void tms_render_line(tms9928a* vdp, int line);

// The same for a caller that keeps what each line was drawn as (the machine's
// frame buffer): when no register and no VRAM outside the sprite attribute
// table has changed since this line was last drawn, and its sprites are the
// same with the same attributes, only the line's effect on the status
// register is repeated and 0 is returned (vdp->line is left alone);
// otherwise the line is drawn into vdp->line and 1 is returned.
int tms_render_line_if_changed(tms9928a* vdp, int line);

// Forget the derived state (see tms9928a::caches): it is rebuilt from VRAM
// and the registers when next needed.
void tms_invalidate_caches(tms9928a* vdp);

// The backdrop colour: R7 & 0x0F, or 1 (black) when that is 0.
uint8_t tms_backdrop(const tms9928a* vdp);

// Save state (tms9928a_state.cpp): video RAM, registers, status and the port
// latches. Loading reads into a staging copy (0, or -1 for a bad value);
// tms_state_rebuild then recomputes what follows from them (the interrupt
// output) and must be called on the record the state went into.
struct state_writer;
struct state_reader;
void tms_state_save(const tms9928a* vdp, state_writer* w);
int tms_state_load(state_reader* r, tms9928a* vdp);
void tms_state_rebuild(tms9928a* vdp);
