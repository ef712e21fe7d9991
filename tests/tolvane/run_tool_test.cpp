// tolvane-run: the runtime as a separate program, the external peripheral of
// another emulator instance.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

#include "tolvane_fixture.h"

using namespace tolvane_test;

namespace {

// Runs tolvane-run with `args`, its standard error going to `log_path`.
pid_t spawn_tool(std::vector<std::string> args, const std::string& log_path) {
    // The program path becomes argv[0]; argv points into args, which this function holds by value,
    // so the strings live until posix_spawn returns.
    args.insert(args.begin(), TOLVANE_RUN_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 2 is opened on log_path and truncated, so each run's messages start
    // a fresh file.
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, so pid is then set to -1 for the
    // caller's check.
    if (posix_spawn(&pid, TOLVANE_RUN_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or -1 when the program is still running after `ms`.
int wait_exit(pid_t pid, int ms) {
    // The loop polls every 10 ms, so a 5000 ms limit allows 501 tries; an end by a signal is
    // reported as 128.
    for (int waited = 0; waited <= ms; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the limit the child is killed and reaped, so no process outlives the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string text_of(const std::string& path) {
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(TolvaneRun, ConnectsServesAndStopsOnSigterm) {
    TempDir dir;
    ScriptedServer server;
    ::mkdir((dir / "SD").c_str(), 0755);
    write_image(dir / "SD/pack.ddp", 2);
    write_file(dir / "tolvaneconfig.ini",
               "[BOIP]\nport = " + std::to_string(server.port()) + "\n[DRIVES]\nTAPE = pack.ddp\n");

    const int web_port = free_port();
    const pid_t pid = spawn_tool({"--config", dir / "tolvaneconfig.ini", "--web-port", std::to_string(web_port)},
                                 dir / "stderr.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(server.accept_peer()) << text_of(dir / "stderr.txt");
    httplib::Client web("127.0.0.1", web_port);
    httplib::Result drives = web.Get("/api/drives");
    // The web page may come up after the peer connection, so the request is retried up to 100
    // times, 20 ms apart.
    for (int i = 0; i < 100 && !drives; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        drives = web.Get("/api/drives");
    }
    ASSERT_TRUE(drives) << "the web page answers on --web-port";
    EXPECT_NE(drives->body.find("\"pack.ddp\""), std::string::npos) << drives->body;
    EXPECT_EQ(server.exchange({0x18}, 6), (Bytes{0x88, 0x00, 0x04, 0x00, 0x00, 0x04}));
    // Two acknowledgements plus a 1028-byte reply (a header byte, two length bytes, 1024 data
    // bytes and a checksum) make the 1030 bytes waited for.
    EXPECT_EQ(server.exchange(block_number_msg(8, 1) + Bytes{0x48, 0x38}, 1030),
              (Bytes{0x98, 0x98} + block_reply(8, block_of(1))));

    // SIGTERM must end the program with status 0 and close its connection to the server.
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 5000), 0);
    EXPECT_TRUE(server.peer_closed(1000));
    const std::string err = text_of(dir / "stderr.txt");
    EXPECT_NE(err.find("tolvane: "), std::string::npos) << err;
    EXPECT_NE(err.find("TAPE: mounted pack.ddp"), std::string::npos) << err;
    EXPECT_NE(err.find("stopped"), std::string::npos) << err;
    EXPECT_NE(err.find("web page at http://127.0.0.1:" + std::to_string(web_port) + "/"), std::string::npos) << err;
}

TEST(TolvaneRun, BadArgumentsOrConfigurationExitWithAMessage) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message_part;
    };
    // Argument errors exit with 2 before the configuration is read: the bad --web-port cases name
    // an absent file yet still get 2, and only the case with valid arguments reaches the file and
    // exits with 1.
    const Case cases[] = {
        {{}, 2, "usage"},
        {{"--config"}, 2, "usage"},
        {{"--bogus", "x"}, 2, "usage"},
        {{"--config", dir / "absent.ini", "--web-port", "80a"}, 2, "usage"},
        {{"--config", dir / "absent.ini", "--web-port", "65536"}, 2, "usage"},
        {{"--config", dir / "absent.ini"}, 1, "cannot read configuration file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message_part);
        const pid_t pid = spawn_tool(c.args, dir / "stderr.txt");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(wait_exit(pid, 5000), c.code);
        EXPECT_NE(text_of(dir / "stderr.txt").find(c.message_part), std::string::npos) << text_of(dir / "stderr.txt");
    }
}
