// The controllers window on a real X server: F9 opens it, and a click on the
// drawn keypad reaches a running cartridge that prints the key it reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/debug.h"
#include "desktop/controllers_window.h"
#include "desktop/display.h"
#include "desktop/main_window.h"
#include "qt_wait.h"
#include "session/controls.h"
#include "session/input.h"
#include "session/session.h"
#include "session/temp_session.h"
#include "tools/headless/screen_text.h"
#include "xvfb/x_test_input.h"
#include "xvfb/x_windows.h"

namespace {

// The test ROM, reached from the test data directory; the first test skips when it is absent.
const std::string k_input_rom =
    std::string(VESSARO_TESTDATA_DIR) + "/cartridges/homebrew/pvcollib/examples/input/input.rom";

// Same as the reader in the application tests: the emulation thread decodes the screen text after
// each frame and stores it under lock, and get returns a copy to the test thread.
struct ScreenText {
    adamsession* s;
    std::mutex lock;
    std::string text;
    static void on_frame(void* user) {
        auto* r = static_cast<ScreenText*>(user);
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

class ControllersOnX : public TempSession {
protected:
    // Clears the frame callback before the base teardown, so no later frame reaches the finished
    // test's reader.
    void TearDown() override {
        adamsession_set_frame_callback(s, nullptr, nullptr);
        TempSession::TearDown();
    }
};

TEST_F(ControllersOnX, F9OpensTheWindowAndAClickOnKeypadFiveReachesTheCartridge) {
    if (!std::filesystem::exists(k_input_rom)) GTEST_SKIP() << "no pvcollib input example at " << k_input_rom;
    x_test_input input;
    ScreenText reader{s, {}, {}};
    adamsession_set_frame_callback(s, &ScreenText::on_frame, &reader);
    adamsession_set_int(s, "machine", 1);
    adamsession_set_str(s, "cart_path", k_input_rom.c_str());
    // Default options with audio and gamepad off, so the run needs no sound device or game
    // controller.
    adamsession_opts o;
    adamsession_default_opts(s, &o);
    o.start_audio = 0;
    o.enable_gamepad = 0;
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    {
        MainWindow w(s);
        w.create_display();
        w.resize(640, 520);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // Checked only after the window is shown; without XTest the test is skipped rather than
        // failed.
        if (!input.load()) GTEST_SKIP() << "no XTest extension library";
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(qt_wait_until([&] { return adamsession_frames_emulated(s) >= 120; }, 10000));

        // The pointer is moved into the main window first, so the F9 key goes to it.
        input.move(w.mapToGlobal(QPoint(100, 100)));
        input.tap(0xFFC6);  // F9
        ASSERT_TRUE(qt_wait_until([] { return adam_controllers_window_visible(); }, 5000));
        ControllersWindow* c = adam_controllers_window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
        QTest::qWait(300);
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT")) QApplication::primaryScreen()->grabWindow(0).save(keep);

        // Keypad 5 of controller 1 (record 17), pressed by the real pointer.
        const adam_control* rec = adamsession_controls_layout(nullptr, nullptr, nullptr) + 17;
        // Centre of the keypad record's rectangle, turned into window pixels by the window's
        // layout and then into screen coordinates for the XTest pointer.
        const QPoint five = c->mapToGlobal(c->layout().to_pixels(rec->x + rec->w / 2, rec->y + rec->h / 2).toPoint());
        input.move(five);
        input.left_button(true);
        // Held down, the button changes controller 1's low byte from 0x7F to 0x75; the word must
        // return to the idle 0x7F7F once the button is released.
        EXPECT_TRUE(qt_wait_until([&] { return adamsession_controller_word(s, 0) == 0x7F75; }, 3000))
            << std::hex << adamsession_controller_word(s, 0);
        EXPECT_TRUE(qt_wait_until([&] { return reader.get().find("KEY 5 PRESSED") != std::string::npos; }, 5000))
            << reader.get();
        input.left_button(false);
        EXPECT_TRUE(qt_wait_until([&] { return adamsession_controller_word(s, 0) == 0x7F7F; }, 3000));

        // F9 again, with the controllers window in front, hides it.
        input.tap(0xFFC6);
        EXPECT_TRUE(qt_wait_until([] { return !adam_controllers_window_visible(); }, 5000));
        // The window is reached through the global accessor and deleted here, before the main
        // window closes and the display is destroyed.
        delete adam_controllers_window();
        w.close();
    }
    adam_display_destroy();
}

TEST_F(ControllersOnX, TheProgramOpensTheControllersWindowOnF9) {
    x_test_input input;
    x_windows windows;
    if (!input.load() || !windows.load()) GTEST_SKIP() << "no XTest or Xlib";
    const std::string cfg = (root / "xdg-config").string(), data = (root / "xdg-data").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 0);
        execl(VESSARO_APP, VESSARO_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    QRect main;
    // windows.find gives the rectangle of the window with that title, empty until it exists; the
    // assignment inside the lambda keeps the last rectangle found.
    EXPECT_TRUE(qt_wait_until([&] { return !(main = windows.find("Vessaro")).isEmpty(); }, 20000));
    QTest::qWait(1000);
    // No window manager: the key goes to the window under the pointer.
    input.move(main.center());
    input.tap(0xFFC6);
    QRect controllers;
    // Looked for by title; when it is never found, the pixel check is skipped and only the failed
    // expectation reports it.
    EXPECT_TRUE(qt_wait_until([&] { return !(controllers = windows.find("Controllers")).isEmpty(); }, 5000));
    if (!controllers.isEmpty()) {
        QTest::qWait(500);
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT_PROGRAM")) shot.save(keep);
        // The brand strip's dark brown near the top left of the cream case.
        const QRgb strip = shot.pixel(controllers.left() + 26, controllers.top() + 30) & 0xFFFFFF;
        EXPECT_EQ(strip, 0x3B2E24u) << std::hex << strip;
    }
    // Shut down as in the application tests: SIGTERM, about 5 s of polling, then SIGKILL; here one
    // expectation requires both an end within that time and exit status 0.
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
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
