// The debugger engine driving a real ColecoVision program: a session runs the
// cartridge named on the command line with the debugger attached from the
// first instruction; the program stops at the cartridge's start address,
// steps through its first instructions with the trace on and prints the
// trace, then stops in the frame interrupt handler twice and steps over a
// CALL there. Exits 0 on success, 1 on a failure, 77 (skipped) when the
// cartridge is absent.
//
//   debugger_cvbasic_demo <cartridge.rom>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/trace_ring.h"
#include "debugger/z80dasm.h"
#include "session/session.h"

namespace {

// Counts failed checks; main's exit code is 1 whenever this is nonzero.
int g_failures = 0;

// A failed check is only printed and counted, so the later steps still run and report.
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

// True only when a stop newer than the given generation comes within ten seconds.
bool wait_after(adamdebug* d, uint32_t generation) { return adamdebug_wait_stop(d, generation, 10000) == 1; }

// The generation is read before the command, so even a stop that comes at once is newer than g and
// is not missed.
template <class Command>
bool run(adamdebug* d, Command command) {
    const uint32_t g = adamdebug_generation(d);
    command();
    return wait_after(d, g);
}

// Reads the registers under the debugger's lock; with no core the result stays zero-filled.
adamcore_regs regs(adamdebug* d) {
    adamcore_regs r{};
    adamdebug_lock(d);
    if (adamcore* core = adamdebug_core_locked(d)) adamcore_get_regs(core, &r);
    adamdebug_unlock(d);
    return r;
}

// Only the frame counter is wanted, so the beam line pointer is null.
uint64_t frames(adamdebug* d) {
    uint64_t f = 0;
    adamdebug_lock(d);
    if (adamcore* core = adamdebug_core_locked(d)) adamcore_debug_beam(core, nullptr, &f);
    adamdebug_unlock(d);
    return f;
}

void print_stop(adamdebug* d) {
    adamdebug_stop_view v{};
    adamdebug_stop_snapshot(d, &v);
    std::printf("  stop: %s\n", v.text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: debugger_cvbasic_demo <cartridge.rom>\n");
        return 2;
    }
    std::vector<uint8_t> rom;
    {
        std::ifstream in(argv[1], std::ios::binary);
        // 77 is the exit code that marks the run as skipped.
        if (!in) {
            std::printf("skipped: %s is absent (third-party test data)\n", argv[1]);
            return 77;
        }
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The header must start 55 AA, and at least 0x24 bytes are needed to read the word at 0x22 and
    // 0x23.
    if (rom.size() < 0x24 || rom[0] != 0x55 || rom[1] != 0xAA) {
        std::printf("FAILED: %s is not a cartridge that skips the title screen\n", argv[1]);
        return 1;
    }
    // A little-endian word at 0x0A: bytes 0x1E, 0x80 give 0x801E.
    const uint16_t start = static_cast<uint16_t>(rom[0x0A] | rom[0x0B] << 8);
    const uint16_t nmi_handler = static_cast<uint16_t>(rom[0x22] | rom[0x23] << 8);  // JP at the NMI vector

    // mkdtemp replaces the X's, so each run gets a fresh settings and data tree, removed at the
    // end.
    char templ[] = "/tmp/vessaro-cvbasic-demo-XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    const std::filesystem::path root = templ;
    const std::string cfg = (root / "config").string(), data = (root / "data").string();
    adamsession_paths paths{};
    paths.settings_dir = cfg.c_str();
    paths.data_dir = data.c_str();
    paths.tolvane_lib = "";
    adamsession* s = adamsession_new(&paths);
    if (s == nullptr) return 1;
    adamdebug* d = adamsession_debugger(s);

    adamsession_opts opts;
    adamsession_default_opts(s, &opts);
    opts.machine = 1;
    opts.cart_path = argv[1];
    opts.start_tolvane = 0;
    opts.tolvane_external = 0;
    opts.start_audio = 0;
    opts.enable_gamepad = 0;
    // Attached before the start, the machine stops before its first instruction, so pc must be 0.
    adamdebug_attach(d);
    check(run(d, [&] { adamsession_start(s, &opts); }) && regs(d).pc == 0, "attached: stopped at the first instruction");

    char err[128] = {};
    const int at_start = adamdebug_breakpoint_add(d, ADAMDEBUG_BP_EXEC, start, start, nullptr, err, sizeof err);
    std::printf("breakpoint %d at the cartridge's start $%04X\n", at_start, start);
    check(run(d, [&] { adamdebug_resume(d); }) && regs(d).pc == start, "the BIOS ran to the cartridge's start");
    print_stop(d);

    // The trace is switched on before the steps so all twelve are recorded.
    adamdebug_trace_enable(d, 1);
    check(run(d, [&] { adamdebug_step_count(d, 12); }), "twelve steps");
    std::vector<adamdebug_trace_entry> trace(12);
    const int n = adamdebug_trace_read(d, trace.data(), 12);
    // Newest first puts the oldest step last, and that step was the one at the start address.
    check(n == 12 && trace[11].pc == start, "the trace holds the twelve, newest first, ending at the start");
    std::printf("trace, newest first:\n");
    for (int k = 0; k < n; ++k) {
        char line[160];
        adamdebug_trace_format(&trace[static_cast<size_t>(k)], line, sizeof line);
        std::printf("  %s\n", line);
    }
    adamdebug_trace_enable(d, 0);
    adamdebug_breakpoint_remove(d, at_start);

    const int at_nmi = adamdebug_breakpoint_add(d, ADAMDEBUG_BP_EXEC, nmi_handler, nmi_handler, nullptr, err, sizeof err);
    std::printf("breakpoint %d at the frame interrupt handler $%04X\n", at_nmi, nmi_handler);
    check(run(d, [&] { adamdebug_resume(d); }) && regs(d).pc == nmi_handler, "stopped in the frame interrupt");
    const uint64_t first = frames(d);
    // The frame count must grow by exactly one between the two stops.
    check(run(d, [&] { adamdebug_resume(d); }) && regs(d).pc == nmi_handler && frames(d) == first + 1,
          "stopped in it again one frame later");
    print_stop(d);
    adamdebug_breakpoint_remove(d, at_nmi);

    // Step over instructions (a HALT as a whole) up to the first CALL, and over it.
    bool over = false;
    // The bound ends the search if no CALL turns up.
    for (int k = 0; k < 5000 && !over; ++k) {
        const adamcore_regs r = regs(d);
        uint8_t bytes[4];
        adamdebug_lock(d);
        // Four bytes cover the longest Z80 instruction for the disassembler.
        adamcore_peek_block(adamdebug_core_locked(d), r.pc, bytes, 4);
        adamdebug_unlock(d);
        z80_dasm dasm;
        z80_disassemble(&dasm, r.pc, bytes);
        const bool call = (dasm.flags & Z80_DASM_CALL) != 0;
        if (call) std::printf("stepping over %04X %s\n", r.pc, dasm.text);
        // A HALT is stepped over as a whole, so each step-over ends in a stop; if none comes
        // within ten seconds the search ends.
        if (!run(d, [&] { adamdebug_step_over(d); })) {
            std::printf("no stop after stepping over %04X %s\n", r.pc, dasm.text);
            break;
        }
        if (call) {
            // Stepped over when the call has returned to the next instruction: a CALL at 0x8040 of
            // length 3 must stop at 0x8043.
            over = regs(d).pc == r.pc + dasm.length;
            print_stop(d);
            break;
        }
    }
    check(over, "stepped over a CALL");

    // The session is freed before its directory is removed.
    adamsession_free(s);
    std::filesystem::remove_all(root);
    std::printf("%s\n", g_failures ? "FAILED" : "passed");
    return g_failures ? 1 : 0;
}
