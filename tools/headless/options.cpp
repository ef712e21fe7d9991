/*
 * Turns the command line into a headless_options record and, later, tells what a controller
 * reports under the --hold schedule that record holds. parse_options walks argv once, left to
 * right. Options that take a value read the next argument and skip past it. The --type and --hold
 * values go through small parsers that accept or reject the whole argument. After the walk,
 * cross-checks reject option combinations the run cannot serve. controller_word is then called
 * with the filled record and a frame number, and folds every matching hold into one controller
 * word.
 */
#include "tools/headless/options.h"

#include <cstdlib>
#include <cstring>

namespace {

// Returned unchanged by usage_text. Its option list matches the branches of parse_options, so a
// new option needs a line here as well as a branch there.
const char k_usage[] =
    "usage: vessaro-headless [options]\n"
    "Runs the ADAM or the ColecoVision without a window.\n"
    "\n"
    "  --machine adam|coleco   the machine (default adam)\n"
    "  --cart FILE             a cartridge image (.rom, .col, .bin)\n"
    "  --sgm                   ColecoVision with the Super Game Module (not with\n"
    "                          --realtime)\n"
    "  --frames N              frames to run (default 120)\n"
    "  --realtime              run through the session, paced to real time\n"
    "                          (default: as fast as possible)\n"
    "  --type FRAME:TEXT       type TEXT on the ADAM keyboard before frame FRAME;\n"
    "                          escapes: \\n (RETURN), \\t, \\b (BACKSPACE), \\\\, \\xHH\n"
    "  --hold P:CONTROL:A-B    hold a control of controller P (1 or 2) from frame A\n"
    "                          to frame B; CONTROL is up, down, left, right,\n"
    "                          fire-left, fire-right, 0-9, * or #\n"
    "  --png FILE              write the last frame as PNG\n"
    "  --png-every N           write every Nth frame instead (FILE may hold %d for\n"
    "                          the frame number)\n"
    "  --wav FILE              write the sound as a 44 100 Hz mono WAV file\n"
    "  --disk FILE             with --realtime: an ADAM disk image (.dsk) in drive 1,\n"
    "                          served by the built-in peripheral\n"
    "  --datapack FILE         with --realtime: a data pack (.ddp) in the tape drive\n"
    "  --tolvane               with --realtime: start the built-in peripheral even\n"
    "                          without --disk or --datapack (its web page's address\n"
    "                          is printed when it starts)\n"
    "  --data-dir DIR          with --realtime: keep the session's folders (settings,\n"
    "                          data, the peripheral's SD folder) in DIR instead of a\n"
    "                          temporary folder\n"
    "  --load-state FILE       load a save state before the first frame (a state of\n"
    "                          the same machine and cartridge; with --realtime as\n"
    "                          soon as the machine runs); frame numbers of --type\n"
    "                          and --hold count from there\n"
    "  --save-state FILE       save the machine's state after the last frame\n"
    "  --text                  print the text of the screen at the end\n"
    "  --debug FILE            run the debugger's commands from FILE (- for standard\n"
    "                          input; an interactive prompt on a terminal) on the\n"
    "                          machine, stopped at its first instruction; in a script\n"
    "                          run and go wait up to 10 s for the machine to stop\n"
    "  --quiet                 do not print the speed line\n"
    "  --help                  this text\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad arguments.\n";

// Accepts only a whole decimal number from 0 to 100000000. An empty text, trailing characters such
// as "12x", a negative value or anything larger fails and leaves out untouched. The upper bound
// keeps the narrowing from long to int exact.
bool parse_int(const char* text, int& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < 0 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

// Gives the value of one hex digit in either case, or -1, so that callers can reject a bad \x
// escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the decoded text to out without clearing it first. It fails on a backslash at the end,
// on an unknown escape, or on a \x without two hex digits. On failure, out may already hold the
// part decoded so far.
bool unescape(const std::string& in, std::string& out) {
    for (size_t k = 0; k < in.size(); ++k) {
        if (in[k] != '\\') {
            out += in[k];
            continue;
        }
        // Steps past the backslash; reaching the end here means a lone trailing backslash.
        if (++k == in.size()) return false;
        switch (in[k]) {
        case 'n': out += '\x0D'; break;  // the ADAM's RETURN
        case 'r': out += '\x0D'; break;
        case 't': out += '\x09'; break;
        case 'b': out += '\x08'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Each digit is checked against the end of the string before it is read, so a "\x4" at
            // the end fails instead of reading past the string. A "\x41" gives 0x41, and k then
            // skips both digits.
            const int hi = k + 1 < in.size() ? hex_digit(in[k + 1]) : -1;
            const int lo = k + 2 < in.size() ? hex_digit(in[k + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi << 4 | lo);
            k += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Splits at the first colon, so TEXT may itself hold colons. For example, "30:RUN\n" gives frame
// 30 and the codes R, U, N, 0x0D. A missing colon, a bad frame number, or text that decodes to
// nothing fails.
bool parse_type(const std::string& arg, typed_text& out) {
    const size_t colon = arg.find(':');
    if (colon == std::string::npos) return false;
    if (!parse_int(arg.substr(0, colon).c_str(), out.frame)) return false;
    return unescape(arg.substr(colon + 1), out.codes) && !out.codes.empty();
}

// A control sets either a bit mask to clear (the directions and fire buttons) or a keypad index,
// never both.
bool parse_control(const std::string& name, held_control& h) {
    // Both fields are reset first, so the unused one reads 0 or -1.
    h.clear = 0;
    h.keypad = -1;
    if (name == "up") h.clear = 0x0100;
    else if (name == "right") h.clear = 0x0200;
    else if (name == "down") h.clear = 0x0400;
    else if (name == "left") h.clear = 0x0800;
    else if (name == "fire-left") h.clear = 0x4000;
    else if (name == "fire-right") h.clear = 0x0040;
    else if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') h.keypad = name[0] - '0';
    else if (name == "*") h.keypad = 10;
    else if (name == "#") h.keypad = 11;
    else return false;
    return true;
}

// Reads PORT:CONTROL:FROM-TO. For example, "1:up:10-20" gives port 0, clear 0x0100, and frames 10
// to 20 inclusive. The first and last colons bound CONTROL, so a third colon ends up inside the
// control name, which then matches nothing. FROM must not exceed TO.
bool parse_hold(const std::string& arg, held_control& h) {
    const size_t c1 = arg.find(':');
    const size_t c2 = arg.rfind(':');
    if (c1 == std::string::npos || c2 == c1) return false;
    int port;
    if (!parse_int(arg.substr(0, c1).c_str(), port) || port < 1 || port > 2) return false;
    // Ports are given as 1 or 2 on the command line and stored 0-based.
    h.port = port - 1;
    if (!parse_control(arg.substr(c1 + 1, c2 - c1 - 1), h)) return false;
    const std::string range = arg.substr(c2 + 1);
    // Both bounds must be non-negative, so the first dash is always the separator.
    const size_t dash = range.find('-');
    if (dash == std::string::npos) return false;
    return parse_int(range.substr(0, dash).c_str(), h.from) && parse_int(range.substr(dash + 1).c_str(), h.to) &&
           h.from <= h.to;
}

}  // namespace

const char* usage_text() { return k_usage; }

// Fills o over its defaults, reading from argv[1] on. A later copy of a single-value option
// replaces an earlier one, while --type and --hold accumulate in order. Returns true with help set
// as soon as --help or -h is seen, without reading the rest. Otherwise it returns false with a
// message in error at the first bad argument or failed cross-check.
bool parse_options(int argc, char** argv, headless_options& o, std::string& error, bool& help) {
    help = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // Looked at for every argument, but consumed only by the branches that take a value, which
        // then advance k past it.
        const char* value = k + 1 < argc ? argv[k + 1] : nullptr;
        // Writes the "needs a value" message when the option is the last argument; each caller
        // returns false on this result.
        auto need_value = [&]() {
            if (value == nullptr) error = arg + " needs a value";
            return value != nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        } else if (arg == "--realtime") {
            o.realtime = true;
        } else if (arg == "--sgm") {
            o.sgm = true;
        } else if (arg == "--text") {
            o.text = true;
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--tolvane") {
            o.tolvane = true;
        } else if (arg == "--machine") {
            if (!need_value()) return false;
            // "colecovision" is accepted as a longer spelling of "coleco".
            if (std::strcmp(value, "adam") == 0) o.coleco = false;
            else if (std::strcmp(value, "coleco") == 0 || std::strcmp(value, "colecovision") == 0) o.coleco = true;
            else return error = "unknown machine \"" + std::string(value) + "\" (adam or coleco)", false;
            ++k;
        } else if (arg == "--debug") {
            if (!need_value()) return false;
            o.debug = value;
            ++k;
        } else if (arg == "--cart") {
            if (!need_value()) return false;
            o.cart = value;
            ++k;
        } else if (arg == "--frames") {
            if (!need_value()) return false;
            // The count must be at least 1; parse_int already bars negatives and values over
            // 100000000.
            if (!parse_int(value, o.frames) || o.frames < 1) return error = "bad frame count", false;
            ++k;
        } else if (arg == "--type") {
            if (!need_value()) return false;
            typed_text t;
            if (!parse_type(value, t)) return error = "bad --type \"" + std::string(value) + "\" (FRAME:TEXT)", false;
            o.typing.push_back(t);
            ++k;
        } else if (arg == "--hold") {
            if (!need_value()) return false;
            // Value-initialized so that no field holds garbage while parse_hold fills it in.
            held_control h{};
            if (!parse_hold(value, h))
                return error = "bad --hold \"" + std::string(value) + "\" (PORT:CONTROL:FROM-TO)", false;
            o.holds.push_back(h);
            ++k;
        } else if (arg == "--png") {
            if (!need_value()) return false;
            o.png = value;
            ++k;
        } else if (arg == "--png-every") {
            if (!need_value()) return false;
            if (!parse_int(value, o.png_every) || o.png_every < 1) return error = "bad --png-every", false;
            ++k;
        } else if (arg == "--disk" || arg == "--datapack") {
            if (!need_value()) return false;
            (arg == "--disk" ? o.disk : o.datapack) = value;
            ++k;
        } else if (arg == "--data-dir") {
            if (!need_value()) return false;
            o.data_dir = value;
            ++k;
        } else if (arg == "--load-state" || arg == "--save-state") {
            if (!need_value()) return false;
            (arg == "--load-state" ? o.load_state : o.save_state) = value;
            ++k;
        } else if (arg == "--wav") {
            if (!need_value()) return false;
            o.wav = value;
            ++k;
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    // The cross-checks run only after the whole walk, so the order of options on the line does not
    // matter. --png-every needs a --png name to write to.
    if (o.png_every > 0 && o.png.empty()) return error = "--png-every needs --png", false;
    if (o.sgm && (o.realtime || !o.coleco))
        return error = "--sgm needs --machine coleco and works without --realtime only", false;
    // Any one of these four options without --realtime is rejected, even --data-dir alone.
    if ((!o.disk.empty() || !o.datapack.empty() || o.tolvane || !o.data_dir.empty()) && !o.realtime)
        return error = "--disk, --datapack, --tolvane and --data-dir need --realtime (the peripheral runs in real time)",
               false;
    return true;
}

// Starts from the idle word. For each hold on this port whose inclusive range covers frame, it
// pulls the hold's clear bits low, and for a keypad hold it replaces the low four bits with the
// key index. With "1:up:10-20" and "1:5:0-100", frame 15 on port 0 gives 0x7F7F & ~0x0100 =
// 0x7E7F, then (0x7E7F & ~0xF) | 5 = 0x7E75. Outside every range the word stays 0x7F7F.
uint16_t controller_word(const headless_options& o, int port, int frame) {
    // All control bits are high; they are active-low, so this means nothing is pressed.
    uint16_t word = 0x7F7F;
    for (const held_control& h : o.holds) {
        if (h.port != port || frame < h.from || frame > h.to) continue;
        word = static_cast<uint16_t>(word & ~h.clear);
        // When several keypad holds overlap, the last one in the list wins, because each
        // overwrites the same four bits.
        if (h.keypad >= 0) word = static_cast<uint16_t>((word & ~0x000F) | h.keypad);
    }
    return word;
}
