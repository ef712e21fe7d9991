// The help window in the real program on an X server: Ctrl+Shift+H typed on
// the main window opens "Vessaro Help".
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
#include <filesystem>
#include <thread>

#include "qt_wait.h"
#include "session/temp_session.h"
#include "xvfb/x_test_input.h"
#include "xvfb/x_windows.h"

namespace {

class HelpOnX : public TempSession {};

// Ends the program as a person would (SIGTERM closes it like Exit), or kills it.
void end_program(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

}  // namespace

TEST_F(HelpOnX, CtrlShiftHInTheProgramOpensTheHelpWindow) {
    x_test_input input;
    x_windows windows;
    if (!input.load() || !windows.load()) GTEST_SKIP() << "No XTest or Xlib library: real X keys cannot be sent.";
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
    EXPECT_TRUE(qt_wait_until([&] { return !(main = windows.find("Vessaro")).isEmpty(); }, 20000));
    if (main.isEmpty()) {
        end_program(pid);
        return;
    }
    EXPECT_TRUE(windows.find("Vessaro Help").isEmpty());
    // A click gives the window the keyboard; then the shortcut.
    QTest::qWait(500);
    input.click(main.center());
    QTest::qWait(300);
    input.key(0xFFE3, true);  // Control_L
    input.key(0xFFE1, true);  // Shift_L
    input.tap('h');
    input.key(0xFFE1, false);
    input.key(0xFFE3, false);
    QRect help;
    EXPECT_TRUE(qt_wait_until([&] { return !(help = windows.find("Vessaro Help")).isEmpty(); }, 10000));
    EXPECT_GE(help.width(), 900);
    EXPECT_GE(help.height(), 600);
    if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT")) {
        QTest::qWait(500);
        QApplication::primaryScreen()->grabWindow(0).toImage().save(keep);  // to look at by eye
    }
    end_program(pid);
}
