// The breakpoint table on its own, and breakpoints of every kind stopping a
// running machine: ranges, conditions, enable switches and hit counts.
#include <thread>

#include "debug_session.h"

namespace {

class BreakpointTable : public DebugSession {};

}  // namespace

TEST_F(BreakpointTable, AddRejectsWhatItCannotHonour) {
    struct Case {
        int kind;
        uint16_t a, b;
        const char* condition;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {0, 0, 0, nullptr, "no such breakpoint type"},
        {32, 0, 0, nullptr, "no such breakpoint type"},
        {33, 0, 0, nullptr, "no such breakpoint type"},
        {ADAMDEBUG_BP_IN, 0x10, 0x1FF, nullptr, "ports are 0-255"},
        {ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT, 0xFE, 0xFF, nullptr, nullptr},
        {ADAMDEBUG_BP_IN | ADAMDEBUG_BP_WRITE, 0x10, 0x1FF, nullptr, nullptr},  // memory bits allow the range
        {ADAMDEBUG_BP_EXEC, 0x8000, 0x8000, "a == 3", nullptr},
        {ADAMDEBUG_BP_EXEC, 0x8000, 0x8000, "100 / b", nullptr},  // B is 0 now, perhaps not later
        {ADAMDEBUG_BP_EXEC, 0x8000, 0x8000, "nosuchname == 1", "unknown name 'nosuchname'"},
        {ADAMDEBUG_BP_EXEC, 0x8000, 0x8000, "(1 + 2", "missing )"},
        {ADAMDEBUG_BP_WRITE, 0x7000, 0x7000, "value == old && addr == main", nullptr},
    };
    for (const Case& c : cases) {
        char err[128] = "untouched";
        const int id = adamdebug_breakpoint_add(d, c.kind, c.a, c.b, c.condition, err, sizeof err);
        if (c.error) {
            EXPECT_EQ(id, -1) << c.kind;
            EXPECT_STREQ(err, c.error);
        } else {
            EXPECT_GT(id, 0) << c.kind << " " << (c.condition ? c.condition : "") << ": " << err;
        }
    }
}

TEST_F(BreakpointTable, KeepsOrderIdsRangesAndHitCounts) {
    const int a = add_bp(ADAMDEBUG_BP_WRITE, 0x7010, 0x7000);
    EXPECT_EQ(bp(a).start, 0x7000);
    EXPECT_EQ(bp(a).end, 0x7010);
    EXPECT_EQ(bp(a).enabled, 1);
    const int b = add_bp(ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE, 5, 5, std::string(200, '1').c_str());
    EXPECT_EQ(bp(b).kind, 6);
    EXPECT_EQ(std::strlen(bp(b).condition), 127u);

    for (int k = 2; k < ADAMDEBUG_BP_MAX; ++k) add_bp(ADAMDEBUG_BP_EXEC, static_cast<uint16_t>(k), static_cast<uint16_t>(k));
    char err[64] = {};
    EXPECT_EQ(adamdebug_breakpoint_add(d, ADAMDEBUG_BP_EXEC, 0, 0, nullptr, err, sizeof err), -1);
    EXPECT_STREQ(err, "too many breakpoints");
    adamdebug_breakpoint_remove(d, a);
    const int next = add_bp(ADAMDEBUG_BP_EXEC, 1, 1);
    EXPECT_GT(next, ADAMDEBUG_BP_MAX);
    std::vector<adamdebug_bp> list(ADAMDEBUG_BP_MAX);
    ASSERT_EQ(adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX), ADAMDEBUG_BP_MAX);
    EXPECT_EQ(list.front().id, b);  // removal closes the gap
    EXPECT_EQ(list.back().id, next);

    // An unknown id changes nothing but still counts as a change.
    uint32_t g = adamdebug_generation(d);
    adamdebug_breakpoint_remove(d, 9999);
    adamdebug_breakpoint_enable(d, 9999, 0);
    EXPECT_EQ(adamdebug_generation(d), g + 2);
    adamdebug_breakpoint_clear(d);
    EXPECT_EQ(adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX), 0);
    EXPECT_GT(add_bp(ADAMDEBUG_BP_EXEC, 1, 1), next);  // ids are never reused
}

TEST_F(BreakpointTable, ToggleAndCheck) {
    EXPECT_EQ(adamdebug_breakpoint_toggle(d, 0x8000), 1);
    EXPECT_EQ(adamdebug_breakpoint_check(d, 0x8000), 1);
    EXPECT_EQ(adamdebug_breakpoint_toggle(d, 0x8000), 0);
    EXPECT_EQ(adamdebug_breakpoint_check(d, 0x8000), 0);

    const int ranged = add_bp(ADAMDEBUG_BP_EXEC, 0x9000, 0x9010);
    add_bp(ADAMDEBUG_BP_EXEC | ADAMDEBUG_BP_READ, 0x9020, 0x9020);
    EXPECT_EQ(adamdebug_breakpoint_toggle(d, 0x9005), 1);  // a plain one beside the ranged one
    EXPECT_EQ(adamdebug_breakpoint_toggle(d, 0x9020), 1);  // other kind bits: a plain one too
    add_bp(ADAMDEBUG_BP_EXEC, 0x9030, 0x9030, "a == 1");
    EXPECT_EQ(adamdebug_breakpoint_toggle(d, 0x9030), 0);  // single address with a condition: removed
    EXPECT_EQ(adamdebug_breakpoint_check(d, 0x9030), 0);

    adamdebug_breakpoint_enable(d, ranged, 0);
    EXPECT_EQ(adamdebug_breakpoint_check(d, 0x900F), 1);  // disabled, still reported
    EXPECT_EQ(adamdebug_breakpoint_check(d, 0x9011), 0);
}

TEST_F(DebugSession, ExecuteBreakpointsConditionsAndHitCounts) {
    start();
    const uint16_t work = label("work");
    const int at_work = add_bp(ADAMDEBUG_BP_EXEC, work, work);
    run([&] { adamdebug_resume(d); });
    adamdebug_stop_view v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_EXEC);
    EXPECT_EQ(v.bp_id, at_work);
    EXPECT_STREQ(v.text, "breakpoint: exec $8200");
    EXPECT_EQ(v.access_pc, -1);
    EXPECT_EQ(pc(), work);
    EXPECT_EQ(bp(at_work).hits, 1u);

    // Stepping or resuming from the breakpoint does not fire it again.
    run([&] { adamdebug_step(d); });
    EXPECT_EQ(pc(), work + 1);
    run([&] { adamdebug_run_to(d, work); });  // the next pass through the loop
    EXPECT_EQ(stop_view().kind, ADAMDEBUG_STOP_EXEC);
    EXPECT_EQ(bp(at_work).hits, 2u);
    const uint64_t frame = frames();
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(pc(), work);
    EXPECT_GT(frames(), frame);
    EXPECT_EQ(bp(at_work).hits, 3u);

    // A false condition is passed without a hit; a true one, or one that
    // cannot be evaluated, hits. Two breakpoints on one address both count;
    // the first in table order is reported.
    adamdebug_breakpoint_enable(d, at_work, 0);
    const uint16_t bump = label("bump");
    const int never = add_bp(ADAMDEBUG_BP_EXEC, bump, bump, "pc == 0");
    const int loaded = add_bp(ADAMDEBUG_BP_EXEC, bump - 4, bump + 4, "hl == {COUNT} && pc == bump");
    const int failing = add_bp(ADAMDEBUG_BP_EXEC, bump, bump, "100 / b");  // B is 0 after the LDIR
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(pc(), bump);
    EXPECT_EQ(stop_view().bp_id, loaded);
    EXPECT_EQ(bp(never).hits, 0u);
    EXPECT_EQ(bp(loaded).hits, 1u);
    EXPECT_EQ(bp(failing).hits, 1u);
    EXPECT_EQ(bp(at_work).hits, 3u);  // disabled: kept, not counted

    adamdebug_breakpoint_remove(d, loaded);
    adamdebug_breakpoint_remove(d, failing);
    const uint16_t backdrop = label("backdrop");
    add_bp(ADAMDEBUG_BP_EXEC, backdrop, backdrop);
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(pc(), backdrop);  // passed bump, whose only breakpoint is false
    EXPECT_EQ(bp(never).hits, 0u);

    adamdebug_breakpoint_clear_hits(d);
    EXPECT_EQ(bp(at_work).hits, 0u);
}

TEST_F(DebugSession, DataBreakpointsOfEveryKind) {
    start();
    run_to("copy");
    const int old = eval("[0x7103]");

    // A write inside an LDIR stops after that iteration, at the LDIR.
    int id = add_bp(ADAMDEBUG_BP_WRITE, 0x7103, 0x7103);
    run([&] { adamdebug_resume(d); });
    adamdebug_stop_view v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_WRITE);
    EXPECT_EQ(v.bp_id, id);
    EXPECT_EQ(v.address, 0x7103);
    EXPECT_EQ(v.value, 0x44);
    EXPECT_EQ(v.old_value, old);
    EXPECT_EQ(v.access_pc, label("copy"));
    EXPECT_EQ(v.stop_pc, label("copy"));
    char text[64];
    std::snprintf(text, sizeof text, "wrote $7103 = $44 (was $%02X) at $%04X", old, label("copy"));
    EXPECT_STREQ(v.text, text);
    EXPECT_EQ(stop_name(), "write $7103 = $44");
    EXPECT_EQ(eval("bc"), 12);
    EXPECT_EQ(eval("de"), 0x7104);
    EXPECT_EQ(eval("[0x7103]"), 0x44);  // the write has happened
    adamdebug_breakpoint_remove(d, id);
    run_to("after_copy");
    EXPECT_EQ(eval("{0x7100}"), 0x2211);

    // Read or write on one address: the read (LD HL,(COUNT)) and then the write.
    id = add_bp(ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE, 0x7002, 0x7002);
    run([&] { adamdebug_resume(d); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_READ);
    EXPECT_EQ(v.access_pc, label("after_copy"));
    EXPECT_EQ(pc(), label("bump"));
    std::snprintf(text, sizeof text, "read $7002 = $%02X at $%04X", v.value, label("bump"));
    EXPECT_STREQ(v.text, text);
    run([&] { adamdebug_resume(d); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_WRITE);
    EXPECT_EQ(v.access_pc, label("bump") + 1);
    EXPECT_EQ(bp(id).hits, 2u);
    adamdebug_breakpoint_remove(d, id);

    // A read breakpoint on code: executing it is no data read, reading it is.
    const uint16_t work = label("work");
    id = add_bp(ADAMDEBUG_BP_READ, work, work);
    run([&] { adamdebug_resume(d); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_READ);
    EXPECT_EQ(v.access_pc, label("backdrop") + 2);  // LD A,(work)
    EXPECT_EQ(v.address, work);
    EXPECT_EQ(bp(id).hits, 1u);
    const uint64_t frame = frames();
    run([&] { adamdebug_resume(d); });  // through a call of work, to the next data read
    EXPECT_EQ(stop_view().access_pc, label("backdrop") + 2);
    EXPECT_GT(frames(), frame);
    EXPECT_EQ(bp(id).hits, 2u);
    adamdebug_breakpoint_remove(d, id);

    // Ports: input from the controller port, output of the register number.
    id = add_bp(ADAMDEBUG_BP_IN, 0xFC, 0xFC);
    run([&] { adamdebug_resume(d); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_IN);
    EXPECT_EQ(v.address, 0xFC);
    std::snprintf(text, sizeof text, "in $FC = $%02X at $%04X", v.value, label("pad_read"));
    EXPECT_STREQ(v.text, text);
    std::snprintf(text, sizeof text, "in $FC -> $%02X", v.value);
    EXPECT_EQ(stop_name(), text);
    adamdebug_breakpoint_remove(d, id);

    id = add_bp(ADAMDEBUG_BP_OUT, 0xBF, 0xBF, "value == $87");
    run([&] { adamdebug_resume(d); });
    v = stop_view();
    EXPECT_EQ(v.kind, ADAMDEBUG_STOP_OUT);
    EXPECT_EQ(v.access_pc, label("backdrop"));
    EXPECT_EQ(v.old_value, -1);
    std::snprintf(text, sizeof text, "out $BF = $87 at $%04X", label("backdrop") + 2);
    EXPECT_STREQ(v.text, text);
    EXPECT_EQ(stop_name(), "out $BF <- $87");
    EXPECT_EQ(bp(id).hits, 1u);  // the other byte written there did not count
    adamdebug_breakpoint_remove(d, id);

    // Two breakpoints on one access: both count, the first is reported.
    const int first = add_bp(ADAMDEBUG_BP_WRITE, 0x7105, 0x7105);
    const int second = add_bp(ADAMDEBUG_BP_READ | ADAMDEBUG_BP_WRITE, 0x7100, 0x710F, "addr == $7105");
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(stop_view().bp_id, first);
    EXPECT_EQ(bp(first).hits, 1u);
    EXPECT_EQ(bp(second).hits, 1u);

    // A disabled data breakpoint never matches.
    adamdebug_breakpoint_enable(d, first, 0);
    adamdebug_breakpoint_enable(d, second, 0);
    add_bp(ADAMDEBUG_BP_EXEC, label("after_copy"), label("after_copy"));
    run([&] { adamdebug_resume(d); });
    EXPECT_EQ(pc(), label("after_copy"));
    EXPECT_EQ(bp(first).hits, 1u);
}
