// The watch list, address ranges, search patterns, breakpoint descriptions
// and region names.
#include "debugger/memtools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/inspect.h"
#include "debugger/iostate.h"
#include "debugger/text_out.h"

namespace {

constexpr size_t k_address_max = 128;  // an address text this long or longer is refused
// A dash in a range is taken as the separator only where neither side holds one of these
// characters, so "hl+2-hl+8" is not split and is evaluated whole as one expression.
constexpr const char* k_operators = "+-*/%&|^<>=!~()[]{}";
constexpr int k_watch_bytes = 8;  // bytes shown of a range

// Indexed by k where bit 2 << k is tested, so k = 0 is Read and k = 3 is Out; used only when a
// kind is neither read-and-write nor execute.
const char* const names[] = {"Read", "Write", "In", "Out"};  // kind bits 2, 4, 8, 16

// Guards both the list and its generation; every add, remove or clear bumps the generation under
// this lock, so a reader comparing two generations can tell the list changed without copying it.
std::mutex s_watch_lock;
std::vector<std::string> s_watches;
unsigned s_watch_generation = 0;

// A copy of the text without leading and trailing whitespace; an all-space text gives an empty
// string.
std::string trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return std::string(text.substr(a, b - a));
}

// False for an empty text, so an empty word is never taken as a hex number.
bool all_hex(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

bool has_operator(const std::string& text) { return text.find_first_of(k_operators) != std::string::npos; }

// -1 for any character that is not a hex digit, including the terminating zero, which lets the
// pattern reader treat a digit at the very end as a byte by itself.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A bare word of one to four hex digits is read directly as hexadecimal unless a label of that
// name exists, so "C000" gives $C000 while a label called "beef" goes to the evaluator; anything
// else is evaluated and truncated to 16 bits, e.g. 70000 becomes $1170.
int adamsym_parse_address(adamdebug* d, const char* text, uint16_t* address) {
    const std::string word = trim(text ? text : "");
    // The length limit applies after trimming, and the text is refused before any evaluation.
    if (word.empty() || word.size() >= k_address_max) return 0;
    if (word.size() <= 4 && all_hex(word) && adamdebug_label_address(d, word.c_str()) < 0) {
        *address = static_cast<uint16_t>(std::strtoul(word.c_str(), nullptr, 16));
        return 1;
    }
    int32_t value = 0;
    // A nonzero result means the evaluation failed; its error text is not asked for.
    if (adamdebug_eval(d, word.c_str(), &value, nullptr, 0) != 0) return 0;
    *address = static_cast<uint16_t>(value);
    return 1;
}

// A ".." separator wins over dashes; without one, each dash from the second character on is tried
// left to right, and failing all of them the text is read as one address forming a one-byte range.
int adamsym_parse_range(adamdebug* d, const char* text, uint16_t* low, uint16_t* high) {
    if (text == nullptr || low == nullptr || high == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const std::string all = text;
    if (all.empty()) return 0;
    uint16_t a = 0, b = 0;
    bool ok = false;
    if (const size_t dots = all.find(".."); dots != std::string::npos) {
        ok = adamsym_parse_address(d, all.substr(0, dots).c_str(), &a) &&
             adamsym_parse_address(d, all.substr(dots + 2).c_str(), &b);
    } else {
        // Starting at index 1 keeps a leading minus from being taken as the separator; the loop
        // stops at the first dash whose two sides both parse.
        for (size_t dash = all.find('-', 1); dash != std::string::npos && !ok; dash = all.find('-', dash + 1)) {
            const std::string before = all.substr(0, dash), after = all.substr(dash + 1);
            if (has_operator(before) || has_operator(after)) continue;
            ok = adamsym_parse_address(d, before.c_str(), &a) && adamsym_parse_address(d, after.c_str(), &b);
        }
        // No dash gave two valid addresses, so the whole text is one address and low equals high.
        if (!ok) {
            ok = adamsym_parse_address(d, all.c_str(), &a);
            b = a;
        }
    }
    // The ends are put in order, so "C0FF-C000" gives low $C000 and high $C0FF.
    if (!ok) return 0;
    *low = std::min(a, b);
    *high = std::max(a, b);
    return 1;
}

// Leading whitespace is skipped, the text is cut to ADAMWATCH_TEXT_MAX characters and only then is
// trailing whitespace trimmed; the same text may be added more than once.
int adamwatch_add(const char* text) {
    if (text == nullptr) return -1;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    std::string entry(text, std::min(std::strlen(text), static_cast<size_t>(ADAMWATCH_TEXT_MAX)));
    while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) entry.pop_back();
    if (entry.empty()) return -1;
    std::lock_guard<std::mutex> lock(s_watch_lock);
    // The list holds at most ADAMWATCH_MAX entries; the index returned is that of the new last
    // entry.
    if (static_cast<int>(s_watches.size()) >= ADAMWATCH_MAX) return -1;
    s_watches.push_back(entry);
    ++s_watch_generation;
    return static_cast<int>(s_watches.size()) - 1;
}

// Entries after the removed one move down one index; an out-of-range index changes nothing, not
// even the generation.
void adamwatch_remove(int index) {
    std::lock_guard<std::mutex> lock(s_watch_lock);
    if (index < 0 || index >= static_cast<int>(s_watches.size())) return;
    s_watches.erase(s_watches.begin() + index);
    ++s_watch_generation;
}

void adamwatch_clear() {
    std::lock_guard<std::mutex> lock(s_watch_lock);
    s_watches.clear();
    ++s_watch_generation;
}

int adamwatch_count() {
    std::lock_guard<std::mutex> lock(s_watch_lock);
    return static_cast<int>(s_watches.size());
}

unsigned adamwatch_generation() {
    std::lock_guard<std::mutex> lock(s_watch_lock);
    return s_watch_generation;
}

int adamwatch_text(int index, char* buf, size_t size) {
    std::lock_guard<std::mutex> lock(s_watch_lock);
    if (index < 0 || index >= static_cast<int>(s_watches.size())) return 0;
    text_out out(buf, size);
    out.put(s_watches[static_cast<size_t>(index)].c_str());
    return 1;
}

// The text is copied out first, so the range is parsed and the evaluator called without the watch
// lock held.
int adamwatch_range(adamdebug* d, int index, uint16_t* low, uint16_t* high) {
    char text[ADAMWATCH_TEXT_MAX + 1];
    if (!adamwatch_text(index, text, sizeof text)) return 0;
    return adamsym_parse_range(d, text, low, high);
}

// Writes the entry text padded to 14 columns, then its address or range and up to eight current
// bytes, with "?" when the text does not parse; returns the text length, or 0 for an invalid
// index.
int adamwatch_format(adamdebug* d, int index, char* buf, size_t size) {
    text_out out(buf, size);
    char text[ADAMWATCH_TEXT_MAX + 1];
    if (!adamwatch_text(index, text, sizeof text)) return 0;
    uint16_t low = 0, high = 0;
    if (!adamsym_parse_range(d, text, &low, &high)) {
        out.add("%-14s ?", text);
        return out.length();
    }
    out.add("%-14s $%04X", text, low);
    uint8_t bytes[k_watch_bytes];
    // high - low is computed in int, so at most eight bytes are read: C000-C0FF gives min(255, 7)
    // + 1 = 8, followed by " ..." because 256 bytes exceed k_watch_bytes.
    const int count = std::min(high - low, k_watch_bytes - 1) + 1;
    // Memory is read only while the machine is stopped; a short read also prints "-".
    if (!adamdebug_is_stopped(d) || adamdebug_read(d, low, bytes, count) != count) {
        out.add("  -");
    } else if (low == high) {
        out.add("  $%02X (%u)", bytes[0], bytes[0]);
    } else {
        out.add("-$%04X ", high);
        // Each byte needs three characters plus the terminator, so output stops before a byte
        // would be cut.
        for (int k = 0; k < count && out.room() >= 4; ++k) out.add(" %02X", bytes[k]);
        if (high - low + 1 > k_watch_bytes && out.room() >= 4) out.add(" ...");
    }
    return out.length();
}

// The mask is always 0xFF and the length starts at 0, even when the call fails; text mode copies
// up to ADAMSEARCH_MAX characters as bytes.
int adamsearch_parse(int text_flag, const char* text, uint8_t* bytes, int* length, uint8_t* mask, int* text_out_flag) {
    if (mask) *mask = 0xFF;
    if (text_out_flag) *text_out_flag = 0;
    if (length) *length = 0;
    if (text == nullptr || bytes == nullptr || length == nullptr) return 0;
    int n = 0;
    if (text_flag) {
        for (; text[n] && n < ADAMSEARCH_MAX; ++n) bytes[n] = static_cast<uint8_t>(text[n]);
        if (text_out_flag) *text_out_flag = 1;
        *length = n;
        return n > 0;
    }
    const char* p = text;
    // Commas, '$', whitespace and "0x" prefixes are skipped; two hex digits make one byte and a
    // digit not followed by another makes a byte alone, so "3e,0" gives 3E 00 and "123" gives 12
    // 03. Any other character fails the whole pattern; text past ADAMSEARCH_MAX bytes is not read.
    while (*p && n < ADAMSEARCH_MAX) {
        if (*p == ',' || *p == '$' || std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            continue;
        }
        const int hi = hex_digit(p[0]);
        if (hi < 0) return 0;
        const int lo = hex_digit(p[1]);
        if (lo >= 0) {
            bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
            p += 2;
        } else {
            bytes[n++] = static_cast<uint8_t>(hi);
            p += 1;
        }
    }
    *length = n;
    return n > 0;
}

// Read and write together print as "Access", execute as "Exec", other kinds join their names with
// '/', e.g. "In/Out"; ports use two hex digits and memory four plus the start's label when one
// exists, e.g. "Exec  $8024 (loop)  if a==0".
int adambp_describe(adamdebug* d, const adamdebug_bp* bp, char* buf, size_t size) {
    text_out out(buf, size);
    if (bp == nullptr) return 0;
    std::string kind;
    if ((bp->kind & ADAMDEBUG_BP_READ) && (bp->kind & ADAMDEBUG_BP_WRITE)) {
        kind = "Access";
    } else if (bp->kind & ADAMDEBUG_BP_EXEC) {
        kind = "Exec";
    } else {
        for (int k = 0; k < 4; ++k) {
            if (!(bp->kind & (2 << k))) continue;
            if (!kind.empty()) kind += "/";
            kind += names[k];
        }
    }
    if (bp->kind & (ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT)) {
        if (bp->start == bp->end) out.add("%s  $%02X", kind.c_str(), bp->start);
        else out.add("%s  $%02X-$%02X", kind.c_str(), bp->start, bp->end);
    } else {
        if (bp->start == bp->end) out.add("%s  $%04X", kind.c_str(), bp->start);
        else out.add("%s  $%04X-$%04X", kind.c_str(), bp->start, bp->end);
        char label[64];
        if (adamdebug_address_label(d, bp->start, label, sizeof label) > 0) out.add(" (%s)", label);
    }
    if (bp->condition[0]) out.add("  if %s", bp->condition);
    return out.length();
}

// The first region whose inclusive start..end holds the address names it; with no match, or no
// regions, the length is 0.
int adammem_region_name(const adamdebug_region* regions, int count, uint16_t address, char* buf, size_t size) {
    text_out out(buf, size);
    for (int k = 0; regions && k < count; ++k) {
        if (regions[k].start <= address && address <= regions[k].end) {
            out.put(regions[k].name);
            break;
        }
    }
    return out.length();
}
