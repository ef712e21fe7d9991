// The command prompt's commands that show machine state: registers, memory
// and video memory dumps and pokes, the memory map, the sound chips, the
// disassembly, the instruction trace, memory search, the watch list and the
// labels.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/inspect.h"
#include "debugger/iostate.h"
#include "debugger/memtools.h"
#include "debugger/prompt_internal.h"
#include "debugger/trace_ring.h"
#include "debugger/vdpview.h"
#include "debugger/z80dasm.h"

namespace {

// The default and maximum counts for dump, disassembly and trace: each maximum also sizes the
// buffer that command reads into, so a requested count is clamped to its maximum before any read.
constexpr int k_dump_default = 64, k_dump_max = 256;
constexpr int k_disasm_default = 16, k_disasm_max = 64;
constexpr int k_trace_default = 16, k_trace_max = 64;
constexpr int k_map_regions = 16;
constexpr int k_symbols_max = 40;
constexpr int k_find_max = 32;
constexpr int k_vdp_text_max = 2047;

// Prints 16 bytes per row: the address, the hex columns (a short last row is padded with three
// spaces per missing byte so the columns line up), then the bytes 0x20-0x7E as characters and
// others as '.'. For example, 20 bytes from $FFF8 give two rows, labelled FFF8 and 0000, because
// the row address wraps at 16 bits; the second row shows 4 bytes.
void dump_lines(prompt_call& c, uint16_t address, const uint8_t* bytes, int length) {
    for (int at = 0; at < length; at += 16) {
        c.out.add("%04X ", static_cast<uint16_t>(address + at));
        for (int k = 0; k < 16; ++k) {
            if (at + k < length) c.out.add(" %02X", bytes[at + k]);
            else c.out.put("   ");
        }
        c.out.put("  ");
        // The character column stops at the last byte and is not padded.
        for (int k = 0; k < 16 && at + k < length; ++k) {
            const uint8_t b = bytes[at + k];
            c.out.add("%c", b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
        }
        c.out.put("\n");
    }
}

}  // namespace

// Reads the CPU state once and prints it as three lines.
void prompt_regs(prompt_call& c) {
    adamdebug_cpu_info r;
    adamdebug_cpu_get(c.d, &r);
    c.out.add("PC=%04X SP=%04X AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X\n", r.pc, r.sp, r.af, r.bc, r.de, r.hl,
              r.ix, r.iy);
    c.out.add("AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM%d IFF1=%d IFF2=%d%s\n", r.af_, r.bc_, r.de_, r.hl_,
              r.i, r.r, r.im, r.iff1, r.iff2, r.halt ? " HALT" : "");
    // Flags are shown in the order S Z Y H X P N C, as a letter when set and '-' when clear; with
    // only Z and C set this gives "-Z-----C".
    const int flags[8] = {r.flag_s, r.flag_z, r.flag_y, r.flag_h, r.flag_x, r.flag_p, r.flag_n, r.flag_c};
    const char letters[] = "SZYHXPNC";
    char shown[9];
    for (int k = 0; k < 8; ++k) shown[k] = flags[k] ? letters[k] : '-';
    shown[8] = '\0';
    c.out.add("flags %s  line %d  frame %u  cycles %llu\n", shown, r.line, r.frame,
              static_cast<unsigned long long>(r.cycles));
}

// The arguments are parsed and checked before the machine is, so a bad address or length is
// reported even when the machine cannot be read.
void prompt_dump(prompt_call& c, bool video) {
    if (c.args.empty()) {
        c.out.add("usage: %s <addr> [len]\n", c.word.c_str());
        c.failed = true;
        return;
    }
    int32_t address = 0, length = k_dump_default;
    if (!c.address(c.args[0], &address)) return;
    if (c.args.size() > 1 && !c.number(c.args[1], &length)) return;
    // A length of 0 or less becomes 1 and 1000 becomes 256, which keeps the read inside `bytes`.
    length = std::clamp(length, 1, k_dump_max);
    if (!c.machine_readable()) return;
    uint8_t bytes[k_dump_max];
    // Only the low 16 bits of the address are used, so an expression giving $12345 reads from
    // $2345.
    const uint16_t start = static_cast<uint16_t>(address);
    if (video) adamdebug_vdp_read(c.d, start, bytes, length);
    else adamdebug_read(c.d, start, bytes, length);
    dump_lines(c, start, bytes, length);
}

// Writes each value after the address to consecutive addresses and then reports how many were
// written.
void prompt_poke(prompt_call& c, bool video) {
    if (c.args.empty()) {
        c.out.add("usage: %s <addr> <val...>\n", c.word.c_str());
        c.failed = true;
        return;
    }
    int32_t address = 0;
    if (!c.address(c.args[0], &address)) return;
    if (!c.machine_readable()) return;
    // If a later value fails to parse, the bytes already written stay written and no count is
    // printed; with only an address given, nothing is written and "0 bytes" is reported.
    int count = 0;
    for (size_t k = 1; k < c.args.size(); ++k) {
        int32_t value = 0;
        if (!c.number(c.args[k], &value)) return;
        const uint16_t at = static_cast<uint16_t>(address + count);
        // Only the low 8 bits of each value are stored: $1FF writes $FF.
        const uint8_t byte = static_cast<uint8_t>(value);
        if (video) adamdebug_vdp_write(c.d, at, &byte, 1);
        else adamdebug_write(c.d, at, byte);
        ++count;
    }
    c.out.add("%d byte%s at $%04lX\n", count, count == 1 ? "" : "s", static_cast<long>(address & 0xFFFF));
}

void prompt_vdp(prompt_call& c) {
    if (!c.machine_readable()) return;
    const auto snapshot = std::make_unique<adamvdp_snapshot>();
    adamdebug_vdp_snapshot(c.d, snapshot.get());
    // The text buffer holds at most k_vdp_text_max characters plus the terminator, and its full
    // size is passed to the formatter.
    char text[k_vdp_text_max + 1];
    adamvdp_format_state(snapshot.get(), text, sizeof text);
    c.out.put(text);
}

void prompt_map(prompt_call& c) {
    if (!c.machine_readable()) return;
    adamdebug_region regions[k_map_regions];
    const int n = adamdebug_memory_map(c.d, regions, k_map_regions);
    // An empty map is taken to mean that no machine is running and is reported as a failure.
    if (n == 0) {
        c.fail("the machine is not running\n");
        return;
    }
    for (int k = 0; k < n; ++k)
        c.out.add("$%04X-$%04X  %s%s%s\n", regions[k].start, regions[k].end, regions[k].name,
                  regions[k].readable ? "" : " (no read)", regions[k].writable ? "" : " (read only)");
}

void prompt_sound(prompt_call& c) {
    if (!c.machine_readable()) return;
    adamdebug_sound s;
    if (!adamdebug_sound_get(c.d, &s)) {
        c.fail("no machine\n");
        return;
    }
    // The SN76489 has three tone channels and one noise channel; the noise channel's attenuation
    // and level are in slot 3 of the same arrays.
    c.out.add("SN76489: latched register %d\n", s.sn_latched);
    for (int k = 0; k < 3; ++k)
        c.out.add("  tone %d: period %4d (%.1f Hz)  attenuation %2d  level %2d\n", k + 1, s.tone_period[k],
                  s.tone_hz[k], s.attenuation[k], s.level[k]);
    c.out.add("  noise: %s, rate %d (%.1f Hz)  attenuation %2d  level %2d\n", s.noise_white ? "white" : "periodic",
              s.noise_rate, s.noise_hz, s.attenuation[3], s.level[3]);
    // The AY-3-8910 block is printed only when the chip is present.
    if (!s.ay_present) return;
    c.out.add("AY-3-8910 (Super Game Module): register %X\n  ", s.ay_latch);
    for (int k = 0; k < 16; ++k) c.out.add(" R%X=%02X", k, s.ay_regs[k]);
    c.out.put("\n");
    for (int k = 0; k < 3; ++k)
        c.out.add("  %c: period %4d (%.1f Hz)%s%s level %d%s\n", 'A' + k, s.ay_period[k], s.ay_hz[k],
                  s.ay_tone[k] ? " tone" : "", s.ay_noise[k] ? " noise" : "", s.ay_level[k],
                  s.ay_envelope[k] ? " envelope" : "");
    c.out.add("  noise %d  envelope %d shape %X\n", s.ay_noise_period, s.ay_envelope_period, s.ay_envelope_shape);
}

void prompt_disasm(prompt_call& c) {
    // -1 stands for "no address given" and is replaced by PC once the machine is known to be
    // readable.
    int32_t address = -1, count = k_disasm_default;
    if (!c.args.empty() && !c.address(c.args[0], &address)) return;
    if (c.args.size() > 1 && !c.number(c.args[1], &count)) return;
    count = std::clamp(count, 1, k_disasm_max);
    if (!c.machine_readable()) return;
    if (address < 0) {
        adamdebug_cpu_info regs;
        adamdebug_cpu_get(c.d, &regs);
        address = regs.pc;
    }
    adamdebug_line lines[k_disasm_max];
    const int n = adamdebug_disassemble(c.d, static_cast<uint16_t>(address), lines, count, nullptr);
    for (int k = 0; k < n; ++k) {
        const adamdebug_line& l = lines[k];
        // A label is printed on its own line before its instruction.
        if (l.label[0]) c.out.add("%s:\n", l.label);
        // '*' marks an enabled breakpoint, 'o' a breakpoint that exists but is disabled, and '>'
        // in the column before it marks the PC line.
        const char mark = l.breakpoint_enabled ? '*' : l.has_breakpoint ? 'o' : ' ';
        c.out.add("%c%c%04X  %-12s %-22s%s%s\n", l.is_pc ? '>' : ' ', mark, l.address, l.bytes, l.text,
                  l.comment[0] ? "; " : "", l.comment);
    }
}

void prompt_trace(prompt_call& c) {
    const std::string arg = c.args.empty() ? "" : c.args[0];
    // "on", "off" and "clear" are subcommands; any other argument is read as the number of entries
    // to show.
    if (arg == "on" || arg == "off") {
        adamdebug_trace_enable(c.d, arg == "on");
        return;
    }
    if (arg == "clear") {
        adamdebug_trace_clear(c.d);
        return;
    }
    int32_t n = k_trace_default;
    if (!arg.empty() && !c.number(arg, &n)) return;
    n = std::clamp(n, 1, k_trace_max);
    // The vector always holds k_trace_max entries, and n has just been clamped to that number, so
    // the read cannot overrun it.
    std::vector<adamdebug_trace_entry> entries(k_trace_max);
    const int got = adamdebug_trace_read(c.d, entries.data(), n);
    // With nothing recorded, the message says whether tracing is on and notes that recording
    // happens only while attached.
    if (got == 0) {
        c.out.add("trace is %s and empty%s\n", adamdebug_trace_enabled(c.d) ? "on" : "off",
                  adamdebug_is_attached(c.d) ? "" : " (it records while attached)");
        return;
    }
    // Entries are printed in the reverse of the order in which the reader returned them.
    for (int k = got - 1; k >= 0; --k) {
        const adamdebug_trace_entry& e = entries[static_cast<size_t>(k)];
        // The instruction as memory holds it now; the bytes recorded with it
        // when the machine cannot be read.
        uint8_t bytes[4];
        if (adamdebug_read(c.d, e.pc, bytes, 4) != 4) std::memcpy(bytes, e.bytes, 4);
        z80_dasm dasm;
        z80_disassemble(&dasm, e.pc, bytes);
        c.out.add("%10llu %3d  %04X  %-22s AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X\n",
                  static_cast<unsigned long long>(e.cycles), e.line, e.pc, dasm.text, e.af, e.bc, e.de, e.hl, e.sp);
    }
}

void prompt_find(prompt_call& c) {
    // The usage text is printed both when there are no arguments and when the pattern does not
    // parse.
    static const char usage[] = "find [hex] <bytes> | find text <string>\n";
    if (c.args.empty()) {
        c.fail(usage);
        return;
    }
    bool text = false;
    std::string pattern;
    // "text" and "hex" are keywords that are dropped from the pattern. Any other first argument is
    // itself part of the pattern and is joined back to the rest: "find 3E 00" searches for "3E
    // 00".
    if (c.args[0] == "text") {
        text = true;
        pattern = prompt_after_words(c.rest, 1);
    } else if (c.args[0] == "hex") {
        pattern = prompt_after_words(c.rest, 1);
    } else {
        pattern = c.args[0] + " " + prompt_after_words(c.rest, 1);
    }
    uint8_t bytes[ADAMSEARCH_MAX];
    int length = 0, text_flag = 0;
    uint8_t mask = 0xFF;
    // The parser fills the bytes, their length and a mask; its text flag makes the search
    // case-insensitive.
    if (!adamsearch_parse(text, pattern.c_str(), bytes, &length, &mask, &text_flag)) {
        c.fail(usage);
        return;
    }
    uint16_t found[k_find_max];
    // Searches the whole 64K, keeping at most 32 hits; a negative result means the machine is not
    // stopped.
    const int n = adamdebug_search(c.d, bytes, length, mask, text_flag ? ADAMDEBUG_SEARCH_NOCASE : 0, 0, 0xFFFF, found,
                                   k_find_max);
    if (n < 0) {
        c.fail("stop the machine first\n");
        return;
    }
    if (n == 0) c.out.put("not found\n");
    for (int k = 0; k < n; ++k) c.out.add("$%04X\n", found[k]);
}

void prompt_watch(prompt_call& c) {
    const std::string text = prompt_after_words(c.rest, 0);
    // The add happens before the listing, so a failed add still shows the existing watches, and an
    // empty argument only lists them.
    if (!text.empty() && adamwatch_add(text.c_str()) < 0) c.fail("no room for another watch\n");
    const int n = adamwatch_count();
    if (n == 0) {
        c.out.put("no watches (watch <addr|label|lo-hi>)\n");
        return;
    }
    for (int k = 0; k < n; ++k) {
        char line[160];
        adamwatch_format(c.d, k, line, sizeof line);
        c.out.add("%2d  %s\n", k, line);
    }
}

void prompt_unwatch(prompt_call& c) {
    if (c.args.empty()) {
        c.fail("unwatch <n|all>\n");
        return;
    }
    // "all" clears every watch; otherwise the argument is an index, and a parse failure removes
    // nothing.
    if (c.args[0] == "all") {
        adamwatch_clear();
        return;
    }
    int32_t index = 0;
    if (c.number(c.args[0], &index)) adamwatch_remove(index);
}

void prompt_symbols(prompt_call& c) {
    const std::string filter = prompt_after_words(c.rest, 0);
    int indexes[k_symbols_max];
    // An empty filter is passed as it is; at most 40 matches are shown.
    const int n = adamdebug_symbols_filter(c.d, filter.c_str(), indexes, k_symbols_max);
    if (n == 0) {
        c.out.put("no labels match\n");
        return;
    }
    for (int k = 0; k < n; ++k) {
        uint16_t address = 0;
        char name[64];
        // A match whose lookup fails is skipped without a message.
        if (adamdebug_symbols_get(c.d, indexes[k], &address, name, sizeof name)) c.out.add("$%04X  %s\n", address, name);
    }
}
