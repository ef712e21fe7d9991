/*
 * A fixed ring of timestamped log lines shared by the whole process through runtime_log(). add and
 * vadd format a line outside the lock, then copy it in under the lock and optionally echo it.
 * copy_recent hands back as many of the newest lines as fit, oldest first, one per line.
 */
#include "log_ring.h"

#include <cstring>
#include <ctime>

namespace tolvane {

void LogRing::add(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vadd(fmt, args);
    va_end(args);
}

void LogRing::vadd(const char* fmt, va_list args) {
    char line[kLineChars];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The "HH:MM:SS " stamp comes first, and the message is cut to whatever room is left in
    // kLineChars.
    const size_t stamp = std::strftime(line, sizeof line, "%H:%M:%S ", &local);
    std::vsnprintf(line + stamp, sizeof line - stamp, fmt, args);
    // One entry is one line: a stray newline in a message would break that.
    for (char* c = line; *c; ++c)
        if (*c == '\n' || *c == '\r') *c = ' ';

    std::lock_guard<std::mutex> guard(lock_);
    std::memcpy(lines_[next_], line, sizeof line);
    next_ = (next_ + 1) % kLines;
    // Once the ring is full, each new line overwrites the oldest one.
    if (count_ < kLines) ++count_;
    if (echo_) std::fprintf(echo_, "tolvane: %s\n", line);
}

int LogRing::copy_recent(char* buf, int size) const {
    if (buf == nullptr || size < 1) return 0;
    buf[0] = '\0';
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ == 0) return 0;

    // One byte is kept for the terminator.
    const int room = size - 1;
    // Adding 2 x kLines keeps the index positive: with next_ 0, age 0 is slot kLines - 1.
    auto slot = [&](int age) { return lines_[(next_ - 1 - age + 2 * kLines) % kLines]; };  // age 0 = newest
    int taken = 0;
    int used = 0;
    while (taken < count_) {
        // Each line costs its length plus its newline.
        const int len = static_cast<int>(std::strlen(slot(taken))) + 1;
        if (used + len > room) break;
        used += len;
        ++taken;
    }
    if (taken == 0) {  // not even the newest line fits: give its beginning
        std::memcpy(buf, slot(0), static_cast<size_t>(room));
        buf[room] = '\0';
        return room;
    }
    int pos = 0;
    // Lines are written oldest first, so the newest one ends the buffer.
    for (int age = taken - 1; age >= 0; --age) {
        const char* text = slot(age);
        const int len = static_cast<int>(std::strlen(text));
        std::memcpy(buf + pos, text, static_cast<size_t>(len));
        pos += len;
        buf[pos++] = '\n';
    }
    buf[pos] = '\0';
    return pos;
}

void LogRing::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    // The stored text stays in place; count_ 0 only hides it from copy_recent.
    next_ = 0;
    count_ = 0;
}

void LogRing::set_echo(std::FILE* stream) {
    std::lock_guard<std::mutex> guard(lock_);
    echo_ = stream;
}

LogRing& runtime_log() {
    static LogRing ring;
    return ring;
}

}  // namespace tolvane
