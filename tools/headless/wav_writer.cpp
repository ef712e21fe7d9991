/*
 * Streams 16-bit mono PCM samples into a WAV file whose length is not known in advance. open
 * writes a header with zero sizes to a temporary file, append adds samples as they arrive, and
 * finish rewrites the header with the real sizes and renames the file into place. The calls must
 * come in that order. Write errors are remembered in failed_ and reported only by finish.
 */
#include "tools/headless/wav_writer.h"

namespace {

// Little-endian, as WAV requires: put16(at, 0x1234) stores 0x34, then 0x12.
void put16(uint8_t* at, unsigned v) {
    at[0] = static_cast<uint8_t>(v & 0xFF);
    at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put32(uint8_t* at, unsigned long v) {
    put16(at, static_cast<unsigned>(v & 0xFFFF));
    put16(at + 2, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

constexpr size_t k_header = 44;

// The 44-byte header of a PCM mono 16-bit file with `data_bytes` of samples.
void header(uint8_t* h, int rate, unsigned long data_bytes) {
    const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
    const size_t at[] = {0, 8, 12, 36};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) h[at[k] + c] = static_cast<uint8_t>(tags[k][c]);
    // The RIFF chunk size counts everything after its first 8 bytes: 36 header bytes plus the
    // data. For example, 1000 samples give 2000 data bytes and a size of 2036.
    put32(h + 4, 36 + data_bytes);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, static_cast<unsigned long>(rate));
    // Byte rate for 2-byte mono samples: 44100 Hz gives 88200 bytes per second.
    put32(h + 28, static_cast<unsigned long>(rate) * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    put32(h + 40, data_bytes);
}

}  // namespace

// file_ is still open here only when finish was never called, so the partial temporary file is
// discarded.
wav_stream::~wav_stream() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    std::remove(tmp_.c_str());
}

std::string wav_stream::open(const char* path, int rate) {
    path_ = path;
    tmp_ = path_ + ".tmp";
    file_ = std::fopen(tmp_.c_str(), "wb");
    if (!file_) return "cannot write " + path_;
    uint8_t h[k_header] = {};
    header(h, rate, 0);  // the sizes follow when the length is known
    // A failed header write does not end the stream; it is remembered and reported by finish.
    failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
    rate_ = rate;
    return {};
}

void wav_stream::append(const int16_t* samples, size_t count) {
    if (file_ == nullptr || count == 0) return;
    // bytes_ is reused across calls and sized to exactly this batch.
    bytes_.resize(count * 2);
    // Casting to uint16_t keeps the two's-complement bits, so -1 is written as 0xFF 0xFF.
    for (size_t k = 0; k < count; ++k) put16(&bytes_[2 * k], static_cast<uint16_t>(samples[k]));
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) failed_ = true;
    samples_ += count;
}

std::string wav_stream::finish() {
    // This is also the answer when open failed, since file_ stays null in that case.
    if (file_ == nullptr) return "cannot write " + path_;
    uint8_t h[k_header] = {};
    header(h, rate_, static_cast<unsigned long>(samples_ * 2));
    // Seeks back to overwrite the placeholder header with the final sizes.
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) failed_ = true;
    if (std::ferror(file_)) failed_ = true;
    const bool closed = std::fclose(file_) == 0;
    // Cleared here so the destructor does not close the file again or delete a renamed file's
    // temporary name.
    file_ = nullptr;
    if (failed_ || !closed || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
        std::remove(tmp_.c_str());
        return "cannot write " + path_;
    }
    return {};
}
