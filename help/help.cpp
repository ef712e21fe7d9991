// Finding topics and sections by name, section bounds and plain text.
#include "help/help.h"

#include <cstring>

namespace {

// Null for a null table or an index outside 0..count-1, so one call covers both the lookup and the
// bounds check.
const adamhelp_topic* topic_of(const adamhelp_topic* topics, int count, int index) {
    return topics && index >= 0 && index < count ? &topics[index] : nullptr;
}

// A null on either side never matches, so null ids, contexts and aliases in the tables are never
// found by name.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Appends to a terminated buffer, stopping at size - 1 bytes.
struct text_out {
    char* buf;
    int size;
    int len = 0;
    void add(const char* s) {
        // Copying stops once len reaches size - 1, leaving room for the terminator. For example,
        // size 4 with "hello" stores "hel" and len 3; later calls only rewrite the terminator.
        for (; s && *s && len < size - 1; ++s) buf[len++] = *s;
        buf[len] = '\0';
    }
};

}  // namespace

int adamhelp_topic_count() { return int(adamhelp_topics_count); }

const adamhelp_topic* adamhelp_topic_at(int index) {
    return topic_of(adamhelp_topics_data, int(adamhelp_topics_count), index);
}

const char* adamhelp_span_text(const adamhelp_span* span, uint32_t platform) {
    if (!span) return "";
    // The Mac alternate wins only when the span has one; a span without an alt shows its text on
    // every platform.
    if ((platform & ADAMHELP_MAC) && span->alt) return span->alt;
    return span->text ? span->text : "";
}

const char* adamhelp_heading(const adamhelp_block* block) {
    if (!block || block->span_count == 0 || !block->spans[0].text) return "";
    return block->spans[0].text;
}

int adamhelp_find_in(const adamhelp_topic* topics, int count, const char* name, int* topic, int* block) {
    if (!name) return -1;
    // A leading '#' is dropped so link targets find the same place as bare names; a name that is
    // just "#" is then empty and fails.
    if (name[0] == '#') ++name;
    if (!name[0]) return -1;
    for (int t = 0; t < count; ++t) {
        const adamhelp_topic& tp = topics[t];
        // -2 means nothing matched in this topic, -1 means the topic itself matched, and any other
        // value is the block index. Only the first matching block counts.
        int found = -2;
        if (same(tp.id, name) || same(tp.context, name)) {
            found = -1;
        } else {
            for (uint32_t b = 0; b < tp.block_count && found == -2; ++b) {
                if (same(tp.blocks[b].id, name) || same(tp.blocks[b].alias, name)) found = int(b);
            }
        }
        if (found != -2) {
            if (topic) *topic = t;
            if (block) *block = found;
            return 0;
        }
    }
    return -1;
}

int adamhelp_find(const char* name, int* topic, int* block) {
    return adamhelp_find_in(adamhelp_topics_data, int(adamhelp_topics_count), name, topic, block);
}

int adamhelp_section_end_in(const adamhelp_topic* topics, int count, int topic, int block) {
    const adamhelp_topic* tp = topic_of(topics, count, topic);
    // Block -1 stands for the whole topic; any other block outside the topic gives 0.
    if (!tp || block < -1 || block >= int(tp->block_count)) return 0;
    const int n = int(tp->block_count);
    if (block == -1) return n;
    const uint32_t kind = tp->blocks[block].kind;
    if (kind != ADAMHELP_HEADING && kind != ADAMHELP_SUBHEADING) return block + 1;
    int end = block + 1;
    while (end < n) {
        const uint32_t k = tp->blocks[end].kind;
        // For example, with blocks heading, paragraph, sub-heading, paragraph, heading, both block
        // 0 and block 2 end at 4: a heading section does not stop at sub-headings.
        if (k == ADAMHELP_HEADING || (kind == ADAMHELP_SUBHEADING && k == ADAMHELP_SUBHEADING)) break;
        ++end;
    }
    return end;
}

int adamhelp_section_end(int topic, int block) {
    return adamhelp_section_end_in(adamhelp_topics_data, int(adamhelp_topics_count), topic, block);
}

int adamhelp_plain_text_in(const adamhelp_topic* topics, int count, uint32_t platform, int topic, int block,
                           char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    text_out out{buffer, size};
    // Terminating first means every early return below leaves an empty string in the buffer.
    out.add("");
    const adamhelp_topic* tp = topic_of(topics, count, topic);
    const int end = adamhelp_section_end_in(topics, count, topic, block);
    if (!tp || end == 0) return 0;
    int first = block;
    if (block == -1) {
        out.add(tp->title);
        out.add("\n");
        first = 0;
    }
    for (int b = first; b < end; ++b) {
        const adamhelp_block& bl = tp->blocks[b];
        if (!(bl.platforms & platform)) continue;
        for (uint32_t s = 0; s < bl.span_count; ++s) {
            const adamhelp_span& sp = bl.spans[s];
            // Tab spans become " | " so a table row's cells stay apart on its one line.
            out.add(sp.kind == ADAMHELP_TAB ? " | " : adamhelp_span_text(&sp, platform));
        }
        out.add("\n");
    }
    // The stored length, so a result of size - 1 may mean the text was cut.
    return out.len;
}

int adamhelp_plain_text(uint32_t platform, int topic, int block, char* buffer, int size) {
    return adamhelp_plain_text_in(adamhelp_topics_data, int(adamhelp_topics_count), platform, topic, block, buffer,
                                  size);
}
