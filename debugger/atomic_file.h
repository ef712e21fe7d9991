// Writing a user's file atomically: the content goes to a temporary file
// beside it, which replaces the file only once it is complete.
#pragma once

#include <string>

// Writes `data` to `path`; false when any step fails (the old file then stays).
bool write_file_atomic(const std::string& path, const std::string& data);
