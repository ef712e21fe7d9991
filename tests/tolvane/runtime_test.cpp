// The runtime through its entry points, against a scripted emulator on
// 127.0.0.1: connection, the worked exchanges over TCP, reconnection, stop.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "log_ring.h"
#include "tolvane_desktop.h"
#include "tolvane_fixture.h"

using namespace tolvane_test;

namespace {

const Bytes kReadyStatus4{0x84, 0x00, 0x04, 0x00, 0x00, 0x04};
const Bytes kNoMediaStatus5{0x85, 0x00, 0x04, 0x00, 0x03, 0x07};

std::string recent_log() {
    static char buf[64 * 1024];
    tolvane_desktop_copy_recent_log(buf, sizeof buf);
    return buf;
}

// A Tolvane folder with SD/ holding a 6-block disk in D1 (D2 empty) and a
// configuration pointing at the scripted server.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        tolvane::runtime_log().clear();  // each test reads only its own lines
        ::mkdir(sd.c_str(), 0755);
        ::mkdir(data.c_str(), 0755);
        write_image(sd + "/boot.dsk", 6);
        write_config(server.port());
    }
    void TearDown() override { tolvane_desktop_stop_runtime(); }

    void write_config(int port, const std::string& extra = "") {
        write_file(config, "[BOIP]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
                               "\n[DRIVES]\nD1 = boot.dsk\nD2 =\n" + extra);
    }
    int start() {
        return tolvane_desktop_start_runtime(dir.path().c_str(), config.c_str(), sd.c_str(), data.c_str(), 65214);
    }

    TempDir dir;
    std::string sd = dir / "SD";
    std::string data = dir / "data";
    std::string config = dir / "tolvaneconfig.ini";
    ScriptedServer server;
};

}  // namespace

TEST_F(Runtime, ServesTheDrivesOverBoip) {
    ASSERT_NE(start(), 0) << tolvane_desktop_last_error_message();
    EXPECT_STREQ(tolvane_desktop_last_error_message(), "");
    ASSERT_TRUE(server.accept_peer());

    EXPECT_EQ(server.exchange({0x14}, 6), kReadyStatus4);
    EXPECT_EQ(server.exchange({0x15}, 6), kNoMediaStatus5);
    EXPECT_EQ(server.exchange({0x12}, 6), (Bytes{0x82, 0x00, 0x04, 0x01, 0x00, 0x05}));  // the printer
    EXPECT_EQ(server.exchange({0x19}, 1), Bytes{0xC9});                                 // nothing at node 9

    // The emulator's resets and keepalives go unanswered: the next answer is
    // the status reply itself.
    server.send({0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0xD3});
    EXPECT_EQ(server.exchange({0x14}, 6), kReadyStatus4);

    // Block read, byte for byte as the engine does it.
    EXPECT_EQ(server.exchange(block_number_msg(4, 5), 1), Bytes{0x94});
    EXPECT_EQ(server.exchange({0x44}, 1), Bytes{0x94});
    EXPECT_EQ(server.exchange({0x34}, 1028), block_reply(4, block_of(5)));

    // Block write: in the file as soon as the drive acknowledges it.
    Bytes fresh(1024);
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(server.exchange(block_number_msg(4, 1), 1), Bytes{0x94});
    EXPECT_EQ(server.exchange(data_msg(4, fresh), 1), Bytes{0x94});
    const Bytes file = read_file(sd + "/boot.dsk");
    ASSERT_EQ(file.size(), 6u * 1024);
    EXPECT_EQ(Bytes(file.begin() + 1024, file.begin() + 2048), fresh);

    // Outside the image, on an empty drive: refused, nothing written.
    EXPECT_EQ(server.exchange(block_number_msg(4, 6), 1), Bytes{0xC4});
    EXPECT_EQ(server.exchange(block_number_msg(5, 0), 1), Bytes{0xC5});
    EXPECT_EQ(read_file(sd + "/boot.dsk").size(), 6u * 1024);

    const std::string log = recent_log();
    EXPECT_NE(log.find("D1: mounted boot.dsk (6 blocks)"), std::string::npos) << log;
    EXPECT_NE(log.find("connected to 127.0.0.1:" + std::to_string(server.port())), std::string::npos) << log;
    EXPECT_NE(log.find("block 6 is outside boot.dsk"), std::string::npos) << log;
}

TEST_F(Runtime, ReconnectsWhenTheEmulatorDropsOrIsNotListeningYet) {
    ScriptedServer late(false);  // bound, not listening: connections are refused
    write_config(late.port());
    ASSERT_NE(start(), 0) << tolvane_desktop_last_error_message();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    late.start_listening();
    ASSERT_TRUE(late.accept_peer());
    EXPECT_EQ(late.exchange({0x14}, 6), kReadyStatus4);

    late.close_peer();
    ASSERT_TRUE(late.accept_peer());
    EXPECT_EQ(late.exchange({0x14}, 6), kReadyStatus4);

    // A selected block does not survive the connection.
    EXPECT_EQ(late.exchange(block_number_msg(4, 2), 1), Bytes{0x94});
    late.close_peer();
    ASSERT_TRUE(late.accept_peer());
    EXPECT_EQ(late.exchange({0x44}, 1), Bytes{0xC4});

    const std::string log = recent_log();
    EXPECT_NE(log.find("cannot connect"), std::string::npos) << log;
    EXPECT_NE(log.find("lost (closed by the emulator)"), std::string::npos) << log;
}

// A block write split by a 1.4 s network stall, its data holding a
// block-number message and a data message for another block: the runtime
// gives the message up and drops the connection instead of parsing the rest
// as commands; the emulator's retry on the next connection writes the block.
TEST_F(Runtime, WriteStalledInTheNetworkDropsTheConnection) {
    ASSERT_NE(start(), 0) << tolvane_desktop_last_error_message();
    ASSERT_TRUE(server.accept_peer());
    Bytes data = block_number_msg(4, 2) + data_msg(4, Bytes(200, 0xEE));
    data.resize(1024, 0xD3);
    const Bytes write = data_msg(4, data);

    EXPECT_EQ(server.exchange(block_number_msg(4, 1), 1), Bytes{0x94});
    server.send(Bytes(write.begin(), write.begin() + 300));
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    server.send(Bytes(write.begin() + 300, write.end()));  // may find the connection gone
    EXPECT_EQ(server.receive(1, 500), Bytes{}) << "something was acknowledged";
    EXPECT_TRUE(server.peer_closed(2000));
    Bytes file = read_file(sd + "/boot.dsk");
    EXPECT_EQ(Bytes(file.begin() + 1024, file.begin() + 2048), block_of(1));
    EXPECT_EQ(Bytes(file.begin() + 2048, file.begin() + 3072), block_of(2));

    ASSERT_TRUE(server.accept_peer());
    EXPECT_EQ(server.exchange(block_number_msg(4, 1), 1), Bytes{0x94});
    EXPECT_EQ(server.exchange(write, 1), Bytes{0x94});
    file = read_file(sd + "/boot.dsk");
    EXPECT_EQ(Bytes(file.begin() + 1024, file.begin() + 2048), data);
    EXPECT_EQ(Bytes(file.begin() + 2048, file.begin() + 3072), block_of(2));
    EXPECT_NE(recent_log().find("lost (a message stalled)"), std::string::npos) << recent_log();
}

TEST_F(Runtime, StopWhileConnectedEndsTheConnection) {
    ASSERT_NE(start(), 0);
    ASSERT_TRUE(server.accept_peer());
    // Half a write message is pending in the runtime when it is stopped.
    server.send({0x64, 0x04, 0x00, 0x01, 0x02});
    auto stopped = std::async(std::launch::async, [] { tolvane_desktop_stop_runtime(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "stop hangs";
    EXPECT_TRUE(server.peer_closed(3000));
    EXPECT_NE(recent_log().find("stopped"), std::string::npos);
    tolvane_desktop_stop_runtime();  // a second stop is harmless

    // And it starts again afterwards.
    ASSERT_NE(start(), 0) << tolvane_desktop_last_error_message();
    ASSERT_TRUE(server.accept_peer());
    EXPECT_EQ(server.exchange({0x14}, 6), kReadyStatus4);
}

TEST_F(Runtime, SecondStartKeepsTheFirstRuntime) {
    ASSERT_NE(start(), 0);
    ASSERT_TRUE(server.accept_peer());
    EXPECT_NE(start(), 0);
    EXPECT_FALSE(server.accept_peer(500)) << "a second runtime connected";
    EXPECT_EQ(server.exchange({0x14}, 6), kReadyStatus4);
    EXPECT_NE(recent_log().find("already running"), std::string::npos);
}

TEST_F(Runtime, StartFailuresSayWhy) {
    struct Case {
        const char* what;
        std::string config_path;
        std::string config_text;  // written when not empty
        std::string sd_dir;
        const char* message_part;
    };
    const std::string cfg = dir / "case.ini";
    const Case cases[] = {
        {"missing configuration", dir / "absent.ini", "", sd, "cannot read configuration file"},
        {"configuration is a folder", data, "", sd, "cannot read configuration file"},
        {"bad port", cfg, "[BOIP]\nport = 99999\n", sd, "bad BoIP port"},
        {"bad host", cfg, "[BOIP]\nhost = emulator\n", sd, "bad BoIP host"},
        {"missing SD folder", cfg, "[BOIP]\nport = 1\n", dir / "noSD", "SD folder"},
        {"SD is a file", cfg, "[BOIP]\nport = 1\n", config, "SD folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.config_text.empty()) write_file(c.config_path, c.config_text);
        EXPECT_EQ(tolvane_desktop_start_runtime(dir.path().c_str(), c.config_path.c_str(), c.sd_dir.c_str(),
                                                data.c_str(), 0),
                  0);
        const std::string message = tolvane_desktop_last_error_message();
        EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    }
    EXPECT_EQ(tolvane_desktop_start_runtime(nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_NE(std::string(tolvane_desktop_last_error_message()), "");
    EXPECT_NE(recent_log().find("start failed: "), std::string::npos);
    EXPECT_FALSE(server.accept_peer(300));
}

TEST_F(Runtime, RefusedImageNamesLeaveTheDriveEmpty) {
    write_image(dir / "secret.dsk", 2);  // beside SD, not in it
    write_config(server.port(), "D3 = ../secret.dsk\nD4 = nothere.dsk\n");
    ASSERT_NE(start(), 0) << tolvane_desktop_last_error_message();
    ASSERT_TRUE(server.accept_peer());
    EXPECT_EQ(server.exchange({0x16}, 6), (Bytes{0x86, 0x00, 0x04, 0x00, 0x03, 0x07}));
    EXPECT_EQ(server.exchange({0x17}, 6), (Bytes{0x87, 0x00, 0x04, 0x00, 0x03, 0x07}));
    EXPECT_EQ(server.exchange(block_number_msg(6, 0), 1), Bytes{0xC6});
    const std::string log = recent_log();
    EXPECT_NE(log.find("D3 image \"../secret.dsk\" refused"), std::string::npos) << log;
    EXPECT_NE(log.find("D4: cannot mount nothere.dsk"), std::string::npos) << log;
}

// The emulator finds the entry points by name in the shared library.
TEST(TolvaneLibrary, ExportsTheDesktopEntryPoints) {
    void* lib = dlopen(TOLVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"tolvane_desktop_start_runtime", "tolvane_desktop_stop_runtime",
                             "tolvane_desktop_last_error_message", "tolvane_desktop_copy_recent_log"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // No sound yet: the optional audio entry points stay absent.
    EXPECT_EQ(dlsym(lib, "tolvane_desktop_read_audio"), nullptr);
    EXPECT_EQ(dlsym(lib, "tolvane_desktop_clear_audio"), nullptr);

    using copy_fn = int (*)(char*, int);
    const auto copy = reinterpret_cast<copy_fn>(dlsym(lib, "tolvane_desktop_copy_recent_log"));
    char buf[8] = "garbage";
    ASSERT_NE(copy, nullptr);
    EXPECT_GE(copy(buf, sizeof buf), 0);
    EXPECT_LT(std::strlen(buf), sizeof buf);
    // Never unloaded, like the emulator does.
}
