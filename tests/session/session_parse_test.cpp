// Address texts, pacing decisions and media import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "session/pacing.h"
#include "session/session.h"
#include "tests/session/temp_session.h"

namespace {

struct HostportCase {
    const char* text;
    int ok;
    const char* host;
    int port;
};

TEST(SessionHostport, ParsesAddressTexts) {
    const std::string eighty(80, '1');
    const HostportCase cases[] = {
        {"", 0, "127.0.0.1", 65216},
        {nullptr, 0, "127.0.0.1", 65216},
        {"  \t 10.0.0.2:99 \r\n", 0, "10.0.0.2", 99},
        {"65214", 0, "127.0.0.1", 65214},
        {":65214", -1, "", 0},
        {"1.2.3.4:", -1, "", 0},
        {"localhost:1", 0, "localhost", 1},
        {"0.0.0.0:65216", 0, "0.0.0.0", 65216},
        {"256.0.0.1:1", -1, "", 0},
        {"1.2.3:1", -1, "", 0},
        {"1.2.3.4x:1", -1, "", 0},
        {"1.2.3.4.5:1", -1, "", 0},
        {"example.com:1", -1, "", 0},
        {"1.2.3.4:0", -1, "", 0},
        {"1.2.3.4:65536", -1, "", 0},
        {"1.2.3.4:12x", -1, "", 0},
        {"1.2.3.4:-1", -1, "", 0},
        {eighty.c_str(), -1, "", 0},
    };
    for (const auto& c : cases) {
        char host[64] = "unchanged";
        int port = -5;
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ASSERT_EQ(adamsession_parse_hostport(c.text, host, sizeof host, &port), c.ok);
        if (c.ok == 0) {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(SessionHostport, HostMustFitTheBuffer) {
    char host[9];
    int port = 0;
    EXPECT_EQ(adamsession_parse_hostport("127.0.0.1:5", host, sizeof host, &port), -1);
    char bigger[10];
    EXPECT_EQ(adamsession_parse_hostport("127.0.0.1:5", bigger, sizeof bigger, &port), 0);
}

struct PaceCase {
    const char* what;
    int64_t now_us;
    int64_t last_vsync_ns;
    uint32_t interval_us;
    bool locked;
};

TEST(SessionPacing, LocksOnlyToRecentNear60HzReports) {
    const int64_t now = 10'000'000;
    const PaceCase cases[] = {
        {"no report yet", now, 0, 16667, false},
        {"60 Hz, fresh", now, (now - 1000) * 1000, 16667, true},
        {"report exactly 99 999 us old", now, (now - 99999) * 1000, 16667, true},
        {"report 100 000 us old", now, (now - 100000) * 1000, 16667, false},
        {"lower bound 15 000", now, now * 1000, 15000, true},
        {"upper bound 18 500", now, now * 1000, 18500, true},
        {"75 Hz display", now, now * 1000, 13333, false},
        {"50 Hz display", now, now * 1000, 20000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pace_locked_to_display(c.now_us, c.last_vsync_ns, c.interval_us), c.locked);
    }
}

class SessionImport : public TempSession {
protected:
    std::string make_file(const std::string& name) {
        const auto path = root / name;
        std::ofstream(path) << "image";
        return path.string();
    }
};

TEST_F(SessionImport, CartridgesGoToTheCartsFolderCaseInsensitively) {
    for (const char* name : {"GAME.ROM", "x.col", "y.Bin"}) {
        char dest[1024];
        ASSERT_EQ(adamsession_import_media(s, make_file(name).c_str(), dest, sizeof dest), 0) << name;
        const auto want = std::filesystem::path(adamsession_data_path(s)) / "carts" / name;
        EXPECT_EQ(std::string(dest), want.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(want));
    }
}

TEST_F(SessionImport, FailuresSayWhy) {
    EXPECT_EQ(adamsession_import_media(s, make_file("notes.txt").c_str(), nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "Unsupported media type \".txt\" (expected .dsk, .ddp, .rom, .col or .bin)");
    EXPECT_EQ(adamsession_import_media(s, "C:noext", nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "Unsupported media type \".\" (expected .dsk, .ddp, .rom, .col or .bin)");
    // The peripheral's folders exist only once its runtime was provisioned.
    EXPECT_EQ(adamsession_import_media(s, make_file("x.DSK").c_str(), nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s), "No Tolvane SD directory (Tolvane runtime unavailable)");
    const std::string missing = (root / "missing.rom").string();
    EXPECT_EQ(adamsession_import_media(s, missing.c_str(), nullptr, 0), -1);
    const std::string want =
        "Could not copy " + missing + " to " + adamsession_data_path(s) + "/carts/missing.rom: not found";
    EXPECT_EQ(std::string(adamsession_last_error(s)), want);
}

}  // namespace
