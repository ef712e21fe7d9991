// The display on Qt's offscreen platform: the picture rectangle, the pixel
// conversion, the renderer choice and the software painter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QOpenGLContext>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/display_state.h"
#include "display_fixture.h"

// Each row gives a window size and aspect with the rectangle the picture must fill. For aspect 2
// the table expects the largest whole scale of 256 x 212 that fits, centred: 800 x 600 gives
// min(800/256, 600/212) = min(3, 2) = 2, so 512 x 424 at (800-512)/2 = 144, (600-424)/2 = 88.
// Likewise 1920 x 1080 gives scale 5 and 1280 x 1060 at 320, 10.
TEST(DisplayGeometry, PictureRectangleForEveryAspect) {
    struct Case {
        int width, height, aspect;
        display_rect want;
    };
    const Case cases[] = {
        // Square pixels: full height, offset from the untruncated 724.53.
        {800, 600, 0, {37, 0, 761, 600}},
        {800, 600, 1, {0, 0, 800, 600}},
        {800, 600, 2, {144, 88, 656, 512}},
        {1920, 1080, 0, {307, 0, 1611, 1080}},
        {1920, 1080, 1, {240, 0, 1680, 1080}},
        {1920, 1080, 2, {320, 10, 1600, 1070}},
        // Narrower than the picture: full width.
        {256, 1000, 0, {0, 394, 256, 606}},
        {400, 1000, 1, {0, 350, 400, 650}},
        // Integer scale below one frame keeps 256 x 212, centred and cropped.
        {200, 150, 2, {-28, -31, 228, 181}},
        {200, 150, 0, {9, 0, 190, 150}},
        {256, 212, 2, {0, 0, 256, 212}},
        {511, 423, 2, {127, 105, 383, 317}},
        // Unknown aspect values count as square pixels.
        {800, 600, 7, {37, 0, 761, 600}},
        {800, 600, -1, {37, 0, 761, 600}},
        // No area, no picture.
        {0, 600, 0, {}},
        {800, 0, 2, {}},
        {-5, 100, 1, {}},
        {0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        const display_rect r = picture_rect(c.width, c.height, c.aspect);
        EXPECT_EQ(r, c.want) << c.width << "x" << c.height << " aspect " << c.aspect << ": got " << r.left << ","
                             << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_TRUE(picture_rect(0, 600, 0).empty());
}

TEST(DisplayConvert, WidensEveryChannelByRepeatingItsTopBits) {
    struct Case {
        uint16_t in;
        uint32_t want;
    };
    const Case cases[] = {
        {0x0000, 0xFF000000}, {0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00},
        {0x001F, 0xFF0000FF}, {0x0821, 0xFF080408}, {0x8410, 0xFF848284}, {0x7BEF, 0xFF7B7D7B},
    };
    for (const Case& c : cases) EXPECT_EQ(display_rgb565_to_argb(c.in), c.want) << std::hex << c.in;

    // Every value, through the eight-at-a-time path and the plain one.
    static uint16_t all[65536];
    // Static so the 640 KiB of buffers are not on the stack.
    static uint32_t fast[65536], plain[65536];
    for (int i = 0; i < 65536; ++i) all[i] = uint16_t(i);
    display_convert(all, fast, 65536);
    display_convert_plain(all, plain, 65536);
    for (int i = 0; i < 65536; ++i) {
        // Worked case 0x8410: r5 = 16, g6 = 32, b5 = 16; 16*33 >> 2 = 132 = 0x84 and 32*65 >> 4 =
        // 130 = 0x82, giving 0xFF848284 as in the table above.
        const unsigned r5 = unsigned(i) >> 11, g6 = (unsigned(i) >> 5) & 63, b5 = unsigned(i) & 31;
        // The channel written twice side by side, cut to eight bits.
        const uint32_t want = 0xFF000000u | ((r5 * 33) >> 2) << 16 | ((g6 * 65) >> 4) << 8 | ((b5 * 33) >> 2);
        // The plain path is checked against the formula first, so a failure on the next line
        // points at the eight-at-a-time path alone.
        ASSERT_EQ(plain[i], want) << i;
        ASSERT_EQ(fast[i], plain[i]) << i;
    }
    // In memory: blue, green, red, alpha.
    uint8_t bytes[4];
    // 0xF81F is full red and full blue with zero green, so only byte 1 is zero and the channel
    // order can be read off.
    std::memcpy(bytes, &fast[0xF81F], 4);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFF);
}

// Offsetting both pointers by one moves them off the arrays' start, and dst[0] and dst[count + 1]
// are sentinels that catch any write before or past the range. Counts 7, 8, 9 and 15 fall on
// either side of a block of eight; dst has 42 entries so count 39 still leaves its sentinel at
// dst[40].
TEST(DisplayConvert, OddCountsAndUnalignedBuffersStayInBounds) {
    uint16_t src[40];
    uint32_t dst[42];
    for (int i = 0; i < 40; ++i) src[i] = uint16_t(0x1234 * (i + 1));
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(39)}) {
        for (uint32_t& d : dst) d = 0xDEADBEEF;
        display_convert(src + 1, dst + 1, count);
        EXPECT_EQ(dst[0], 0xDEADBEEFu) << count;
        EXPECT_EQ(dst[count + 1], 0xDEADBEEFu) << count;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(dst[i + 1], display_rgb565_to_argb(src[i + 1])) << count;
    }
}

// The table expects a whole-string, case-insensitive match on "gdi" or "software"; null, empty,
// padded, partial and joined values all select the other painter.
TEST(DisplayRenderer, AdamRendererSelectsTheSoftwarePainter) {
    struct Case {
        const char* value;
        bool software;
    };
    const Case cases[] = {
        {"gdi", true},      {"GDI", true},       {"Gdi", true},     {"software", true}, {"SOFTWARE", true},
        {"SoftWare", true}, {nullptr, false},    {"", false},       {"opengl", false},  {"gdi ", false},
        {"soft", false},    {"gdisoft", false},  {"d3d", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_software_requested(c.value), c.software) << (c.value ? c.value : "(unset)");
}

class SoftwareDisplay : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        // Set after the base SetUp and before any test opens a display; the fixture's TearDown
        // unsets it.
        setenv("ADAM_RENDERER", "Software", 1);
    }
    // Converted to RGB32 so pixel() compares the same way whatever format the grab returns.
    QImage grab_picture() { return top->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(SoftwareDisplay, BlackUntilAFrameThenTheFrameInThePictureRectangle) {
    open(600, 500, 2, 0);
    EXPECT_STREQ(adam_display_renderer(), "Software");
    // Gives the display time to paint before the first check, so a stray lit pixel would show.
    QTest::qWait(100);
    // An empty rectangle excludes nothing, so every pixel of the window must be black.
    const display_rect whole{0, 0, 0, 0};
    EXPECT_EQ(display_lit_outside(grab_picture(), {0, 0}, 600, 500, whole), 0) << "black before the first frame";
    EXPECT_EQ(stats().first_picture_ns, 0);

    const display_frame f = display_pattern();
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    EXPECT_EQ(stats().new_frames, 1u);

    // Integer scale: 512 x 424, every block exactly the emulated pixel.
    const display_rect r = picture_rect(600, 500, 2);
    // Offsets are (600-512)/2 = 44 and (500-424)/2 = 38.
    ASSERT_EQ(r, (display_rect{44, 38, 556, 462}));
    QImage img = grab_picture();
    EXPECT_EQ(display_centre_mismatches(img, {0, 0}, r, f, 0), 0);
    EXPECT_EQ(display_lit_outside(img, {0, 0}, 600, 500, r), 0);
    // Strides 7 and 5 land on both pixels of the 2 x 2 blocks across the picture; the source pixel
    // is the offset halved, so r.left + 5 reads column 2. The alpha bit is forced on before
    // comparing with the converted colour.
    for (int y = r.top; y < r.bottom; y += 7)  // whole blocks, not just their middles
        for (int x = r.left; x < r.right; x += 5)
            ASSERT_EQ(img.pixel(x, y) | 0xFF000000u,
                      display_rgb565_to_argb(f[size_t(((y - r.top) / 2) * DISPLAY_FRAME_W + (x - r.left) / 2)]))
                << x << "," << y;

    // A new option repaints with the new rectangle.
    adam_display_set_options(0, 0);
    const display_rect square = picture_rect(600, 500, 0);
    img = grab_picture();
    EXPECT_EQ(display_centre_mismatches(img, {0, 0}, square, f, 0), 0);
    EXPECT_EQ(display_lit_outside(img, {0, 0}, 600, 500, square), 0);

    // A second frame replaces the first.
    const display_frame g = display_pattern(5);
    publish(g);
    // Waits on the frame count, since first_picture_ns was already set by the first frame.
    ASSERT_TRUE(wait_until([] { return stats().new_frames == 2; }));
    EXPECT_EQ(display_centre_mismatches(grab_picture(), {0, 0}, square, g, 0), 0);
}

TEST_F(SoftwareDisplay, WithoutOpenGLTheSoftwarePainterIsChosen) {
    // With no override the display picks its renderer itself.
    unsetenv("ADAM_RENDERER");
    {
        // Scoped so the probe context is gone before the display opens; the test only means
        // something where no OpenGL context can be created.
        QOpenGLContext probe;
        if (probe.create()) GTEST_SKIP() << "OpenGL works on this platform; the X server tests cover it";
    }
    open(300, 250, 2, 0);
    EXPECT_STREQ(adam_display_renderer(), "Software");
    const display_frame f = display_pattern(2);
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    EXPECT_EQ(display_centre_mismatches(grab_picture(), {0, 0}, picture_rect(300, 250, 2), f, 0), 0);
}

TEST_F(SoftwareDisplay, ReportsEveryRefreshEvenWhileMinimised) {
    open(300, 250, 0, 0);
    ASSERT_TRUE(wait_until([&] { return last_vsync_ns() != 0; }));
    top->showMinimized();
    // Lets the minimise take effect before the timestamp is sampled, so the wait below measures
    // refreshes while minimised.
    QTest::qWait(50);
    const int64_t before = last_vsync_ns();
    EXPECT_TRUE(wait_until([&] { return last_vsync_ns() > before; }, 2000));
}

TEST_F(SoftwareDisplay, ClickingThePictureLeavesTheKeyboardFocusWithTheWindow) {
    struct Window : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    // Passed to open as the top window, so the fixture's TearDown deletes it.
    auto* window = new Window;
    window->setFocusPolicy(Qt::StrongFocus);
    open(300, 250, 0, 0, window);
    window->activateWindow();
    window->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(display->focusPolicy(), Qt::NoFocus);
    // The display has no focus policy, so the press counted by the window and the unchanged focus
    // show that the click reached the window.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(150, 125));
    EXPECT_EQ(window->presses, 1);
    EXPECT_EQ(QApplication::focusWidget(), window);
}

TEST_F(SoftwareDisplay, AdamFpsPrintsTheNewFrameRateTwice) {
    setenv("ADAM_FPS", "1", 1);
    testing::internal::CaptureStderr();
    open(300, 250, 0, 0);
    publish(display_pattern());
    // Longer than one second so at least one rate line is written.
    QTest::qWait(1300);
    adam_display_destroy();
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t at = err.find("display: Software, ");
    ASSERT_NE(at, std::string::npos) << err;
    // 99 is out of the expected range, so a failed parse cannot pass for a real count.
    unsigned presents = 99, frames = 99;
    ASSERT_EQ(sscanf(err.c_str() + at, "display: Software, %u presents/s, %u new frames/s\n", &presents, &frames), 2)
        << err;
    // One published frame in the second means each present counted matched a new frame.
    EXPECT_EQ(presents, frames);
    EXPECT_LE(frames, 1u);  // one frame was published in the whole second
}

TEST_F(SoftwareDisplay, StopsWithItsWidgetAndStartsAgain) {
    open(300, 250, 0, 0);
    delete top;  // the widget goes first: the render thread must stop with it
    top = nullptr;
    // Deleting the window deleted the display with it, and the render thread is already stopped
    // without adam_display_destroy.
    EXPECT_EQ(g_display.running.load(), 0);
    adam_display_destroy();  // nothing left to stop

    // A second display opens after the first went with its widget; the two destroy calls below
    // check that a repeated destroy is accepted.
    open(300, 250, 2, 0);
    publish(display_pattern());
    EXPECT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    adam_display_destroy();
    adam_display_destroy();
}
