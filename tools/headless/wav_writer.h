// Writing mono signed 16-bit samples as a WAV file, streamed: the samples go
// to the file in blocks as they are rendered, so a long run keeps none of
// its sound in memory. The file appears under its name only when finished
// (written as "<name>.tmp", then renamed).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class wav_stream {
public:
    wav_stream() = default;
    wav_stream(const wav_stream&) = delete;
    wav_stream& operator=(const wav_stream&) = delete;
    ~wav_stream();  // an unfinished file is removed

    // Starts the file; returns an empty text on success, else what went wrong.
    std::string open(const char* path, int rate);
    bool is_open() const { return file_ != nullptr; }
    // Appends samples (a write error is reported by finish).
    void append(const int16_t* samples, size_t count);
    // Writes the sizes into the header, closes and renames the file.
    std::string finish();

private:
    std::FILE* file_ = nullptr;
    std::string path_, tmp_;
    int rate_ = 0;
    uint64_t samples_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> bytes_;  // one block in little-endian order
};
