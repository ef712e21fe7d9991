// Byte streams of the save-state format (docs/save-state-format.md): a writer
// that appends little-endian fields and tagged chunks to a buffer, and a
// reader that never reads past the end of its bytes (a short read marks it
// failed and yields zeros, so a truncated file cannot be misread).
//
// The chips' own save and load functions take these; they know nothing of
// the file around their chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct state_writer {
    uint8_t* buf = nullptr;
    size_t cap = 0;
    size_t pos = 0;
    bool overflow = false;  // the buffer was too small; pos counts what was wanted

    void bytes(const void* data, size_t n) {
        if (n == 0) return;  // an empty vector's data() may be null
        if (pos + n <= cap) std::memcpy(buf + pos, data, n);
        else overflow = true;
        pos += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes(b, 8);
    }
    // Overwrites four bytes already written (a length or a checksum).
    void put_u32_at(size_t at, uint32_t v) {
        if (at + 4 > cap) return;
        for (int i = 0; i < 4; ++i) buf[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A chunk: four-character tag, 32-bit payload length, payload. Returns
    // where the length goes, for end_chunk.
    size_t begin_chunk(const char* tag) {
        bytes(tag, 4);
        const size_t at = pos;
        u32(0);
        return at;
    }
    void end_chunk(size_t at) { put_u32_at(at, static_cast<uint32_t>(pos - at - 4)); }
};

struct state_reader {
    const uint8_t* p = nullptr;
    size_t left = 0;
    bool failed = false;

    bool take(void* dst, size_t n) {
        if (n == 0) return !failed;  // an empty vector's data() may be null
        if (failed || n > left) {
            failed = true;
            std::memset(dst, 0, n);
            return false;
        }
        std::memcpy(dst, p, n);
        p += n;
        left -= n;
        return true;
    }
    void bytes(void* dst, size_t n) { take(dst, n); }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint8_t b[2];
        take(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    uint32_t u32() {
        uint8_t b[4];
        take(b, 4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
        return v;
    }
    uint64_t u64() {
        uint8_t b[8];
        take(b, 8);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
        return v;
    }
    // True when every byte was read and none was missing.
    bool done() const { return !failed && left == 0; }
};
