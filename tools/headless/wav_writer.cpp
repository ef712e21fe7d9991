#include "tools/headless/wav_writer.h"

#include <cstdio>

namespace {

void put16(std::FILE* f, unsigned v) {
    std::fputc(static_cast<int>(v & 0xFF), f);
    std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
}
void put32(std::FILE* f, unsigned long v) {
    put16(f, static_cast<unsigned>(v & 0xFFFF));
    put16(f, static_cast<unsigned>((v >> 16) & 0xFFFF));
}

}  // namespace

std::string write_wav_mono16(const char* path, const std::vector<int16_t>& samples, int rate) {
    const std::string tmp = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return "cannot write " + std::string(path);
    const unsigned long data_bytes = samples.size() * 2;
    std::fputs("RIFF", f);
    put32(f, 36 + data_bytes);
    std::fputs("WAVEfmt ", f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, static_cast<unsigned long>(rate));
    put32(f, static_cast<unsigned long>(rate) * 2);
    put16(f, 2);
    put16(f, 16);
    std::fputs("data", f);
    put32(f, data_bytes);
    for (int16_t s : samples) put16(f, static_cast<uint16_t>(s));
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return "cannot write " + std::string(path);
    }
    return {};
}
