// Reading symbol-file text line by line into (address, name) pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Calls `add` for every symbol line of `text`, in file order. Names are
// passed at their full length (at most 63 characters); the caller cuts them.
void read_symbol_lines(std::string_view text, const std::function<void(uint16_t, std::string_view)>& add);
