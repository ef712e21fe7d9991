// Provisioning when no runtime data source exists anywhere: built with the
// folders module alone and a build-output data folder that does not exist, so
// the message can be checked whole on any build.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "session/paths.h"

namespace fs = std::filesystem;

TEST(PathsNoData, MissingRuntimeDataNamesWhereItLooked) {
    if (fs::exists(fs::path(VESSARO_INSTALL_DATA_DIR) / "tolvane" / "tolvaneconfig.ini"))
        GTEST_SKIP() << "a runtime data folder is installed in " << VESSARO_INSTALL_DATA_DIR;
    char templ[] = "/tmp/vessaro-nodata-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path root = templ;
    const std::string data = (root / "data").string(), lib = (root / "libtolvane.so").string();
    const std::string source = (root / "empty-source").string();
    fs::create_directories(source);
    std::ofstream(lib) << "not loaded here";

    adamsession_paths o{data.c_str(), data.c_str(), lib.c_str(), source.c_str()};
    session_paths p;
    ASSERT_EQ(paths_init(&p, &o), 0);
    std::string error;
    EXPECT_EQ(paths_provision_tolvane(&p, &error), -1);
    EXPECT_EQ(error, std::string("Tolvane runtime data not found (looked in /usr/local/share/vessaro and ") +
                         VESSARO_BUILD_DATA_DIR + ")");
    EXPECT_TRUE(p.tolvane_lib.empty());
    EXPECT_FALSE(fs::exists(root / "data" / "tolvane" / "tolvaneconfig.ini"));
    fs::remove_all(root);
}
