// The debugger window on a real X server: F12 opens "Adam Debugger" over a
// running cartridge, its Video page shows the frame the main window shows,
// and the real pointer over a sprite's pixel brings up that pixel's story.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "debugger/debugger.h"
#include "desktop/debugger_video_page.h"
#include "desktop/debugger_video_picture.h"
#include "desktop/debugger_window.h"
#include "desktop/display.h"
#include "desktop/main_window.h"
#include "qt_wait.h"
#include "session/session.h"
#include "session/temp_session.h"
#include "xvfb/x_test_input.h"
#include "xvfb/x_windows.h"

// Drives the emulator's debugger window on a live X server, with real pointer and key events sent
// through XTest. The first test starts a session in this process on a cartridge written from the
// embedded byte array. It opens the debugger with F12, compares the Video page's on-screen picture
// with the session's published RGB565 frame, hovers a sprite pixel and then closes the debugger
// with F12 again. The second test forks and execs the built program with its XDG directories under
// the temporary root. It finds that program's windows by title and checks the debugger's size,
// then ends the child.
extern const unsigned char guest_video_cart[];
extern const unsigned guest_video_cart_size;

namespace {

constexpr unsigned long k_f12 = 0xFFC9;

class DebuggerOnX : public TempSession {
protected:
    // Puts the cartridge under the session's temporary root so that both this session and a forked
    // program can load it by path; the stream is a temporary, so it is flushed and closed before
    // the path is returned.
    std::string write_cart() {
        const std::string path = (root / "video_cart.rom").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(guest_video_cart), std::streamsize(guest_video_cart_size));
        return path;
    }
};

// Widens each 5- or 6-bit channel to 8 bits by copying its high bits into the low ones, so full
// scale becomes 255: red 31 gives 248 | 7 = 255, and green 63 gives 252 | 3 = 255.
uint32_t rgb565_to_rgb(uint16_t p) {
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// The largest absolute difference over the blue, green and red bytes, with alpha ignored; for
// example, 0x102030 against 0x0F2233 gives max(3, 2, 1) = 3.
int channel_distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

TEST_F(DebuggerOnX, F12OpensTheDebuggerWhoseVideoPageShowsTheFrameAndExplainsASpritePixel) {
    x_test_input input;
    if (!input.load()) GTEST_SKIP() << "no XTest extension library";
    const std::string cart = write_cart();
    adamsession_set_int(s, "machine", 1);
    adamsession_set_str(s, "cart_path", cart.c_str());
    adamsession_opts o;
    adamsession_default_opts(s, &o);
    o.start_audio = 0;
    o.enable_gamepad = 0;
    o.start_tolvane = 0;
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    setenv("ADAM_DEBUGGER_TAB", "video", 1);
    setenv("ADAM_DEBUGGER_VIDEO_ZOOM", "1", 1);
    {
        MainWindow w(s);
        w.create_display();
        w.resize(640, 520);
        w.move(0, 0);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // Thirty emulated frames give the cartridge time to draw before the debugger stops the
        // machine.
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_frames_emulated(s) >= 30; }, 10000));

        input.move(w.mapToGlobal(QPoint(200, 200)));
        input.tap(k_f12);
        ASSERT_TRUE(qt_wait_until([] { return adam_debugger_visible(); }, 5000));
        DebuggerWindow* dbg = adam_debugger_window();
        EXPECT_EQ(dbg->windowTitle().toStdString(), "Adam Debugger");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dbg));
        adamdebug* d = adamsession_debugger(s);
        // The frame copied below must come from the stopped machine, or it could differ from the
        // picture grabbed from the screen.
        ASSERT_TRUE(qt_wait_until([&] { return adamdebug_is_stopped(d) != 0; }, 5000));
        auto* video = static_cast<VideoPage*>(dbg->page(DBG_PAGE_VIDEO));
        EXPECT_EQ(dbg->current_page(), DBG_PAGE_VIDEO);
        // The overlays off: the picture is then the frame itself.
        for (int k = 0; k < 6; ++k) video->overlay_box(k)->setChecked(false);
        // Redraws the picture without the overlays; the wait lets the X server show it before the
        // screen is grabbed.
        dbg->resync();
        QTest::qWait(500);

        // The stopped machine's published frame, as the main window draws it,
        // against the Video page's picture on the screen, pixel for pixel.
        std::vector<uint16_t> frame(ADAMSESSION_FRAME_BYTES / 2);
        uint64_t seq = 0;
        ASSERT_TRUE(adamsession_copy_frame(s, frame.data(), &seq));
        const QWidget* viewport = video->picture()->viewport();
        ASSERT_EQ(video->picture()->image().size(), QSize(256, 212));
        const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT")) shot.save(keep);
        int differ = 0, worst = 0;
        for (int y = 0; y < 212; ++y)
            for (int x = 0; x < 256; ++x) {
                // Alpha is masked off the grabbed pixel, and a pixel counts as different only when
                // a channel is off by more than 8, which allows for rounding.
                const int dist = channel_distance(shot.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFF,
                                                  rgb565_to_rgb(frame[size_t(y * 256 + x)]));
                worst = std::max(worst, dist);
                differ += dist > 8;
            }
        EXPECT_EQ(differ, 0) << "worst channel distance " << worst;

        // The real pointer over the sprite (x 100, line 49, under 10 border rows).
        input.move(viewport->mapToGlobal(QPoint(103, 10 + 52)));
        EXPECT_TRUE(qt_wait_until(
            [&] { return video->pixel_text()->toPlainText().contains("sprite", Qt::CaseInsensitive); }, 3000))
            << video->pixel_text()->toPlainText().toStdString();
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT_HOVER"))
            QApplication::primaryScreen()->grabWindow(0).save(keep);

        // F12 in the debugger closes it and the machine runs on.
        input.tap(k_f12);
        EXPECT_TRUE(qt_wait_until([] { return !adam_debugger_visible(); }, 5000));
        // Closing the debugger detaches it, and more than ten new frames prove that the machine
        // runs again.
        EXPECT_FALSE(adamdebug_is_attached(d));
        const uint64_t before = adamsession_frames_emulated(s);
        EXPECT_TRUE(qt_wait_until([&] { return adamsession_frames_emulated(s) > before + 10; }, 5000));
        w.close();
    }
    unsetenv("ADAM_DEBUGGER_TAB");
    unsetenv("ADAM_DEBUGGER_VIDEO_ZOOM");
    // Runs after the main window's scope has ended.
    adam_display_destroy();
}

TEST_F(DebuggerOnX, TheProgramOpensAdamDebuggerOnF12) {
    x_test_input input;
    x_windows windows;
    if (!input.load() || !windows.load()) GTEST_SKIP() << "no XTest or Xlib";
    const std::string cart = write_cart();
    const std::string cfg = (root / "xdg-config").string(), data = (root / "xdg-data").string();
    // The child sets its environment and replaces itself with the program; _exit(127) reports a
    // failed exec without running the test framework's exit handlers in the child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The last argument 0 keeps any TSAN_OPTIONS already set.
        setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 0);
        execl(VESSARO_APP, VESSARO_APP, cart.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    QRect main;
    // The assignment inside the condition keeps the last rectangle found, for the key press below.
    EXPECT_TRUE(qt_wait_until([&] { return !(main = windows.find("Vessaro")).isEmpty(); }, 20000));
    QTest::qWait(1000);
    input.move(main.center());
    input.tap(k_f12);
    QRect debugger;
    EXPECT_TRUE(qt_wait_until([&] { return !(debugger = windows.find("Adam Debugger")).isEmpty(); }, 5000));
    if (!debugger.isEmpty()) {
        QTest::qWait(800);
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT_PROGRAM"))
            QApplication::primaryScreen()->grabWindow(0).save(keep);
        EXPECT_GE(debugger.width(), 980);
        EXPECT_GE(debugger.height(), 600);
    }
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls up to 100 times, 50 ms apart, for about five seconds before falling back to SIGKILL;
    // the test passes only if the program exits with status 0 after SIGTERM.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
