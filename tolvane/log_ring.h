// A bounded ring of recent log lines, shared by every part of the runtime.
//
// add() formats one line (printf style, truncated to kLineChars - 1), stamps
// it with the local time and stores it over the oldest line once the ring is
// full; nothing is allocated. copy_recent() hands the newest lines that fit
// to a caller's buffer. Lines may also be echoed to a stream ("tolvane: ...").
// All calls are thread-safe.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tolvane {

class LogRing {
public:
    static constexpr int kLines = 256;
    static constexpr int kLineChars = 192;

    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void vadd(const char* fmt, va_list args);

    // Copies the newest whole lines that fit (each ending in '\n') in order,
    // or the start of the newest line when not even that one fits. Always
    // terminates a buffer of size >= 1. Returns the characters stored.
    int copy_recent(char* buf, int size) const;

    void clear();
    void set_echo(std::FILE* stream);  // null: no echo

private:
    mutable std::mutex lock_;
    char lines_[kLines][kLineChars] = {};
    int next_ = 0;   // slot of the next line
    int count_ = 0;  // lines held
    std::FILE* echo_ = nullptr;
};

// The process-wide log of the runtime.
LogRing& runtime_log();

}  // namespace tolvane
