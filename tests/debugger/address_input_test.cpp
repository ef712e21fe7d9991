// Numbers and addresses as the debugger window's fields read them.
#include "debugger/address_input.h"

#include <gtest/gtest.h>

#include "debug_session.h"

// The cases set the accepted notations. Bare digits, a $ or 0x prefix and an h or H suffix read as
// hexadecimal, and # reads as decimal. Whitespace around the number is skipped. A prefix together
// with a suffix, a prefix with no digits, an inner space or a digit outside the base is rejected.
// The parser has no 16-bit bound, so "10000" gives 0x10000.
TEST(AddressInput, NumbersInEveryNotation) {
    struct Case {
        const char* text;
        int ok;
        int64_t value;
    } const cases[] = {
        {"8010", 1, 0x8010},  {"$ff", 1, 0xFF},     {"0x1F", 1, 0x1F},   {"#255", 1, 255},   {"  7000h\r\n", 1, 0x7000},
        {"\t12H ", 1, 0x12},  {"#12h", 0, 0},        {"$12h", 0, 0},      {"", 0, 0},         {"#", 0, 0},
        {"12 34", 0, 0},      {"g1", 0, 0},          {"0x", 0, 0},        {"#1a", 0, 0},      {"10000", 1, 0x10000},
    };
    for (const Case& c : cases) {
        int64_t v = -1;
        EXPECT_EQ(adamdebug_parse_number(c.text, &v), c.ok) << c.text;
        // The value is compared only for accepted text; the cases do not say what a rejected parse
        // leaves in v.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

class AddressResolve : public DebugSession {};

TEST_F(AddressResolve, LabelsFirstThenNumbersThenExpressions) {
    start();
    const uint16_t work = label("work");
    uint16_t a = 0;
    ASSERT_TRUE(adamdebug_resolve_address(d, "work", &a));
    EXPECT_EQ(a, work);
    ASSERT_TRUE(adamdebug_resolve_address(d, " $8100 ", &a));
    EXPECT_EQ(a, 0x8100);
    ASSERT_TRUE(adamdebug_resolve_address(d, "work+2", &a));
    EXPECT_EQ(a, work + 2);
    // # is decimal here too: 32768 is 0x8000.
    ASSERT_TRUE(adamdebug_resolve_address(d, "#32768", &a));
    EXPECT_EQ(a, 0x8000);
    // The number parses, but a value above 0xFFFF is not an address.
    EXPECT_FALSE(adamdebug_resolve_address(d, "10000", &a));  // beyond the 64K
    EXPECT_FALSE(adamdebug_resolve_address(d, "no_such_label", &a));
    EXPECT_FALSE(adamdebug_resolve_address(d, "", &a));
}
