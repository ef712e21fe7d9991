// The line forms of symbol files. Besides the four general forms this reads
// the label file of z80asm ("name: equ $1234") and the symbol table an ASxxxx
// assembler (SDCC's) writes, whose leading number is an area index, not an
// address.
#include "debugger/symbol_lines.h"

#include <cstring>

namespace {

constexpr size_t k_max_line = 159;
constexpr size_t k_max_name = 63;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A cursor over one line with the few scanning steps the forms need.
struct scanner {
    std::string_view s;
    size_t i = 0;

    bool at_end() const { return i >= s.size(); }
    char peek() const { return at_end() ? 0 : s[i]; }
    void skip_space() { while (!at_end() && is_space(s[i])) ++i; }
    bool literal(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }

    // Up to 63 characters that are not white space, after white space.
    bool word(std::string_view* out) {
        skip_space();
        size_t start = i;
        while (!at_end() && !is_space(s[i]) && i - start < k_max_name) ++i;
        *out = s.substr(start, i - start);
        return i > start;
    }

    // A hexadecimal number after white space: optional sign and 0x prefix.
    // Values beyond 16 bits come back as 0x10000 so that the caller drops them.
    bool hex(uint32_t* out) {
        skip_space();
        bool negative = false;
        if (peek() == '+' || peek() == '-') negative = s[i++] == '-';
        if (peek() == '0' && i + 2 < s.size() && (s[i + 1] | 0x20) == 'x' && is_hex(s[i + 2])) i += 2;
        size_t start = i;
        uint32_t v = 0;
        while (!at_end() && is_hex(s[i])) {
            v = v > 0xFFFF ? 0x10000 : (v << 4) | static_cast<uint32_t>(hex_value(s[i]));
            ++i;
        }
        if (i == start) return false;
        *out = (negative && v != 0) || v > 0xFFFF ? 0x10000 : v;
        return true;
    }

    // A number that stands as a token of its own: what follows it must be
    // white space or the end (so "ASxxxx" or "Area" is no address).
    bool hex_token(uint32_t* out) { return hex(out) && (at_end() || is_space(s[i])); }
};

using add_fn = std::function<void(uint16_t, std::string_view)>;

void emit(const add_fn& add, uint32_t address, std::string_view name) {
    if (address <= 0xFFFF) add(static_cast<uint16_t>(address), name);
}

// z80asm --label: "name:<tab>equ $1234".
bool z80asm_label(std::string_view line, const add_fn& add) {
    scanner sc{line};
    std::string_view name, keyword;
    if (!sc.word(&name) || name.size() < 2 || name.back() != ':') return false;
    if (!sc.word(&keyword) || keyword.size() != 3 || (keyword[0] | 0x20) != 'e' ||
        (keyword[1] | 0x20) != 'q' || (keyword[2] | 0x20) != 'u')
        return false;
    sc.skip_space();
    uint32_t address;
    if (!sc.literal('$') || !sc.hex(&address)) return false;
    emit(add, address, name.substr(0, name.size() - 1));
    return true;
}

// The four general forms, in order.
bool general_line(std::string_view line, const add_fn& add) {
    std::string_view name;
    uint32_t address, bank;
    if (line.substr(0, 4) == "DEF ") {  // DEF name address
        scanner sc{line.substr(4)};
        if (sc.word(&name) && sc.hex(&address)) {
            emit(add, address, name);
            return true;
        }
    }
    {   // name = $address
        scanner sc{line};
        if (sc.word(&name)) {
            sc.skip_space();
            if (sc.literal('=')) {
                sc.skip_space();
                if (sc.literal('$') && sc.hex(&address)) {
                    emit(add, address, name);
                    return true;
                }
            }
        }
    }
    {   // bank:address name
        scanner sc{line};
        if (sc.hex(&bank) && sc.literal(':') && sc.hex_token(&address) && sc.word(&name)) {
            emit(add, address, name);
            return true;
        }
    }
    {   // address name
        scanner sc{line};
        if (sc.hex_token(&address) && sc.word(&name) && name[0] != ';') {
            emit(add, address, name);
            return true;
        }
    }
    return false;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    if (s.empty()) return false;
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}

// ASxxxx assembler symbol table: "[area] name [=] value flags", flags of
// G, L, R and X. Relocatable (R) and external (X) symbols have no address
// until the linker places them, so only absolute ones are taken.
void asxxxx_line(std::string_view line, const add_fn& add) {
    scanner sc{line};
    std::string_view tok[6];
    int n = 0;
    while (n < 6 && sc.word(&tok[n])) ++n;
    if (!sc.at_end() || n < 3) return;
    int k = 0;
    if (all_of(tok[0], [](char c) { return c >= '0' && c <= '9'; })) ++k;  // area index
    std::string_view name = tok[k++];
    if (k < n && tok[k] == "=") ++k;
    if (n - k != 2) return;
    std::string_view value = tok[k], flags = tok[k + 1];
    if (!all_of(value, is_hex)) return;
    if (!all_of(flags, [](char c) { return c == 'G' || c == 'L' || c == 'R' || c == 'X'; })) return;
    if (flags.find_first_of("RX") != std::string_view::npos) return;
    scanner v{value};
    uint32_t address;
    if (v.hex(&address)) emit(add, address, name);
}

}  // namespace

void read_symbol_lines(std::string_view text, const add_fn& add) {
    bool asxxxx = false, first = true;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > k_max_line) continue;
        size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string_view::npos) continue;
        line.remove_prefix(lead);
        if (first) {
            size_t text_start = line.find_first_not_of('\f');  // its pages begin with a form feed
            asxxxx = text_start != std::string_view::npos && line.substr(text_start, 16) == "ASxxxx Assembler";
            first = false;
        }
        if (line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        if (asxxxx) {
            asxxxx_line(line, add);
            continue;
        }
        if (!z80asm_label(line, add)) general_line(line, add);
    }
}
