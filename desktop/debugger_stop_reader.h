// When a page re-reads machine reports: the first time it is shown, then
// after each new stop, but not twice within 400 ms; a stop that comes sooner
// leaves a re-read pending for a later timer tick. While the machine runs
// the page keeps what it read last.
#pragma once

#include <cstdint>

struct adamdebug;

struct dbg_stop_reader {
    bool read_once = false;
    bool pending = false;
    uint64_t serial = 0;
    int64_t when = 0;

    // True when the caller should read now; it then calls done().
    bool due(adamdebug* d, int64_t now_ms);
    void done(adamdebug* d, int64_t now_ms);
};
