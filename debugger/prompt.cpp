// The command prompt: reading a line, the command table, run control,
// breakpoints, expressions, registers, labels, reports and saving. The
// commands that print machine state are in prompt_views.cpp.
#include "debugger/prompt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>

#include "debugger/breakpoints.h"
#include "debugger/debugger_internal.h"
#include "debugger/inspect.h"
#include "debugger/iostate.h"
#include "debugger/prompt_internal.h"
#include "debugger/tolvanetrace.h"

namespace {

// Input longer than this is cut to k_line_max - 1 characters before it is parsed.
constexpr size_t k_line_max = 512;
// How long a run command waits for the machine to stop again before it reports "running" instead
// of the stop.
constexpr int k_run_wait_ms = 1500;
// The most labels one completion request asks for.
constexpr int k_label_completions = 200;

// Candidates for completing the first word; the short aliases dispatch also accepts, such as s, g,
// p and bl, are not offered.
const char* const commands[] = {
    "help",  "step",   "over",   "out",    "run",   "go",      "stop",    "runto",  "scanline", "frame",
    "break", "bp",     "bpr",    "bpw",    "bpa",   "bpin",    "bpout",   "delete", "enable",   "disable",
    "clear", "hits",   "breaks", "print",  "regs",  "set",     "mem",     "dump",   "poke",     "vram",
    "vpoke", "vdp",    "io",     "map",    "cart",  "sound",   "video",   "tolvane", "label",   "labels",
    "symbols", "disasm", "dis",  "trace",  "watch", "unwatch", "find",    "save",
};

// Candidates for the second word of "save", matching its usage text.
const char* const kinds[] = {"dis", "mem", "vram", "regs"};

// Candidates for completing any later word, offered before labels.
const char* const k_expression_words[] = {
    "a",  "f",   "b",   "c",   "d",   "e",   "h",   "l",     "af",   "bc",    "de",    "hl",
    "ix", "iy",  "sp",  "pc",  "i",   "r",   "im",  "iff1",  "iff2", "af'",   "bc'",   "de'",
    "hl'", "ixh", "ixl", "iyh", "iyl", "cf", "nf",  "pf",    "hf",   "zf",    "sf",    "yf",
    "xf", "halted", "line", "vline", "frame", "cycles", "value", "addr", "old", "vdpaddr", "vdpsecond",
};

const char k_help[] =
    "step [n]               run n instructions (F7)\n"
    "over                   step over a CALL/RST/DJNZ/block op/HALT (F8)\n"
    "out                    run to the return (Shift+F8)\n"
    "run | go | stop        go / break\n"
    "runto <addr>           run until PC = addr\n"
    "scanline [n] | frame [n]   n beam lines / frames\n"
    "break <addr>[-<end>] [cond]     execute breakpoint (alias bp)\n"
    "bpr | bpw | bpa <addr>[-<end>] [cond]   read / write / read-or-write\n"
    "bpin | bpout <port>[-<end>] [cond]  I/O breakpoint\n"
    "delete <id|addr> | enable <id> | disable <id> | clear | breaks\n"
    "hits [clear]           the breakpoints with their hit counts / zero them\n"
    "print <expr>           e.g. print hl, print [$6000], print {sp}\n"
    "regs                   CPU registers\n"
    "set <reg> <expr>       e.g. set pc $8024, set zf 1, set af' 0, set ixh 5\n"
    "mem <addr> [len]       dump memory (side-effect free; alias dump)\n"
    "poke <addr> <v...>     write memory\n"
    "vram <addr> [len] | vpoke <addr> <v...> | vdp\n"
    "map                    the memory map, region by region\n"
    "io                     the memory map, ports, controllers, VDP, CPU, Tolvane\n"
    "cart | sound           the cartridge and memory config / the sound chips\n"
    "video [section]        the Video tab as text\n"
    "tolvane                the Tolvane link\n"
    "label <addr> <name> | labels [file]    set a label / load a symbol file\n"
    "symbols [text]         the labels, filtered by name\n"
    "disasm [addr] [n]      (alias dis)\n"
    "trace [on|off|clear|n] record / show the last n instructions\n"
    "watch [expr|lo-hi] | unwatch <n|all>   the watch list\n"
    "find [hex] <bytes> | find text <string>   search memory (stopped)\n"
    "save <dis|mem|vram|regs> <file>\n"
    "Numbers: $C000 0xC000 C000h 49152 %1010 (a bare 1-4 digit address is hex\n"
    "unless it is a label); registers a..l af..iy sp pc i r im iff1 iff2 af'\n"
    "bc' de' hl' ixh ixl iyh iyl; flags cf nf pf hf zf sf yf xf; [addr] {addr};\n"
    "labels; line frame cycles vline vdpaddr vdpsecond; in a condition value,\n"
    "old and addr; C operators. Tab completes.\n";

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Runs of whitespace separate words; leading, trailing or all-space text yields no empty words.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t k = 0;
    while (k < text.size()) {
        while (k < text.size() && is_space(text[k])) ++k;
        const size_t start = k;
        while (k < text.size() && !is_space(text[k])) ++k;
        if (k > start) words.push_back(text.substr(start, k - start));
    }
    return words;
}

std::string skip_space(const std::string& text) {
    size_t k = 0;
    while (k < text.size() && is_space(text[k])) ++k;
    return text.substr(k);
}

// The stop reason call leaves pc negative when there is no stop to show, and then only "running"
// is printed; otherwise the instruction at pc is disassembled, falling back to the bare address
// when that fails.
void show_stop(prompt_call& c) {
    char reason[128];
    int pc = -1;
    adamdebug_stop_reason(c.d, reason, sizeof reason, &pc);
    if (pc < 0) {
        c.out.put("running\n");
        return;
    }
    adamdebug_line line;
    if (adamdebug_disassemble(c.d, static_cast<uint16_t>(pc), &line, 1, nullptr) == 1)
        c.out.add("%s  $%04X  %s\n", reason, pc, line.text);
    else
        c.out.add("%s  $%04X\n", reason, pc);
}

// Refuses while the machine runs; the generation is taken before the operation starts and handed
// to the wait, and if the wait gives up after k_run_wait_ms, "running" is printed instead of the
// stop.
void run_command(prompt_call& c, const std::function<void()>& operation) {
    if (!adamdebug_is_stopped(c.d)) {
        c.fail("the machine is running (stop first)\n");
        return;
    }
    const uint32_t g = adamdebug_generation(c.d);
    operation();
    if (adamdebug_wait_stop(c.d, g, k_run_wait_ms)) show_stop(c);
    else c.out.put("running\n");
}

// A count argument with its default (`fallback` when absent).
bool count_arg(prompt_call& c, size_t index, int fallback, int32_t* value) {
    *value = fallback;
    // True when the argument is absent; when present, false only if it fails to evaluate, with the
    // error already written by number.
    return c.args.size() <= index || c.number(c.args[index], value);
}

// An already stopped machine just reports where it is; otherwise a stop is requested, and nothing
// is printed if the machine does not stop within k_run_wait_ms.
void stop_command(prompt_call& c) {
    if (!adamdebug_is_stopped(c.d)) {
        const uint32_t g = adamdebug_generation(c.d);
        adamdebug_stop(c.d);
        if (!adamdebug_wait_stop(c.d, g, k_run_wait_ms)) return;
    }
    show_stop(c);
}

// The first word is the range and everything after it is the condition, which may hold spaces:
// "bpw C000-C0FF a == 0" gives start $C000, end $C0FF and the condition "a == 0".
void add_breakpoint(prompt_call& c, int kind) {
    const bool ports = kind & (ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT);
    const std::string text = skip_space(c.rest);
    if (text.empty()) {
        c.fail("usage: <addr>[-<end>] [condition]\n");
        return;
    }
    size_t end_of_range = 0;
    while (end_of_range < text.size() && !is_space(text[end_of_range])) ++end_of_range;
    const std::string range = text.substr(0, end_of_range);
    const std::string condition = skip_space(text.substr(end_of_range));
    // Searching from index 1 keeps a leading minus from being taken as the range dash.
    const size_t dash = range.find('-', 1);
    int32_t start = 0, end = 0;
    if (dash != std::string::npos) {
        // address writes its own error and sets failed, so these returns print nothing more.
        if (!c.address(range.substr(0, dash), &start) || !c.address(range.substr(dash + 1), &end)) return;
    } else {
        if (!c.address(range, &start)) return;
        end = start;
    }
    // Ports are checked after evaluation, while memory addresses are truncated to 16 bits when
    // passed on.
    if (ports && (start > 255 || end > 255 || start < 0 || end < 0)) {
        c.fail("error: ports are 0-255\n");
        return;
    }
    char err[160] = {};
    const int id = adamdebug_breakpoint_add(c.d, kind, static_cast<uint16_t>(start), static_cast<uint16_t>(end),
                                            condition.c_str(), err, sizeof err);
    // A negative id means the add failed, and err holds the reason.
    if (id < 0) {
        c.out.add("error: %s\n", err);
        c.failed = true;
        return;
    }
    c.out.add("breakpoint #%d\n", id);
}

std::vector<adamdebug_bp> breakpoint_list(adamdebug* d) {
    // Room for ADAMDEBUG_BP_MAX entries, then shrunk to the number actually returned.
    std::vector<adamdebug_bp> list(ADAMDEBUG_BP_MAX);
    list.resize(static_cast<size_t>(adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX)));
    return list;
}

void list_breakpoints(prompt_call& c) {
    const std::vector<adamdebug_bp> list = breakpoint_list(c.d);
    if (list.empty()) {
        c.out.put("no breakpoints\n");
        return;
    }
    // Each line shows the kind letters, range, condition and hits, e.g. "#2 rw  $C000-$C0FF if
    // a==0  hits 3"; port breakpoints print four hex digits here too.
    for (const adamdebug_bp& bp : list) {
        // At most five letters go into eight zeroed bytes, so the text stays terminated.
        char letters[8] = {};
        int n = 0;
        const std::pair<int, char> bits[] = {{ADAMDEBUG_BP_EXEC, 'x'}, {ADAMDEBUG_BP_READ, 'r'},
                                             {ADAMDEBUG_BP_WRITE, 'w'}, {ADAMDEBUG_BP_IN, 'i'},
                                             {ADAMDEBUG_BP_OUT, 'o'}};
        for (const auto& [bit, letter] : bits)
            if (bp.kind & bit) letters[n++] = letter;
        if (bp.start == bp.end) c.out.add("#%d %-3s $%04X", bp.id, letters, bp.start);
        else c.out.add("#%d %-3s $%04X-$%04X", bp.id, letters, bp.start, bp.end);
        c.out.add("%s%s%s  hits %u\n", bp.enabled ? "" : " (disabled)", bp.condition[0] ? " if " : "",
                  bp.condition, bp.hits);
    }
}

// With "#n" only id n is matched; otherwise the argument is evaluated and matched first as an id
// and, when no id matches, as a start address, which acts on every breakpoint starting there.
void breakpoint_by_id_or_address(prompt_call& c) {
    if (c.args.empty()) {
        c.out.add("usage: %s <id|addr>\n", c.word.c_str());
        c.failed = true;
        return;
    }
    const std::string& arg = c.args[0];
    const std::vector<adamdebug_bp> list = breakpoint_list(c.d);
    std::vector<int> ids;
    // arg is never empty because split_words drops empty words, so arg[0] is a real character.
    if (arg[0] == '#') {
        // atoi gives 0 for text that is not a number, so "#x" looks for id 0.
        const int id = std::atoi(arg.c_str() + 1);
        for (const adamdebug_bp& bp : list)
            if (bp.id == id) ids.push_back(id);
    } else {
        int32_t value = 0;
        if (!c.number(arg, &value)) return;
        for (const adamdebug_bp& bp : list)
            if (bp.id == value) ids.push_back(bp.id);
        if (ids.empty())
            for (const adamdebug_bp& bp : list)
                if (bp.start == static_cast<uint16_t>(value)) ids.push_back(bp.id);
    }
    if (ids.empty()) {
        c.fail("no such breakpoint\n");
        return;
    }
    // delete removes; enable and disable share this path, and the command word picks the state.
    for (int id : ids) {
        if (c.word == "delete") adamdebug_breakpoint_remove(c.d, id);
        else adamdebug_breakpoint_enable(c.d, id, c.word == "enable" ? 1 : 0);
    }
}

// Prints the low 16 bits in hex, the full signed value in decimal and the low 16 bits in binary:
// -1 gives "$FFFF  -1  %1111111111111111".
void print_command(prompt_call& c) {
    int32_t value = 0;
    if (!c.number(c.rest, &value)) return;
    char bits[17];
    for (int k = 0; k < 16; ++k) bits[k] = (value >> (15 - k)) & 1 ? '1' : '0';
    bits[16] = '\0';
    c.out.add("$%04lX  %ld  %%%s\n", static_cast<long>(value & 0xFFFF), static_cast<long>(value), bits);
}

void set_command(prompt_call& c) {
    // rest minus its first word, so "set pc $8024" evaluates "$8024", and the expression may hold
    // spaces.
    const std::string expression = prompt_after_words(c.rest, 1);
    if (c.args.empty() || expression.empty()) {
        c.fail("usage: set <reg> <expr>\n");
        return;
    }
    int32_t value = 0;
    // The expression is evaluated before the running check, so a bad expression reports its own
    // error even while the machine runs.
    if (!c.number(expression, &value)) return;
    if (!adamdebug_is_stopped(c.d)) {
        c.fail("the machine is running (stop first)\n");
        return;
    }
    char msg[160] = {};
    if (!adamdebug_register_set(c.d, c.args[0].c_str(), value, msg, sizeof msg)) {
        c.out.add("error: %s\n", msg);
        c.failed = true;
        return;
    }
    // A successful set may still return a message, shown as a note before the registers are
    // printed again.
    if (msg[0]) c.out.add("note: %s\n", msg);
    prompt_regs(c);
}

void label_command(prompt_call& c) {
    if (c.args.size() < 2) {
        c.fail("usage: label <addr> <name>\n");
        return;
    }
    int32_t address = 0;
    // Uses the bare-hex rule, so "label 8024 start" names $8024 unless a label called 8024 already
    // exists.
    if (!c.address(c.args[0], &address)) return;
    adamdebug_set_label(c.d, static_cast<uint16_t>(address), c.args[1].c_str());
    c.out.add("$%04lX = %s\n", static_cast<long>(address & 0xFFFF), c.args[1].c_str());
}

void labels_command(prompt_call& c) {
    char msg[512] = {};
    const std::string file = skip_space(c.rest);
    // The file may be empty; the message is printed whether or not the load failed.
    if (adamdebug_load_symbols(c.d, file.c_str(), msg, sizeof msg) < 0) c.failed = true;
    c.out.add("%s\n", msg);
}

void save_command(prompt_call& c) {
    // The file name is everything after the kind, so it may contain spaces.
    const std::string file = prompt_after_words(c.rest, 1);
    if (c.args.empty() || file.empty()) {
        c.fail("usage: save <dis|mem|vram|regs> <file>\n");
        return;
    }
    char msg[1200] = {};
    if (adamdebug_save(c.d, c.args[0].c_str(), file.c_str(), msg, sizeof msg) != 0) c.failed = true;
    c.out.add("%s\n", msg);
}

void video_command(prompt_call& c) {
    // The hook may be unset; the first argument, or an empty string when there is none, picks the
    // section.
    const adamdebug_video_text_fn fn = adamdebug_video_text_hook();
    const char* text = fn ? fn(c.args.empty() ? "" : c.args[0].c_str()) : nullptr;
    if (text == nullptr || *text == '\0') c.out.put("no video state yet\n");
    else c.out.put(text);
}

// The report gets limit characters plus one for the terminator.
void text_report(prompt_call& c, int (*report)(adamdebug*, char*, size_t), size_t limit) {
    // A vector of chars starts zeroed, so a report that writes nothing still prints as an empty
    // text.
    std::vector<char> text(limit + 1);
    report(c.d, text.data(), text.size());
    c.out.put(text.data());
}

// The word arrives lowercased; the regs, io and cart reports first check that the machine can be
// read, and any other unrecognised word is reported as unknown and marked failed.
void dispatch(prompt_call& c) {
    const std::string& w = c.word;
    if (w == "help" || w == "?") {
        c.out.put(k_help);
    } else if (w == "step" || w == "s") {
        int32_t n = 1;
        // The lambdas capture by reference, which holds because run_command calls them before it
        // returns.
        if (count_arg(c, 0, 1, &n)) run_command(c, [&] { adamdebug_step_count(c.d, n); });
    } else if (w == "over" || w == "o") {
        run_command(c, [&] { adamdebug_step_over(c.d); });
    } else if (w == "out") {
        run_command(c, [&] { adamdebug_step_out(c.d); });
    } else if (w == "run" || w == "go" || w == "g") {
        // Nothing is printed and no stop is waited for.
        adamdebug_resume(c.d);
    } else if (w == "stop") {
        stop_command(c);
    } else if (w == "runto") {
        int32_t target = 0;
        if (c.args.empty()) c.fail("usage: runto <addr>\n");
        else if (c.address(c.args[0], &target))
            run_command(c, [&] { adamdebug_run_to(c.d, static_cast<uint16_t>(target)); });
    } else if (w == "scanline") {
        int32_t n = 1;
        if (count_arg(c, 0, 1, &n)) run_command(c, [&] { adamdebug_scanline(c.d, n); });
    } else if (w == "frame") {
        int32_t n = 1;
        if (count_arg(c, 0, 1, &n)) run_command(c, [&] { adamdebug_frame(c.d, n); });
    } else if (w == "break" || w == "bp") {
        add_breakpoint(c, ADAMDEBUG_BP_EXEC);
    } else if (w == "bpr") {
        add_breakpoint(c, ADAMDEBUG_BP_READ);
    } else if (w == "bpw") {
        add_breakpoint(c, ADAMDEBUG_BP_WRITE);
    } else if (w == "bpa") {
        add_breakpoint(c, ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE);
    } else if (w == "bpin") {
        add_breakpoint(c, ADAMDEBUG_BP_IN);
    } else if (w == "bpout") {
        add_breakpoint(c, ADAMDEBUG_BP_OUT);
    } else if (w == "delete" || w == "enable" || w == "disable") {
        breakpoint_by_id_or_address(c);
    } else if (w == "clear") {
        // Clears without printing anything.
        adamdebug_breakpoint_clear(c.d);
    } else if (w == "hits") {
        if (!c.args.empty() && c.args[0] == "clear") {
            adamdebug_breakpoint_clear_hits(c.d);
            c.out.put("hit counts cleared\n");
        } else {
            list_breakpoints(c);
        }
    } else if (w == "breaks" || w == "bl") {
        list_breakpoints(c);
    } else if (w == "print" || w == "p") {
        print_command(c);
    } else if (w == "regs" || w == "r") {
        if (c.machine_readable()) prompt_regs(c);
    } else if (w == "set") {
        set_command(c);
    } else if (w == "mem" || w == "m" || w == "dump" || w == "vram") {
        prompt_dump(c, w == "vram");
    } else if (w == "poke" || w == "vpoke") {
        prompt_poke(c, w == "vpoke");
    } else if (w == "vdp") {
        prompt_vdp(c);
    } else if (w == "io") {
        if (c.machine_readable()) text_report(c, adamdebug_io_state, 4095);
    } else if (w == "map") {
        prompt_map(c);
    } else if (w == "cart") {
        if (!c.machine_readable()) return;
        text_report(c, adamdebug_cart_summary, 511);
        c.out.put("\n");
    } else if (w == "sound") {
        prompt_sound(c);
    } else if (w == "video") {
        video_command(c);
    } else if (w == "tolvane") {
        text_report(c, adamdebug_tolvane_state, 2047);
    } else if (w == "label") {
        label_command(c);
    } else if (w == "labels") {
        labels_command(c);
    } else if (w == "symbols") {
        prompt_symbols(c);
    } else if (w == "disasm" || w == "dis" || w == "d") {
        prompt_disasm(c);
    } else if (w == "trace") {
        prompt_trace(c);
    } else if (w == "watch") {
        prompt_watch(c);
    } else if (w == "unwatch") {
        prompt_unwatch(c);
    } else if (w == "find") {
        prompt_find(c);
    } else if (w == "save") {
        save_command(c);
    } else {
        c.out.add("unknown command '%s' (try help)\n", w.c_str());
        c.failed = true;
    }
}

}  // namespace

// Skips n words and the whitespace after them: ("a  b c", 1) gives "b c"; asking for more words
// than are present gives an empty string.
std::string prompt_after_words(const std::string& text, int n) {
    size_t k = 0;
    for (int word = 0; word < n; ++word) {
        while (k < text.size() && is_space(text[k])) ++k;
        while (k < text.size() && !is_space(text[k])) ++k;
    }
    while (k < text.size() && is_space(text[k])) ++k;
    return text.substr(k);
}

// A one to four digit hex word that is not a label name is read as hex directly; anything else
// goes through number, which prints any error.
bool prompt_call::address(const std::string& text, int32_t* value) {
    const bool hex = !text.empty() && text.size() <= 4 &&
                     std::all_of(text.begin(), text.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
    if (hex && adamdebug_label_address(d, text.c_str()) < 0) {
        *value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 16));
        return true;
    }
    return number(text, value);
}

bool prompt_call::number(const std::string& text, int32_t* value) {
    char err[160] = {};
    // Evaluation returns 0 on success; otherwise its error text is written and the call is marked
    // failed.
    if (adamdebug_eval(d, text.c_str(), value, err, sizeof err) == 0) return true;
    out.add("error: %s\n", err);
    failed = true;
    return false;
}

// Both checks are made under the debugger's main lock; the message tells a missing machine from a
// running one, and true comes back only when the machine is still.
bool prompt_call::machine_readable() {
    adamdebug_lock(d);
    const bool exists = debugger_core(d) != nullptr;
    const bool still = debugger_core_is_still(d);
    adamdebug_unlock(d);
    if (!exists) fail("the machine is not running\n");
    else if (!still) fail("the machine is running (stop first)\n");
    return still;
}

// failed is reset first, so it is 0 on every early return; a null argument, a zero size or a blank
// line returns 0 without dispatching or touching the debugger.
int adamdebug_command_status(adamdebug* d, const char* line, char* buf, size_t size, int* failed) {
    if (failed) *failed = 0;
    if (d == nullptr || buf == nullptr || size < 1 || line == nullptr) return 0;
    text_out out(buf, size);
    // Only the first k_line_max - 1 characters are kept.
    std::string work(line, std::min(std::strlen(line), k_line_max - 1));
    size_t k = 0;
    while (k < work.size() && is_space(work[k])) ++k;
    if (k == work.size()) return 0;
    size_t end = k;
    while (end < work.size() && !is_space(work[end])) ++end;
    // The word is the first run of non-space characters, and rest starts just after the single
    // character that ended it, so rest may keep further leading spaces.
    prompt_call c{d, out, work.substr(k, end - k), end < work.size() ? work.substr(end + 1) : std::string(), {}};
    std::transform(c.word.begin(), c.word.end(), c.word.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
    // args come from rest, so they exclude the command word.
    c.args = split_words(c.rest);
    dispatch(c);
    // Each dispatched command touches the debugger, whether it succeeded or not.
    adamdebug_touch(d);
    if (failed) *failed = c.failed ? 1 : 0;
    return out.length();
}

// The same as adamdebug_command_status, with the failure flag dropped.
int adamdebug_command(adamdebug* d, const char* line, char* buf, size_t size) {
    return adamdebug_command_status(d, line, buf, size, nullptr);
}

// Completes only the last space-separated word: the first word against commands, the word after
// "save " against kinds, and any other non-empty word against expression words and then labels;
// e.g. "b" offers the eight commands starting with b. Returns how many candidates were written.
int adamdebug_completions(adamdebug* d, const char* line, char* buf, size_t size) {
    text_out out(buf, size);
    if (line == nullptr) return 0;
    const std::string text = line;
    // Only a space splits words here, not a tab.
    const size_t space = text.rfind(' ');
    const std::string word = space == std::string::npos ? text : text.substr(space + 1);
    int count = 0;
    auto offer = [&](const char* candidate) {
        if (std::strncmp(candidate, word.c_str(), word.size()) != 0) return;
        // A candidate is skipped, not cut, when its text and newline do not fit.
        if (out.room() < std::strlen(candidate) + 1) return;
        out.add("%s\n", candidate);
        ++count;
    };
    if (space == std::string::npos) {
        for (const char* name : commands) offer(name);
        return count;
    }
    // True while the second word of save is being typed; because this comes before the empty-word
    // check, "save " offers all four kinds.
    if (text.rfind("save ", 0) == 0 && text.find(' ', 5) == std::string::npos) {
        for (const char* kind : kinds) offer(kind);
        return count;
    }
    // After any other space with nothing typed yet, nothing is offered.
    if (word.empty()) return 0;
    for (const char* name : k_expression_words) offer(name);
    // Labels fill whatever room is left, up to k_label_completions of them, and their number is
    // added to the count.
    if (d && out.room() > 0) {
        std::vector<char> labels(out.room() + 1);
        const int n = adamdebug_label_completions(d, word.c_str(), labels.data(), labels.size(), k_label_completions);
        out.put(labels.data());
        count += n;
    }
    return count;
}
