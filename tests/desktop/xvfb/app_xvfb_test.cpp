// The application on a real X server (Xvfb with Mesa's software OpenGL): the
// picture in its window, typing on the host keyboard, and the program itself
// starting and shutting down.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "desktop/display.h"
#include "desktop/display_geometry.h"
#include "desktop/main_window.h"
#include "session/session.h"
#include "qt_wait.h"
#include "xvfb/x_test_input.h"
#include "session/input.h"
#include "session/temp_session.h"
#include "tools/headless/screen_text.h"

namespace {

// Widens each 5- or 6-bit channel to 8 bits by copying its top bits into the freed low bits, so
// zero stays 0 and full scale becomes 255: red 31 gives 248 | 7 = 255, green 63 gives 252 | 3 =
// 255.
uint32_t rgb565_to_rgb(uint16_t p) {
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// The text on the emulated screen, read between frames on the emulation thread.
struct ScreenReader {
    // on_frame runs on the emulation thread while get runs on the test thread, so text is only
    // touched under lock.
    adamsession* s;
    std::mutex lock;
    std::string text;
    static void on_frame(void* user) {
        auto* r = static_cast<ScreenReader*>(user);
        // When the session gives no machine to the callback, nothing is read and the previous text
        // stays; the screen is decoded before the lock is taken, so the lock covers only the move.
        if (adamcore* m = adamsession_callback_machine(r->s)) {
            std::string t = screen_text(adamcore_vdp_vram(m));
            std::lock_guard<std::mutex> g(r->lock);
            r->text = std::move(t);
        }
    }
    std::string get() {
        std::lock_guard<std::mutex> g(lock);
        return text;
    }
};

class AppOnX : public TempSession {
protected:
    // The frame callback is cleared before the base teardown, so no later frame calls into a
    // reader that lived in the finished test body.
    void TearDown() override {
        adamsession_set_frame_callback(s, nullptr, nullptr);
        TempSession::TearDown();
    }
    void start(int machine) {
        adamsession_set_int(s, "machine", machine);
        // Starts from the session's default options with audio and gamepad off, so the run needs
        // no sound device or game controller; a nonzero result fails with the session's last
        // error.
        adamsession_opts o;
        adamsession_default_opts(s, &o);
        o.start_audio = 0;
        o.enable_gamepad = 0;
        ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    }
};

}  // namespace

TEST_F(AppOnX, WindowShowsThePublishedFrameInsideThePictureRectangle) {
    start(1);  // the ColecoVision title screen is still after its first frames
    adam_display_set_options(0, 0);
    {
        MainWindow w(s);
        w.create_display();
        w.resize(900, 700);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(std::string(adam_display_renderer()), "OpenGL (software)");
        // Let the title screen settle, then compare a fresh screenshot with the newest frame.
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_frame_count(s) >= 1; }, 5000));
        // The title screen gets 1.5 s to settle; the frame copied after that is the one compared,
        // and the further 300 ms let the window draw it before the screen is grabbed.
        QTest::qWait(1500);
        static uint16_t frame[256 * 212];
        uint64_t seq = 0;
        ASSERT_TRUE(adamsession_copy_frame(s, frame, &seq));
        QTest::qWait(300);

        QWidget* display = w.centralWidget();
        ASSERT_NE(display, nullptr);
        // Grabs the whole root window, so the display's pixels are located through its global
        // position.
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT")) shot.save(keep);  // to look at by eye
        const QPoint origin = display->mapToGlobal(QPoint(0, 0));
        const display_rect r = picture_rect(display->width(), display->height(), 0);
        // Scale from emulated pixels to widget pixels inside the picture rectangle; each sample is
        // taken at the centre of its emulated pixel, (x + 0.5) * sx, so it does not land on an
        // edge shared with a neighbour.
        const double sx = double(r.right - r.left) / 256, sy = double(r.bottom - r.top) / 212;
        int compared = 0, equal = 0;
        // Every third pixel each way: 71 rows by 86 columns, 6106 samples, with alpha masked off
        // before comparing.
        for (int y = 0; y < 212; y += 3) {
            for (int x = 0; x < 256; x += 3) {
                const int px = origin.x() + r.left + int((x + 0.5) * sx), py = origin.y() + r.top + int((y + 0.5) * sy);
                const QRgb got = shot.pixel(px, py) & 0xFFFFFF;
                ++compared;
                if (got == rgb565_to_rgb(frame[y * 256 + x])) ++equal;
            }
        }
        // With 6106 samples the bound is 6106 * 98 / 100 = 5983, so at least 5984 must match
        // exactly.
        EXPECT_GT(equal, compared * 98 / 100) << equal << " of " << compared << " pixels match";
        // Outside the picture: black bars.
        if (r.left > 2) {
            EXPECT_EQ(shot.pixel(origin.x() + r.left / 2, origin.y() + display->height() / 2) & 0xFFFFFF, 0u);
        }
        w.close();
    }
    adam_display_destroy();
}

TEST_F(AppOnX, TypingOnTheHostKeyboardReachesTheAdamScreen) {
    ScreenReader reader{s, {}, {}};
    adamsession_set_frame_callback(s, &ScreenReader::on_frame, &reader);
    start(0);  // the ADAM's word processor
    {
        MainWindow w(s);
        w.create_display();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // The word processor gets 120 emulated frames before any key is sent.
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_frames_emulated(s) >= 120; }, 10000));
        // Key events as Qt makes them, then real keys from the X server
        // (scan codes through the evdev table, the window's own focus).
        QTest::keyClicks(&w, "Hello Vessaro");
        EXPECT_TRUE(qt_wait_until([&] { return reader.get().find("Hello Vessaro") != std::string::npos; }, 5000))
            << reader.get();
        x_test_input input;
        // load() fails when the XTest library is missing; the real-key half is then skipped with a
        // note instead of failing.
        if (input.load()) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            input.tap(0x20);  // space
            input.key(0xFFE1, true);  // Shift_L held: the host layout gives capitals
            input.tap('x');
            input.key(0xFFE1, false);
            input.tap('y');
            EXPECT_TRUE(qt_wait_until([&] { return reader.get().find("Hello Vessaro Xy") != std::string::npos; }, 5000))
                << reader.get();
            // Keypad 8 is bound to controller 1's Up: it types nothing.
            input.key(0xFFB8, true);
            // Holding Up clears bit 0 of the word's high byte, 0x7F7F becoming 0x7E7F; releasing
            // it restores the idle 0x7F7F.
            EXPECT_TRUE(qt_wait_until([&] { return adamsession_controller_word(s, 0) == 0x7E7F; }, 3000));
            input.key(0xFFB8, false);
            EXPECT_TRUE(qt_wait_until([&] { return adamsession_controller_word(s, 0) == 0x7F7F; }, 3000));
        } else {
            std::printf("No XTest extension library: real X keys not tried.\n");
        }
        w.close();
    }
    adam_display_destroy();
}

TEST_F(AppOnX, TheProgramOpensACartridgeFromItsCommandLineAndSavesOnTerm) {
    const std::string cfg = (root / "xdg-config").string(), data = (root / "xdg-data").string();
    const std::string cart = (root / "game.col").string();
    std::ofstream(cart, std::ios::binary) << std::string(8192, '\0');  // no cartridge header: the title screen
    // Baseline screenshot taken before the child starts, to tell its window from what was already
    // on screen.
    const QImage before = QApplication::primaryScreen()->grabWindow(0).toImage();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, the XDG directories point into the temporary root so settings and data land
    // where the test reads them back; _exit(127) runs only if execl fails, skipping the parent's
    // atexit handlers and stream flushes.
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A sanitizer build of the program: Qt's own threads are not instrumented.
        setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 0);
        execl(VESSARO_APP, VESSARO_APP, cart.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Its window appears: a large part of the screen changes, and holds the
    // ColecoVision's title screen (more than one colour).
    const bool shown = qt_wait_until([&] {
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        int changed = 0, lit = 0;
        // Every eighth pixel each way: changed counts those that differ from the baseline, lit
        // those neither black nor white, so a blank or all-white window does not pass.
        for (int y = 0; y < shot.height(); y += 8) {
            for (int x = 0; x < shot.width(); x += 8) {
                const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
                changed += p != (before.pixel(x, y) & 0xFFFFFF);
                lit += p != 0 && p != 0xFFFFFF;
            }
        }
        return changed > 2000 && lit > 200;
    }, 20000);
    EXPECT_TRUE(shown);
    // SIGTERM, then up to 100 polls 50 ms apart, about 5 s; a child still running is killed and
    // reaped so none outlives the test, which then fails.
    kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(cfg + "/vessaro/settings.ini");
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(settings.find("window_width="), std::string::npos) << settings;
    EXPECT_NE(settings.find("machine=1"), std::string::npos) << settings;
    // The cartridge is remembered by a path under XDG_DATA_HOME/vessaro/carts, not by the file the
    // program was given.
    EXPECT_NE(settings.find("cart_path=" + data + "/vessaro/carts/game.col"), std::string::npos) << settings;
}

// Disks from the window with the real peripheral library: a disk named at
// start boots from D1, later imports go into the next free drive, and the
// peripheral's configuration keeps them.
TEST_F(AppOnX, DisksNamedAtStartBootAndImportsFillTheNextDrive) {
    // A data source for the peripheral library: an SD folder and a configuration with D1 empty.
    const std::filesystem::path source = root / "peripheral";
    std::filesystem::create_directories(source / "SD");
    std::ofstream(source / "tolvaneconfig.ini") << "[BOIP]\nhost = 127.0.0.1\nport = 65216\n[DRIVES]\nD1 =\n";
    const std::string cfg = (root / "own-config").string(), data = (root / "own-data").string();
    const std::string src = source.string();
    // A session of its own instead of the fixture's, with separate settings and data directories
    // and the peripheral library; fields not set stay zeroed.
    adamsession_paths p{};
    p.settings_dir = cfg.c_str();
    p.data_dir = data.c_str();
    p.tolvane_lib = VESSARO_TOLVANE_LIB;
    p.tolvane_data_source = src.c_str();
    adamsession* own = adamsession_new(&p);
    ASSERT_NE(own, nullptr);
    adamsession_set_int(own, "machine", 0);
    ScreenReader reader{own, {}, {}};
    adamsession_set_frame_callback(own, ScreenReader::on_frame, &reader);
    {
        MainWindow w(own);
        const std::string game = (root / "game.dsk").string(), second = (root / "second.dsk").string();
        const std::string pack = (root / "pack.ddp").string();
        // Two copies of one test disk under different names, so which drive took which file shows
        // in the names alone.
        std::filesystem::copy_file(VESSARO_TESTDISK, game);
        std::filesystem::copy_file(VESSARO_TESTDISK, second);
        std::ofstream(pack, std::ios::binary) << std::string(256 * 1024, '\0');

        w.open_at_start({QString::fromStdString(game)});
        ASSERT_TRUE(adamsession_tolvane_running(own)) << adamsession_last_error(own);
        EXPECT_EQ(w.windowTitle(), "Vessaro - Booting game.dsk from D1");
        EXPECT_TRUE(qt_wait_until([&] { return reader.get().find("VESSARO BOOT DISK OK") != std::string::npos; }, 20000))
            << reader.get();

        // With D1 taken, the next .dsk goes to D2, while the .ddp goes to TAPE.
        ASSERT_TRUE(w.open_media_file(QString::fromStdString(second)));
        EXPECT_EQ(w.windowTitle(), "Vessaro - second.dsk is in D2");
        ASSERT_TRUE(w.open_media_file(QString::fromStdString(pack)));
        EXPECT_EQ(w.windowTitle(), "Vessaro - pack.ddp is in TAPE");
        // The configuration is read back from the session's data directory, not from the source
        // folder it started from.
        std::ifstream in(data + "/tolvane/tolvaneconfig.ini");
        const std::string config((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(config.find("D1 = game.dsk"), std::string::npos) << config;
        EXPECT_NE(config.find("D2 = second.dsk"), std::string::npos) << config;
        EXPECT_NE(config.find("TAPE = pack.ddp"), std::string::npos) << config;
        // The session is stopped while the window still exists; the callback is cleared before the
        // session is freed, while reader is still in scope.
        adamsession_stop(own);
    }
    adamsession_set_frame_callback(own, nullptr, nullptr);
    adamsession_free(own);
}
