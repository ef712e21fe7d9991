// The program's own command line, run as a user runs it: help, version, an
// option it does not know, and a machine without a window system.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    bool ended = false;  // by itself, within the time allowed
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

enum class Screen { offscreen, none, unreachable };

// Runs the program with `args` in folders of its own, on Qt's offscreen
// platform, with no window system named, or with an X display nobody serves.
Outcome run_vessaro(const std::vector<std::string>& args, Screen screen) {
    char templ[] = "/tmp/vessaro-cmdline-XXXXXX";
    const std::filesystem::path dir = mkdtemp(templ);
    const std::string out_path = (dir / "out").string(), err_path = (dir / "err").string();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TOLVANE_LIB", (dir / "none.so").c_str(), 1);
        if (screen == Screen::offscreen) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
                unsetenv(name);
            if (screen == Screen::unreachable) setenv("DISPLAY", ":7391", 1);
        }
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv{const_cast<char*>(VESSARO_APP)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VESSARO_APP, argv.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    for (int i = 0; i < 200 && !o.ended; ++i) {  // at most 10 s
        o.ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!o.ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!o.ended) {
        kill(pid, SIGKILL);  // a window opened instead
        waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    o.out = slurp(out_path);
    o.err = slurp(err_path);
    std::filesystem::remove_all(dir);
    return o;
}

}  // namespace

TEST(CommandLine, HelpVersionAndUnknownOptionsAnswerAndEnd) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // null: nothing on standard output
        const char* err_starts;  // null: nothing on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: vessaro [OPTION]... [FILE]...\n", nullptr},
        {{"-h"}, 0, "Usage: vessaro ", nullptr},
        {{"--version"}, 0, "Vessaro 0.16.0\n", nullptr},
        {{"-V"}, 0, "Vessaro 0.16.0\n", nullptr},
        {{"--bogus"}, 2, nullptr, "vessaro: unknown option '--bogus'\n"},
        {{"game.rom", "-x", "--help"}, 2, nullptr, "vessaro: unknown option '-x'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " ..." : ""));
        const Outcome o = run_vessaro(c.args, Screen::offscreen);
        ASSERT_TRUE(o.ended) << "the window opened instead";
        EXPECT_EQ(o.status, c.status);
        if (c.out_starts)
            EXPECT_EQ(o.out.rfind(c.out_starts, 0), 0u) << o.out;
        else
            EXPECT_EQ(o.out, "");
        if (c.err_starts)
            EXPECT_EQ(o.err.rfind(c.err_starts, 0), 0u) << o.err;
        else
            EXPECT_EQ(o.err, "");
    }
}

TEST(CommandLine, WithoutAWindowSystemOneLineAndStatusOne) {
    const struct {
        Screen screen;
        const char* err;
    } cases[] = {
        {Screen::none, "vessaro: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {Screen::unreachable, "vessaro: cannot open a window: no window system answers (DISPLAY=:7391)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome o = run_vessaro({}, c.screen);
        ASSERT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1) << "not Qt's abort";
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
}
