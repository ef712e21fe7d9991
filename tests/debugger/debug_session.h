// A started ColecoVision session running the debugger's test cartridge
// (tests/debugger/guest/debug_cart.asm) on its own emulation thread, paced in
// real time as in the program, with the debugger attached before the start so
// that the machine stops at its first instruction. The cartridge's labels are
// loaded from the assembler's label file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/trace_ring.h"
#include "session/session.h"

// The cartridge bytes are linked into the test; SetUp writes them to a file because the session
// opens a cartridge by path.
extern const unsigned char guest_debug_cart[];
extern const unsigned guest_debug_cart_size;

class DebugSession : public ::testing::Test {
protected:
    // Ten seconds for each wait on a stop.
    static constexpr int k_wait_ms = 10000;

    std::filesystem::path root;
    std::string cart;
    adamsession* s = nullptr;
    adamdebug* d = nullptr;
    adamsession_opts opts{};

    // Each test gets its own temporary directory, so settings, data and the cartridge file are not
    // shared between tests. Loading must find at least one label, or the test stops with the
    // loader's message.
    void SetUp() override {
        char templ[] = "/tmp/vessaro-debugger-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        cart = (root / "debug_cart.rom").string();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any start.
        std::ofstream(cart, std::ios::binary)
            .write(reinterpret_cast<const char*>(guest_debug_cart), static_cast<std::streamsize>(guest_debug_cart_size));
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = "";
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
        d = adamsession_debugger(s);
        ASSERT_NE(d, nullptr);
        char msg[256];
        ASSERT_GT(adamdebug_load_symbols(d, DEBUG_CART_LABELS, msg, sizeof msg), 0) << msg;
    }

    void TearDown() override {
        adamsession_free(s);
        std::filesystem::remove_all(root);
    }

    // Starts the machine; attached first, it stops before its first instruction.
    void start(bool attached = true) {
        // The options are refilled from the defaults on each start, so nothing carries over from
        // an earlier one.
        adamsession_default_opts(s, &opts);
        opts.machine = 1;
        opts.cart_path = cart.c_str();
        opts.start_tolvane = 0;
        opts.tolvane_external = 0;
        opts.start_audio = 0;
        opts.enable_gamepad = 0;
        if (attached) adamdebug_attach(d);
        // Read before the start, so the first stop counts as newer than g.
        const uint32_t g = adamdebug_generation(d);
        ASSERT_EQ(adamsession_start(s, &opts), 0) << adamsession_last_error(s);
        // Unattached, the machine runs free and there is no stop to wait for.
        if (attached) {
            ASSERT_TRUE(adamdebug_wait_stop(d, g, k_wait_ms));
        }
    }

    // Gives a run command and waits for the stop it ends in.
    template <class Command>
    void run(Command command) {
        // The same order as in start: the generation first, then the command, so a fast stop is
        // still seen.
        const uint32_t g = adamdebug_generation(d);
        command();
        ASSERT_TRUE(adamdebug_wait_stop(d, g, k_wait_ms)) << "the machine did not stop";
    }

    uint16_t label(const char* name) {
        // A negative result fails the test; the name is in the message.
        const int a = adamdebug_label_address(d, name);
        EXPECT_GE(a, 0) << name;
        return static_cast<uint16_t>(a);
    }

    // Runs to a label (the machine is stopped there afterwards).
    void run_to(const char* name) {
        const uint16_t target = label(name);
        run([&] { adamdebug_run_to(d, target); });
        // Stopping is not enough: the stop must be at the label itself.
        ASSERT_EQ(pc(), target);
    }

    std::string stop_name() {
        char buf[128];
        // The last argument is null, so only the text is taken.
        adamdebug_stop_reason(d, buf, sizeof buf, nullptr);
        return buf;
    }

    adamdebug_stop_view stop_view() {
        adamdebug_stop_view v{};
        adamdebug_stop_snapshot(d, &v);
        return v;
    }

    // Machine state, read while the machine is stopped.
    adamcore_regs regs() {
        // Under the debugger's lock; with no core the registers stay zero.
        adamcore_regs r{};
        adamdebug_lock(d);
        if (adamcore* core = adamdebug_core_locked(d)) adamcore_get_regs(core, &r);
        adamdebug_unlock(d);
        return r;
    }
    uint16_t pc() { return regs().pc; }
    int beam_line() {
        // -1 is left when there is no core.
        int line = -1;
        adamdebug_lock(d);
        if (adamcore* core = adamdebug_core_locked(d)) adamcore_debug_beam(core, &line, nullptr);
        adamdebug_unlock(d);
        return line;
    }
    uint64_t frames() {
        uint64_t frame = 0;
        adamdebug_lock(d);
        if (adamcore* core = adamdebug_core_locked(d)) adamcore_debug_beam(core, nullptr, &frame);
        adamdebug_unlock(d);
        return frame;
    }
    int32_t eval(const char* text) {
        int32_t v = 0;
        char err[128] = {};
        // A failed evaluation fails the test with the evaluator's message and returns 0.
        EXPECT_EQ(adamdebug_eval(d, text, &v, err, sizeof err), 0) << text << ": " << err;
        return v;
    }
    uint16_t word(uint16_t address) {
        // Braces read a 16-bit word; the address goes in decimal, so 0x7100 becomes "{28928}".
        return static_cast<uint16_t>(eval(("{" + std::to_string(address) + "}").c_str()));
    }
    int add_bp(int kind, uint16_t a, uint16_t b, const char* condition = nullptr) {
        char err[128] = {};
        const int id = adamdebug_breakpoint_add(d, kind, a, b, condition, err, sizeof err);
        // The add reports -1 on rejection, so the test fails here with the reason.
        EXPECT_GT(id, 0) << err;
        return id;
    }
    adamdebug_bp bp(int id) {
        // Copies the whole table and searches it by id; a missing id fails the test and returns a
        // zero-filled entry.
        std::vector<adamdebug_bp> list(ADAMDEBUG_BP_MAX);
        const int n = adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX);
        for (int k = 0; k < n; ++k)
            if (list[static_cast<size_t>(k)].id == id) return list[static_cast<size_t>(k)];
        ADD_FAILURE() << "no breakpoint " << id;
        return adamdebug_bp{};
    }
};
