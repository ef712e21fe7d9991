// Notices over the picture on a real X server (Xvfb with Mesa's software
// OpenGL): a real Pause key pauses the machine and "Paused" is drawn over the
// picture in the window and in fullscreen, in this process and in the
// program itself. VESSARO_TEST_SCREENSHOT=<prefix> keeps the screens to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/display.h"
#include "desktop/display_geometry.h"
#include "desktop/main_window.h"
#include "qt_wait.h"
#include "session/playback.h"
#include "session/session.h"
#include "session/temp_session.h"
#include "xvfb/x_test_input.h"

namespace {

constexpr unsigned long k_keysym_pause = 0xFF13, k_keysym_f11 = 0xFFC8;

QImage screen() { return QApplication::primaryScreen()->grabWindow(0).toImage(); }

void keep(const QImage& shot, const char* name) {
    if (const char* prefix = getenv("VESSARO_TEST_SCREENSHOT")) shot.save(QString("%1%2.png").arg(prefix, name));
}

// Pixels that differ between two screens inside a rectangle (every other one).
int changed(const QImage& a, const QImage& b, const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// The notice's corner of the picture (global coordinates), and the opposite one.
QRect notice_corner(QWidget* display) {
    const display_rect r = picture_rect(display->width(), display->height(), 0);
    const QPoint o = display->mapToGlobal(QPoint(r.left, r.top));
    return QRect(o.x() + 4, o.y() + r.height() * 3 / 4, r.width() / 5, r.height() / 4 - 4);
}
QRect far_corner(QWidget* display) {
    const display_rect r = picture_rect(display->width(), display->height(), 0);
    const QPoint o = display->mapToGlobal(QPoint(r.left, r.top));
    return QRect(o.x() + r.width() * 3 / 4, o.y() + r.height() * 3 / 4, r.width() / 5, r.height() / 4 - 4);
}

class PlayerOnX : public TempSession {};

}  // namespace

TEST_F(PlayerOnX, PauseKeyShowsItsNoticeOverThePictureInAWindowAndFullscreen) {
    x_test_input input;
    if (!input.load()) GTEST_SKIP() << "No XTest extension library: real X keys cannot be sent.";
    adamsession_set_int(s, "machine", 1);
    adamsession_opts o;
    adamsession_default_opts(s, &o);
    o.start_audio = 0;
    o.enable_gamepad = 0;
    ASSERT_EQ(adamsession_start(s, &o), 0);
    adam_display_set_options(0, 0);
    {
        MainWindow w(s);
        w.create_display();
        w.resize(900, 700);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_frames_emulated(s) >= 90; }, 10000));
        QWidget* display = w.centralWidget();
        const QImage before = screen();

        input.tap(k_keysym_pause);
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_paused(s) == 1; }, 3000));
        EXPECT_EQ(w.windowTitle(), "Vessaro - Paused");
        QTest::qWait(300);
        const QImage paused = screen();
        keep(paused, "window-paused");
        EXPECT_GT(changed(before, paused, notice_corner(display)), 200);
        EXPECT_EQ(changed(before, paused, far_corner(display)), 0);  // the title screen is still

        // Fullscreen: no title to read, the notice is on the picture.
        input.tap(k_keysym_f11);
        ASSERT_TRUE(qt_wait_until([&] { return w.is_fullscreen(); }, 3000));
        QTest::qWait(4500);  // the notice has gone
        const QImage full = screen();
        input.tap(k_keysym_pause);
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_paused(s) == 0; }, 3000));
        QTest::qWait(300);
        const QImage resumed = screen();
        keep(resumed, "fullscreen-resumed");
        EXPECT_GT(changed(full, resumed, notice_corner(display)), 200);
        w.close();
    }
    adam_display_destroy();
}

// The program itself: Pause on its window shows "Paused" over the picture.
TEST_F(PlayerOnX, TheProgramShowsTheNoticeOverItsPicture) {
    x_test_input input;
    if (!input.load()) GTEST_SKIP() << "No XTest extension library: real X keys cannot be sent.";
    const std::string cfg = (root / "xdg-config").string(), data = (root / "xdg-data").string();
    const std::string cart = (root / "game.col").string();
    std::ofstream(cart, std::ios::binary) << std::string(8192, '\0');  // no header: the console's title screen
    const QImage empty = screen();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 0);
        execl(VESSARO_APP, VESSARO_APP, cart.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Its window shows the title screen; the pointer over it gives it the keys.
    QImage shown;
    const bool up = qt_wait_until([&] {
        shown = screen();
        return changed(empty, shown, QRect(0, 0, shown.width(), shown.height())) > 20000;
    }, 20000);
    EXPECT_TRUE(up);
    QTest::qWait(1500);
    const QImage before = screen();
    input.move(QPoint(before.width() / 2, before.height() / 2));
    input.tap(k_keysym_pause);
    QTest::qWait(700);
    const QImage paused = screen();
    keep(paused, "program-paused");
    // The notice's box darkens a part of the lower half that was still before.
    EXPECT_GT(changed(before, paused, QRect(0, paused.height() / 2, paused.width(), paused.height() / 2)), 200);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
