// Loading and starting the peripheral runtime library, its log and its sound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

std::string fake_library(const char* variant) {
    return std::string(FAKE_TOLVANE_DIR) + "/fake_tolvane_" + variant + "/libfake_tolvane_" + variant + ".so";
}

class TolvaneRuntime : public ::testing::Test {
protected:
    std::filesystem::path root;
    adamsession* s = nullptr;

    void open_session(const std::string& library) {
        char templ[] = "/tmp/vessaro-runtime-XXXXXX";
        root = mkdtemp(templ);
        const auto source = root / "source";
        std::filesystem::create_directories(source / "SD");
        std::ofstream(source / "tolvaneconfig.ini") << "[BOIP]\nport=65216\n";
        const std::string cfg = (root / "config").string(), data = (root / "data").string(), src = source.string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = library.c_str();
        p.tolvane_data_source = src.c_str();
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        if (s) {
            tolvane_stop(s);
            adamsession_free(s);
        }
        std::filesystem::remove_all(root);
    }
};

TEST_F(TolvaneRuntime, StartsProvisionsAndStops) {
    open_session(fake_library("full"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_tolvane_running(s));
    EXPECT_TRUE(std::filesystem::is_regular_file(s->paths.tolvane_config));
    EXPECT_TRUE(std::filesystem::is_directory(s->paths.sd_dir));
    EXPECT_EQ(std::string(adamsession_tolvane_webui_url(s)).rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(tolvane_start(s), 0);  // already running
    char log[64];
    EXPECT_EQ(tolvane_copy_log(log, sizeof log), 14);
    EXPECT_STREQ(log, "fake log line\n");
    tolvane_stop(s);
    EXPECT_FALSE(adamsession_tolvane_running(s));
}

TEST_F(TolvaneRuntime, LibraryWithoutARequiredEntryIsRejectedEveryTime) {
    const std::string lib = fake_library("missing_stop");
    open_session(lib);
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_EQ(std::string(adamsession_last_error(s)), lib + " is missing the desktop runtime contract");
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_EQ(std::string(adamsession_last_error(s)), lib + " is missing the desktop runtime contract");
}

TEST_F(TolvaneRuntime, StartFailureCarriesTheLibrarysReason) {
    open_session(fake_library("start_fails"));
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_STREQ(adamsession_last_error(s), "Tolvane runtime failed to start: the fake was told to fail");
    EXPECT_FALSE(adamsession_tolvane_running(s));
}

TEST_F(TolvaneRuntime, MissingLibraryFileFailsToLoad) {
    open_session((std::filesystem::temp_directory_path() / "no-such-libtolvane.so").string());
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_EQ(std::string(adamsession_last_error(s)).rfind("Tolvane library load failed: ", 0), 0u);
}

TEST_F(TolvaneRuntime, OptionalEntriesMayBeMissing) {
    open_session(fake_library("no_optional"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    char log[16] = "stale";
    EXPECT_EQ(tolvane_copy_log(log, sizeof log), 0);
    EXPECT_STREQ(log, "");
    std::vector<int16_t> buf(512, 5);
    tolvane_mix_audio(s, buf.data(), 512, 44100);
    for (int16_t v : buf) ASSERT_EQ(v, 5);
}

TEST_F(TolvaneRuntime, SoundIsMixedUntilTheRuntimeRunsDryAndClamped) {
    open_session(fake_library("full"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    std::vector<int16_t> buf(512, 10000);
    buf[1] = -10000;
    tolvane_mix_audio(s, buf.data(), 512, 44100);
    EXPECT_EQ(buf[0], 32767);    // 10000 + 30000 clamps
    EXPECT_EQ(buf[1], -32768);   // -10000 - 30000 clamps
    EXPECT_EQ(buf[3], -20000);   // 10000 - 30000
    EXPECT_EQ(buf[99], -20000);
    EXPECT_EQ(buf[100], 10000);  // only 100 samples came back: mixing stopped there
    EXPECT_EQ(buf[511], 10000);
}

TEST(TolvaneRuntimePort, FreePortIsUsable) {
    const int port = pick_free_webui_port();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
}

}  // namespace
