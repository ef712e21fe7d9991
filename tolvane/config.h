// The runtime's configuration file, tolvaneconfig.ini:
//
//   [BOIP]
//   host = 127.0.0.1      dotted IPv4 address or "localhost" of the emulator
//   port = 65216          its BoIP listening port, 1-65535
//   [DRIVES]
//   D1 = boot.dsk         disk drives 1-4 (AdamNet nodes 4-7)
//   D2 =
//   D3 =
//   D4 =
//   TAPE = data.ddp       data-pack drive (node 8)
//
// Section and key names ignore case. Lines starting with ';' or '#' are
// comments. Image names are plain file names inside the SD folder; an empty
// value leaves the drive without media. Problems with single lines become
// warnings and the line is skipped; only an unusable host or port (without
// which the runtime cannot do anything) is an error.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

constexpr int kDriveCount = 5;  // D1-D4, TAPE
constexpr const char* kDriveKeys[kDriveCount] = {"D1", "D2", "D3", "D4", "TAPE"};

struct Config {
    std::string host = "127.0.0.1";
    int port = 65216;
    std::array<std::string, kDriveCount> images;  // empty = no media
};

struct ConfigResult {
    Config config;
    std::vector<std::string> warnings;  // one per refused line
    std::string error;                  // empty when the configuration is usable
};

ConfigResult config_parse(std::string_view text);

// Reads and parses `path`; a missing or unreadable file is an error.
ConfigResult config_load(const char* path);

// True when `name` is a plain file name that stays inside the SD folder;
// otherwise `why` says what is wrong with it.
bool image_name_ok(std::string_view name, const char** why);

}  // namespace tolvane
