// A session on its own temporary settings and data folders, without the
// peripheral runtime, freed with its folders after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "session/session.h"

class TempSession : public ::testing::Test {
protected:
    std::filesystem::path root;
    adamsession* s = nullptr;

    void SetUp() override {
        char templ[] = "/tmp/vessaro-session-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = "";
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        adamsession_free(s);
        std::filesystem::remove_all(root);
    }
};
