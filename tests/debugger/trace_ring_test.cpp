// The instruction ring: its lines, its wrap-around, a HALT loop as one line,
// and the trace and history read-outs of the same ring.
#include <thread>

#include "debug_session.h"

namespace {

// Only the bytes and registers are set; every other field, such as length, halted and repeat,
// stays zero from the value-initialisation. AF=12D7 puts $D7 in F, which the history line shows as
// SZ.H.PNC.
adamdebug_trace_entry entry(uint16_t pc, std::initializer_list<uint8_t> bytes) {
    adamdebug_trace_entry e{};
    e.pc = pc;
    std::copy(bytes.begin(), bytes.end(), e.bytes);
    e.af = 0x12D7;
    e.bc = 0x0010;
    e.de = 0x7100;
    e.hl = 0x8061;
    e.ix = 0x0000;
    e.iy = 0x1234;
    e.sp = 0x73FE;
    return e;
}

// The returned count must equal the length of the text actually written, so a cut line returns
// what fits and not the length it would need.
std::string trace_line(const adamdebug_trace_entry& e, size_t size = 256) {
    std::vector<char> buf(size);
    const int n = adamdebug_trace_format(&e, buf.data(), size);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    return buf.data();
}

// Same check as trace_line, for the longer history form.
std::string history_line(const adamdebug_trace_entry& e, size_t size = 256) {
    std::vector<char> buf(size);
    const int n = adamdebug_history_format(&e, buf.data(), size);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    return buf.data();
}

}  // namespace

TEST(TraceLines, FormatsMatchAndCut) {
    const adamdebug_trace_entry ldir = entry(0x8110, {0xED, 0xB0});
    // The trace form stops at SP. The history form adds IX, IY and one letter per set flag bit of
    // F, with '.' for each clear bit.
    EXPECT_EQ(trace_line(ldir), "8110  LDIR               AF=12D7 BC=0010 DE=7100 HL=8061 SP=73FE");
    EXPECT_EQ(history_line(ldir),
              "8110  LDIR               AF=12D7 BC=0010 DE=7100 HL=8061 IX=0000 IY=1234 SP=73FE  SZ.H.PNC");

    adamdebug_trace_entry halt = entry(0x8106, {0x76});
    halt.af = 0x0028;  // Y and X
    halt.halted = 1;
    // repeat counts the executions after the first, so 4 prints as "x5".
    halt.repeat = 4;
    EXPECT_EQ(history_line(halt),
              "8106  HALT               AF=0028 BC=0010 DE=7100 HL=8061 IX=0000 IY=1234 SP=73FE  ..Y.X... HALT x5");
    // With no repeats the line ends at "HALT" with no count.
    halt.repeat = 0;
    const std::string tail = "SP=73FE  ..Y.X... HALT";
    const std::string line = history_line(halt);
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);

    // A 10-byte buffer holds 9 characters and the terminator, so the mnemonic is cut mid-word
    // rather than at a field boundary.
    EXPECT_EQ(trace_line(ldir, 10), "8110  LDI");
    // A 1-byte buffer has room only for the terminator: empty text, count 0.
    EXPECT_EQ(history_line(ldir, 1), "");

    const adamdebug_trace_entry call = entry(0x8100, {0xCD, 0x00, 0x82});
    // The operand bytes 00 82 are read low byte first, giving $8200. The mnemonic column is padded
    // to a fixed width.
    EXPECT_EQ(trace_line(call).substr(0, 24), "8100  CALL $8200        ");
    struct Match {
        const adamdebug_trace_entry* e;
        int filter, a, b, want;
    };
    // The range bounds $8200 and $8110 are given high first yet still match $8110, so their order
    // does not matter and the ends are inclusive; $8111 to $9000 misses it. The unknown filter 7
    // matches like ALL.
    const Match cases[] = {
        {&call, ADAMDEBUG_MATCH_FLOW, 0, 0, 1},     {&ldir, ADAMDEBUG_MATCH_FLOW, 0, 0, 0},
        {&ldir, ADAMDEBUG_MATCH_RANGE, 0x8200, 0x8110, 1}, {&ldir, ADAMDEBUG_MATCH_RANGE, 0x8111, 0x9000, 0},
        {&ldir, ADAMDEBUG_MATCH_ALL, 0, 0, 1},      {&ldir, 7, 0, 0, 1},
    };
    for (const Match& m : cases) {
        EXPECT_EQ(adamdebug_trace_match(m.e, m.filter, m.a, m.b), m.want) << m.filter << " " << m.a;
        // The history view must agree with the trace view on every case.
        EXPECT_EQ(adamdebug_history_match(m.e, m.filter, m.a, m.b), m.want);
    }
}

TEST_F(DebugSession, RingRecordsTheInstructionBeforeItRuns) {
    start();
    run_to("bump");
    adamdebug_trace_enable(d, 1);
    // Registers are read before the step, so they should equal what the entry recorded if it is
    // taken before INC HL runs.
    const adamcore_regs r = regs();
    run([&] { adamdebug_step(d); });
    ASSERT_EQ(adamdebug_trace_total(d), 1u);
    adamdebug_trace_entry e{};
    ASSERT_EQ(adamdebug_trace_read(d, &e, 1), 1);
    EXPECT_EQ(e.pc, label("bump"));
    EXPECT_EQ(e.length, 1);
    EXPECT_EQ(e.bytes[0], 0x23);  // INC HL
    // Register pairs pack the high register into the upper byte.
    EXPECT_EQ(e.hl, r.h << 8 | r.l);
    EXPECT_EQ(e.af, r.a << 8 | r.f);
    EXPECT_EQ(e.sp, r.sp);
    EXPECT_EQ(e.cycles, r.cycles);
    EXPECT_EQ(e.line, beam_line());
    // iff1 goes in bit 0 and iff2 in bit 1.
    EXPECT_EQ(e.iff, (r.iff1 ? 1 : 0) | (r.iff2 ? 2 : 0));
}

TEST_F(DebugSession, RingWrapsAroundAndBothViewsReadTheNewest) {
    start();
    adamdebug_trace_enable(d, 1);
    adamdebug_resume(d);
    // Poll for up to about 10 s until enough entries exist to wrap the ring; the assert below
    // checks that it did.
    for (int k = 0; k < 1000 && adamdebug_trace_total(d) < 70000; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run([&] { adamdebug_stop(d); });
    const uint64_t total = adamdebug_trace_total(d);
    ASSERT_GT(total, static_cast<uint64_t>(ADAMDEBUG_RING_SIZE));
    // The count is the total ever recorded, not capped at the ring size.
    EXPECT_EQ(adamdebug_history_count(d), total);

    std::vector<adamdebug_trace_entry> newest(16), oldest(16);
    // trace_read returns newest first, so cycles fall from each entry to the next.
    ASSERT_EQ(adamdebug_trace_read(d, newest.data(), 16), 16);
    ASSERT_EQ(adamdebug_history_copy(d, oldest.data(), 16), 16);
    for (int k = 0; k < 16; ++k) {
        if (k > 0) {
            EXPECT_LT(newest[static_cast<size_t>(k)].cycles, newest[static_cast<size_t>(k - 1)].cycles);
        }
        // history_copy returns the same newest 16 entries, but oldest first.
        EXPECT_EQ(oldest[static_cast<size_t>(k)].cycles, newest[static_cast<size_t>(15 - k)].cycles);
    }
    EXPECT_LT(newest[0].cycles, regs().cycles);

    std::vector<adamdebug_trace_entry> all(ADAMDEBUG_RING_SIZE + 100);
    // Room for more than the ring still yields only ADAMDEBUG_RING_SIZE entries, the newest last.
    ASSERT_EQ(adamdebug_history_copy(d, all.data(), static_cast<int>(all.size())), ADAMDEBUG_RING_SIZE);
    EXPECT_EQ(all[ADAMDEBUG_RING_SIZE - 1].cycles, newest[0].cycles);
    // Strictly rising cycles over the whole copy show no seam where the write position wrapped.
    for (size_t k = 1; k < ADAMDEBUG_RING_SIZE; ++k)
        ASSERT_LT(all[k - 1].cycles, all[k].cycles) << "entry " << k << " is out of order";

    adamdebug_history_clear(d);  // one ring: the trace is empty too
    EXPECT_EQ(adamdebug_trace_total(d), 0u);
    EXPECT_EQ(adamdebug_trace_read(d, newest.data(), 16), 0);
}

TEST_F(DebugSession, HaltLoopIsOneHistoryLine) {
    start();
    run_to("after_slow");  // the HALT
    // Enabling history does not set the trace flag, although both views read one ring.
    adamdebug_history_enable(d, 1);
    EXPECT_EQ(adamdebug_trace_enabled(d), 0);
    EXPECT_EQ(adamdebug_history_enabled(d), 1);
    // Stepping over the HALT runs through the halted steps until the interrupt handler returns.
    run([&] { adamdebug_step_over(d); });
    std::vector<adamdebug_trace_entry> h(1000);
    const int n = adamdebug_history_copy(d, h.data(), 1000);
    ASSERT_GT(n, 2);
    // Without folding, every halted step would take its own entry and the count would far exceed
    // 100.
    ASSERT_LT(n, 100) << "the halted steps were not folded";
    EXPECT_EQ(h[0].pc, label("after_slow"));
    EXPECT_EQ(h[0].halted, 0);  // the HALT instruction itself
    int halted_lines = 0;
    for (int k = 0; k < n; ++k) {
        const adamdebug_trace_entry& e = h[static_cast<size_t>(k)];
        if (!e.halted) continue;
        ++halted_lines;
        // A single folded entry stands for more than 100 halted steps.
        EXPECT_GT(e.repeat, 100u);
        const std::string line = history_line(e);
        // The printed count is repeat + 1, as in the format test above.
        const std::string tail = " HALT x" + std::to_string(e.repeat + 1);
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
    EXPECT_EQ(halted_lines, 1);
    EXPECT_EQ(h[static_cast<size_t>(n - 1)].pc, label("nmi") + 13);  // RETN, the last before the stop
}
