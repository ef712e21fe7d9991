// Address texts, pacing decisions and media import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/pacing.h"
#include "session/session.h"
#include "tests/session/temp_session.h"

namespace {

// One parse case: the input text, the expected return, and the host and port checked only when
// that return is 0.
struct HostportCase {
    const char* text;
    int ok;
    const char* host;
    int port;
};

TEST(SessionHostport, ParsesAddressTexts) {
    // Eighty digits, longer than the 64-byte host buffer used below.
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
        // Preset values mark the outputs, but they are compared only in successful cases.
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

// Locked means the last report is under 100 000 us old and the interval lies between 15 000 and 18
// 500 us, bounds included; a report time of 0 means no report.
TEST(SessionPacing, LocksOnlyToRecentNear60HzReports) {
    const int64_t now = 10'000'000;
    // Report times are in nanoseconds and now is in microseconds, hence the factor of 1000.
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

struct LateStartCase {
    const char* what;
    int64_t now_us;
    int64_t next_blank_us;
    int64_t run_us;
    int speed;
    bool late;
    int64_t start_us;
};

TEST(SessionPacing, NextFrameStartsSoItsPictureIsPublishedJustBeforeTheNextBlank) {
    const int64_t t = 50'000'000;  // the blank just reported
    const int64_t next = t + 16667;
    const int64_t m = PACE_LATE_MARGIN_US;
    // The start is the next blank minus the frame's run time and the margin, as with a 500 us
    // frame at next - 500 - m. A late flag, a speed other than 100 %, or a start already in the
    // past gives now. If the blank is more than an interval away, the start is capped at now +
    // 16667: from t - 30000 that is t - 13333.
    const LateStartCase cases[] = {
        {"quick frame: as late as it can", t + 200, next, 500, 100, false, next - 500 - m},
        {"slower frame starts earlier", t + 200, next, 6000, 100, false, next - 6000 - m},
        {"late frame: the next one at once", t + 200, next, 500, 100, true, t + 200},
        {"frame as long as the interval: at once", t + 200, next, 16667, 100, false, t + 200},
        {"blank already past (old reports): at once", t + 20000, next, 500, 100, false, t + 20000},
        {"a little time left: what is left", t + 15000, next, 500, 100, false, next - 500 - m},
        {"speed 200 %: at once", t + 200, next, 500, 200, false, t + 200},
        {"speed 50 %: at once", t + 200, next, 500, 50, false, t + 200},
        {"blank far ahead: at most an interval", t - 30000, next, 0, 100, false, t - 30000 + 16667},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pace_late_start_us(c.now_us, c.next_blank_us, 16667, c.run_us, c.speed, c.late), c.start_us);
    }
}

struct NextBlankCase {
    const char* what;
    // Report times are in microseconds here and converted below.
    std::vector<int64_t> reports_us;  // 0: an empty slot of the ring
    uint32_t interval_us;
    int64_t next_us;
};

// Each recent report is carried forward by whole intervals past the newest, and the earliest
// result wins. An early report at t - 18667 plus two intervals gives t + 14667. A report older
// than eight intervals is ignored, even though carried forward it would come out earlier.
TEST(SessionPacing, NextBlankIsTheEarliestOfTheRecentReportsCarriedForward) {
    const int64_t t = 50'000'000;
    const NextBlankCase cases[] = {
        {"no report", {0, 0, 0}, 16667, 0},
        {"one report", {t, 0, 0}, 16667, t + 16667},
        {"steady reports", {t - 33334, t - 16667, t}, 16667, t + 16667},
        {"ring order does not matter", {t, t - 33334, t - 16667}, 16667, t + 16667},
        {"newest report 3 ms late", {t - 33334, t - 16667, t + 3000}, 16667, t + 16667},
        {"older report late, the newest on time", {t - 33334, t - 14000, t}, 16667, t + 16667},
        {"a report missing between two", {t - 50001, t - 16667, t}, 16667, t + 16667},
        {"an early report leads", {t - 33334, t - 16667 - 2000, t}, 16667, t + 16667 - 2000},
        {"reports more than 8 intervals old do not count", {t - 9 * 16667 - 5000, t}, 16667, t + 16667},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int64_t> ns;
        // The function takes report times in nanoseconds and returns microseconds.
        for (int64_t us : c.reports_us) ns.push_back(us * 1000);
        EXPECT_EQ(pace_next_blank_us(ns.data(), int(ns.size()), c.interval_us), c.next_us);
    }
}

TEST(SessionPacing, RecentRunTimeIsTheNinetiethPercentileOfTheLast32) {
    pace_run_times r;
    // With no samples the estimate is a whole frame, PACE_FRAME_US.
    EXPECT_EQ(pace_run_times_high(&r), PACE_FRAME_US) << "nothing measured yet: a whole frame";
    pace_run_times_add(&r, 700);
    EXPECT_EQ(pace_run_times_high(&r), 700);
    // 1..10 ms: the 9th of ten.
    r = {};
    // Added in descending order, so the result cannot depend on arrival order: of 1 to 10 ms the
    // ninetieth percentile is 9 ms.
    for (int ms = 10; ms >= 1; --ms) pace_run_times_add(&r, ms * 1000);
    EXPECT_EQ(pace_run_times_high(&r), 9000);
    // Three slow frames among 32 do not count; a fourth does; the oldest go.
    r = {};
    for (int i = 0; i < 29; ++i) pace_run_times_add(&r, 1000);
    // 29 quick and 3 slow frames keep the percentile at 1000; a fourth slow frame pushes out the
    // oldest quick one, and 28 against 4 gives 15000.
    for (int i = 0; i < 3; ++i) pace_run_times_add(&r, 15000);
    EXPECT_EQ(pace_run_times_high(&r), 1000);
    pace_run_times_add(&r, 15000);  // pushes out one quick frame
    EXPECT_EQ(pace_run_times_high(&r), 15000);
    // Thirty-two new samples replace every older one.
    for (int i = 0; i < 32; ++i) pace_run_times_add(&r, 2000);
    EXPECT_EQ(pace_run_times_high(&r), 2000);
    // A negative duration is dropped and does not enter the window.
    pace_run_times_add(&r, -5);  // a clock that stepped back counts as nothing
    EXPECT_EQ(pace_run_times_high(&r), 2000);
}

class SessionImport : public TempSession {
protected:
    // Writes a small file under root, so the import has a real source to copy.
    std::string make_file(const std::string& name) {
        const auto path = root / name;
        std::ofstream(path) << "image";
        return path.string();
    }
};

TEST_F(SessionImport, CartridgesGoToTheCartsFolderCaseInsensitively) {
    // Extensions match in any case; each file is copied under its own name into the carts folder
    // of the data path, and dest receives that path.
    for (const char* name : {"GAME.ROM", "x.col", "y.Bin"}) {
        char dest[1024];
        ASSERT_EQ(adamsession_import_media(s, make_file(name).c_str(), dest, sizeof dest), 0) << name;
        const auto want = std::filesystem::path(adamsession_data_path(s)) / "carts" / name;
        EXPECT_EQ(std::string(dest), want.string());
        EXPECT_TRUE(std::filesystem::is_regular_file(want));
    }
}

TEST_F(SessionImport, FailuresSayWhy) {
    // No destination buffer is given; the error lists the accepted extensions.
    EXPECT_EQ(adamsession_import_media(s, make_file("notes.txt").c_str(), nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "Unsupported media type \".txt\" (expected .dsk, .ddp, .rom, .col or .bin)");
    // A name with no extension is also refused, and the message then shows only a dot.
    EXPECT_EQ(adamsession_import_media(s, "C:noext", nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s),
                 "Unsupported media type \".\" (expected .dsk, .ddp, .rom, .col or .bin)");
    // The peripheral's folders exist only once its runtime was provisioned.
    EXPECT_EQ(adamsession_import_media(s, make_file("x.DSK").c_str(), nullptr, 0), -1);
    EXPECT_STREQ(adamsession_last_error(s), "No Tolvane SD directory (Tolvane runtime unavailable)");
    const std::string missing = (root / "missing.rom").string();
    // The extension is accepted but the source is missing, so the copy fails and its message names
    // both the source and the destination.
    EXPECT_EQ(adamsession_import_media(s, missing.c_str(), nullptr, 0), -1);
    const std::string want =
        "Could not copy " + missing + " to " + adamsession_data_path(s) + "/carts/missing.rom: not found";
    EXPECT_EQ(std::string(adamsession_last_error(s)), want);
}

}  // namespace
