// The disassembler against the table of every opcode form written from the
// processor's documentation (z80_opcodes.txt), plus the jump facts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/z80dasm.h"

namespace {

// One case: the four bytes handed to the disassembler, the length it must return and the exact
// text it must produce.
struct expected {
    uint8_t bytes[4];
    int length;
    std::string text;
};

// One group of the table: its byte pattern and its 256 opcodes.
struct group {
    std::vector<std::string> pattern;  // hex bytes and "op"
    // Length 0 stands for a "=" line: the opcode reads as in the unprefixed group, with the prefix
    // byte added to the length.
    std::map<int, std::pair<int, std::string>> entries;  // opcode -> (length, text); length 0 = "="
    // Opcodes marked "prefix", which lead into another group and so yield no case of their own.
    std::vector<int> prefixes;
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Reads the table into groups in file order.
std::vector<std::pair<std::string, group>> read_table() {
    std::ifstream in(std::string(DEBUGGER_TEST_SOURCE_DIR) + "/z80_opcodes.txt");
    EXPECT_TRUE(in.good()) << "z80_opcodes.txt missing";
    std::vector<std::pair<std::string, group>> groups;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        // A line starting with @ opens a group: a name, then its pattern tokens.
        if (line[0] == '@') {
            std::string at, name, word;
            ls >> at >> name;
            group g;
            while (ls >> word) g.pattern.push_back(word);
            // "= name" copies an earlier group of that name, turning DD bytes into FD and IX into
            // IY in every text; only groups already read can be mirrored.
            if (g.pattern.size() == 2 && g.pattern[0] == "=") {  // mirror: IX becomes IY
                for (auto& [other_name, other] : groups)
                    if (other_name == g.pattern[1]) {
                        g = other;
                        for (auto& b : g.pattern) if (b == "DD") b = "FD";
                        for (auto& [op, e] : g.entries) e.second = replace_all(e.second, "IX", "IY");
                    }
            }
            groups.emplace_back(name, g);
            continue;
        }
        group& g = groups.back().second;
        std::string range, len;
        ls >> range >> len;
        // A range is two hex digits, or two pairs with one character between, so "40-47" covers
        // $40 to $47; everything after the length is the text.
        int lo = std::stoi(range.substr(0, 2), nullptr, 16);
        int hi = range.size() > 2 ? std::stoi(range.substr(3, 2), nullptr, 16) : lo;
        std::string text;
        std::getline(ls >> std::ws, text);
        for (int op = lo; op <= hi; ++op) {
            // Each opcode may appear once per group, whether as an entry or as a prefix.
            EXPECT_EQ(g.entries.count(op) + std::count(g.prefixes.begin(), g.prefixes.end(), op), 0u)
                << groups.back().first << " lists " << std::hex << op << " twice";
            if (len == "prefix") g.prefixes.push_back(op);
            else if (len == "=") g.entries[op] = {0, ""};
            else g.entries[op] = {std::stoi(len), text};
        }
    }
    return groups;
}

std::vector<expected> expand(const std::vector<std::pair<std::string, group>>& groups) {
    // The first group in the file is taken as the unprefixed one that "=" entries refer to.
    const group& main = groups.front().second;
    std::vector<expected> out;
    for (const auto& [name, g] : groups) {
        // Entries and prefixes together must cover all 256 opcodes of each group.
        EXPECT_EQ(g.entries.size() + g.prefixes.size(), 256u) << name << " does not cover every opcode";
        for (const auto& [op, e] : g.entries) {
            expected x{};
            for (size_t i = 0; i < 4; ++i)
                x.bytes[i] = static_cast<uint8_t>(g.pattern[i] == "op" ? op : std::stoi(g.pattern[i], nullptr, 16));
            x.length = e.first;
            x.text = e.second;
            if (x.length == 0) {  // same as unprefixed, the prefix counting in the length
                const auto& m = main.entries.at(op);
                // If the unprefixed form has length 1, the prefixed copy expects length 2 and the
                // same text.
                x.length = m.first + 1;
                x.text = m.second;
            }
            out.push_back(x);
        }
    }
    return out;
}

std::string hex_bytes(const uint8_t* b, int n) {
    char buf[16];
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", b[i]);
        s += buf;
    }
    return s;
}

TEST(Z80Disassembler, EveryOpcodeFormMatchesTheDocumentedText) {
    auto groups = read_table();
    ASSERT_EQ(groups.size(), 7u);
    auto cases = expand(groups);
    // 7 groups of 256, less the prefix bytes that lead into other groups.
    size_t prefixes = 0;
    for (auto& [name, g] : groups) prefixes += g.prefixes.size();
    // Seven groups of 256 make 1792, so every opcode that is not a prefix must have yielded a
    // case.
    EXPECT_EQ(cases.size() + prefixes, 1792u);

    int failures = 0;
    for (const expected& x : cases) {
        z80_dasm d;
        int n = z80_disassemble(&d, 0x8000, x.bytes);
        bool ok = n == x.length && d.length == x.length && x.text == d.text && d.address == 0x8000;
        // Bytes past the instruction must read as 0 in the result, and the address must be the one
        // passed in.
        for (int i = 0; i < 4; ++i) ok = ok && d.bytes[i] == (i < x.length ? x.bytes[i] : 0);
        // Only the first 40 mismatches are printed; the total is still checked below.
        if (!ok && ++failures <= 40)
            ADD_FAILURE() << hex_bytes(x.bytes, 4) << ": got \"" << d.text << "\" length " << n
                          << ", expected \"" << x.text << "\" length " << x.length;
    }
    EXPECT_EQ(failures, 0);
}

struct fact_case {
    uint16_t address;
    uint8_t bytes[4];
    const char* text;
    int length;
    uint8_t flags;
    uint16_t target;
};

constexpr uint8_t J = Z80_DASM_JUMP, C = Z80_DASM_CALL, R = Z80_DASM_RETURN, Q = Z80_DASM_CONDITIONAL,
                  REL = Z80_DASM_RELATIVE, REP = Z80_DASM_REPEAT, H = Z80_DASM_HALT;

// Relative targets count from the byte after the instruction: FE at $8000 is -2, so $8002-2 =
// $8000; $80 is -128, so $8002-128 = $7F82; $7F at $FFF0 gives $10071, kept to 16 bits as $0071. A
// DD before JR adds one to the length, so $8003+5 = $8008. Indirect jumps and returns report
// target 0.
const fact_case k_facts[] = {
    {0x8000, {0x10, 0xFE}, "DJNZ $8000", 2, J | Q | REL, 0x8000},
    {0x8000, {0x18, 0x80}, "JR $7F82", 2, J | REL, 0x7F82},
    {0xFFF0, {0x18, 0x7F}, "JR $0071", 2, J | REL, 0x0071},  // wraps at 16 bits
    {0x0010, {0x38, 0x00}, "JR C,$0012", 2, J | Q | REL, 0x0012},
    {0x8000, {0xCD, 0x34, 0x12}, "CALL $1234", 3, C, 0x1234},
    {0x8000, {0xDC, 0x00, 0xC0}, "CALL C,$C000", 3, C | Q, 0xC000},
    {0x8000, {0xFF}, "RST $38", 1, C, 0x0038},
    {0x8000, {0xC7}, "RST $00", 1, C, 0x0000},
    {0x8000, {0xC3, 0x00, 0x80}, "JP $8000", 3, J, 0x8000},
    {0x8000, {0xFA, 0x34, 0x12}, "JP M,$1234", 3, J | Q, 0x1234},
    {0x8000, {0xE9}, "JP (HL)", 1, J, 0},
    {0x8000, {0xDD, 0xE9}, "JP (IX)", 2, J, 0},
    {0x8000, {0xFD, 0xE9}, "JP (IY)", 2, J, 0},
    {0x8000, {0xC9}, "RET", 1, R, 0},
    {0x8000, {0xD8}, "RET C", 1, R | Q, 0},
    {0x8000, {0xED, 0x4D}, "RETI", 2, R, 0},
    {0x8000, {0xED, 0x45}, "RETN", 2, R, 0},
    {0x8000, {0xED, 0x7D}, "RETN", 2, R, 0},
    {0x8000, {0xED, 0xB0}, "LDIR", 2, REP, 0},
    {0x8000, {0xED, 0xBB}, "OTDR", 2, REP, 0},
    {0x8000, {0xED, 0xA0}, "LDI", 2, 0, 0},
    {0x8000, {0x76}, "HALT", 1, H, 0},
    {0x8000, {0xDD, 0x18, 0x05}, "JR $8008", 3, J | REL, 0x8008},
    // Instructions with no facts at all.
    {0x8000, {0xDD, 0x7E, 0xFB}, "LD A,(IX-5)", 3, 0, 0},
    {0x8000, {0xDD, 0x36, 0x02, 0x7F}, "LD (IX+2),$7F", 4, 0, 0},
    {0x8000, {0xFD, 0xCB, 0x00, 0x46}, "BIT 0,(IY+0)", 4, 0, 0},
    {0x8000, {0xFD, 0xCB, 0x80, 0xFF}, "SET 7,(IY-128),A", 4, 0, 0},
    {0x8000, {0xDD, 0xFD, 0x21, 0x00}, "NOP* (prefix)", 1, 0, 0},
    {0x8000, {0xED, 0x00}, "NOP*", 2, 0, 0},
    {0x8000, {0xCB, 0x37}, "SLL A", 2, 0, 0},
};

TEST(Z80Disassembler, JumpTargetsAndFacts) {
    for (const fact_case& c : k_facts) {
        z80_dasm d;
        EXPECT_EQ(z80_disassemble(&d, c.address, c.bytes), c.length) << c.text;
        EXPECT_STREQ(d.text, c.text);
        EXPECT_EQ(d.flags, c.flags) << c.text;
        EXPECT_EQ(d.target, c.target) << c.text;
        // Only the case's own bytes may be filled; the rest of the result's bytes must stay 0.
        for (int i = c.length; i < 4; ++i) EXPECT_EQ(d.bytes[i], 0) << c.text << " byte " << i;
    }
}

}  // namespace
