// Video capture and the video tab against a session running the video test
// cartridge (tests/debugger/guest/video_cart.asm) on its emulation thread:
// captures pulled while the machine runs, the stopped snapshot with the
// half-drawn frame, "break on writes" stopping the machine at the next write
// to a pattern byte, and the capture switched off when nobody wants it. The
// running tests are meant for the ThreadSanitizer build as well.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "debug_session.h"
#include "debugger/vidcap.h"
#include "debugger/vidtab.h"

extern const unsigned char guest_video_cart[];
extern const unsigned guest_video_cart_size;

namespace {

class VideoSession : public DebugSession {
protected:
    void SetUp() override {
        DebugSession::SetUp();
        std::ofstream(cart, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(guest_video_cart), static_cast<std::streamsize>(guest_video_cart_size));
    }

    // Pulls until a capture with a complete line log arrives.
    bool pull_complete(adam_host_capture* cap, uint64_t* seen) {
        for (int k = 0; k < 500; ++k) {
            if (adam_host_capture_get(cap, seen) && cap->line_log_complete) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

uint32_t widen(uint16_t c) {
    const unsigned r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
    return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

}  // namespace

TEST(VideoCapture, NothingWithoutAConsumerOrAMachine) {
    auto cap = std::make_unique<adam_host_capture>();
    std::memset(cap.get(), 0x5A, sizeof *cap);
    adam_vidcap_frame_done();
    uint64_t seen = 0;
    EXPECT_EQ(adam_host_capture_get(cap.get(), &seen), 0);
    EXPECT_EQ(adam_host_capture_running(), 0);
    EXPECT_EQ(adam_host_capture_fill(cap.get()), 0);
    EXPECT_EQ(cap->beam_line, 0x5A5A5A5A) << "the record is left alone";
    adam_host_capture_enable(0);  // more disables than enables
    adam_host_capture_enable(0);
    adam_host_capture_enable(1);
    adam_host_capture_enable(0);
    adam_vidcap_sync();
    EXPECT_EQ(adam_host_capture_get(cap.get(), &seen), 0);
}

// Captures pulled while the emulation thread runs are whole frames: the
// border rows of the picture are in the backdrop colour of the registers in
// the same record, and the last line of a complete log carries the
// registers the frame ended with. Another thread switches capture on and off meanwhile.
TEST_F(VideoSession, CapturesAreConsistentWhileTheMachineRuns) {
    adam_host_capture_enable(1);
    start(false);
    std::atomic<bool> done{false};
    std::thread toggler([&] {
        while (!done) {
            adam_host_capture_enable(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            adam_host_capture_enable(0);
        }
    });
    auto cap = std::make_unique<adam_host_capture>();
    uint64_t seen = 0, last = 0;
    int pulls = 0, complete = 0, bad = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    while (std::chrono::steady_clock::now() < until) {
        if (!adam_host_capture_get(cap.get(), &seen)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ++pulls;
        EXPECT_GT(cap->generation, last);
        last = cap->generation;
        const int backdrop = (cap->regs[7] & 15) ? (cap->regs[7] & 15) : 1;
        bad += cap->frame_picture[0] != widen(cap->palette[backdrop]);
        bad += cap->frame_picture[211 * 256 + 255] != widen(cap->palette[backdrop]);
        if (cap->line_log_complete) {
            ++complete;
            bad += cap->logged_frame + 1 != cap->frames;
            bad += std::memcmp(cap->frame_lines[261].regs, cap->regs, 8) != 0;  // nothing lands after the last line
        }
    }
    done = true;
    toggler.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(pulls, 5);
    EXPECT_GT(complete, 0);
    adam_host_capture_enable(0);
}

TEST_F(VideoSession, SwitchedOffWhenNobodyWants) {
    adam_host_capture_enable(1);
    start(false);
    auto cap = std::make_unique<adam_host_capture>();
    uint64_t seen = 0;
    ASSERT_TRUE(pull_complete(cap.get(), &seen));
    adam_host_capture_enable(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a few frames: sync switches the log off
    seen = 0;
    EXPECT_EQ(adam_host_capture_get(cap.get(), &seen), 0) << "the generation went back to 0";
}

// Stopped part-way through a frame: the snapshot holds the half-drawn frame
// buffer and the lines logged so far, beside the last finished frame.
TEST_F(VideoSession, StoppedSnapshotHoldsTheFrameInProgress) {
    adam_host_capture_enable(1);
    start(false);
    auto cap = std::make_unique<adam_host_capture>();
    uint64_t seen = 0;
    ASSERT_TRUE(pull_complete(cap.get(), &seen));
    run([&] { adamdebug_attach(d); });
    run([&] { adamdebug_scanline(d, 100); });
    ASSERT_EQ(adam_host_capture_fill(cap.get()), 1);
    EXPECT_EQ(cap->snapshot_valid, 1);
    EXPECT_EQ(cap->live_picture_valid, 1);
    EXPECT_EQ(cap->frame_picture_valid, 1) << "the finished frame stays beside it";
    ASSERT_GT(cap->beam_line, 0);
    int live = 0;
    for (const adam_line_record& r : cap->live_lines) live += r.valid;
    EXPECT_EQ(live, cap->beam_line) << "the lines before the beam";
    EXPECT_EQ(cap->frames, frames());
    EXPECT_GT(cap->cycles, 0u);

    // The tab shows the stopped machine in the Beam view, with its status.
    adamvid_tab* t = adamvid_tab_new(d);
    adamvid_tab_set_view(t, ADAMVID_VIEW_BEAM);
    EXPECT_EQ(adamvid_tab_refresh(t, 1) & ADAMVID_NO_PICTURE, 0) << adamvid_tab_why(t);
    EXPECT_NE(std::string(adamvid_tab_status(t)).find("Stopped; "), std::string::npos) << adamvid_tab_status(t);
    char msg[128];
    EXPECT_EQ(adamvid_tab_poke(t, "1800: 41 42", msg, sizeof msg), 2) << msg;
    adamvid_tab_refresh(t, 0);
    char text[8192];
    adamvid_tab_set_vram_base(t, 0x1800);
    adamvid_tab_text(t, ADAMVID_SECTION_VRAM, text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 12), "1800  41 42 ") << "the next refresh took a new snapshot";
    adamvid_tab_free(t);
    adam_host_capture_enable(0);
}

// "Break on writes" on a pixel of tile 1 stops the running machine at its
// next write to that tile's pattern bytes; a second request adds nothing.
TEST_F(VideoSession, BreakOnWritesStopsAtTheNextPatternWrite) {
    start(false);
    run([&] { adamdebug_attach(d); });
    adamdebug_resume(d);
    adamvid_tab* t = adamvid_tab_new(d);
    adamvid_tab_set_zoom(t, 1);
    // Until the cartridge has set its screen up.
    const adamvid_pixel* p = nullptr;
    for (int k = 0; k < 300; ++k) {
        adamvid_tab_refresh(t, 0);
        adamvid_tab_pin(t, 3, 10);  // display line 0, column 3: tile 1, pattern row 0
        p = adamvid_tab_pixel(t);
        if (p && p->value == 1) break;
        adamvid_tab_unpin(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->kind, ADAMVID_PX_TILE) << p->text;
    ASSERT_EQ(p->source_count, 3);
    EXPECT_EQ(p->sources[1].start, 0x0008);
    EXPECT_EQ(p->sources[1].end, 0x000F);
    ASSERT_EQ(adamvid_tab_can_break(t), 1);

    const uint32_t g = adamdebug_generation(d);
    const int id = adamvid_tab_break_on_pixel(t);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(adamdebug_wait_stop(d, g, k_wait_ms));
    const adamdebug_stop_view v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_OUT);
    EXPECT_EQ(v.address & 0xFF, 0xBE);
    EXPECT_EQ(eval("vdpaddr"), 0x0009) << "stopped after the write to $0008";

    std::vector<adamdebug_bp> list(ADAMDEBUG_BP_MAX);
    const int before = adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX);
    EXPECT_EQ(before, 3);
    EXPECT_EQ(adamvid_tab_break_on_pixel(t), id) << "the same breakpoints are reused";
    EXPECT_EQ(adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX), before);
    EXPECT_STREQ(bp(id).condition, "(addr&1)==0&&vdpaddr==0x1800");
    adamvid_tab_free(t);
}
