// The expression language by table: numbers, precedence, memory operands,
// names through the resolver, and the error texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/debug.h"
#include "debugger/expr.h"

namespace {

// A small machine for the callbacks: registers, 64 KiB of memory and one label.
struct fake_machine {
    // Zero-initialized so any register SetUp leaves alone reads 0, which cases such as "zf" → 0
    // and "IX=0000"-style expectations rely on.
    adamcore_regs regs{};
    // Exactly 65536 bytes, so every uint16_t address that read_memory receives indexes inside the
    // array.
    uint8_t memory[65536] = {};
};

// Name callback: stores the value and returns 1 for a known name, returns 0 otherwise; strcmp
// makes the two labels case-sensitive, which is why "_Main" is unknown while registers, found by
// the case-insensitive table, accept "HL" and "Hl".
int resolve(void* context, const char* name, int32_t* value) {
    auto* m = static_cast<fake_machine*>(context);
    // The comma expression stores the label's value and then returns 1 in one statement.
    if (std::strcmp(name, "_main") == 0) return *value = 0x8181, 1;
    if (std::strcmp(name, "c0deh") == 0) return *value = 7, 1;  // a label that looks like a number
    // A negative index means the name is neither a label nor a register, so the evaluator reports
    // it as unknown.
    int r = expr_register_find(name);
    if (r < 0) return 0;
    *value = expr_register_get(&m->regs, r);
    return 1;
}

// The 0x55 high byte is deliberate noise: memory[0x6000] = 0xAB comes back as 0x55AB, and
// "[$6000]" is still expected to give 171.
int read_memory(void* context, uint16_t address) {
    return static_cast<fake_machine*>(context)->memory[address] | 0x5500;  // only the low byte counts
}

class Expr : public ::testing::Test {
protected:
    // HL = $1234 (4660), HL' = $ABCD (43981), IX = $4080 so ixh = 64 and ixl = 128, and F = $01 so
    // cf is 1 and zf is 0.
    void SetUp() override {
        m.regs.h = 0x12; m.regs.l = 0x34;
        m.regs.h_ = 0xAB; m.regs.l_ = 0xCD;
        m.regs.f = 0x01;
        m.regs.sp = 0x7000;
        m.regs.ix = 0x4080;
        // "[[sp]+$5FCC]" lands here: [sp] is the byte $34, and $34 + $5FCC = $6000, which holds
        // 171.
        m.memory[0x6000] = 0xAB;
        // Little-endian word at SP: "{sp}" gives $1234 = 4660 and "[sp+1]" gives the high byte $12
        // = 18.
        m.memory[0x7000] = 0x34; m.memory[0x7001] = 0x12;
        // "{$FFFF}" takes its low byte $01 from $FFFF and its high byte $02 from $0000, giving
        // $0201 = 513.
        m.memory[0xFFFF] = 0x01; m.memory[0x0000] = 0x02;
        // context is handed back to both callbacks, which is how they reach this fixture's
        // registers and memory.
        cb.name = resolve;
        cb.read = read_memory;
        cb.context = &m;
    }
    // The value, or the error text prefixed with "error: ".
    std::string eval(const char* text, const expr_callbacks* with = nullptr) {
        // Sentinel value: a failed evaluation must leave *value exactly as it was.
        int32_t v = 0x5EED;
        // Sentinel text: success must overwrite it with "" and failure with the error message, so
        // any path that leaves err alone is caught.
        char err[128] = "untouched";
        // A null with falls back to the fixture's callbacks; tests pass their own set to check
        // evaluation without them.
        int rc = expr_eval(text, with ? with : &cb, &v, err, sizeof err);
        if (rc != 0) {
            // The only failure code expected is -1.
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v, 0x5EED) << "value stored on failure for " << text;
            return std::string("error: ") + err;
        }
        EXPECT_STREQ(err, "") << text;
        // Returned as decimal text so every table row compares one string against another.
        return std::to_string(v);
    }
    fake_machine m;
    expr_callbacks cb;
};

struct expr_case {
    const char* text;
    const char* expected;  // a decimal value or "error: ..."
};

TEST_F(Expr, Numbers) {
    // Saturation: "$FFFFFFFF", twenty nines and 33 binary ones all clamp to 2147483647, which is
    // why the most negative value has to be written "-2147483647-1".
    const expr_case cases[] = {
        {"$C000", "49152"}, {"0xC000", "49152"}, {"0XC000", "49152"}, {"C000h", "49152"},
        {"0C000h", "49152"}, {"49152", "49152"}, {"%1010", "10"}, {"10", "10"},
        {"1Fh", "31"}, {"ffh", "255"}, {"0FFH", "255"}, {"$ff", "255"}, {"007", "7"},
        {"$FFFFFFFF", "2147483647"}, {"99999999999999999999", "2147483647"},
        {"%111111111111111111111111111111111", "2147483647"},
        {"2147483647", "2147483647"}, {"-2147483647-1", "-2147483648"},
        {"$", "error: bad hex number"}, {"0x", "error: bad hex number"}, {"$g", "error: bad hex number"},
        {"%", "error: bad binary number"}, {"%2", "error: bad binary number"},
        {"12ab", "error: unexpected text after the expression"},  // decimal 12, then "ab"
        {"10hx", "error: unexpected text after the expression"},  // h followed by a name character
        {"c0deh", "7"},                                         // a known name beats the hex reading
        {"hh", "error: unknown name 'hh'"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

// C precedence and 32-bit wrapping, traced: "1|2^3&4" is 3&4 = 0, then 2^0 = 2, then 1|2 = 3;
// "2==2==2" is (2==2) = 1, then 1==2 = 0; "2<1<<2" compares 2 < 4.
TEST_F(Expr, OperatorsAndPrecedence) {
    // Shift counts wrap at 32 ("1<<33" gives 2), division truncates toward zero ("-7/2" gives -3),
    // and INT_MIN / -1 yields INT_MIN with remainder 0 instead of failing.
    const expr_case cases[] = {
        {"2+3*4", "14"}, {"1<<4|1", "17"}, {"8>>1==4", "1"}, {"-8>>1", "-4"}, {"7%3", "1"},
        {"-7/2", "-3"}, {"-7%2", "-1"}, {"5-3-1", "1"}, {"64/4/2", "8"},
        {"1|2^3&4", "3"}, {"6&3", "2"}, {"6&&3", "1"}, {"6|3", "7"}, {"6||3", "1"}, {"6^3", "5"},
        {"0||0&&1", "0"}, {"1||0&&0", "1"}, {"0&&0||1", "1"},
        {"1<2==1", "1"}, {"2==2==2", "0"}, {"2<1<<2", "1"}, {"1+2<<1", "6"}, {"3>2>1", "0"},
        {"1<=1", "1"}, {"2>=3", "0"}, {"-1<0", "1"}, {"1!=2", "1"}, {"2<3", "1"}, {"3>2", "1"},
        {"!0", "1"}, {"!5", "0"}, {"~0", "-1"}, {"!~0", "0"}, {"-~0", "1"}, {"~1&$FF", "254"},
        {"--5", "5"}, {"- - 5", "5"}, {"+-+3", "-3"}, {"!1+1", "1"}, {"~-1*3", "0"},
        {"2147483647+1", "-2147483648"}, {"1<<31", "-2147483648"}, {"1<<32", "1"}, {"1<<33", "2"},
        {"-1>>31", "-1"}, {"-1>>32", "-1"}, {"65536*65536", "0"},
        {" ( 1 +\t2 ) * 3 ", "9"}, {"((((7))))", "7"},
        {"(-2147483647-1)/-1", "-2147483648"}, {"(-2147483647-1)%-1", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;
}

TEST_F(Expr, MemoryAndNames) {
    const expr_case cases[] = {
        {"[$6000]", "171"}, {"{sp}", "4660"}, {"[$16000]", "171"},  // the address is 16-bit
        {"{$FFFF}", "513"},                                          // the word wraps to $0000
        {"[sp+1]", "18"}, {"[[sp]+$5FCC]", "171"},
        {"HL", "4660"}, {"hl", "4660"}, {"Hl", "4660"}, {"hl'", "43981"}, {"h", "18"},
        {"ixh", "64"}, {"ixl", "128"}, {"cf", "1"}, {"zf", "0"}, {"_main", "33153"},
        {"_main+2", "33155"}, {"hl==$1234&&cf", "1"},
        {"value == old", "error: unknown name 'value'"},
        {"_Main", "error: unknown name '_Main'"},
        {"@x.y_z'", "error: unknown name '@x.y_z''"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;

    // $FE sets every flag bit except bit 0, so cf reads 0 while zf, sf and nf each read 1 and
    // their sum is 3.
    m.regs.f = 0xFE;
    EXPECT_EQ(eval("cf"), "0");
    EXPECT_EQ(eval("zf+sf+nf"), "3");

    // Without callbacks memory reads 0 and names are unknown unless they read as hex.
    expr_callbacks none;
    EXPECT_EQ(eval("[$6000]+{0}", &none), "0");
    EXPECT_EQ(eval("ffh", &none), "255");
    EXPECT_EQ(eval("hl", &none), "error: unknown name 'hl'");
    int32_t v = 0;
    // A null callbacks pointer together with a null, zero-length error buffer is accepted when the
    // text needs neither names nor memory.
    EXPECT_EQ(expr_eval("2*3", nullptr, &v, nullptr, 0), 0);
    EXPECT_EQ(v, 6);

    // Names are cut at 63 characters.
    std::string long_name(70, 'q');
    // The 70-character name is cut to 63 characters both for the lookup and for the error text.
    EXPECT_EQ(eval(long_name.c_str()), "error: unknown name '" + std::string(63, 'q') + "'");
}

TEST_F(Expr, ErrorsReportTheFirstProblem) {
    // Only the first problem is reported: "(1 2" says missing ) rather than trailing text, "foo +
    // (1" names foo before the open parenthesis, and both sides of && and || are evaluated, so "0
    // && 1/0" still divides by zero.
    const expr_case cases[] = {
        {"(1+2", "error: missing )"}, {"[1", "error: missing ]"}, {"{1", "error: missing }"},
        {"1 2", "error: unexpected text after the expression"}, {"1)", "error: unexpected text after the expression"},
        {"1 = 1", "error: unexpected text after the expression"},
        {"", "error: expression expected"}, {"   ", "error: expression expected"},
        {"1+", "error: expression expected"}, {"-", "error: expression expected"}, {"()", "error: unexpected character"},
        {"#", "error: unexpected character"}, {"1+#", "error: unexpected character"},
        {"1/0", "error: division by zero"}, {"5%0", "error: division by zero"},
        {"0 && 1/0", "error: division by zero"}, {"1 || 1/0", "error: division by zero"},
        {"(1/0", "error: division by zero"}, {"foo + (1", "error: unknown name 'foo'"},
        {"(1 2", "error: missing )"}, {"1/0 2", "error: division by zero"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.expected) << c.text;

    int32_t v = 1;
    char err[32];
    // A null expression text is treated as an empty one.
    EXPECT_EQ(expr_eval(nullptr, &cb, &v, err, sizeof err), -1);
    EXPECT_STREQ(err, "expression expected");
    char tiny[8];
    // An 8-byte buffer keeps 7 characters plus the terminator, so "unknown name 'nosuchname'" is
    // cut to "unknown".
    EXPECT_EQ(expr_eval("nosuchname", &cb, &v, tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "unknown");
}

// Hostile input: very deep nesting or very long runs of prefixes must give a
// result or an error, never exhaust the stack.
TEST_F(Expr, DeepInputIsSafe) {
    // An even number of minus signs cancels out to 1; long runs of prefixes are expected to be
    // evaluated, not refused.
    std::string prefixes(200000, '-');
    EXPECT_EQ(eval((prefixes + "1").c_str()), "1");
    // 100001 is odd, so the chain of nots turns 0 into 1.
    EXPECT_EQ(eval((std::string(100001, '!') + "0").c_str()), "1");
    std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
    // Bracket nesting has a depth limit; 150 levels pass and 100000 are refused with this message.
    EXPECT_EQ(eval(parens.c_str()), "error: expression nested too deeply");
    std::string brackets = std::string(100000, '[') + "1";
    EXPECT_EQ(eval(brackets.c_str()), "error: expression nested too deeply");
    std::string fine = std::string(150, '(') + "1" + std::string(150, ')');
    EXPECT_EQ(eval(fine.c_str()), "1");
}

TEST(ExprRegisters, TableOrderLookupAndWrites) {
    // The position in this list is the register index the API uses, for example 19 for hl' and 20
    // for ixh.
    const char* order[] = {"a", "f", "b", "c", "d", "e", "h", "l", "af", "bc", "de", "hl",
                           "ix", "iy", "sp", "pc", "af'", "bc'", "de'", "hl'", "ixh", "ixl", "iyh", "iyl",
                           "i", "r", "im", "iff1", "iff2", "sf", "zf", "yf", "hf", "xf", "pf", "nf", "cf"};
    ASSERT_EQ(std::size(order), static_cast<size_t>(EXPR_REGISTER_COUNT));
    for (int i = 0; i < EXPR_REGISTER_COUNT; ++i) {
        EXPECT_STREQ(expr_register_name(i), order[i]);
        EXPECT_EQ(expr_register_find(order[i]), i);
    }
    // Lookup ignores case and needs the whole name, so "hlx" does not match hl.
    EXPECT_EQ(expr_register_find("IXH"), 20);
    EXPECT_EQ(expr_register_find("HL'"), 19);
    EXPECT_EQ(expr_register_find("hlx"), -1);
    EXPECT_EQ(expr_register_find("value"), -1);
    EXPECT_EQ(expr_register_find(""), -1);
    // An index one past the end of the table has no name.
    EXPECT_EQ(expr_register_name(EXPR_REGISTER_COUNT), nullptr);

    adamcore_regs r{};
    auto set = [&](const char* name, int32_t v) { expr_register_set(&r, expr_register_find(name), v); };
    // Both helpers go through the name lookup, so the names and the indexes are tested together.
    auto get = [&](const char* name) { return expr_register_get(&r, expr_register_find(name)); };
    set("bc", 0x12345);  // low 16 bits, B the high byte
    // Only the low 16 bits of 0x12345 are kept: $2345, with B = $23 and C = $45.
    EXPECT_EQ(r.b, 0x23); EXPECT_EQ(r.c, 0x45);
    set("af'", 0xBEEF);
    // The shadow pair is written and the main A stays 0.
    EXPECT_EQ(r.a_, 0xBE); EXPECT_EQ(r.f_, 0xEF); EXPECT_EQ(r.a, 0);
    set("ix", 0x1234);
    set("ixl", 0x1FF);  // low 8 bits, the other half kept
    // ix is first $1234; writing $1FF to ixl keeps only $FF and leaves the high byte $12, giving
    // $12FF.
    EXPECT_EQ(r.ix, 0x12FF);
    set("iyh", 0xAB);
    // iy was 0, so setting iyh to $AB gives $AB00.
    EXPECT_EQ(r.iy, 0xAB00);
    EXPECT_EQ(get("iyh"), 0xAB);
    set("a", -1);
    // -1 truncated to 8 bits is $FF.
    EXPECT_EQ(r.a, 0xFF);
    set("iff2", 7);
    // Any nonzero value is stored in the interrupt flip-flop as 1.
    EXPECT_EQ(r.iff2, 1);
    set("im", 2);
    EXPECT_EQ(r.im, 2);
    r.f = 0;
    set("zf", 5);
    set("cf", 1);
    // A nonzero value counts as set: zf sets bit $40 and cf sets bit $01, so F becomes $41.
    EXPECT_EQ(r.f, 0x41);
    set("zf", 0);
    // Clearing zf removes only its own bit and leaves cf in place.
    EXPECT_EQ(r.f, 0x01);
    EXPECT_EQ(get("cf"), 1);
    // af is A << 8 | F: A = $FF from the earlier write and F = $01 give $FF01.
    EXPECT_EQ(get("af"), 0xFF01);
    set("pc", 0x18000);
    // pc keeps the low 16 bits: $18000 becomes $8000.
    EXPECT_EQ(r.pc, 0x8000);
    set("r", 0x180);
    // r keeps the low 8 bits: $180 becomes $80.
    EXPECT_EQ(r.r, 0x80);
}

}  // namespace
