// Writing mono signed 16-bit samples as a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns an empty text on success, else what went wrong.
std::string write_wav_mono16(const char* path, const std::vector<int16_t>& samples, int rate);
