// A display on a session of its own, in a plain top-level window, with frames
// published straight into the session (no machine needs to run).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdint>
#include <mutex>

#include "desktop/display.h"
#include "desktop/display_convert.h"
#include "desktop/display_geometry.h"
#include "qt_wait.h"
#include "session/session_internal.h"
#include "session/temp_session.h"

using display_frame = std::array<uint16_t, DISPLAY_FRAME_W * DISPLAY_FRAME_H>;

// Every pixel differs from its neighbours in every direction (red alternates
// by column, green by row) and blue runs on, so a picture shifted by a pixel
// or scaled wrongly does not match.
inline display_frame display_pattern(int salt = 0) {
    display_frame f{};
    for (int y = 0; y < DISPLAY_FRAME_H; ++y)
        for (int x = 0; x < DISPLAY_FRAME_W; ++x) {
            const unsigned r5 = (x & 1) ? 31 : 0, g6 = (y & 1) ? 63 : 0, b5 = unsigned(x * 7 + y * 3 + salt) & 31;
            f[size_t(y * DISPLAY_FRAME_W + x)] = uint16_t((r5 << 11) | (g6 << 5) | b5);
        }
    return f;
}

inline bool display_colour_near(QRgb got, uint32_t want, int tolerance) {
    return std::abs(qRed(got) - int((want >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(got) - int((want >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(got) - int(want & 0xFF)) <= tolerance;
}

// Compares the middle of every emulated pixel's block on the screen image
// (the picture's rectangle `r` placed at `origin`) with the frame; returns how
// many differ by more than `tolerance` in any channel.
inline int display_centre_mismatches(const QImage& img, QPoint origin, const display_rect& r, const display_frame& f,
                                     int tolerance) {
    int bad = 0;
    for (int y = 0; y < DISPLAY_FRAME_H; ++y)
        for (int x = 0; x < DISPLAY_FRAME_W; ++x) {
            const int px = origin.x() + r.left + int((x + 0.5) * r.width() / DISPLAY_FRAME_W);
            const int py = origin.y() + r.top + int((y + 0.5) * r.height() / DISPLAY_FRAME_H);
            if (px < 0 || py < 0 || px >= img.width() || py >= img.height()) continue;
            if (!display_colour_near(img.pixel(px, py), display_rgb565_to_argb(f[size_t(y * DISPLAY_FRAME_W + x)]),
                                     tolerance))
                ++bad;
        }
    return bad;
}

// How many pixels of the `width` x `height` area at `origin` outside the
// picture's rectangle are not black.
inline int display_lit_outside(const QImage& img, QPoint origin, int width, int height, const display_rect& r) {
    int lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) continue;
            if ((img.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF) != 0) ++lit;
        }
    return lit;
}

class DisplayFixture : public TempSession {
protected:
    QWidget* top = nullptr;
    QWidget* display = nullptr;

    void TearDown() override {
        adam_display_destroy();
        delete top;
        top = nullptr;
        adam_display_set_options(0, 0);
        unsetenv("ADAM_RENDERER");
        unsetenv("ADAM_FPS");
        TempSession::TearDown();
    }

    // A top-level window of the given size at the screen's corner, the
    // display filling it.
    void open(int width, int height, int aspect, int smooth, QWidget* window = nullptr) {
        adam_display_set_options(aspect, smooth);
        top = window ? window : new QWidget;
        top->setGeometry(0, 0, width, height);
        auto* layout = new QVBoxLayout(top);
        layout->setContentsMargins(0, 0, 0, 0);
        display = adam_display_create(top, s);
        ASSERT_NE(display, nullptr);
        layout->addWidget(display);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    }

    void publish(const display_frame& frame) { session_publish_frame(s, frame.data()); }

    static adam_display_stats stats() {
        adam_display_stats st{};
        adam_display_get_stats(&st);
        return st;
    }

    int64_t last_vsync_ns() {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        return s->last_vsync_ns;
    }

    // Runs the event loop until `done` holds, at most `ms` milliseconds.
    template <class Pred>
    static bool wait_until(Pred done, int ms = 5000) {
        return qt_wait_until(done, ms);
    }

    // Waits for a present made after this call (the display caught up).
    static bool wait_for_presents(uint64_t more, int ms = 5000) {
        const uint64_t from = stats().presents;
        return wait_until([&] { return stats().presents >= from + more; }, ms);
    }
};
