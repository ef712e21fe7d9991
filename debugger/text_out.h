// Appending formatted text to a caller's buffer with truncation: the buffer
// always ends in a terminator and the length counts what was stored.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

class text_out {
public:
    text_out(char* buf, size_t size) : buf_(buf), size_(buf ? size : 0) {
        if (size_ > 0) buf_[0] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        if (len_ + 1 >= size_) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + len_, size_ - len_, format, args);
        va_end(args);
        if (n < 0) {
            buf_[len_] = '\0';
            return;
        }
        len_ += static_cast<size_t>(n);
        if (len_ > size_ - 1) len_ = size_ - 1;
    }

    void put(const char* text) { add("%s", text ? text : ""); }

    int length() const { return static_cast<int>(len_); }
    size_t room() const { return size_ > len_ ? size_ - len_ - 1 : 0; }
    const char* text() const { return size_ ? buf_ : ""; }

private:
    char* buf_;
    size_t size_;
    size_t len_ = 0;
};
