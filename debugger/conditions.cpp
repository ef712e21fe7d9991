// Expressions against the machine: the condition context that breakpoint
// conditions and adamdebug_eval evaluate in, the debugger's name resolver
// (registers, flags, beam and video names, value/addr/old, labels) and its
// memory reader.
#include <cstring>
#include <strings.h>

#include "debugger/debugger_internal.h"
#include "debugger/expr.h"

namespace {

// A short label spelled like one of the words checked below, such as "frame" or "halted", is
// shadowed by that word and never reaches the symbol tables.
constexpr size_t k_short_name = 15;  // longer names are only looked up as labels

// Matching ignores case, so "VALUE", "Value" and "value" all name the same context word.
bool named(const char* name, const char* word) { return strcasecmp(name, word) == 0; }

// Binds this file's resolver and reader to `d`; condition_begin must have run first, or
// value/addr/old do not resolve and memory reads give $FF.
int eval_in_context(adamdebug* d, const char* text, int32_t* value, char* err, size_t size) {
    const expr_callbacks callbacks{expr_name, expr_read, d};
    return expr_eval(text, &callbacks, value, err, size);
}

}  // namespace

// Registers are copied once here, so every register name in one evaluation sees the same snapshot
// rather than live values; with a null core they all read zero.
void condition_begin(adamdebug* d, adamcore* core, int value, int addr, int old, bool valid) {
    d->cond_core = core;
    if (core) adamcore_get_regs(core, &d->cond_regs);
    else d->cond_regs = adamcore_regs{};
    d->cond_value = value;
    d->cond_addr = addr;
    d->cond_old = old;
    // The valid flag gates value, addr and old; outside a data access those names fail instead of
    // reading stale numbers.
    d->cond_valid = valid ? 1 : 0;
}

// Dropping the core makes expr_read fall back to $FF and hides value/addr/old; the copied
// registers stay in place.
void condition_end(adamdebug* d) {
    d->cond_core = nullptr;
    d->cond_valid = 0;
}

bool condition_holds(adamdebug* d, const char* text) {
    // An empty or missing condition makes the breakpoint unconditional.
    if (text == nullptr || *text == '\0') return true;
    int32_t v = 0;
    if (eval_in_context(d, text, &v, nullptr, 0) != 0) return true;  // a failing condition stops
    // Any non-zero result, negative included, counts as true.
    return v != 0;
}

// Lookup order is context words, registers, halted, cycles, beam, VDP, then labels; returns 1 with
// *value set, or 0 for an unknown name.
int expr_name(void* context, const char* name, int32_t* value) {
    adamdebug* d = static_cast<adamdebug*>(context);
    if (d == nullptr || name == nullptr) return 0;
    if (std::strlen(name) <= k_short_name) {
        if (named(name, "value") || named(name, "addr") || named(name, "old")) {
            // Returns 0 instead of falling through, so a label named "addr" is never found this
            // way.
            if (!d->cond_valid) return 0;
            *value = named(name, "value") ? d->cond_value : named(name, "addr") ? d->cond_addr : d->cond_old;
            return 1;
        }
        const int reg = expr_register_find(name);
        if (reg >= 0) {
            *value = expr_register_get(&d->cond_regs, reg);
            return 1;
        }
        if (named(name, "halted")) {
            *value = d->cond_regs.halted ? 1 : 0;
            return 1;
        }
        if (named(name, "cycles")) {
            *value = static_cast<int32_t>(static_cast<uint32_t>(d->cond_regs.cycles));
            return 1;
        }
        adamcore* core = d->cond_core;
        if (named(name, "line") || named(name, "vline") || named(name, "frame")) {
            int line = 0;
            uint64_t frame = 0;
            // Without a core, line and frame read 0; "frame" keeps only the low 32 bits of the
            // frame counter.
            if (core) adamcore_debug_beam(core, &line, &frame);
            *value = named(name, "frame") ? static_cast<int32_t>(static_cast<uint32_t>(frame)) : line;
            return 1;
        }
        if (named(name, "vdpaddr")) {
            uint16_t addr = 0;
            if (core) adamcore_vdp_state(core, nullptr, nullptr, &addr);
            *value = addr & 0x3FFF;
            return 1;
        }
        if (named(name, "vdpsecond")) {
            *value = core ? ((adamcore_vdp_latch_state(core) >> 8) & 0xFF ? 1 : 0) : 0;
            return 1;
        }
    }
    // Every name not matched above, including all names longer than 15 characters, is looked up as
    // a label.
    uint16_t address = 0;
    if (!symtabs_find(&d->symbols, name, &address)) return 0;
    *value = address;
    return 1;
}

int expr_read(void* context, uint16_t address) {
    adamdebug* d = static_cast<adamdebug*>(context);
    // Outside a condition context, or while the machine is running, every byte reads $FF.
    if (d == nullptr || d->cond_core == nullptr) return 0xFF;
    return adamcore_peek(d->cond_core, address);
}

// Runs under the main lock; the core is passed only when the machine is still, so registers read
// zero and memory $FF while it runs.
int adamdebug_eval(adamdebug* d, const char* text, int32_t* value, char* err, size_t size) {
    if (d == nullptr) return -1;
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = debugger_core_is_still(d) ? debugger_core(d) : nullptr;
    const adamdebug_stop_info& s = d->last_stop;
    // value, addr and old are available only while stopped on a data breakpoint (stop kinds 4 to
    // 7).
    const bool data_stop = d->stopped && s.kind >= ADAMDEBUG_STOP_READ && s.kind <= ADAMDEBUG_STOP_OUT;
    // A missing value (-1) becomes 0, and a missing old byte defaults to the value: a read stop
    // with value $3C gives old $3C.
    const int v = s.value < 0 ? 0 : s.value;
    condition_begin(d, core, v, s.address, s.old_value < 0 ? v : s.old_value, data_stop);
    int32_t result = 0;
    const int rc = eval_in_context(d, text, &result, err, size);
    // Cleared before the lock is released, so the core pointer never outlives the stopped state it
    // was taken in.
    condition_end(d);
    // The result is stored only on success; on failure *value is left untouched.
    if (rc == 0 && value) *value = result;
    return rc;
}
