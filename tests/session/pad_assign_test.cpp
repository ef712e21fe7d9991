// The remembered pad table and the pure rules of pad assignment.
#include "session/pad_assign.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string encode(const adam_pad_table& t) {
    char buf[8192];
    return adam_pad_table_encode(&t, buf, sizeof buf) < 0 ? "<too long>" : buf;
}

TEST(PadTable, DecodeKeepsValidItemsAndEscapes) {
    adam_pad_table t;
    ASSERT_EQ(adam_pad_table_decode(&t, "0123ABcd|Pad%3B1%3DA=1;ff|X%25%7Cy=0", 2), 2);
    EXPECT_STREQ(t.entries[0].guid, "0123abcd");
    EXPECT_STREQ(t.entries[0].name, "Pad;1=A");
    EXPECT_EQ(t.entries[0].port, 1);
    EXPECT_STREQ(t.entries[1].guid, "ff");
    EXPECT_STREQ(t.entries[1].name, "X%|y");
    EXPECT_EQ(t.entries[1].port, 0);
    EXPECT_EQ(encode(t), "0123abcd|Pad%3B1%3DA=1;ff|X%25%7Cy=0");

    struct Case {
        const char* text;
        int count;
    };
    const Case cases[] = {
        {"aa|P=2", 0},                                      // port beyond the limit
        {"aa|P=0001", 0},                                   // four digits
        {"000000000000000000000000000000000|P=0", 0},       // 33 hex digits
        {"00000000000000000000000000000000|P=0", 1},        // 32 are fine
        {"xyz|P=0", 0},                                     // not hex
        {"aa|P|Q=0", 0},                                    // "|" inside the name
        {"aa|P%00=0", 0},                                   // escape of byte 0
        {"aa|P%4=0", 0},                                    // short escape
        {"aa|P%GG=0", 0},                                   // bad escape
        {"aa|=1", 1},                                       // an empty name
        {"aa|P=01", 1},                                     // port written 01
        {"aa|P=", 0},
        {"", 0},
        {";;aa|P=1;", 1},
        {"aa|0123456789012345678901234567890123456789012345678901234567890123=0", 0},  // 64 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(adam_pad_table_decode(&t, c.text, 2), c.count);
    }
    // The same GUID and name twice: the later port wins.
    ASSERT_EQ(adam_pad_table_decode(&t, "aa|P=0;AA|P=1", 2), 1);
    EXPECT_EQ(t.entries[0].port, 1);
}

TEST(PadTable, SetFindRemoveAndTheNewestThirtyTwo) {
    adam_pad_table t;
    adam_pad_table_clear(&t);
    EXPECT_EQ(adam_pad_table_set(&t, "AB", "Pad", 0), 1);
    EXPECT_EQ(adam_pad_table_set(&t, "ab", "Pad", 0), 0);  // already so
    EXPECT_EQ(adam_pad_table_set(&t, "ab", "Pad", 1), 1);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(adam_pad_table_set(&t, "", "Pad", 1), -1);
    EXPECT_EQ(adam_pad_table_set(&t, "zz", "Pad", 1), -1);
    EXPECT_EQ(adam_pad_table_set(&t, "ab", "Pad", -1), -1);
    EXPECT_EQ(adam_pad_table_set(&t, "cd", "Other", 0), 1);
    // By GUID first, then by name.
    EXPECT_EQ(adam_pad_table_find(&t, "CD", "nothing"), 1);
    EXPECT_EQ(adam_pad_table_find(&t, "ee", "Pad"), 0);
    EXPECT_EQ(adam_pad_table_find(&t, "ee", "None"), -1);
    // An entry another pinned pad relies on stays.
    const adam_pad_ident other{"ee", "Pad"};
    EXPECT_FALSE(adam_pad_table_remove(&t, "ab", "Pad", &other, 1));
    EXPECT_TRUE(adam_pad_table_remove(&t, "ab", "Pad", nullptr, 0));
    EXPECT_EQ(encode(t), "cd|Other=0");

    adam_pad_table_clear(&t);
    for (int i = 0; i < 33; ++i) adam_pad_table_set(&t, std::to_string(100 + i).c_str(), "P", i & 1);
    EXPECT_EQ(t.count, 32);
    EXPECT_STREQ(t.entries[0].guid, "101");  // the oldest went
    EXPECT_STREQ(t.entries[31].guid, "132");
    char small[8];
    EXPECT_EQ(adam_pad_table_encode(&t, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(PadRules, WhichPortAPadDrives) {
    struct Case {
        std::vector<int> assignments;
        std::vector<int> ports;  // each pad's effective port
    };
    const Case cases[] = {
        {{-1, -1}, {0, 1}},
        {{-1, -1, -1}, {0, 1, -1}},
        {{-1, 0}, {-1, 0}},       // A automatic, B pinned to 1: A drives nothing
        {{1, -1}, {1, 0}},        // A pinned to 2: B drives 1
        {{0, 0}, {0, -1}},        // a second pin to the same port drives nothing
        {{-1, 1, -1}, {0, 1, -1}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.ports.size(); ++i)
            EXPECT_EQ(adam_pad_effective_port(c.assignments.data(), int(c.assignments.size()), int(i)), c.ports[i])
                << "pad " << i;
    }
}

TEST(PadRules, StickHysteresisAndDirections) {
    const unsigned left = 4, right = 8, up = 1, down = 2;
    EXPECT_EQ(adam_dir_from_stick(-0.6f, 0, 0, 0.5f, 0.35f), left);
    EXPECT_EQ(adam_dir_from_stick(-0.4f, 0, left, 0.5f, 0.35f), left);  // after -0.6
    EXPECT_EQ(adam_dir_from_stick(-0.4f, 0, 0, 0.5f, 0.35f), 0u);       // from rest
    EXPECT_EQ(adam_dir_from_stick(-0.3f, 0, left, 0.5f, 0.35f), 0u);
    EXPECT_EQ(adam_dir_from_stick(0.5f, -0.5f, 0, 0.5f, 0.35f), right | up);
    EXPECT_EQ(adam_dir_from_stick(0, 0.36f, down, 0.5f, 0.35f), down);
    EXPECT_EQ(adam_acts_from_dir(up | right), 0x9000u);
    EXPECT_EQ(adam_acts_from_dir(up | down | left), 0x4000u);
    EXPECT_EQ(adam_hat_direction(3), 1);
    EXPECT_EQ(adam_hat_direction(12), 5);
    EXPECT_EQ(adam_hat_direction(0), -1);
    EXPECT_EQ(adam_hat_direction(5), -1);  // up and down at once
    EXPECT_EQ(adam_pad_button_from_sdl(14), 14);
    EXPECT_EQ(adam_pad_button_from_sdl(15), -1);
}

}  // namespace
