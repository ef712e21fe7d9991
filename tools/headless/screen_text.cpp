/*
 * Walks the 24 name-table rows in the video processor's VRAM copy, turning each byte into a
 * character and each row into one output line. Register 1 picks the row width and register 2 the
 * table's address.
 */
#include "tools/headless/screen_text.h"

#include "core/tms9928a.h"

std::string screen_text(const tms9928a* vdp) {
    if (!(vdp->regs[1] & 0x40)) return {};
    const bool text_mode = (vdp->regs[1] & 0x10) != 0;
    const int columns = text_mode ? 40 : 32;
    // The low four bits of register 2 select the table in 1 KB steps; a value of 0x06 puts it at
    // 0x1800.
    const unsigned names = (vdp->regs[2] & 0x0Fu) << 10;
    std::string out;
    for (int row = 0; row < 24; ++row) {
        std::string line;
        for (int col = 0; col < columns; ++col) {
            // Masked to the 16 KB of VRAM, so a table near the top wraps around instead of
            // indexing past the end.
            const unsigned char code = vdp->vram[(names + static_cast<unsigned>(row * columns + col)) & 0x3FFF];
            const unsigned char ch = code & 0x7F;  // bit 7: the reversed copy of the character
            line += (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : (code == 0 ? ' ' : '.');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}
