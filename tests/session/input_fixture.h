// A session in its own temporary folders with its input set up, and, on
// request, a machine that is never run: it only collects the controller words,
// keys and reset requests the input layer hands it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/roms_embedded.h"
#include "session/input.h"
#include "session/session_internal.h"

class InputFixture : public ::testing::Test {
protected:
    std::filesystem::path root;
    adamsession* s = nullptr;
    adamcore* m = nullptr;

    void SetUp() override {
        char templ[] = "/tmp/vessaro-input-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        s = open_session();
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        detach_machine();
        close_session(s);
        std::filesystem::remove_all(root);
    }

    // A session on this test's folders (a second one reads what the first saved).
    adamsession* open_session() {
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = "";
        adamsession* session = adamsession_new(&p);
        input_init(session);
        return session;
    }
    static void close_session(adamsession* session) {
        input_shutdown(session);
        adamsession_free(session);
    }

    void attach_machine() {
        adamcore_opts o{};
        o.os7_rom = adam_rom_os7;
        o.eos_rom = adam_rom_eos;
        o.wp_rom = adam_rom_wp;
        o.coleco = 1;
        o.boip_port = 0;
        m = adamcore_create(&o);
        ASSERT_NE(m, nullptr);
        s->machine = m;
    }
    void detach_machine() {
        if (m == nullptr) return;
        s->machine = nullptr;
        adamcore_destroy(m);
        m = nullptr;
    }

    // The key codes queued on the machine since the last call.
    std::vector<int> typed() {
        std::vector<int> codes;
        uint32_t r = m->key_read.load();
        for (const uint32_t w = m->key_write.load(); r != w; ++r) codes.push_back(m->key_ring[r & 0xFF]);
        m->key_read.store(r);
        return codes;
    }
    uint16_t machine_word(int port) { return m->joy[port].load(); }
    // The reset the machine was asked for (-1 none, 0 computer, 1 game), cleared.
    int take_reset() { return m->pending_reset.exchange(-1); }
};
