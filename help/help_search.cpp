// The word search over sections and the match locator for highlighting.
#include <cstring>
#include <string_view>

#include "help/help.h"
#include "help/help_words.h"

using namespace adamhelp_detail;

namespace {

// Per query word, a title match adds 5, a heading match 20 and each body occurrence 1, up to 5. A
// word found in the heading and twice in the body adds 22.
constexpr int k_title_score = 5;
constexpr int k_heading_score = 20;
constexpr int k_body_cap = 5;

// A heading or sub-heading opens a new section; every block up to the next one belongs to it.
bool starts_section(const adamhelp_block& b) { return b.kind == ADAMHELP_HEADING || b.kind == ADAMHELP_SUBHEADING; }

// Occurrences of the word in the section's body blocks [first, end) shown on
// the platform, at most the cap.
int body_count(const adamhelp_topic& tp, int first, int end, uint32_t platform, std::string_view word) {
    int n = 0;
    // Both loops stop at the cap, so a long section is not scanned past its fifth occurrence.
    for (int b = first; b < end && n < k_body_cap; ++b) {
        const adamhelp_block& bl = tp.blocks[b];
        if (!(bl.platforms & platform)) continue;
        for (uint32_t s = 0; s < bl.span_count && n < k_body_cap; ++s)
            n += count_folded(adamhelp_span_text(&bl.spans[s], platform), word, k_body_cap - n);
    }
    return n;
}

// The section's score, or 0 when it is not a result.
int score_section(const adamhelp_topic& tp, const char* heading, int first, int end, uint32_t platform,
                  const query_words& words) {
    int total = 0;
    bool in_section = false;
    for (int w = 0; w < words.count; ++w) {
        const std::string_view word = words.text[w];
        const bool t = find_folded(tp.title ? tp.title : "", word) != std::string_view::npos;
        const bool h = find_folded(heading, word) != std::string_view::npos;
        const int b = body_count(tp, first, end, platform, word);
        // Every query word must appear somewhere in the title, heading or body; a single missing
        // word rejects the section.
        if (!t && !h && b == 0) return 0;
        if (h || b > 0) in_section = true;
        total += (t ? k_title_score : 0) + (h ? k_heading_score : 0) + b;
    }
    // A section that matches only through the topic title scores 0. In the opening section the
    // heading is the title itself, so a word found only in the title scores 5 + 20 = 25 there and
    // 0 in every other section.
    return in_section && total > 0 ? total : 0;
}

struct result_list {
    adamhelp_result* out;
    int capacity;
    int count = 0;
    // Sorted by score, highest first; equal scores keep their arrival order.
    void add(int topic, int block, int score) {
        if (count == capacity) {
            // When the list is full, a new result must beat the last score; an equal score loses,
            // so earlier arrivals stay.
            if (score <= out[count - 1].score) return;
            --count;
        }
        // The slot moves left only past strictly lower scores, so results with equal scores stay
        // in arrival order.
        int at = count;
        while (at > 0 && out[at - 1].score < score) --at;
        // memmove because source and destination overlap; there is always a free slot at the end,
        // since count < capacity here.
        std::memmove(&out[at + 1], &out[at], sizeof(adamhelp_result) * size_t(count - at));
        out[at] = {topic, block, score};
        ++count;
    }
};

}  // namespace

int adamhelp_search_in(const adamhelp_topic* topics, int count, uint32_t platform, const char* query,
                       adamhelp_result* results, int capacity) {
    const query_words words = split(query);
    // An empty or blank query, a null topic array, a null output or no capacity yields 0 results.
    if (words.count == 0 || !results || capacity < 1 || !topics) return 0;
    result_list list{results, capacity};
    for (int t = 0; t < count; ++t) {
        const adamhelp_topic& tp = topics[t];
        const int n = int(tp.block_count);
        // The opening section, headed by the title, then one per heading or sub-heading.
        int start = -1;
        // start -1 stands for the opening section (the blocks before the first heading); each
        // section covers blocks [start + 1, end).
        while (start < n) {
            int end = start + 1;
            while (end < n && !starts_section(tp.blocks[end])) ++end;
            const bool opening = start == -1;
            // A heading hidden on this platform hides its whole section; the opening section is
            // always considered.
            if (opening || (tp.blocks[start].platforms & platform)) {
                const char* heading = opening ? (tp.title ? tp.title : "") : adamhelp_heading(&tp.blocks[start]);
                const int score = score_section(tp, heading, start + 1, end, platform, words);
                // The recorded block is the section's heading index, or -1 for the opening
                // section.
                if (score > 0) list.add(t, start, score);
            }
            start = end;
        }
    }
    return list.count;
}

int adamhelp_search(uint32_t platform, const char* query, adamhelp_result* results, int capacity) {
    return adamhelp_search_in(adamhelp_topics_data, int(adamhelp_topics_count), platform, query, results, capacity);
}

// Finds the earliest occurrence, at or after start, of any query word; at the same offset the
// longer word wins. With query "di disk" on "disk", both match at 0 and the length is 4. Either
// output pointer may be null.
int adamhelp_match(const char* text, const char* query, int start, int* position, int* length) {
    if (!text || start < 0) return 0;
    const std::string_view view(text);
    if (size_t(start) >= view.size()) return 0;
    const query_words words = split(query);
    size_t best = std::string_view::npos, best_len = 0;
    for (int w = 0; w < words.count; ++w) {
        const std::string_view word = words.text[w];
        const size_t at = find_folded(view, word, size_t(start));
        if (at == std::string_view::npos) continue;
        if (at < best || (at == best && word.size() > best_len)) {
            best = at;
            best_len = word.size();
        }
    }
    if (best == std::string_view::npos) return 0;
    if (position) *position = int(best);
    if (length) *length = int(best_len);
    return 1;
}
