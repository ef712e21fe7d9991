// Writing tolvaneconfig.ini back: the web page's and the emulator's changes
// of drives and link settings. Only the value of the one key changes; the
// user's comments, order and other lines stay as they were. The file is
// written to a temporary file beside it, synced and renamed over it, so it is
// whole at every moment, whatever stops the program.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tolvane {

// `text` with `key` in [section] set to `value`: every line of that key in
// that section is replaced (names compared ignoring case); a missing key is
// added at the end of its section, a missing section at the end.
std::string config_with_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value);

// Replaces `path` by `text` through a temporary file and a rename.
bool write_file_atomically(const std::string& path, std::string_view text, std::string& why);

class ConfigStore {
public:
    explicit ConfigStore(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Sets one value and writes the file; false with the reason when it
    // cannot be written (the file is then unchanged).
    bool set(std::string_view section, std::string_view key, std::string_view value, std::string& why);

private:
    std::mutex lock_;  // one read-modify-write at a time
    std::string path_;
};

}  // namespace tolvane
