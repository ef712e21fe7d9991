// Starting a session with what can go wrong at a start: a cartridge that
// cannot be loaded, a BoIP port somebody else holds, folders that cannot be
// made, settings the file could not keep.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "core/net.h"
#include "session/session_internal.h"
#include "tests/session/temp_session.h"

namespace fs = std::filesystem;

namespace {

adamsession_opts quiet_opts(adamsession* s, int machine) {
    adamsession_opts o{};
    adamsession_default_opts(s, &o);
    o.machine = machine;
    o.start_audio = 0;
    o.enable_gamepad = 0;
    return o;
}

bool wait_frames(adamsession* s, uint64_t frames) {
    for (int k = 0; k < 500 && adamsession_frames_emulated(s) < frames; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return adamsession_frames_emulated(s) >= frames;
}

// Runs `call` where a FIFO that blocks it can be released (a writer opening
// the FIFO ends a blocked open); false when it blocked.
template <class F>
bool returns_without_blocking(const std::string& fifo, F call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    done.wait();
    ::close(w);
    return false;
}

class SessionStart : public TempSession {};

// A cartridge that cannot be loaded fails the start with the file and the
// reason, before anything runs; a start after it works (the failed thread
// is never left joinable), and nothing blocks on a FIFO.
TEST_F(SessionStart, CartridgeThatCannotBeLoadedFailsTheStartAndTheNextStartWorks) {
    const std::string empty = (root / "empty.rom").string(), fifo = (root / "pipe.rom").string();
    std::ofstream(empty).close();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {empty, "the file is empty"},
        {(root / "gone.rom").string(), "not found"},
        {root.string(), "not a regular file"},
        {fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        adamsession_opts o = quiet_opts(s, 1);
        o.cart_path = c.path.c_str();
        int rc = 0;
        ASSERT_TRUE(returns_without_blocking(fifo, [&] { rc = adamsession_start(s, &o); }));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::string(adamsession_last_error(s)), "Cannot load the cartridge " + c.path + ": " + c.why);
        EXPECT_EQ(adamsession_cart_rejected(s), 1);
        EXPECT_FALSE(adamsession_is_running(s));
        EXPECT_FALSE(s->thread.joinable());

        adamsession_opts adam = quiet_opts(s, 0);
        adam.cart_path = nullptr;
        ASSERT_EQ(adamsession_start(s, &adam), 0) << adamsession_last_error(s);
        EXPECT_EQ(adamsession_cart_rejected(s), 0);
        EXPECT_TRUE(wait_frames(s, 2));
        adamsession_stop(s);
    }
}

// Importing something that is not a file never opens it (a FIFO would block
// the window for ever) and says what it is; a cartridge no machine could
// load is not imported.
TEST_F(SessionStart, ImportSaysWhatIsWrongWithTheSource) {
    s->paths.sd_dir = (root / "data" / "tolvane" / "SD").string();
    const std::string rom_fifo = (root / "x.rom").string(), dsk_fifo = (root / "x.dsk").string();
    ASSERT_EQ(::mkfifo(rom_fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dsk_fifo.c_str(), 0600), 0);
    fs::create_directory(root / "folder.dsk");
    const std::string empty = (root / "empty.col").string();
    std::ofstream(empty).close();
    const std::string carts = std::string(adamsession_data_path(s)) + "/carts/";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {rom_fifo, "Could not copy " + rom_fifo + " to " + carts + "x.rom: not a regular file"},
        {dsk_fifo, "Could not copy " + dsk_fifo + " to " + s->paths.sd_dir + "/x.dsk: not a regular file"},
        {(root / "folder.dsk").string(),
         "Could not copy " + (root / "folder.dsk").string() + " to " + s->paths.sd_dir + "/folder.dsk: not a regular file"},
        {empty, "Cannot load the cartridge " + empty + ": the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int rc = 0;
        char dest[1024];
        ASSERT_TRUE(returns_without_blocking(c.path == dsk_fifo ? dsk_fifo : rom_fifo, [&] {
            rc = adamsession_import_media(s, c.path.c_str(), dest, sizeof dest);
        }));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(std::string(adamsession_last_error(s)), c.message);
    }
    EXPECT_FALSE(fs::exists(carts + "empty.col"));
}

TEST_F(SessionStart, SettingsValueTheFileCouldNotKeepIsRefusedWithAMessage) {
    ASSERT_EQ(adamsession_set_str(s, "tolvane_external_addr", "127.0.0.1:1"), 0);
    const std::string huge(20000, 'x');
    EXPECT_EQ(adamsession_set_str(s, "tolvane_external_addr", huge.c_str()), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "The setting tolvane_external_addr was not stored: its line would be longer than 16383 characters");
    EXPECT_STREQ(adamsession_get_str(s, "tolvane_external_addr", nullptr), "127.0.0.1:1");
}

TEST(SessionNew, FolderThatCannotBeCreatedIsNamedWithTheReason) {
    char templ[] = "/tmp/vessaro-new-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path root = templ;
    std::ofstream(root / "file") << "in the way";
    const std::string bad = (root / "file" / "vessaro").string(), good = (root / "ok").string();
    adamsession_paths p{};
    p.settings_dir = good.c_str();
    p.data_dir = bad.c_str();
    p.tolvane_lib = "";
    EXPECT_EQ(adamsession_new(&p), nullptr);
    EXPECT_EQ(std::string(adamsession_new_failure()), "Could not create the data folder " + bad + ": Not a directory");
    p.data_dir = good.c_str();
    adamsession* s = adamsession_new(&p);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(adamsession_new_failure(), "");
    adamsession_free(s);
    fs::remove_all(root);
}

// The external peripheral's address is taken: the machine still runs and the
// start says plainly that nothing listens.
TEST_F(SessionStart, ExternalAddressInUseIsReported) {
    const int holder = net_listen("127.0.0.1", 0);
    ASSERT_GE(holder, 0);
    const std::string addr = "127.0.0.1:" + std::to_string(net_local_port(holder));
    adamsession_opts o = quiet_opts(s, 1);
    o.tolvane_external = 1;
    o.tolvane_external_addr = addr.c_str();
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_EQ(std::string(adamsession_start_warning(s)),
              "Cannot listen on " + addr + " for the external Tolvane (Address already in use): the machine runs "
              "without a peripheral.");
    adamsession_stop(s);
    net_close(holder);

    // Free again: no warning, and the machine listens there.
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_STREQ(adamsession_start_warning(s), "");
    EXPECT_EQ(net_listen("127.0.0.1", std::stoi(addr.substr(addr.find(':') + 1))), -1);
    adamsession_stop(s);
}

// The built-in peripheral with a stand-in runtime library, and the usual port
// held by somebody else (here the test; normally another window).
class BuiltinLink : public ::testing::Test {
protected:
    fs::path root;
    adamsession* s = nullptr;
    int holder = -1;

    static std::string fake_library(const char* variant) {
        return std::string(FAKE_TOLVANE_DIR) + "/fake_tolvane_" + variant + "/libfake_tolvane_" + variant + ".so";
    }
    void open_session(const char* variant) {
        char templ[] = "/tmp/vessaro-link-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        fs::create_directories(root / "source" / "SD");
        std::ofstream(root / "source" / "tolvaneconfig.ini") << "[BOIP]\nport=65216\n";
        const std::string cfg = (root / "config").string(), data = (root / "data").string(),
                          src = (root / "source").string(), lib = fake_library(variant);
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = lib.c_str();
        p.tolvane_data_source = src.c_str();
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
        // The usual port, as far as this session knows, is one the test holds.
        holder = net_listen("127.0.0.1", 0);
        ASSERT_GE(holder, 0);
        s->builtin_boip_port = net_local_port(holder);
    }
    void TearDown() override {
        if (s) adamsession_free(s);
        net_close(holder);
        std::filesystem::remove_all(root);
    }
    // The port the stand-in runtime was told to connect to.
    static int told_port() {
        void* h = dlopen(fake_library("full").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) return -1;
        auto get = reinterpret_cast<int (*)()>(dlsym(h, "fake_tolvane_boip_port"));
        const int port = get ? get() : -1;
        dlclose(h);
        return port;
    }
    // A connection to 127.0.0.1:port, or -1.
    static int connect_to(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        if (fd >= 0) close(fd);
        return -1;
    }
};

TEST_F(BuiltinLink, UsualPortTakenMovesThePairToAFreePort) {
    open_session("full");
    adamsession_opts o = quiet_opts(s, 0);
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_tolvane_running(s));
    EXPECT_STREQ(adamsession_start_warning(s), "");
    const std::string endpoint = adamsession_boip_endpoint(s);
    ASSERT_EQ(endpoint.rfind("127.0.0.1:", 0), 0u) << endpoint;
    const int port = std::stoi(endpoint.substr(10));
    EXPECT_NE(port, s->builtin_boip_port);
    EXPECT_EQ(told_port(), port) << "the runtime connects to this window's machine";
    // This window's machine listens there.
    const int peer = connect_to(port);
    ASSERT_GE(peer, 0);
    bool linked = false;
    for (int k = 0; k < 300 && !linked; ++k) {
        linked = adamsession_tolvane_link(s) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(linked);
    adamsession_stop(s);
    close(peer);

    // With the usual port free again the pair goes back to it.
    net_close(holder);
    holder = -1;
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_EQ(std::string(adamsession_boip_endpoint(s)), "127.0.0.1:" + std::to_string(s->builtin_boip_port));
    EXPECT_EQ(told_port(), s->builtin_boip_port);
    adamsession_stop(s);
}

// A runtime that cannot be told another port would connect to whoever holds
// the usual one: it is not started, and the user is told why.
TEST_F(BuiltinLink, RuntimeThatCannotBeMovedIsNotStartedAgainstSomebodyElsesPort) {
    open_session("no_optional");
    adamsession_opts o = quiet_opts(s, 0);
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_FALSE(adamsession_tolvane_running(s));
    const std::string port = std::to_string(s->builtin_boip_port);
    EXPECT_EQ(std::string(adamsession_start_warning(s)),
              "Cannot listen on 127.0.0.1:" + port +
                  " for the built-in Tolvane (Address already in use); is another Vessaro running? The built-in "
                  "Tolvane was not started, so that it cannot connect to another program's machine.");
    adamsession_stop(s);
}

TEST_F(BuiltinLink, RuntimeStartFailureIsShown) {
    open_session("start_fails");
    net_close(holder);
    holder = -1;
    adamsession_opts o = quiet_opts(s, 0);
    ASSERT_EQ(adamsession_start(s, &o), 0);
    EXPECT_FALSE(adamsession_tolvane_running(s));
    EXPECT_STREQ(adamsession_start_warning(s),
                 "The built-in Tolvane did not start: Tolvane runtime failed to start: the fake was told to fail");
    // Nothing is left listening for a peripheral that is not there.
    const int again = net_listen("127.0.0.1", s->builtin_boip_port);
    EXPECT_GE(again, 0);
    net_close(again);
    adamsession_stop(s);
}

}  // namespace
