// The breakpoint table and the maps derived from it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debugger/debugger_internal.h"
#include "debugger/expr.h"

namespace {

constexpr int k_all_kinds = ADAMDEBUG_BP_EXEC | ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE | ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT;
// Data kinds are every kind except execution; each breakpoint having one adds to data_count in the
// rebuild.
constexpr int k_data_kinds = ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE | ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT;
constexpr int k_port_kinds = ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT;

void set_error(char* err, size_t size, const char* text) {
    if (err && size > 0) std::snprintf(err, size, "%s", text);
}

// Searches by id, not by slot. Removal shifts slots, so the id is the stable handle.
int find_index(const adamdebug* d, int id) {
    for (int k = 0; k < d->bp_count; ++k)
        if (d->bps[static_cast<size_t>(k)].id == id) return k;
    return -1;
}

// Every change to the table rebuilds the maps and bumps generation. Each caller here already holds
// d->lock.
void changed(adamdebug* d) {
    breakpoints_rebuild(d);
    d->generation.fetch_add(1);
}

// Evaluates a new condition once with value, addr and old at 0, so that a
// typing mistake is reported now rather than stopping the machine later. A
// division by zero may only be so for the registers of this moment.
bool trial_condition(adamdebug* d, const char* condition, char* err, size_t size) {
    // The core is passed only when debugger_core_is_still(d) holds; otherwise the trial runs with
    // a null core.
    adamcore* core = debugger_core_is_still(d) ? debugger_core(d) : nullptr;
    condition_begin(d, core, 0, 0, 0, true);
    char message[128] = {};
    int32_t value = 0;
    const expr_callbacks callbacks{expr_name, expr_read, d};
    const int rc = expr_eval(condition, &callbacks, &value, message, sizeof message);
    condition_end(d);
    if (rc == 0 || std::strcmp(message, "division by zero") == 0) return true;
    set_error(err, size, message);
    return false;
}

int add_locked(adamdebug* d, int kind, uint16_t a, uint16_t b, const char* condition, char* err, size_t size) {
    // A kind with no known bit, or numerically above the union of all bits, is rejected.
    if ((kind & k_all_kinds) == 0 || kind > k_all_kinds) {
        set_error(err, size, "no such breakpoint type");
        return -1;
    }
    // Reversed ends are swapped, so (0x20, 0x10) covers $10 to $20.
    const uint16_t start = std::min(a, b);
    const uint16_t end = std::max(a, b);
    // Only a kind made purely of port bits is limited to 0 to 255. A mixed kind, such as exec plus
    // in, keeps its full range, and the rebuild clips its port part at 255.
    if ((kind & ~k_port_kinds) == 0 && end > 255) {
        set_error(err, size, "ports are 0-255");
        return -1;
    }
    // The condition is tried before the capacity check, so a full table still reports a bad
    // condition first.
    if (condition && *condition && !trial_condition(d, condition, err, size)) return -1;
    if (d->bp_count >= ADAMDEBUG_BP_MAX) {
        set_error(err, size, "too many breakpoints");
        return -1;
    }
    adamdebug_bp& bp = d->bps[static_cast<size_t>(d->bp_count++)];
    bp = adamdebug_bp{};
    // Ids come from next_bp_id, which only rises here, so clearing or removing never reuses an id.
    bp.id = d->next_bp_id++;
    bp.kind = kind;
    bp.start = start;
    bp.end = end;
    bp.enabled = 1;
    // A condition longer than the field is cut short by snprintf.
    std::snprintf(bp.condition, sizeof bp.condition, "%s", condition ? condition : "");
    changed(d);
    return bp.id;
}

}  // namespace

void breakpoints_rebuild(adamdebug* d) {
    // The maps are built in local arrays and then copied to the atomics. Each atomic is therefore
    // stored once, however many breakpoints overlap it.
    std::array<uint8_t, 65536> access{};
    std::array<uint8_t, 256> ports{};
    d->exec_map.fill(0);
    d->data_count = 0;
    d->data_kinds = 0;
    for (int k = 0; k < d->bp_count; ++k) {
        const adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        // Disabled entries and entries with start above end add nothing to any map.
        if (!bp.enabled || bp.start > bp.end) continue;
        const size_t first = bp.start, last = bp.end;
        if (bp.kind & ADAMDEBUG_BP_EXEC) std::fill(&d->exec_map[first], &d->exec_map[last] + 1, 1);
        const uint8_t mem = bp.kind & (ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE);
        if (mem)
            for (size_t a = first; a <= last; ++a) access[a] |= mem;
        const uint8_t io = bp.kind & k_port_kinds;
        if (io)
            for (size_t p = first; p <= std::min<size_t>(last, 255); ++p) ports[p] |= io;
        // data_count counts breakpoints with any data bit, not addresses. data_kinds is the union
        // of those bits.
        if (bp.kind & k_data_kinds) ++d->data_count;
        d->data_kinds |= bp.kind & k_data_kinds;
    }
    // The hooks read these while the machine runs.
    for (size_t a = 0; a < access.size(); ++a) d->access_map[a].store(access[a], std::memory_order_relaxed);
    for (size_t p = 0; p < ports.size(); ++p) d->port_map[p].store(ports[p], std::memory_order_relaxed);
    ++d->map_generation;
}

int adamdebug_breakpoint_add(adamdebug* d, int kind, uint16_t a, uint16_t b, const char* condition, char* err,
                             size_t size) {
    if (d == nullptr) return -1;
    std::lock_guard<std::mutex> lock(d->lock);
    return add_locked(d, kind, a, b, condition, err, size);
}

void adamdebug_breakpoint_remove(adamdebug* d, int id) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    const int k = find_index(d, id);
    if (k >= 0) {
        // Shifting keeps later entries in order. An unknown id still triggers a rebuild and a
        // generation bump.
        std::copy(d->bps.begin() + k + 1, d->bps.begin() + d->bp_count, d->bps.begin() + k);
        --d->bp_count;
    }
    changed(d);
}

void adamdebug_breakpoint_enable(adamdebug* d, int id, int flag) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    const int k = find_index(d, id);
    if (k >= 0) d->bps[static_cast<size_t>(k)].enabled = flag ? 1 : 0;
    changed(d);
}

int adamdebug_breakpoint_list(adamdebug* d, adamdebug_bp* out, int capacity) {
    if (d == nullptr || out == nullptr || capacity < 1) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    // At most capacity entries are copied, and the return value is that count, so a short buffer
    // truncates without any error.
    const int n = std::min(d->bp_count, capacity);
    std::copy(d->bps.begin(), d->bps.begin() + n, out);
    return n;
}

void adamdebug_breakpoint_clear(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    // Only the count is reset; next_bp_id keeps rising.
    d->bp_count = 0;
    changed(d);
}

void adamdebug_breakpoint_clear_hits(adamdebug* d) {
    if (d == nullptr) return;
    std::lock_guard<std::mutex> lock(d->lock);
    for (int k = 0; k < d->bp_count; ++k) d->bps[static_cast<size_t>(k)].hits = 0;
    // Hit counts do not feed the maps, so only generation is bumped and no rebuild is done.
    d->generation.fetch_add(1);
}

int adamdebug_breakpoint_check(adamdebug* d, uint16_t address) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    for (int k = 0; k < d->bp_count; ++k) {
        const adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        // This matches any exec breakpoint whose range holds the address, including disabled ones.
        // Toggle, by contrast, needs an exact single-address, exec-only entry.
        if ((bp.kind & ADAMDEBUG_BP_EXEC) && address >= bp.start && address <= bp.end) return 1;
    }
    return 0;
}

int adamdebug_breakpoint_toggle(adamdebug* d, uint16_t address) {
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->lock);
    for (int k = 0; k < d->bp_count; ++k) {
        const adamdebug_bp& bp = d->bps[static_cast<size_t>(k)];
        if (bp.kind == ADAMDEBUG_BP_EXEC && bp.start == address && bp.end == address) {
            std::copy(d->bps.begin() + k + 1, d->bps.begin() + d->bp_count, d->bps.begin() + k);
            --d->bp_count;
            changed(d);
            return 0;
        }
    }
    // With no such entry, an unconditional exec breakpoint is added. The result is 1 when
    // add_locked returns a positive id and 0 otherwise, for example when the table is full.
    return add_locked(d, ADAMDEBUG_BP_EXEC, address, address, nullptr, nullptr, 0) > 0 ? 1 : 0;
}
