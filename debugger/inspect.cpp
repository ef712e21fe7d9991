// Registers, memory, video memory, the disassembly listing and memory search
// through the debugger context.
#include "debugger/inspect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/tms9928a.h"
#include "debugger/debugger_internal.h"
#include "debugger/expr.h"
#include "debugger/inspect_internal.h"
#include "debugger/z80dasm.h"

namespace {

// A label at $1000 and a target at $1008 give offset 8, shown as "name+$8". A target 17 or more
// bytes past its nearest label gets no comment.
constexpr int k_label_reach = 16;  // a jump target this far past a label is shown as label+offset

// Copies the text into the caller's message buffer, cut to its size. A null buffer or a size of
// zero makes it do nothing, so every caller can pass msg through unchecked.
void set_message(char* msg, size_t size, const char* text) {
    if (msg && size > 0) std::snprintf(msg, size, "%s", text);
}

// The machine, when another thread may read it (main lock held).
adamcore* still_core(adamdebug* d) { return debugger_core_is_still(d) ? debugger_core(d) : nullptr; }

// Names the device behind an 8-bit port by its address range, for the comment on IN A,(n) and OUT
// (n),A lines. Within $A0-$BF, bit 0 separates data from control/status, so port $BE is "VDP
// data". Within $40-$5F only $50-$53 have their own names.
const char* port_name(uint8_t port, bool input) {
    if (port >= 0x20 && port <= 0x3F) return "NET_CTRL";
    if (port >= 0x40 && port <= 0x5F) {
        switch (port) {
        case 0x50: return "SGM AY address";
        case 0x51: return "SGM AY data";
        case 0x52: return "SGM AY read";
        case 0x53: return "SGM RAM enable";
        default: return "SGM area";
        }
    }
    if (port >= 0x60 && port <= 0x7F) return "MEM_CTRL";
    if (port >= 0x80 && port <= 0x9F) return "strobe: keypad";
    if (port >= 0xA0 && port <= 0xBF) return (port & 1) ? "VDP control/status" : "VDP data";
    if (port >= 0xC0 && port <= 0xDF) return "strobe: joystick";
    // Every port not matched above ends here. A read is named as one of the two controllers
    // according to bit 1, and a write as the PSG.
    if (input) return (port & 2) ? "controller 2" : "controller 1";
    return "PSG (SN76489)";
}

// A "$" followed by four hexadecimal digits in the instruction text.
bool word_operand(const char* text, uint16_t* value) {
    // Tries each "$" in turn and takes the first one followed by four hex digits, so "LD HL,$C000"
    // yields $C000 and a two-digit "$3F" is passed over. The checks stop at the string's
    // terminating zero, because isxdigit fails on it and && stops there.
    for (const char* p = std::strchr(text, '$'); p; p = std::strchr(p + 1, '$')) {
        if (std::isxdigit(static_cast<unsigned char>(p[1])) && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3])) && std::isxdigit(static_cast<unsigned char>(p[4]))) {
            *value = static_cast<uint16_t>(std::strtoul(std::string(p + 1, 4).c_str(), nullptr, 16));
            return true;
        }
    }
    return false;
}

// Gives a line at most one comment, in this order of priority. First comes the exact or nearby
// label of a jump or call target. Next comes the device name of a one-byte-port IN/OUT. Last comes
// the exact label of a 16-bit operand. A line that fits none of these keeps the empty comment that
// fill_line gave it.
void line_comment(const adamdebug* d, const z80_dasm& dasm, adamdebug_line* line) {
    // JP (HL), JP (IX) and JP (IY) go where a register says: no target to name.
    const bool indirect = std::strncmp(dasm.text, "JP (", 4) == 0;
    // A direct jump or call returns from this branch whether or not a label is found, so its
    // operand is never looked up again as a plain word.
    if ((dasm.flags & (Z80_DASM_JUMP | Z80_DASM_CALL)) && !indirect) {
        if (const char* exact = symtabs_exact(&d->symbols, dasm.target)) {
            std::snprintf(line->comment, sizeof line->comment, "%s", exact);
            return;
        }
        int offset = 0;
        const char* near = symtabs_at(&d->symbols, dasm.target, &offset);
        if (near && offset >= 1 && offset <= k_label_reach)
            std::snprintf(line->comment, sizeof line->comment, "%s+$%X", near, offset);
        return;
    }
    // $D3 is OUT (n),A and $DB is IN A,(n). The second byte is the port, and $DB selects the input
    // naming.
    if (dasm.length == 2 && (dasm.bytes[0] == 0xD3 || dasm.bytes[0] == 0xDB)) {
        std::snprintf(line->comment, sizeof line->comment, "%s", port_name(dasm.bytes[1], dasm.bytes[0] == 0xDB));
        return;
    }
    uint16_t value = 0;
    if (word_operand(dasm.text, &value))
        if (const char* exact = symtabs_exact(&d->symbols, value))
            std::snprintf(line->comment, sizeof line->comment, "%s", exact);
}

// One listing line (main lock held, core readable).
void fill_line(adamdebug* d, adamcore* core, uint16_t address, uint16_t pc, adamdebug_line* line) {
    *line = adamdebug_line{};
    // Four bytes cover the longest Z80 instruction, so the disassembler always has every byte it
    // may need.
    uint8_t bytes[4];
    adamcore_peek_block(core, address, bytes, 4);
    z80_dasm dasm;
    z80_disassemble(&dasm, address, bytes);
    line->address = address;
    line->is_pc = address == pc;
    // Every execute breakpoint whose start-end range contains the address marks the line, so
    // overlapping breakpoints show as one mark. A single enabled breakpoint among them is enough
    // to set breakpoint_enabled.
    for (int k = 0; k < d->bp_count; ++k) {
        const adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        if (!(bp.kind & ADAMDEBUG_BP_EXEC) || address < bp.start || address > bp.end) continue;
        line->has_breakpoint = 1;
        if (bp.enabled) line->breakpoint_enabled = 1;
    }
    line->length = dasm.length;
    // Joins the instruction bytes as hex separated by single spaces, e.g. "DD 21 00 80" for a
    // four-byte instruction. at tracks where the next pair is written.
    for (int k = 0, at = 0; k < dasm.length; ++k)
        at += std::snprintf(line->bytes + at, sizeof line->bytes - static_cast<size_t>(at), k ? " %02X" : "%02X",
                            dasm.bytes[k]);
    if (const char* label = symtabs_exact(&d->symbols, address))
        std::snprintf(line->label, sizeof line->label, "%s", label);
    std::snprintf(line->text, sizeof line->text, "%s", dasm.text);
    line->target = dasm.target;
    line->flags = dasm.flags;
    line_comment(d, dasm, line);
}

// Upper-cases only ASCII a-z by subtracting 32, so 'a' ($61) becomes 'A' ($41). Every other byte
// is left as it is.
uint8_t fold(uint8_t c, bool nocase) { return (nocase && c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Compares pattern and memory byte by byte after folding both, and keeps only the bits set in
// mask. With mask $FF the bytes must be equal; with mask $0F only their low nibbles must agree.
// Callers keep start + length within the copy.
bool matches_at(const std::vector<uint8_t>& memory, int start, const uint8_t* pattern, int length, uint8_t mask,
                bool nocase) {
    for (int k = 0; k < length; ++k)
        if ((fold(pattern[k], nocase) ^ fold(memory[static_cast<size_t>(start + k)], nocase)) & mask) return false;
    return true;
}

// A copy of the 64 KiB the CPU sees, only while stopped.
bool copy_memory(adamdebug* d, std::vector<uint8_t>& memory) {
    // The lock is held only while the copy is made. The search then runs over the copy without
    // keeping the main lock from the other thread.
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return false;
    memory.resize(65536);
    adamcore_peek_block(core, 0, memory.data(), 65536);
    return true;
}

}  // namespace

// Zeroes the result first, so a null context or a machine that is not stopped yields all-zero
// registers rather than stale values.
void adamdebug_cpu_get(adamdebug* d, adamdebug_cpu_info* out) {
    if (out == nullptr) return;
    *out = adamdebug_cpu_info{};
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return;
    adamcore_regs r;
    adamcore_get_regs(core, &r);
    // Joins two 8-bit registers into their 16-bit pair, e.g. A=$12 and F=$34 give AF=$1234.
    auto pair = [](uint8_t hi, uint8_t lo) { return static_cast<int32_t>(hi << 8 | lo); };
    out->pc = r.pc;
    out->sp = r.sp;
    out->af = pair(r.a, r.f);
    out->bc = pair(r.b, r.c);
    out->de = pair(r.d, r.e);
    out->hl = pair(r.h, r.l);
    out->ix = r.ix;
    out->iy = r.iy;
    out->wz = r.wz;
    out->af_ = pair(r.a_, r.f_);
    out->bc_ = pair(r.b_, r.c_);
    out->de_ = pair(r.d_, r.e_);
    out->hl_ = pair(r.h_, r.l_);
    out->i = r.i;
    out->r = r.r;
    out->im = r.im;
    out->iff1 = r.iff1 ? 1 : 0;
    out->iff2 = r.iff2 ? 1 : 0;
    out->halt = r.halted ? 1 : 0;
    int32_t* flags[8] = {&out->flag_s, &out->flag_z, &out->flag_y, &out->flag_h,
                         &out->flag_x, &out->flag_p, &out->flag_n, &out->flag_c};
    // Spreads F into one field per bit, from bit 7 down to bit 0. For example, F=$41 sets flag_z
    // (bit 6) and flag_c (bit 0) and clears the other six.
    for (int k = 0; k < 8; ++k) *flags[k] = (r.f >> (7 - k)) & 1;
    out->cycles = r.cycles;
    int line = 0;
    uint64_t frame = 0;
    adamcore_debug_beam(core, &line, &frame);
    out->line = line;
    out->frame = static_cast<uint32_t>(frame);
}

// Checks the IM and flag values before taking the lock, then writes the whole register set only
// while the machine is stopped. Returns 1 on success and 0 on any refusal, with the reason in msg.
// msg can also carry a warning when the call succeeds.
int adamdebug_regs_set(adamdebug* d, const adamcore_regs* regs, char* msg, size_t size) {
    if (msg && size > 0) msg[0] = '\0';
    if (d == nullptr || regs == nullptr) return 0;
    if (regs->im > 2) {
        set_message(msg, size, "IM is 0, 1 or 2");
        return 0;
    }
    if (regs->iff1 > 1 || regs->iff2 > 1 || regs->halted > 1) {
        set_message(msg, size, "IFF1, IFF2 and HALT are 0 or 1");
        return 0;
    }
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) {
        set_message(msg, size, "the machine is running (stop it first)");
        return 0;
    }
    adamcore_regs before;
    adamcore_get_regs(core, &before);
    adamcore_set_regs(core, regs);
    // A changed PC also becomes the recorded stop address, so the debugger's record of where the
    // machine stopped follows the new PC.
    if (regs->pc != before.pc) {
        d->stop_pc = regs->pc;
        d->last_stop.stop_pc = regs->pc;
        if (regs->halted)
            set_message(msg, size,
                        "PC changed while the CPU is halted: it stays halted until HALT is cleared or an interrupt "
                        "arrives");
    }
    // Every successful register write advances the context's generation counter, as the memory and
    // video memory writes below also do.
    d->generation.fetch_add(1);
    return 1;
}

int adamdebug_register_set(adamdebug* d, const char* name, int32_t value, char* msg, size_t size) {
    if (msg && size > 0) msg[0] = '\0';
    if (d == nullptr || name == nullptr) return 0;
    char key[16];
    std::snprintf(key, sizeof key, "%s", name);  // only the first 15 characters count
    // The name is matched through the expression evaluator's register table. The IM range check
    // then compares the table's canonical spelling, not the caller's text.
    const int index = expr_register_find(key);
    if (index < 0) {
        if (msg && size > 0) std::snprintf(msg, size, "unknown register '%s'", name);
        return 0;
    }
    const char* canonical = expr_register_name(index);
    if (std::strcmp(canonical, "im") == 0 && (value < 0 || value > 2)) {
        set_message(msg, size, "IM is 0, 1 or 2");
        return 0;
    }
    adamcore_regs regs;
    {
        // Reads the current registers under the lock and lets it go before calling
        // adamdebug_regs_set, which locks the same std::mutex itself and would deadlock if it were
        // still held.
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = debugger_core(d);
        if (core == nullptr) {
            set_message(msg, size, "the machine is not running");
            return 0;
        }
        if (!debugger_core_is_still(d)) {
            set_message(msg, size, "the machine is running (stop it first)");
            return 0;
        }
        adamcore_get_regs(core, &regs);
    }
    // Only the named register changes in the local copy. adamdebug_regs_set then checks again that
    // the machine is stopped and validates the whole set.
    expr_register_set(&regs, index, value);
    return adamdebug_regs_set(d, &regs, msg, size);
}

// Returns length when the bytes were read and 0 otherwise. The buffer is zeroed first, so a
// refused read leaves zeros rather than whatever the caller had there.
int adamdebug_read(adamdebug* d, uint16_t address, uint8_t* buf, int length) {
    if (buf == nullptr || length <= 0) return 0;
    std::memset(buf, 0, static_cast<size_t>(length));
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    adamcore_peek_block(core, address, buf, length);
    return length;
}

void adamdebug_write(adamdebug* d, uint16_t address, uint8_t value) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return;
    adamcore_poke(core, address, value);
    d->generation.fetch_add(1);
}

int adamdebug_vdp_read(adamdebug* d, uint16_t address, uint8_t* buf, int length) {
    if (buf == nullptr || length <= 0) return 0;
    std::memset(buf, 0, static_cast<size_t>(length));
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    const tms9928a* vdp = adamcore_vdp_vram(core);
    // The modulo wraps addresses within video memory, so a read that starts near the end continues
    // from address 0.
    for (int k = 0; k < length; ++k) buf[k] = vdp->vram[(address + k) % TMS_VRAM_SIZE];
    return length;
}

int adamdebug_vdp_write(adamdebug* d, uint16_t address, const uint8_t* src, int length) {
    if (d == nullptr || src == nullptr || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    tms9928a* vdp = adamcore_vdp_vram(core);
    // Writes go straight into the vram array, with the same wraparound as adamdebug_vdp_read.
    // Returns the number of bytes written, or 0 when refused.
    for (int k = 0; k < length; ++k) vdp->vram[(address + k) % TMS_VRAM_SIZE] = src[k];
    tms_invalidate_caches(vdp);  // written behind the chip's ports
    d->generation.fetch_add(1);
    return length;
}

void adamdebug_vdp_snapshot(adamdebug* d, adamvdp_snapshot* out) {
    if (out == nullptr) return;
    // Cleared first, so without a stopped machine every field of the image is zero.
    std::memset(out, 0, sizeof *out);
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return;
    const tms9928a* vdp = adamcore_vdp_vram(core);
    std::memcpy(out->vram, vdp->vram, sizeof out->vram);
    std::memcpy(out->regs, vdp->regs, sizeof out->regs);
    out->status = vdp->status;
    out->address = vdp->addr;
    std::memcpy(out->palette, adamcore_palette565(core), sizeof out->palette);
}

// Decodes count consecutive instructions from address, each line starting where the previous one
// ended and wrapping past $FFFF. pc_index receives the first line at the current PC, or stays -1
// if no line is at the PC.
int adamdebug_disassemble(adamdebug* d, uint16_t address, adamdebug_line* out, int count, int* pc_index) {
    if (pc_index) *pc_index = -1;
    if (d == nullptr || out == nullptr || count <= 0) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    for (int k = 0; k < count; ++k) {
        fill_line(d, core, address, regs.pc, &out[k]);
        if (out[k].is_pc && pc_index && *pc_index < 0) *pc_index = k;
        address = static_cast<uint16_t>(address + out[k].length);
    }
    return count;
}

// Moves address by a number of listing rows. Forward, it adds decoded instruction lengths.
// Backward, it looks for an earlier start whose decoding lands exactly on address. Zero rows, or a
// machine that cannot be read, return address unchanged.
uint16_t adamdebug_row_address(adamdebug* d, uint16_t address, int rows) {
    if (d == nullptr || rows == 0) return address;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = still_core(d);
    if (core == nullptr) return address;
    auto length_at = [core](uint16_t a) {
        uint8_t bytes[4];
        adamcore_peek_block(core, a, bytes, 4);
        z80_dasm dasm;
        return z80_disassemble(&dasm, a, bytes);
    };
    if (rows > 0) {
        for (int k = 0; k < rows; ++k) address = static_cast<uint16_t>(address + length_at(address));
        return address;
    }
    const int n = -rows;
    std::vector<uint16_t> starts;
    // An instruction is at most four bytes, so n rows back lie within 4n bytes, and the longest
    // distance whose walk lands exactly on address wins. For n=1 at $1003, the first walk starts
    // at $0FFF. If that walk steps over $1003, the next tries start at $1000, $1001 and $1002.
    for (long distance = 4L * n; distance >= 1; --distance) {
        // A distance above 65535 would wrap the whole address space, so it is skipped.
        if (distance > 65535) continue;
        starts.clear();
        long walked = 0;  // bytes from the start of the walk
        uint16_t at = static_cast<uint16_t>(address - distance);
        // The walk stops once it reaches or passes address, or after 256 instructions. starts
        // records every instruction start it visits.
        for (int steps = 0; steps < 256 && walked < distance; ++steps) {
            starts.push_back(at);
            const int length = length_at(at);
            walked += length;
            at = static_cast<uint16_t>(at + length);
        }
        // The walk must end exactly on address, and the answer is the start n instructions before
        // that end. With starts $0FFF, $1001 and n=1, the result is $1001.
        if (walked == distance && static_cast<int>(starts.size()) >= n)
            return starts[starts.size() - static_cast<size_t>(n)];
    }
    // When no walk fits, the result falls back to one byte per row.
    return static_cast<uint16_t>(address - n);
}

// Returns -1 for bad arguments or when the machine is not stopped. Otherwise returns the number of
// matches stored in out, at most capacity.
int adamdebug_search(adamdebug* d, const uint8_t* pattern, int length, uint8_t mask, int flags, int low, int high,
                     uint16_t* out, int capacity) {
    if (d == nullptr || pattern == nullptr || out == nullptr || length <= 0) return -1;
    std::vector<uint8_t> memory;
    if (!copy_memory(d, memory)) return -1;
    // Reversed bounds are swapped and both are clamped to $0000-$FFFF, so low=$9000 with
    // high=$8000 searches $8000-$9000.
    if (high < low) std::swap(low, high);
    low = std::clamp(low, 0, 0xFFFF);
    high = std::clamp(high, 0, 0xFFFF);
    const bool nocase = flags & ADAMDEBUG_SEARCH_NOCASE;
    int found = 0;
    // Tries each start from low to high. The loop ends once the pattern would run past $FFFF or
    // capacity matches are found, so a capacity of 0 returns 0.
    for (int s = low; s <= high && s + length - 1 <= 0xFFFF && found < capacity; ++s)
        if (matches_at(memory, s, pattern, length, mask, nocase)) out[found++] = static_cast<uint16_t>(s);
    return found;
}

// Finds one match after (or before) from, wrapping around the address space. Returns 1 with the
// address in out, 0 when nothing matches, and -1 for bad arguments or a machine that cannot be
// read.
int adamdebug_search_next(adamdebug* d, const uint8_t* pattern, int length, uint8_t mask, int flags, int from,
                          int backward, uint16_t* out) {
    if (d == nullptr || pattern == nullptr || out == nullptr || length <= 0 || length > 65536) return -1;
    std::vector<uint8_t> memory;
    if (!copy_memory(d, memory)) return -1;
    from &= 0xFFFF;
    const bool nocase = flags & ADAMDEBUG_SEARCH_NOCASE;
    // With length 4, last is $FFFC, the final start at which all four bytes lie below $10000.
    const int last = 0x10000 - length;  // the highest start the pattern fits at
    auto try_at = [&](int s) {
        if (s < 0 || s > last || !matches_at(memory, s, pattern, length, mask, nocase)) return false;
        *out = static_cast<uint16_t>(s);
        return true;
    };
    // Forward search tries from+1 up to last, then wraps to 0 and goes up to from itself. A match
    // at from is therefore found only when no other exists.
    if (!backward) {
        for (int s = from + 1; s <= last; ++s)
            if (try_at(s)) return 1;
        for (int s = 0; s <= from; ++s)
            if (try_at(s)) return 1;
    } else {
        // Backward search mirrors this: from-1 down to 0, then last down to from.
        for (int s = from - 1; s >= 0; --s)
            if (try_at(s)) return 1;
        for (int s = last; s >= from; --s)
            if (try_at(s)) return 1;
    }
    return 0;
}

// Takes no lock of its own; the caller already holds the main lock. Returns 0 when the machine is
// not stopped.
int debugger_listing_line(adamdebug* d, uint16_t address, adamdebug_line* line) {
    adamcore* core = still_core(d);
    if (core == nullptr) return 0;
    adamcore_regs regs;
    adamcore_get_regs(core, &regs);
    fill_line(d, core, address, regs.pc, line);
    return 1;
}
