// Per-user folders, file helpers, the runtime library search and provisioning.
#include "session/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Sets or unsets one environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // The previous value is saved before any change; old_ stays empty when the variable was unset,
    // so the destructor can tell "unset" from "set to an empty string".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // The destructor puts back exactly the saved state, unsetting the variable if it was unset
    // before.
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    // Copying is deleted so that no two objects restore the same variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// This changes the working folder of the whole process until destruction, so relative results like
// "./vessaro" land inside the test's temporary root.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

// Reading in binary mode keeps bytes such as \r\n and \x1a exactly, so copies can be compared byte
// for byte.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parent folders are created first and the file is truncated, so a shorter text fully replaces a
// longer one.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, which is why the string's writable buffer is
        // passed and then taken as root_.
        std::string pattern = (fs::temp_directory_path() / "vessaro-paths-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form of remove_all keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }
    std::string at(const char* rel) const { return (root_ / rel).string(); }

    fs::path root_;
};

// From the cases: an XDG variable is used only when it is set, non-empty and absolute ("rel" falls
// back). Next comes HOME with .config and .local/share. With no HOME, or an empty one, both
// folders become ./vessaro under the working folder.
TEST_F(PathsTest, DefaultFoldersComeFromXdgThenHomeThenTheWorkingFolder) {
    fs::create_directories(root_ / "cwd");
    ScopedCwd cwd(root_ / "cwd");
    const std::string xc = at("xc"), xd = at("xd"), home = at("home");
    struct Case {
        const char* name;
        const char* xdg_config;
        const char* xdg_data;
        const char* home;
        std::string settings_dir, data_dir;
    } const cases[] = {
        {"xdg", xc.c_str(), xd.c_str(), home.c_str(), xc + "/vessaro", xd + "/vessaro"},
        {"home", nullptr, nullptr, home.c_str(), home + "/.config/vessaro", home + "/.local/share/vessaro"},
        {"empty xdg", "", "", home.c_str(), home + "/.config/vessaro", home + "/.local/share/vessaro"},
        {"relative xdg", "rel", "rel", home.c_str(), home + "/.config/vessaro", home + "/.local/share/vessaro"},
        {"nothing set", nullptr, nullptr, nullptr, "./vessaro", "./vessaro"},
        {"empty home", nullptr, nullptr, "", "./vessaro", "./vessaro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set per case and restored at the end of each loop pass, so cases
        // do not leak into one another.
        ScopedEnv e1("XDG_CONFIG_HOME", c.xdg_config), e2("XDG_DATA_HOME", c.xdg_data), e3("HOME", c.home);
        session_paths p;
        ASSERT_EQ(paths_init(&p, nullptr), 0);
        EXPECT_EQ(p.settings_dir, c.settings_dir);
        EXPECT_EQ(p.data_dir, c.data_dir);
        EXPECT_EQ(p.settings_file, c.settings_dir + "/settings.ini");
        EXPECT_EQ(p.carts_dir, c.data_dir + "/carts");
        // paths_init creates the settings and carts folders itself, not just their names.
        EXPECT_TRUE(fs::is_directory(p.settings_dir));
        EXPECT_TRUE(fs::is_directory(p.carts_dir));
        EXPECT_EQ(p.webui_url, "http://127.0.0.1:65214/");
        EXPECT_TRUE(p.sd_dir.empty());  // only provisioning sets the Tolvane paths
        EXPECT_FALSE(p.tolvane_disabled);
    }
    // The "nothing set" case created vessaro/carts relative to the working folder set above.
    EXPECT_TRUE(fs::is_directory(root_ / "cwd" / "vessaro" / "carts"));
}

TEST_F(PathsTest, OverridesReplaceTheDefaults) {
    // "s/deep" checks that a nested settings override is created with its missing parents.
    const std::string settings = at("s/deep"), data = at("d"), lib = at("lib.so"), source = at("src");
    adamsession_paths o{settings.c_str(), data.c_str(), lib.c_str(), source.c_str()};
    session_paths p;
    ASSERT_EQ(paths_init(&p, &o), 0);
    EXPECT_EQ(p.settings_file, settings + "/settings.ini");
    EXPECT_EQ(p.carts_dir, data + "/carts");
    EXPECT_TRUE(fs::is_directory(p.carts_dir));
    EXPECT_EQ(p.tolvane_lib, lib);
    EXPECT_EQ(p.tolvane_data_source, source);
    EXPECT_FALSE(p.tolvane_disabled);

    // An empty library text switches the runtime off and clears both the library and the source,
    // while a null source simply stays empty.
    adamsession_paths off{settings.c_str(), data.c_str(), "", nullptr};
    ASSERT_EQ(paths_init(&p, &off), 0);
    EXPECT_TRUE(p.tolvane_disabled);
    EXPECT_TRUE(p.tolvane_lib.empty());
    EXPECT_TRUE(p.tolvane_data_source.empty());

    // A folder that cannot be created fails the whole thing.
    write_file(root_ / "file", "x");
    // A path under a regular file cannot be created, and either the settings or the data override
    // failing makes paths_init return -1.
    const std::string bad = at("file/vessaro");
    adamsession_paths bad_settings{bad.c_str(), data.c_str(), nullptr, nullptr};
    adamsession_paths bad_data{settings.c_str(), bad.c_str(), nullptr, nullptr};
    EXPECT_EQ(paths_init(&p, &bad_settings), -1);
    EXPECT_EQ(paths_init(&p, &bad_data), -1);
}

TEST_F(PathsTest, MkdirPCreatesMissingFoldersOnly) {
    fs::create_directories(root_ / "a" / "b");
    write_file(root_ / "a" / "b" / "keep", "k");
    // Like mkdir -p: existing parents and their files are kept, an existing folder is fine, and
    // doubled or trailing slashes are accepted. A file in the way, an empty path or null gives -1.
    EXPECT_EQ(mkdir_p(at("a/b/c").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
    EXPECT_EQ(read_file(root_ / "a" / "b" / "keep"), "k");

    EXPECT_EQ(mkdir_p(at("a/b/c").c_str()), 0);  // already there
    EXPECT_EQ(mkdir_p(at("x//y/z/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "x" / "y" / "z"));

    write_file(root_ / "f", "x");
    EXPECT_EQ(mkdir_p(at("f").c_str()), -1);  // a file is not a folder
    EXPECT_EQ(mkdir_p(at("f/g").c_str()), -1);
    EXPECT_EQ(mkdir_p(""), -1);
    EXPECT_EQ(mkdir_p(nullptr), -1);
}

TEST_F(PathsTest, CopyFileCopiesBytesAndReplacesTheTarget) {
    std::string data;
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 7) ^ (i >> 9)));  // spans chunks
    // The s suffix makes a std::string whose length includes the embedded \0; a plain literal
    // would stop at it and drop \x1a.
    data += "\r\n\0\x1a"s;
    write_file(root_ / "src.bin", data);
    // The target is longer than the source, so a copy that did not truncate would leave trailing
    // 'z' bytes and fail the comparison.
    write_file(root_ / "dst.bin", std::string(300000, 'z'));  // longer than the source

    ASSERT_EQ(copy_file(at("src.bin").c_str(), at("dst.bin").c_str()), 0);
    EXPECT_EQ(read_file(root_ / "dst.bin"), data);
    // The copy must leave no "dst.bin.tmp" beside the target.
    EXPECT_FALSE(fs::exists(root_ / "dst.bin.tmp"));

    EXPECT_EQ(copy_file(at("src.bin").c_str(), at("src.bin").c_str()), 0);  // onto itself
    EXPECT_EQ(read_file(root_ / "src.bin"), data);

    fs::create_directory(root_ / "folder");
    // Four failures follow: a missing source, a folder as source, a missing target folder, and a
    // folder as target. None may touch the existing dst.bin.
    EXPECT_EQ(copy_file(at("missing").c_str(), at("dst.bin").c_str()), -1);
    EXPECT_EQ(copy_file(at("folder").c_str(), at("dst.bin").c_str()), -1);
    EXPECT_EQ(copy_file(at("src.bin").c_str(), at("nowhere/dst.bin").c_str()), -1);
    EXPECT_EQ(copy_file(at("src.bin").c_str(), at("folder").c_str()), -1);
    EXPECT_EQ(read_file(root_ / "dst.bin"), data);  // failed copies left it alone
    EXPECT_TRUE(fs::is_directory(root_ / "folder"));
}

TEST_F(PathsTest, CopyTreeCopiesFoldersAndRegularFiles) {
    write_file(root_ / "src" / "top.txt", "top");
    write_file(root_ / "src" / "sub" / "deep" / "leaf.bin", "leaf");
    fs::create_directories(root_ / "src" / "empty");
    fs::create_directory_symlink(root_ / "src", root_ / "src" / "loop");  // would recurse forever
    fs::create_symlink(root_ / "src" / "top.txt", root_ / "src" / "link.txt");

    // copy_tree creates out/dst with its missing parent, copies empty folders, skips the symlinked
    // folder and copies the symlinked file as a regular file holding its target's bytes.
    ASSERT_EQ(copy_tree(at("src").c_str(), at("out/dst").c_str()), 0);
    EXPECT_EQ(read_file(root_ / "out" / "dst" / "top.txt"), "top");
    EXPECT_EQ(read_file(root_ / "out" / "dst" / "sub" / "deep" / "leaf.bin"), "leaf");
    EXPECT_TRUE(fs::is_directory(root_ / "out" / "dst" / "empty"));
    EXPECT_FALSE(fs::exists(root_ / "out" / "dst" / "loop"));
    EXPECT_EQ(read_file(root_ / "out" / "dst" / "link.txt"), "top");
    EXPECT_FALSE(fs::is_symlink(root_ / "out" / "dst" / "link.txt"));

    // An unlistable source copies nothing but still creates the target.
    EXPECT_EQ(copy_tree(at("missing").c_str(), at("made").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root_ / "made"));
    write_file(root_ / "file", "x");
    // A target under a regular file cannot be created, so the copy fails with -1.
    EXPECT_EQ(copy_tree(at("src").c_str(), at("file/dst").c_str()), -1);
}

// A session folder set up with a runtime data source and a stand-in library.
class PathsProvisionTest : public PathsTest {
protected:
    // The source holds a configuration file plus data and SD trees. The library is only a text
    // file, and provisioning succeeds with it, so it is only recorded as a path.
    void SetUp() override {
        PathsTest::SetUp();
        write_file(root_ / "lib" / "libtolvane.so", "not really a library");
        write_file(root_ / "source" / "tolvaneconfig.ini", "config=1\n");
        write_file(root_ / "source" / "data" / "a.bin", "A");
        write_file(root_ / "source" / "data" / "sub" / "b.bin", "B");
        write_file(root_ / "source" / "SD" / "disk.dsk", "DISK");
    }
    // EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function, and
    // this one returns the paths. Passing "" switches the runtime off.
    session_paths init(const char* lib_override = nullptr) {
        lib_ = lib_override ? lib_override : at("lib/libtolvane.so");
        settings_ = at("home/settings");
        data_ = at("home/data");
        source_ = at("source");
        adamsession_paths o{settings_.c_str(), data_.c_str(), lib_.c_str(), source_.c_str()};
        session_paths p;
        EXPECT_EQ(paths_init(&p, &o), 0);
        return p;
    }
    // This is the per-user runtime folder that provisioning fills: data/tolvane.
    fs::path tolvane() const { return root_ / "home" / "data" / "tolvane"; }

    std::string lib_, settings_, data_, source_;
};

// The first run copies the configuration, data and SD into the folder. While the configuration
// exists, later runs copy nothing. Once it is gone, everything is copied again over same-named
// files, and other files are kept.
TEST_F(PathsProvisionTest, CopiesConfigDataAndSdOnce) {
    session_paths p = init();
    std::string error;
    ASSERT_EQ(paths_provision_tolvane(&p, &error), 0);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(p.tolvane_dir, tolvane().string());
    EXPECT_EQ(p.tolvane_config, (tolvane() / "tolvaneconfig.ini").string());
    EXPECT_EQ(p.sd_dir, (tolvane() / "SD").string());
    EXPECT_EQ(p.tolvane_data, (tolvane() / "data").string());
    EXPECT_EQ(p.tolvane_lib, lib_);
    EXPECT_EQ(read_file(p.tolvane_config), "config=1\n");
    EXPECT_EQ(read_file(tolvane() / "data" / "sub" / "b.bin"), "B");
    EXPECT_EQ(read_file(tolvane() / "SD" / "disk.dsk"), "DISK");

    // The user's edits survive: nothing is copied while the configuration exists.
    write_file(p.tolvane_config, "edited\n");
    write_file(tolvane() / "SD" / "disk.dsk", "USER");
    ASSERT_EQ(paths_provision_tolvane(&p, &error), 0);
    EXPECT_EQ(read_file(p.tolvane_config), "edited\n");
    EXPECT_EQ(read_file(tolvane() / "SD" / "disk.dsk"), "USER");

    // Without it, everything is copied again over same-named files; others stay.
    write_file(tolvane() / "data" / "a.bin", "changed");
    write_file(tolvane() / "SD" / "mine.ddp", "MINE");
    fs::remove(p.tolvane_config);
    ASSERT_EQ(paths_provision_tolvane(&p, &error), 0);
    EXPECT_EQ(read_file(p.tolvane_config), "config=1\n");
    EXPECT_EQ(read_file(tolvane() / "SD" / "disk.dsk"), "DISK");
    EXPECT_EQ(read_file(tolvane() / "data" / "a.bin"), "A");
    EXPECT_EQ(read_file(tolvane() / "SD" / "mine.ddp"), "MINE");
}

TEST_F(PathsProvisionTest, SourceWithoutTreesStillProvisions) {
    fs::remove_all(root_ / "source" / "SD");
    fs::remove_all(root_ / "source" / "data");
    session_paths p = init();
    // A null error pointer is accepted. With no data or SD tree in the source, both folders are
    // still created, empty.
    ASSERT_EQ(paths_provision_tolvane(&p, nullptr), 0);
    EXPECT_EQ(read_file(p.tolvane_config), "config=1\n");
    EXPECT_TRUE(fs::is_directory(p.sd_dir));
    EXPECT_TRUE(fs::is_empty(p.sd_dir));
    EXPECT_TRUE(fs::is_directory(p.tolvane_data));
}

// A Tolvane folder that cannot be made or written (a read-only data folder,
// here a file in the way, which stops root as well) is reported as such, with
// the place and the reason, not later as a missing configuration file.
TEST_F(PathsProvisionTest, FolderOrConfigurationThatCannotBeWrittenIsNamed) {
    {
        session_paths p = init();
        // A file standing where the folder belongs makes creation fail, and the message ends with
        // the system reason "Not a directory".
        write_file(tolvane(), "in the way");
        std::string error;
        EXPECT_EQ(paths_provision_tolvane(&p, &error), -1);
        EXPECT_EQ(error, "Could not create the Tolvane folder " + tolvane().string() + ": Not a directory");
        // The file is removed so the next block's provisioning starts without it.
        fs::remove(tolvane());
    }
    {
        session_paths p = init();
        // A folder occupying the configuration path makes the copy fail with "Is a directory",
        // naming both source and target.
        fs::create_directories(tolvane() / "tolvaneconfig.ini" / "occupied");
        std::string error;
        EXPECT_EQ(paths_provision_tolvane(&p, &error), -1);
        EXPECT_EQ(error, "Could not copy " + source_ + "/tolvaneconfig.ini to " +
                             (tolvane() / "tolvaneconfig.ini").string() + ": Is a directory");
    }
    {
        // Settings or data folder: adamsession_new shows this reason.
        write_file(root_ / "file", "x");
        const std::string bad = at("file/vessaro"), good = at("ok");
        adamsession_paths bad_data{good.c_str(), bad.c_str(), nullptr, nullptr};
        session_paths p;
        std::string error;
        // paths_init's optional third argument receives the reason, naming which folder failed.
        EXPECT_EQ(paths_init(&p, &bad_data, &error), -1);
        EXPECT_EQ(error, "Could not create the data folder " + bad + ": Not a directory");
        adamsession_paths bad_settings{bad.c_str(), good.c_str(), nullptr, nullptr};
        EXPECT_EQ(paths_init(&p, &bad_settings, &error), -1);
        EXPECT_EQ(error, "Could not create the settings folder " + bad + ": Not a directory");
    }
}

TEST_F(PathsProvisionTest, SwitchedOffRuntimeFailsWithoutAMessage) {
    // init("") switches the runtime off: provisioning returns -1 with an empty error and creates
    // no folder.
    session_paths p = init("");
    std::string error;
    EXPECT_EQ(paths_provision_tolvane(&p, &error), -1);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(p.tolvane_lib.empty());
    EXPECT_FALSE(fs::exists(tolvane()));
}

TEST_F(PathsProvisionTest, MissingRuntimeDataNamesWhereItLooked) {
    // Without its configuration file the source override no longer counts, so the search falls
    // back to the installed and build folders, and the test is skipped if either provides data.
    fs::remove(root_ / "source" / "tolvaneconfig.ini");  // the override no longer qualifies
    session_paths p = init();
    std::string error;
    if (paths_provision_tolvane(&p, &error) == 0)
        GTEST_SKIP() << "a Tolvane runtime data folder is installed or built on this machine";
    // Only the message's beginning and its closing ")" are checked, because the build folder's
    // path varies.
    const std::string head = "Tolvane runtime data not found (looked in /usr/local/share/vessaro and /";
    EXPECT_EQ(error.substr(0, head.size()), head) << error;
    EXPECT_EQ(error.back(), ')') << error;
    EXPECT_TRUE(p.tolvane_lib.empty());
    EXPECT_FALSE(fs::exists(tolvane() / "tolvaneconfig.ini"));
}

TEST_F(PathsTest, LibrarySearchHonoursOnlyARegularFileInTolvaneLib) {
    write_file(root_ / "mylib.so", "lib");
    std::string found;
    {
        // A regular file named in TOLVANE_LIB is found as is.
        ScopedEnv env("TOLVANE_LIB", at("mylib.so").c_str());
        ASSERT_EQ(paths_find_tolvane_library(&found), 0);
        EXPECT_EQ(found, at("mylib.so"));

        // Provisioning without a library override takes the search's answer.
        write_file(root_ / "source" / "tolvaneconfig.ini", "c\n");
        const std::string data = at("data"), source = at("source");
        // The null library override makes provisioning take the search's answer.
        adamsession_paths o{data.c_str(), data.c_str(), nullptr, source.c_str()};
        session_paths p;
        ASSERT_EQ(paths_init(&p, &o), 0);
        ASSERT_EQ(paths_provision_tolvane(&p, nullptr), 0);
        EXPECT_EQ(p.tolvane_lib, at("mylib.so"));
    }

    // Whatever the machine has installed, a folder, a missing file or an empty
    // text in TOLVANE_LIB must give the same answer as no TOLVANE_LIB at all.
    std::string baseline;
    int baseline_rc;
    {
        ScopedEnv env("TOLVANE_LIB", nullptr);
        // The answer with TOLVANE_LIB unset is the baseline; a folder, a missing file and an empty
        // text must each give the same result.
        baseline_rc = paths_find_tolvane_library(&baseline);
    }
    const std::string folder = root_.string(), missing = at("missing.so");
    for (const char* value : {folder.c_str(), missing.c_str(), ""}) {
        SCOPED_TRACE(value);
        ScopedEnv env("TOLVANE_LIB", value);
        std::string got;
        EXPECT_EQ(paths_find_tolvane_library(&got), baseline_rc);
        // The found path is compared only when the baseline search succeeded.
        if (baseline_rc == 0) {
            EXPECT_EQ(got, baseline);
        }
    }
}

}  // namespace
