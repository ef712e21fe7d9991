// Save states through the session: slots with their thumbnails, files, the
// refusal of a foreign state, and rewind on the running machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "session/playback.h"
#include "session/savestates.h"
#include "tests/session/temp_session.h"

namespace {

// Fixture that starts a machine by number and waits on the session's frame counter.
class SessionStates : public TempSession {
protected:
    // Only the machine number is set and every other option is zero; a failed start prints the
    // session's last error.
    void start(int machine) {
        adamsession_opts o{};
        o.machine = machine;
        ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    }
    // Polls every 10 ms, at most 500 times (about 5 s), and returns quietly if the count is not
    // reached, so the callers rely on later checks.
    void wait_frames(uint64_t n) {
        const uint64_t until = adamsession_frames_emulated(s) + n;
        for (int k = 0; k < 500 && adamsession_frames_emulated(s) < until; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

TEST_F(SessionStates, SlotsHoldAStateAndItsThumbnail) {
    start(0);
    wait_frames(30);
    adamsession_slot info{};
    // Slot 3 is read before any save, so it must still be unused.
    ASSERT_EQ(adamsession_slot_info(s, 3, &info), 0);
    EXPECT_EQ(info.used, 0);
    ASSERT_EQ(adamsession_slot_save(s, 3), 0) << adamsession_last_error(s);
    ASSERT_EQ(adamsession_slot_info(s, 3, &info), 0);
    EXPECT_EQ(info.used, 1);
    // The saved time is wall-clock seconds and must lie within 5 s of now.
    EXPECT_NEAR(static_cast<double>(info.saved_time), static_cast<double>(std::time(nullptr)), 5.0);
    // Machine 0's slots are stored under an adam folder, one file per slot number.
    EXPECT_NE(std::string(info.state_path).find("/states/adam/slot-3.state"), std::string::npos) << info.state_path;
    std::ifstream png(info.thumbnail_path, std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 prove a
    // thumbnail image was written.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    // The machine runs on first, so the load has a different state to replace.
    wait_frames(10);
    EXPECT_EQ(adamsession_slot_load(s, 3), 0) << adamsession_last_error(s);
    // Slot 4 was never saved, so loading it fails and the error names the empty slot.
    EXPECT_EQ(adamsession_slot_load(s, 4), -1);
    EXPECT_NE(std::string(adamsession_last_error(s)).find("Slot 4 is empty"), std::string::npos);
    // Slot numbers 11 and 0 are both refused for saving.
    EXPECT_EQ(adamsession_slot_save(s, 11), -1);
    EXPECT_EQ(adamsession_slot_save(s, 0), -1);
}

TEST_F(SessionStates, AStateOfAnotherMachineIsRefusedAndTheMachineRunsOn) {
    start(0);
    wait_frames(10);
    const std::string file = (root / "adam.state").string();
    ASSERT_EQ(adamsession_state_save(s, file.c_str()), 0) << adamsession_last_error(s);
    // The same session is stopped and started again as machine 1, so the saved file now belongs to
    // another machine.
    adamsession_stop(s);
    start(1);
    wait_frames(5);
    // The load is refused, and the error names the machine the state came from.
    EXPECT_EQ(adamsession_state_load(s, file.c_str()), -1);
    EXPECT_NE(std::string(adamsession_last_error(s)).find("the state is of an ADAM"), std::string::npos)
        << adamsession_last_error(s);
    const std::string missing = (root / "missing.state").string();
    EXPECT_EQ(adamsession_state_load(s, missing.c_str()), -1);
    EXPECT_NE(std::string(adamsession_last_error(s)).find("not found"), std::string::npos);
    // After two failed loads the frame count must still grow, so a refused state leaves the
    // machine running.
    const uint64_t before = adamsession_frames_emulated(s);
    wait_frames(5);
    EXPECT_GT(adamsession_frames_emulated(s), before);
}

TEST_F(SessionStates, RewindStepsBackThroughItsHistoryAndStopsAtTheOldest) {
    start(0);
    // Polls for up to 4 s (200 × 20 ms) until two seconds of history have built up.
    for (int k = 0; k < 200 && adamsession_rewind_seconds(s) < 2.0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double history = adamsession_rewind_seconds(s);
    ASSERT_GE(history, 2.0);
    EXPECT_GT(adamsession_rewind_bytes(s), 0u);
    // Holding rewind steps back, so 300 ms later less history is left.
    adamsession_rewind_hold(s, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(adamsession_rewind_seconds(s), history) << "time went back";
    // Waits up to 6 s; reaching exactly 0 shows the steps stop at the oldest state.
    for (int k = 0; k < 300 && adamsession_rewind_seconds(s) > 0.0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(adamsession_rewind_seconds(s), 0.0) << "the whole history was stepped through";
    // Once released, the machine runs forward and the history fills again from empty.
    adamsession_rewind_hold(s, 0);
    for (int k = 0; k < 200 && adamsession_rewind_seconds(s) < 0.5; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(adamsession_rewind_seconds(s), 0.5) << "the history fills again";
}

}  // namespace

// A paused machine saves and loads at once, stays paused, and its frame count
// does not move.
TEST_F(SessionStates, APausedMachineSavesAndLoadsAndStaysPaused) {
    start(0);
    wait_frames(10);
    adamsession_set_paused(s, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The count is sampled 100 ms after pausing, once the thread has come to rest.
    const uint64_t frames = adamsession_frames_emulated(s);
    const std::string file = (root / "paused.state").string();
    // Without the parked thread serving them, these give up with "The
    // machine did not answer".
    ASSERT_EQ(adamsession_state_save(s, file.c_str()), 0) << adamsession_last_error(s);
    ASSERT_EQ(adamsession_state_load(s, file.c_str()), 0) << adamsession_last_error(s);
    ASSERT_EQ(adamsession_slot_save(s, 2), 0) << adamsession_last_error(s);
    EXPECT_EQ(adamsession_paused(s), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Saving, loading and a slot save while paused must not run a single frame.
    EXPECT_EQ(adamsession_frames_emulated(s), frames);
    adamsession_set_paused(s, 0);
    wait_frames(3);
    // Unpausing lets frames run again, proving the loads left the machine able to go on.
    EXPECT_GT(adamsession_frames_emulated(s), frames);
}
