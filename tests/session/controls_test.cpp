// The drawn controllers' geometry: the records, hit-testing and the stick.
#include "session/controls.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Controls, LayoutRecordsMatchTheDrawing) {
    int count = 0;
    float w = 0, h = 0;
    const adam_control* c = adamsession_controls_layout(&count, &w, &h);
    ASSERT_EQ(count, 50);
    EXPECT_FLOAT_EQ(w, 10.6f);
    EXPECT_FLOAT_EQ(h, 8.75f);
    // Wedge boxes are the boxes around their ring sectors.
    struct Box {
        int index;
        float x, y, w, h;
        int target;
        uint32_t mask;
    };
    const Box boxes[] = {
        {3, 3.1929f, 1.926f, 0.8071f, 1.1481f, 15, 0x8000},  {4, 2.787f, 1.1142f, 1.0988f, 1.0988f, -1, 0x9000},
        {5, 1.926f, 1.0f, 1.1481f, 0.8071f, 12, 0x1000},     {6, 1.1142f, 1.1142f, 1.0988f, 1.0988f, -1, 0x5000},
        {7, 1.0f, 1.926f, 0.8071f, 1.1481f, 14, 0x4000},     {8, 1.1142f, 2.787f, 1.0988f, 1.0988f, -1, 0x6000},
        {9, 1.926f, 3.1929f, 1.1481f, 0.8071f, 13, 0x2000},  {10, 2.787f, 2.787f, 1.0988f, 1.0988f, -1, 0xA000},
        {11, 0, 1.6f, 0.7f, 1.8f, 16, 0x10000},              {12, 4.3f, 1.6f, 0.7f, 1.8f, 17, 0x20000},
        {13, 0.85f, 4.6f, 1, 0.8f, 1, 0x2},                  {23, 2.0f, 7.45f, 1, 0.8f, 0, 0x1},
        {22, 0.85f, 7.45f, 1, 0.8f, 10, 0x400},              {24, 3.15f, 7.45f, 1, 0.8f, 11, 0x800},
        {25 + 3, 8.7929f, 1.926f, 0.8071f, 1.1481f, 33, 0x8000},  // controller 2: shifted, targets + 18
        {25 + 17, 7.6f, 5.55f, 1, 0.8f, 23, 0x20},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.index);
        EXPECT_NEAR(c[b.index].x, b.x, 1e-3);
        EXPECT_NEAR(c[b.index].y, b.y, 1e-3);
        EXPECT_NEAR(c[b.index].w, b.w, 1e-3);
        EXPECT_NEAR(c[b.index].h, b.h, 1e-3);
        EXPECT_EQ(c[b.index].target, b.target);
        EXPECT_EQ(c[b.index].mask, b.mask);
        EXPECT_EQ(c[b.index].port, b.index >= 25 ? 1 : 0);
    }
    EXPECT_STREQ(c[25].label, "Controller 2");
    EXPECT_STREQ(c[4].label, "Up right");
    const adam_round_shape* r = adamsession_controls_round(25 + 2);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->cx, 8.1f);
    EXPECT_FLOAT_EQ(r->cy, 2.5f);
    EXPECT_EQ(adamsession_controls_round(0), nullptr);
}

TEST(Controls, HitTest) {
    struct Case {
        float x, y;
        int index;
    };
    const Case cases[] = {
        {2.5f, 2.5f, 2},     // the stick's centre: the disc
        {2.5f, 1.2f, 5},     // Up
        {8.1f, 3.8f, 34},    // controller 2's Down
        {0.35f, 2.0f, 11},   // Left Fire
        {1.0f, 4.7f, 13},    // key "1"
        {2.5f, 0.3f, -1},    // the caption never hits
        {2.5f, 5.47f, -1},   // the overlay between keys does not hit
        {2.5f, 2.5f + 0.749f, 2},  // just inside the wedge ring's hole
        {2.5f, 2.5f + 0.75f, 9},   // on its inner edge: Down
        {2.5f + 1.5f, 2.5f, 3},    // on the outer edge: Right
        {2.5f + 1.51f, 2.5f, -1},  // beyond the stick
        // Wedge borders at 22.5 degrees: just below is Right, just above Up right.
        {2.5f + 1.0f * 0.9245f, 2.5f - 1.0f * 0.3811f, 3},
        {2.5f + 1.0f * 0.9235f, 2.5f - 1.0f * 0.3835f, 4},
        // ... and at 337.5 degrees: Down right above, Right below.
        {2.5f + 0.9235f, 2.5f + 0.3835f, 10},
        {2.5f + 0.9245f, 2.5f + 0.3811f, 3},
        {4.3f, 1.6f, 12},          // a box's top-left corner is inside
        {5.0f, 2.0f, -1},          // its right edge is not
        {3.15f + 1.0f, 7.5f, -1},  // nor is "#"'s
        {5.6f + 3.2f, 7.5f, 49},   // controller 2's "#"
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        EXPECT_EQ(adamsession_controls_hit(k.x, k.y), k.index);
    }
}

TEST(Controls, StickFromVector) {
    struct Case {
        float dx, dy, radius;
        uint32_t mask;
    };
    const Case cases[] = {
        {10, 0, 100, 0},          // the dead zone
        {24.9f, 0, 100, 0},       // still inside it
        {25, 0, 100, 0x8000},     // its edge holds
        {30, -30, 100, 0x9000},   // up and right
        {-30, 0, 100, 0x4000},    // left
        {0, 40, 100, 0x2000},     // down (y grows downward)
        {-30, 30, 100, 0x6000},   // down left
        {30, 0, 0, 0},            // no radius
        {30, 0, -5, 0},
        // No dead band between sectors: either side of 22.5 degrees.
        {92.45f, -38.11f, 100, 0x8000},
        {92.35f, -38.35f, 100, 0x9000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.dx << ", " << k.dy << " r " << k.radius);
        EXPECT_EQ(adamsession_stick_from_vector(k.dx, k.dy, k.radius), k.mask);
    }
    EXPECT_STREQ(adamsession_keypad_label(10), "*");
    EXPECT_STREQ(adamsession_keypad_label(0), "0");
    EXPECT_EQ(adamsession_keypad_label(12), nullptr);
}

}  // namespace
