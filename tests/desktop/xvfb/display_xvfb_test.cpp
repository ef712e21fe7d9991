// The display on a real X server (run under xvfb-run, where Mesa renders in
// software and a swap never waits for a vertical blank): the OpenGL path, its
// picture on the screen, its pacing, its fallbacks and its input
// transparency.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/display_state.h"
#include "display_fixture.h"
#include "xvfb/x_test_input.h"
#include "session/pacing.h"

namespace {

double screen_hz() {
    const double hz = QGuiApplication::primaryScreen()->refreshRate();
    return hz >= 20.0 && hz <= 1000.0 ? hz : 60.0;
}

}  // namespace

class GlDisplay : public DisplayFixture {
protected:
    QImage grab_screen() {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QPoint origin() const { return display->mapToGlobal(QPoint(0, 0)); }
    // The screen once the display has caught up: a few more presents with
    // OpenGL; the software painter paints only for a new frame or an expose.
    QImage settled_screen() {
        if (std::string(adam_display_renderer()) == "Software")
            QTest::qWait(100);
        else
            EXPECT_TRUE(wait_for_presents(3));
        return grab_screen();
    }
};

TEST_F(GlDisplay, BlackBeforeTheFirstFrameThenEachNewFrameOnce) {
    open(600, 500, 2, 0);
    EXPECT_STREQ(adam_display_renderer(), "OpenGL (software)");
    ASSERT_TRUE(wait_until([&] { return last_vsync_ns() != 0; })) << "refreshes are reported before any frame";
    {
        // A window over the picture and then gone, as a menu or a dialog:
        // with no compositor, the display must draw what it uncovers.
        QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        cover.setStyleSheet("background: red");
        cover.setGeometry(QRect(origin() + QPoint(100, 100), QSize(300, 200)));
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        QTest::qWait(200);
    }
    QTest::qWait(300);
    const uint64_t blank_presents = stats().presents;
    EXPECT_GE(blank_presents, 1u);
    EXPECT_EQ(display_lit_outside(grab_screen(), origin(), 600, 500, display_rect{}), 0) << "black, all of it";
    QTest::qWait(200);
    EXPECT_EQ(stats().presents, blank_presents) << "black is presented when exposed, not on every refresh";
    EXPECT_EQ(stats().first_picture_ns, 0);

    const display_frame f = display_pattern();
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    const display_rect r = picture_rect(600, 500, 2);
    QImage img = settled_screen();
    EXPECT_EQ(display_centre_mismatches(img, origin(), r, f, 2), 0);
    EXPECT_EQ(display_lit_outside(img, origin(), 600, 500, r), 0);

    // The same texture is presented again until the session has a new frame.
    ASSERT_TRUE(wait_for_presents(20));
    EXPECT_EQ(stats().new_frames, 1u);
    const display_frame g = display_pattern(9);
    publish(g);
    ASSERT_TRUE(wait_until([] { return stats().new_frames == 2; }));
    EXPECT_EQ(display_centre_mismatches(settled_screen(), origin(), r, g, 2), 0);
}

TEST_F(GlDisplay, SharpScalingKeepsEveryBlockSolidAndSmoothScalingBlends) {
    // 800 x 700 with square pixels: an 800 x 662 picture, 3.125 screen pixels
    // to the emulated one, drawn at the integer scale 3.
    open(800, 700, 0, 0);
    const display_frame f = display_pattern();
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    const display_rect r = picture_rect(800, 700, 0);
    ASSERT_EQ(r, (display_rect{0, 18, 800, 680}));

    // Away from the seams (where the texel offset stays inside the solid part
    // of the block) every screen pixel is exactly its emulated pixel.
    auto off_seam_mismatches = [&](const QImage& img, int* checked) {
        const double sx = double(r.width()) / DISPLAY_FRAME_W, sy = double(r.height()) / DISPLAY_FRAME_H;
        const double range_x = 0.5 - 0.5 / std::floor(sx), range_y = 0.5 - 0.5 / std::floor(sy);
        int bad = 0;
        *checked = 0;
        for (int y = 0; y < r.height(); ++y) {
            const double ty = (y + 0.5) / sy;
            if (std::abs(ty - std::floor(ty) - 0.5) > range_y - 0.02) continue;
            for (int x = 0; x < r.width(); ++x) {
                const double tx = (x + 0.5) / sx;
                if (std::abs(tx - std::floor(tx) - 0.5) > range_x - 0.02) continue;
                ++*checked;
                const uint16_t want = f[size_t(int(ty) * DISPLAY_FRAME_W + int(tx))];
                if (!display_colour_near(img.pixel(origin().x() + r.left + x, origin().y() + r.top + y),
                                         display_rgb565_to_argb(want), 2))
                    ++bad;
            }
        }
        return bad;
    };
    int checked = 0;
    EXPECT_EQ(off_seam_mismatches(settled_screen(), &checked), 0);
    EXPECT_GT(checked, 256 * 212 * 3);  // about two by two of every three by three

    adam_display_set_options(0, 1);
    EXPECT_GT(off_seam_mismatches(settled_screen(), &checked), checked / 4) << "smooth scaling blends inside blocks";
}

TEST_F(GlDisplay, PacedToTheScreenAndReportedToTheSession) {
    setenv("ADAM_FPS", "1", 1);
    testing::internal::CaptureStderr();
    open(400, 300, 0, 0);
    publish(display_pattern());
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    QTest::qWait(2200);

    // The swap does not wait here; the loop must still not run ahead of the
    // screen. Loose bounds on counts: a spinning loop makes hundreds.
    const double hz = screen_hz();
    std::vector<int64_t> times(1024);
    times.resize(size_t(adam_display_present_times(times.data(), int(times.size()))));
    ASSERT_GT(times.size(), 20u);
    const int64_t newest = times.back();
    const auto last_second = std::count_if(times.begin(), times.end(),
                                           [&](int64_t t) { return t > newest - 1000000000; });
    EXPECT_GE(last_second, 10);
    EXPECT_LE(last_second, hz * 1.5);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], int64_t(0.8e9 / hz)) << "median gap between presents";

    // The session heard the refreshes.
    EXPECT_GE(last_vsync_ns(), times.front());
    adam_display_destroy();
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t at = err.find("display: OpenGL (software), ");
    ASSERT_NE(at, std::string::npos) << err;
    unsigned presents = 0, frames = 99;
    ASSERT_EQ(sscanf(err.c_str() + at, "display: OpenGL (software), %u presents/s, %u new frames/s\n", &presents,
                     &frames),
              2);
    EXPECT_LE(presents, hz * 1.5);
    EXPECT_LE(frames, 1u);
}

TEST_F(GlDisplay, ARunningMachineLocksItsFramesToTheDisplay) {
    adamsession_opts opts;
    adamsession_default_opts(s, &opts);
    opts.machine = 1;
    opts.start_audio = 0;
    opts.enable_gamepad = 0;
    opts.start_tolvane = 0;
    ASSERT_EQ(adamsession_start(s, &opts), 0);
    open(600, 500, 2, 0);
    EXPECT_TRUE(wait_until([] { return stats().new_frames >= 1 && stats().presents >= 1; }));
    // The session follows the display once the reports arrive steadily at
    // about the frame rate.
    EXPECT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::mutex> lock(s->vsync_lock);
            return pace_locked_to_display(pace_now_us(), s->last_vsync_ns, s->vsync_interval_us);
        },
        5000));
    adam_display_destroy();
    adamsession_stop(s);
}

TEST_F(GlDisplay, NoReportsWhileMinimisedOrHidden) {
    open(400, 300, 0, 0);
    publish(display_pattern());
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));

    auto reports_stop = [&] {
        QTest::qWait(100);
        const int64_t vsync = last_vsync_ns();
        const uint64_t presents = stats().presents;
        QTest::qWait(300);
        return last_vsync_ns() == vsync && stats().presents == presents;
    };
    auto reports_resume = [&] {
        const int64_t vsync = last_vsync_ns();
        return wait_until([&] { return last_vsync_ns() > vsync; });
    };
    top->showMinimized();
    EXPECT_TRUE(reports_stop());
    top->showNormal();
    EXPECT_TRUE(reports_resume());
    top->hide();
    EXPECT_TRUE(reports_stop());
    top->show();
    EXPECT_TRUE(reports_resume());
}

TEST_F(GlDisplay, ALostContextIsMadeAgainAndTheFrameUploadedAfresh) {
    open(600, 500, 2, 0);
    const display_frame f = display_pattern(3);
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    g_display.lose_context = 1;
    EXPECT_TRUE(wait_until([] { return stats().new_frames == 2; })) << "the same frame again, into the new texture";
    EXPECT_STREQ(adam_display_renderer(), "OpenGL (software)");
    EXPECT_EQ(display_centre_mismatches(settled_screen(), origin(), picture_rect(600, 500, 2), f, 2), 0);
}

TEST_F(GlDisplay, AContextThatCannotBeMadeAgainHandsOverToTheSoftwarePainter) {
    open(600, 500, 2, 0);
    const display_frame f = display_pattern(4);
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    g_display.lose_context = 2;
    ASSERT_TRUE(wait_until([] { return std::string(adam_display_renderer()) == "Software"; }));
    EXPECT_TRUE(wait_until([&] { return display->findChildren<QWidget*>().isEmpty(); })) << "the GL window is gone";
    EXPECT_TRUE(wait_until([] { return stats().new_frames == 2; }));
    const QImage img = settled_screen();
    const display_rect r = picture_rect(600, 500, 2);
    EXPECT_EQ(display_centre_mismatches(img, origin(), r, f, 0), 0);
    EXPECT_EQ(display_lit_outside(img, origin(), 600, 500, r), 0);
    // The software loop reports refreshes from the same thread.
    const int64_t vsync = last_vsync_ns();
    EXPECT_TRUE(wait_until([&] { return last_vsync_ns() > vsync; }));
}

TEST_F(GlDisplay, AdamRendererGdiChoosesTheSoftwarePainterEvenWithOpenGL) {
    setenv("ADAM_RENDERER", "GDI", 1);
    open(600, 500, 2, 0);
    EXPECT_STREQ(adam_display_renderer(), "Software");
    EXPECT_TRUE(display->findChildren<QWidget*>().isEmpty());
    const display_frame f = display_pattern(6);
    publish(f);
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));
    EXPECT_EQ(display_centre_mismatches(settled_screen(), origin(), picture_rect(600, 500, 2), f, 0), 0);
}

// Real X input through the XTest extension: a click and a key over the
// picture must reach the main window, not the OpenGL window.
TEST_F(GlDisplay, MouseAndKeysOverThePictureReachTheWindowBeneath) {
    x_test_input input;
    if (!input.load()) GTEST_SKIP() << "no XTest extension library or no Xlib display";

    struct Window : QWidget {
        int presses = 0, keys = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        void keyPressEvent(QKeyEvent* e) override {
            if (e->key() == Qt::Key_A) ++keys;
        }
    };
    auto* window = new Window;
    window->setFocusPolicy(Qt::StrongFocus);
    open(400, 300, 0, 0, window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    publish(display_pattern());
    ASSERT_TRUE(wait_until([] { return stats().first_picture_ns != 0; }));

    input.click(display->mapToGlobal(QPoint(200, 150)));
    input.tap(0x61);  // XK_a
    EXPECT_TRUE(wait_until([&] { return window->presses == 1 && window->keys == 1; }, 3000))
        << "presses " << window->presses << ", keys " << window->keys;
    EXPECT_EQ(QApplication::focusWidget(), window);
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
}
