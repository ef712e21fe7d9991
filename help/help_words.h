// Query words and the case-insensitive substring test shared by the search
// and the highlighting.
#pragma once

#include <cstddef>
#include <string_view>

namespace adamhelp_detail {

constexpr int k_max_words = 8;
constexpr size_t k_max_word = 63;

struct query_words {
    char text[k_max_words][k_max_word + 1];
    int count = 0;
};

// Cuts the query at spaces, tabs and line feeds into at most 8 words, each
// folded to lower case (ASCII only) and cut to its first 63 bytes.
query_words split(const char* query);

// Offset of the first occurrence of `word` (already lower case) in `text` at
// or after `from`, ASCII letters folded; npos when none.
size_t find_folded(std::string_view text, std::string_view word, size_t from = 0);

// Occurrences of `word` in `text`, overlapping ones counted, stopping at `cap`.
int count_folded(std::string_view text, std::string_view word, int cap);

}  // namespace adamhelp_detail
