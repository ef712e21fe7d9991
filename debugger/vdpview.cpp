// The video processor's table layout, register and status lines, the full
// report, the hex dump of video RAM and the poke-line parser.
#include "debugger/vdpview.h"

#include <cstring>

#include "debugger/text_append.h"

namespace {

// Indexed by register number, 0 through 7.
const char* const k_register_names[8] = {"Mode / EXTVID",     "Mode / control",    "Name table",      "Color table",
                                         "Pattern generator", "Sprite attributes", "Sprite patterns", "Colors"};

const char* const k_color_names[16] = {"Transparent", "Black",        "Medium Green", "Light Green",
                                       "Dark Blue",   "Light Blue",   "Dark Red",     "Cyan",
                                       "Medium Red",  "Light Red",    "Dark Yellow",  "Light Yellow",
                                       "Dark Green",  "Magenta",      "Gray",         "White"};

// Indexed by the value adamvdp_mode returns, so this order must follow those constants.
const char* const k_mode_names[5] = {"Graphics I", "Graphics II", "Multicolor", "Text", "undefined"};

int bit(uint8_t v, int n) { return (v >> n) & 1; }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Returns -1 for anything that is not a hex digit, which the parsing loops use as their stop
// condition.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Sixteen entries of five rows each, with every row value below 8, so each row fits in three bits.
const uint8_t digit_font[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4},
};

// M1 is R1 bit 4, M2 is R1 bit 3 and M3 is R0 bit 1, and two or more set bits give an undefined
// mode. For example, R1 = 0x50 sets only M1, which gives Text.
int adamvdp_mode(const uint8_t* regs) {
    const int m1 = bit(regs[1], 4), m2 = bit(regs[1], 3), m3 = bit(regs[0], 1);
    if (m1 + m2 + m3 >= 2) return ADAMVDP_UNDEFINED;
    if (m1) return ADAMVDP_TEXT;
    if (m2) return ADAMVDP_MULTICOLOR;
    if (m3) return ADAMVDP_GRAPHICS2;
    return ADAMVDP_GRAPHICS1;
}

// This maps backdrop 0 to 1; for example, R7 = 0xF0 gives 1. The backdrop field in
// adamvdp_get_tables keeps the raw 0.
uint8_t adamvdp_backdrop(const uint8_t* regs) {
    const uint8_t b = regs[7] & 15;
    return b == 0 ? 1 : b;
}

// Expands RGB565 by repeating each field's top bits in its low bits; for example, r5 = 31 gives
// 248 | 7 = 255.
void adamvdp_rgb(uint16_t c, uint8_t* r, uint8_t* g, uint8_t* b) {
    const unsigned r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    *r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
    *g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
    *b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}

adamvdp_tables* adamvdp_get_tables(const adamvdp_snapshot* s, adamvdp_tables* t) {
    // Zeroing first leaves every table this mode does not use with size 0 and mask 0, and
    // adamvdp_format_state prints such rows as unused. name_mask is never set, so it stays 0.
    std::memset(t, 0, sizeof *t);
    const uint8_t* r = s->regs;
    t->mode = adamvdp_mode(r);
    t->mode_name = k_mode_names[t->mode];
    // Bases are register values scaled and kept within 14 bits; for example, R2 = 0x06 gives
    // 0x1800.
    t->name_base = static_cast<uint16_t>((r[2] << 10) & 0x3C00);
    t->name_size = t->mode == ADAMVDP_TEXT ? 960 : 768;
    const uint16_t sat = static_cast<uint16_t>((r[5] << 7) & 0x3F80);
    const uint16_t spt = static_cast<uint16_t>((r[6] << 11) & 0x3800);
    const uint16_t pattern = static_cast<uint16_t>((r[4] << 11) & 0x3800);
    switch (t->mode) {
    case ADAMVDP_GRAPHICS2:
        // In Graphics II only R3 bit 7 chooses the color base, giving 0x0000 or 0x2000. Its low
        // seven bits form the mask; for example, R3 = 0xFF gives base 0x2000 and mask 0x3FF.
        t->color_base = static_cast<uint16_t>((r[3] << 6) & 0x2000);
        t->color_size = 6144;
        t->color_mask = static_cast<uint16_t>(((r[3] << 3) & 0x3F8) | 7);
        // R4 bit 2 chooses the pattern base, and bits 0 and 1 widen the mask; for example, R4 =
        // 0x03 gives base 0x0000 and mask 0x3FF.
        t->pattern_base = static_cast<uint16_t>((r[4] << 11) & 0x2000);
        t->pattern_size = 6144;
        t->pattern_mask = static_cast<uint16_t>(((r[4] << 8) & 0x300) | 0xFF);
        break;
    case ADAMVDP_MULTICOLOR:
        t->pattern_base = pattern;
        t->pattern_size = 1536;
        break;
    case ADAMVDP_TEXT:
        t->pattern_base = pattern;
        t->pattern_size = 2048;
        break;
    default:  // Graphics I and the undefined combinations
        // R3 * 64 tops out at 0x3FC0 for R3 = 0xFF, so it stays within video RAM.
        t->color_base = static_cast<uint16_t>(r[3] * 64);
        t->color_size = 32;
        t->pattern_base = pattern;
        t->pattern_size = 2048;
        break;
    }
    // Text mode has no sprites, so both sprite tables keep size 0 there.
    if (t->mode != ADAMVDP_TEXT) {
        t->sat_base = sat;
        t->sat_size = 128;
        t->spt_base = spt;
        t->spt_size = 2048;
    }
    t->display_on = bit(r[1], 6);
    t->irq_enable = bit(r[1], 5);
    t->vram_16k = bit(r[1], 7);
    t->extvid = bit(r[0], 0);
    t->sprites_16 = bit(r[1], 1);
    t->sprites_magnified = bit(r[1], 0);
    t->backdrop = r[7] & 15;
    t->text_fg = r[7] >> 4;
    return t;
}

// Out-of-range indexes give "?" instead of reading past the table.
const char* adamvdp_color_name(int index) { return index >= 0 && index < 16 ? k_color_names[index] : "?"; }

const char* adamvdp_register_name(int index) { return index >= 0 && index < 8 ? k_register_names[index] : "?"; }

int adamvdp_describe_register(const adamvdp_snapshot* s, int reg, char* buf, size_t size) {
    text_append out(buf, size);
    // Register numbers outside 0 to 7 give 0.
    if (reg < 0 || reg > 7) return 0;
    adamvdp_tables t;
    adamvdp_get_tables(s, &t);
    const uint8_t* r = s->regs;
    const bool text = t.mode == ADAMVDP_TEXT;
    const bool g2 = t.mode == ADAMVDP_GRAPHICS2;
    const bool mc = t.mode == ADAMVDP_MULTICOLOR;
    switch (reg) {
    case 0:
        out.add("M3=%d  EXTVID %s", bit(r[0], 1), t.extvid ? "on" : "off");
        break;
    case 1:
        out.add("%s, display %s, VBlank IRQ %s, M1=%d M2=%d, ", t.vram_16k ? "16K" : "4K",
                t.display_on ? "on" : "BLANKED", t.irq_enable ? "on" : "off", bit(r[1], 4), bit(r[1], 3));
        if (text) out.add("no sprites in this mode");
        else out.add("sprites %s%s", t.sprites_16 ? "16x16" : "8x8", t.sprites_magnified ? ", magnified" : "");
        break;
    case 2:
        out.add("$%04X, %u bytes", t.name_base, t.name_size);
        break;
    case 3:
        if (g2) out.add("$%04X, %u bytes, index mask $%03X", t.color_base, t.color_size, t.color_mask);
        else if (mc || text) out.add("$%04X (unused in this mode)", r[3] * 64);
        else out.add("$%04X, %u bytes", t.color_base, t.color_size);
        break;
    case 4:
        if (g2) out.add("$%04X, %u bytes, index mask $%03X", t.pattern_base, t.pattern_size, t.pattern_mask);
        else out.add("$%04X, %u bytes", t.pattern_base, t.pattern_size);
        break;
    case 5:
        if (text) out.add("$%04X (unused in this mode)", (r[5] << 7) & 0x3F80);
        else out.add("$%04X, %u bytes", t.sat_base, t.sat_size);
        break;
    case 6:
        if (text) out.add("$%04X (unused in this mode)", (r[6] << 11) & 0x3800);
        else out.add("$%04X, %u bytes", t.spt_base, t.spt_size);
        break;
    default:
        if (text)
            out.add("text FG %u (%s), backdrop %u (%s)", t.text_fg, adamvdp_color_name(t.text_fg), t.backdrop,
                    adamvdp_color_name(t.backdrop));
        else out.add("backdrop %u (%s)", t.backdrop, adamvdp_color_name(t.backdrop));
        break;
    }
    return out.count();
}

int adamvdp_describe_status(const adamvdp_snapshot* s, char* buf, size_t size) {
    text_append out(buf, size);
    const uint8_t st = s->status;
    // F is bit 7, 5S is bit 6, C is bit 5, and the low five bits are a sprite number.
    out.add("F=%d (VBlank IRQ %s)  5S=%d  C=%d  5th/last sprite %u", bit(st, 7), bit(st, 7) ? "pending" : "clear",
            bit(st, 6), bit(st, 5), st & 31u);
    return out.count();
}

int adamvdp_format_state(const adamvdp_snapshot* s, char* buf, size_t size) {
    text_append out(buf, size);
    adamvdp_tables t;
    adamvdp_get_tables(s, &t);
    out.add("Mode  %s%s\n", t.mode_name, t.display_on ? "" : "   (display blanked)");
    out.add("VRAM address counter $%04X    backdrop %u (%s)\n\n", s->address, t.backdrop,
            adamvdp_color_name(t.backdrop));
    out.add("Tables\n");
    struct row {
        const char* label;
        uint16_t base, size, mask;
    };
    const row rows[5] = {{"Name table", t.name_base, t.name_size, t.name_mask},
                         {"Color table", t.color_base, t.color_size, t.color_mask},
                         {"Pattern generator", t.pattern_base, t.pattern_size, t.pattern_mask},
                         {"Sprite attributes", t.sat_base, t.sat_size, t.sat_mask},
                         {"Sprite patterns", t.spt_base, t.spt_size, t.spt_mask}};
    for (const row& r : rows) {
        if (r.size == 0) {
            out.add("  %-18s --     (not used in this mode)\n", r.label);
            continue;
        }
        out.add("  %-18s $%04X  %5u bytes", r.label, r.base, r.size);
        // Only Graphics II sets masks, so the other modes print no mask.
        if (r.mask != 0) out.add("  index mask $%03X", r.mask);
        out.add("\n");
    }
    out.add("\nRegisters\n");
    char line[160];
    for (int k = 0; k < 8; ++k) {
        // Each register line is described into the 160-byte scratch buffer before being added.
        adamvdp_describe_register(s, k, line, sizeof line);
        out.add("  R%d $%02X  %-18s %s\n", k, s->regs[k], adamvdp_register_name(k), line);
    }
    adamvdp_describe_status(s, line, sizeof line);
    out.add("  ST $%02X  %-18s %s\n", s->status, "Status (read-only)", line);
    return out.count();
}

// Addresses wrap at 16K. For example, start 0x3FF8 shows bytes 0x3FF8 through 0x3FFF and then
// 0x0000 through 0x0007, and the next row is labelled 0008. Bytes outside printable ASCII show as
// '.'.
int adamvdp_format_hex(const uint8_t* vram, int start, int rows, char* buf, size_t size) {
    text_append out(buf, size);
    unsigned address = static_cast<unsigned>(start);
    for (int row = 0; row < rows; ++row, address += 16) {
        out.add("%04X  ", address & 0x3FFF);
        for (unsigned i = 0; i < 16; ++i) out.add("%02X ", vram[(address + i) & 0x3FFF]);
        char chars[17];
        for (unsigned i = 0; i < 16; ++i) {
            const uint8_t v = vram[(address + i) & 0x3FFF];
            chars[i] = (v >= 32 && v <= 126) ? static_cast<char>(v) : '.';
        }
        chars[16] = '\0';
        out.add(" %s\n", chars);
    }
    return out.count();
}

// Accepts an optional '$' or '0x' prefix, 1 to 4 hex digits of address (masked to 14 bits), an
// optional ':' or '=', and then hex groups. For example, "$1800: 41 4243,7" gives address 0x1800
// and bytes 41 42 43 07, a count of 4. It returns -1 on error, and 0 when no data follows the
// address.
int adamvdp_parse_poke(const char* text, uint16_t* address, uint8_t* bytes, int capacity) {
    if (text == nullptr) return -1;
    const char* p = text;
    while (is_separator(*p)) ++p;
    if (*p == '$') ++p;
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    unsigned a = 0;
    int digits = 0;
    for (; hex_value(*p) >= 0; ++p, ++digits) a = a << 4 | static_cast<unsigned>(hex_value(*p));
    if (digits == 0 || digits > 4) return -1;
    *address = static_cast<uint16_t>(a & 0x3FFF);
    while (is_separator(*p)) ++p;
    if (*p == ':' || *p == '=') ++p;
    while (is_separator(*p)) ++p;
    int count = 0;
    while (*p != '\0') {
        const char* group = p;
        while (hex_value(*p) >= 0) ++p;
        const long n = p - group;
        // A group must end at a separator or at the end of the text; for example, "4G" is
        // rejected.
        if (n == 0 || (*p != '\0' && !is_separator(*p))) return -1;
        // A single digit is one byte, but a longer group must have an even length and splits into
        // digit pairs.
        if (n > 1 && (n & 1)) return -1;
        for (long k = 0; k < n; k += (n == 1 ? 1 : 2)) {
            // Running past capacity returns -1, but bytes already stored stay written.
            if (count >= capacity) return -1;
            const int v = n == 1 ? hex_value(group[0]) : hex_value(group[k]) << 4 | hex_value(group[k + 1]);
            bytes[count++] = static_cast<uint8_t>(v);
        }
        while (is_separator(*p)) ++p;
    }
    return count;
}
