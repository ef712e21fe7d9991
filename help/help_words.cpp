/*
 * Splits a search query into lower-case words and runs ASCII case-insensitive substring searches
 * and counts with them. find_folded folds only the text side, so the word it is given must already
 * be lower case, as split produces it.
 */
#include "help/help_words.h"

namespace adamhelp_detail {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

query_words split(const char* query) {
    query_words w;
    if (!query) return w;
    const char* p = query;
    while (*p && w.count < k_max_words) {
        while (*p && is_separator(*p)) ++p;
        if (!*p) break;
        size_t n = 0;
        for (; *p && !is_separator(*p); ++p) {
            // Bytes past the 63rd are read but dropped, so an overlong word is cut short rather
            // than split into two words.
            if (n < k_max_word) w.text[w.count][n++] = fold(*p);
        }
        w.text[w.count][n] = '\0';
        ++w.count;
    }
    return w;
}

size_t find_folded(std::string_view text, std::string_view word, size_t from) {
    // Rejecting these cases first means the loop's `i + word.size()` never reads past the end; an
    // empty word never matches.
    if (word.empty() || from > text.size() || word.size() > text.size() - from) return std::string_view::npos;
    for (size_t i = from; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && fold(text[i + k]) == word[k]) ++k;
        if (k == word.size()) return i;
    }
    return std::string_view::npos;
}

int count_folded(std::string_view text, std::string_view word, int cap) {
    int n = 0;
    for (size_t at = find_folded(text, word); at != std::string_view::npos && n < cap;
         at = find_folded(text, word, at + 1))
        ++n;
    return n;
}

}  // namespace adamhelp_detail
