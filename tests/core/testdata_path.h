// Where the third-party test data lives: VESSARO_TESTDATA (environment) or
// the folder chosen at configure time.
#pragma once

#include <cstdlib>
#include <string>

inline std::string vessaro_testdata_dir() {
    if (const char* env = std::getenv("VESSARO_TESTDATA")) return env;
    return VESSARO_TESTDATA_DIR;
}
