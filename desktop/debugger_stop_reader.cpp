/*
 * Decides when a page re-reads reports: always the first time, then once per new stop serial, at
 * least 400 ms apart.
 */
#include "desktop/debugger_stop_reader.h"

#include "debugger/debugger.h"

namespace {
constexpr int64_t k_min_interval_ms = 400;
}

bool dbg_stop_reader::due(adamdebug* d, int64_t now) {
    if (!read_once) return true;
    if (!adamdebug_is_stopped(d)) return false;
    if (adamdebug_stop_serial(d) == serial && !pending) return false;
    if (now - when >= k_min_interval_ms) return true;
    // Too soon after the last read; pending makes a later tick with the same serial still return
    // true.
    pending = true;
    return false;
}

void dbg_stop_reader::done(adamdebug* d, int64_t now) {
    read_once = true;
    pending = false;
    serial = adamdebug_stop_serial(d);
    when = now;
}
