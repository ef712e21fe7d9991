// Short notices in the main window's title: "Vessaro - <text>" for 4 s, then
// "Vessaro" again. A new notice replaces the old one and restarts the 4 s.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int64_t TITLE_NOTICE_MS = 4000;

struct title_notice {
    int64_t until_ms = 0;  // tick at which the notice expires; 0: none showing
};

// Starts a notice at `now_ms` and returns the title to show (at most 399
// bytes, never cutting a UTF-8 character).
std::string title_notice_show(title_notice& n, std::string_view text, int64_t now_ms);
// True once, when a showing notice has expired: the title goes back to "Vessaro".
bool title_notice_expire(title_notice& n, int64_t now_ms);
