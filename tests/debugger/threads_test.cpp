// The emulation thread parked and released from other threads: commands,
// breakpoint changes and reads racing the running machine, detaching while
// it runs, and stopping the session while it is parked. Run under
// ThreadSanitizer (a -DVESSARO_TSAN=ON build) to check the locking.
#include <atomic>
#include <thread>

#include "debug_session.h"

TEST_F(DebugSession, ParkedAndReleasedFromOtherThreads) {
    start();
    std::atomic<bool> done{false};
    std::thread editor([&] {
        // Breakpoints come and go while the machine runs.
        const uint16_t work = label("work");
        while (!done) {
            char err[64];
            const int id = adamdebug_breakpoint_add(d, ADAMDEBUG_BP_WRITE, 0x7F00, 0x7FFF, "a == 1", err, sizeof err);
            adamdebug_breakpoint_check(d, work);
            adamdebug_breakpoint_remove(d, id);
            adamdebug_trace_enable(d, id & 1);
            std::vector<adamdebug_trace_entry> e(8);
            adamdebug_trace_read(d, e.data(), 8);
            adamdebug_stop_view v;
            adamdebug_stop_snapshot(d, &v);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int k = 0; k < 40; ++k) {
        adamdebug_resume(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        run([&] { adamdebug_stop(d); });
        EXPECT_TRUE(adamdebug_is_stopped(d));
        eval("pc + [sp] + line");
        if (k % 8 == 0) run([&] { adamdebug_step_over(d); });
    }
    done = true;
    editor.join();

    adamdebug_resume(d);
    adamdebug_detach(d);  // while running
    EXPECT_FALSE(adamdebug_is_attached(d));
    run([&] { adamdebug_attach(d); });
}

TEST_F(DebugSession, SessionStopReturnsTheParkedThreadAndAStartStopsAgain) {
    start();
    ASSERT_TRUE(adamdebug_is_stopped(d));
    std::thread stopper([&] { adamsession_stop(s); });  // from another thread, as a window would
    stopper.join();
    EXPECT_FALSE(adamsession_is_running(s));
    EXPECT_FALSE(adamdebug_is_stopped(d));
    EXPECT_TRUE(adamdebug_is_attached(d));

    // Still attached: the new machine stops at its first instruction.
    const uint32_t g = adamdebug_generation(d);
    ASSERT_EQ(adamsession_start(s, &opts), 0);
    ASSERT_TRUE(adamdebug_wait_stop(d, g, k_wait_ms));
    EXPECT_STREQ(stop_view().text, "paused at $0000");
}
