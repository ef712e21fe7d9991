// Saving memory, video memory, the registers or a full disassembly listing
// to a file, written atomically.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/tms9928a.h"
#include "debugger/atomic_file.h"
#include "debugger/debugger_internal.h"
#include "debugger/inspect_internal.h"

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 256-byte line. vsnprintf returns the length the whole text would need, so it is
// capped at 255 to append only what fits; longer lines are cut off, and an error or empty result
// appends nothing.
void appendf(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out.append(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1)));
}

// The whole address space, instruction by instruction (main lock held).
void listing(adamdebug* d, std::string& out) {
    // Reserves 2 MiB (2,097,152 bytes) up front for the listing text.
    out.reserve(2u << 20);
    // The address is 32-bit so that stepping past $FFFF ends the loop: an instruction of length 3
    // at $FFFE moves it to $10001. A 16-bit address would wrap to 0. Each line must advance it by
    // at least 1.
    for (uint32_t address = 0; address <= 0xFFFF;) {
        adamdebug_line line;
        debugger_listing_line(d, static_cast<uint16_t>(address), &line);
        if (line.label[0]) appendf(out, "%s:\n", line.label);
        appendf(out, "  %04X  %-12s %-24s%s%s\n", line.address, line.bytes, line.text, line.comment[0] ? "; " : "",
                line.comment);
        address += static_cast<uint32_t>(line.length);
    }
}

// Register pairs are built as high << 8 | low: a=$12 and f=$34 print as AF=1234. The frame count
// is narrowed to unsigned for printing.
void registers(adamcore* core, std::string& out) {
    adamcore_regs r;
    adamcore_get_regs(core, &r);
    int line = 0;
    uint64_t frame = 0;
    adamcore_debug_beam(core, &line, &frame);
    appendf(out, "PC=%04X SP=%04X AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X\n", r.pc, r.sp, r.a << 8 | r.f,
            r.b << 8 | r.c, r.d << 8 | r.e, r.h << 8 | r.l, r.ix, r.iy);
    appendf(out, "AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM=%d IFF1=%d IFF2=%d\n", r.a_ << 8 | r.f_,
            r.b_ << 8 | r.c_, r.d_ << 8 | r.e_, r.h_ << 8 | r.l_, r.i, r.r, r.im, r.iff1 ? 1 : 0, r.iff2 ? 1 : 0);
    appendf(out, "cycles=%llu frame=%u line=%d\n", static_cast<unsigned long long>(r.cycles),
            static_cast<unsigned>(frame), line);
    uint8_t regs[8], status = 0;
    uint16_t addr = 0;
    adamcore_vdp_state(core, regs, &status, &addr);
    for (int k = 0; k < 8; ++k) appendf(out, "VDP R%d = %02X\n", k, regs[k]);
    appendf(out, "VDP status=%02X addr=%04X\n", status, addr);
}

}  // namespace

// Returns 0 on success and -1 on failure, with the reason in `msg` when one is given. The kind is
// checked before the lock is taken, and a null kind or path is treated as empty.
int adamdebug_save(adamdebug* d, const char* kind, const char* path, char* msg, size_t size) {
    if (msg && size > 0) msg[0] = '\0';
    if (d == nullptr) return -1;
    kind = kind ? kind : "";
    const std::string file = path ? path : "";
    const bool raw = std::strcmp(kind, "mem") == 0 || std::strcmp(kind, "vram") == 0;
    if (!raw && std::strcmp(kind, "dis") != 0 && std::strcmp(kind, "regs") != 0) {
        if (msg) std::snprintf(msg, size, "Unknown save kind %s (dis, mem, vram, regs)", kind);
        return -1;
    }
    std::string data;
    {
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = debugger_core(d);
        if (core == nullptr) {
            if (msg) std::snprintf(msg, size, "The machine is not running.");
            return -1;
        }
        // The emulation thread must be parked while the machine is read.
        if (!debugger_core_is_still(d)) {
            if (msg) std::snprintf(msg, size, "Stop the machine first.");
            return -1;
        }
        if (std::strcmp(kind, "mem") == 0) {
            data.resize(65536);
            adamcore_peek_block(core, 0, reinterpret_cast<uint8_t*>(data.data()), 65536);
        } else if (std::strcmp(kind, "vram") == 0) {
            const tms9928a* vdp = adamcore_vdp_vram(core);
            data.assign(reinterpret_cast<const char*>(vdp->vram), TMS_VRAM_SIZE);
        } else if (std::strcmp(kind, "dis") == 0) {
            listing(d, data);
        } else {
            registers(core, data);
        }
    }
    // The file is written outside the lock, so disk I/O does not hold up other users of the
    // debugger.
    if (!write_file_atomic(file, data)) {
        if (msg) std::snprintf(msg, size, "Cannot write %s", file.c_str());
        return -1;
    }
    if (msg) {
        // The raw kinds report a byte count: 65536 for "mem", TMS_VRAM_SIZE for "vram".
        if (raw) std::snprintf(msg, size, "Saved %zu bytes to %s", data.size(), file.c_str());
        else std::snprintf(msg, size, "Saved %s", file.c_str());
    }
    return 0;
}
