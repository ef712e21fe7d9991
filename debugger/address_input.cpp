/*
 * Turns text typed into debugger fields into numbers and 16-bit addresses. adamdebug_parse_number
 * accepts one number with an optional base prefix or an h suffix, allowing only whitespace after
 * it. adamdebug_resolve_address trims the text, then tries a label lookup, then that parser, then
 * the debugger's expression evaluator, and keeps the first result that fits below $10000.
 */
#include "debugger/address_input.h"

#include <cctype>
#include <cstring>
#include <string>

#include "debugger/debugger.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // A digit that is hex but not valid in the base ends the digit run. For example, "#1A" stops
    // at 'A' and then fails the end-of-text check.
    return v < base ? v : -1;
}

bool starts_hex_or_decimal_prefix(const char* p) {
    return *p == '#' || *p == '$' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
}

}  // namespace

int adamdebug_parse_number(const char* text, int64_t* value) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int base = 16;
    // Only the unprefixed form takes an h suffix, so "10h" gives 16 while "$10h" is rejected.
    bool suffix_allowed = true;
    if (*p == '$') {
        ++p;
        suffix_allowed = false;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        suffix_allowed = false;
    } else if (*p == '#') {
        ++p;
        base = 10;
        suffix_allowed = false;
    }
    int64_t v = 0;
    int digits = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
        // This is checked before each multiply, so v never exceeds about 2^44 and the int64_t
        // cannot overflow.
        if (v > (int64_t{1} << 40)) return 0;  // far beyond anything a field takes
        v = v * base + d;
        ++digits;
    }
    if (digits == 0) return 0;
    if (suffix_allowed && (*p == 'h' || *p == 'H')) ++p;
    while (blank(*p)) ++p;
    if (*p != '\0') return 0;
    if (value) *value = v;
    return 1;
}

int adamdebug_resolve_address(adamdebug* d, const char* text, uint16_t* address) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    std::string word = p;
    while (!word.empty() && blank(word.back())) word.pop_back();
    if (word.empty()) return 0;
    // Prefixed text skips the label lookup. Otherwise a label wins over a number, so a label
    // spelled like hex, such as beef, resolves to the label rather than to $BEEF.
    if (!starts_hex_or_decimal_prefix(word.c_str())) {
        const int label = adamdebug_label_address(d, word.c_str());
        if (label >= 0 && label < 0x10000) {
            if (address) *address = static_cast<uint16_t>(label);
            return 1;
        }
    }
    int64_t number = 0;
    if (adamdebug_parse_number(word.c_str(), &number)) {
        if (number < 0x10000) {
            if (address) *address = static_cast<uint16_t>(number);
            return 1;
        }
        // A number that parses but is $10000 or more fails outright; it does not fall through to
        // the expression evaluator.
        return 0;
    }
    int32_t value = 0;
    if (adamdebug_eval(d, word.c_str(), &value, nullptr, 0) != 0) return 0;
    // Any evaluation error, or a result outside 0 to $FFFF, gives 0.
    if (value < 0 || value >= 0x10000) return 0;
    if (address) *address = static_cast<uint16_t>(value);
    return 1;
}
