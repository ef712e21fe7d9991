// Loading and starting the peripheral runtime library, its log and its sound.
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

// FAKE_TOLVANE_DIR comes from the build, and each variant names its own built library folder.
std::string fake_library(const char* variant) {
    return std::string(FAKE_TOLVANE_DIR) + "/fake_tolvane_" + variant + "/libfake_tolvane_" + variant + ".so";
}

// There is no SetUp: each test calls open_session with a library path. open_session makes a source
// folder holding SD and a tolvaneconfig.ini, and passes it to the session as the data source.
class TolvaneRuntime : public ::testing::Test {
protected:
    std::filesystem::path root;
    adamsession* s = nullptr;

    void open_session(const std::string& library) {
        char templ[] = "/tmp/vessaro-runtime-XXXXXX";
        root = mkdtemp(templ);
        const auto source = root / "source";
        std::filesystem::create_directories(source / "SD");
        std::ofstream(source / "tolvaneconfig.ini") << "[BOIP]\nport=65216\n";
        const std::string cfg = (root / "config").string(), data = (root / "data").string(), src = source.string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        p.tolvane_lib = library.c_str();
        p.tolvane_data_source = src.c_str();
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
    }
    // The runtime is stopped before the session is freed. s may be null after a test that frees
    // its sessions itself.
    void TearDown() override {
        if (s) {
            tolvane_stop(s);
            adamsession_free(s);
        }
        std::filesystem::remove_all(root);
    }
};

TEST_F(TolvaneRuntime, StartsProvisionsAndStops) {
    open_session(fake_library("full"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_tolvane_running(s));
    // A start provisions the config file and the SD folder at the session's own paths.
    EXPECT_TRUE(std::filesystem::is_regular_file(s->paths.tolvane_config));
    EXPECT_TRUE(std::filesystem::is_directory(s->paths.sd_dir));
    EXPECT_EQ(std::string(adamsession_tolvane_webui_url(s)).rfind("http://127.0.0.1:", 0), 0u);
    // A second start while running returns 0 and does nothing more.
    EXPECT_EQ(tolvane_start(s), 0);  // already running
    char log[64];
    // 14 is the length of "fake log line\n", the count the copy returns.
    EXPECT_EQ(tolvane_copy_log(log, sizeof log), 14);
    EXPECT_STREQ(log, "fake log line\n");
    tolvane_stop(s);
    EXPECT_FALSE(adamsession_tolvane_running(s));
}

TEST_F(TolvaneRuntime, LibraryWithoutARequiredEntryIsRejectedEveryTime) {
    const std::string lib = fake_library("missing_stop");
    open_session(lib);
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_EQ(std::string(adamsession_last_error(s)), lib + " is missing the desktop runtime contract");
    // The second attempt fails with the same message, so a rejected library is checked again and
    // not kept half-loaded.
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_EQ(std::string(adamsession_last_error(s)), lib + " is missing the desktop runtime contract");
}

TEST_F(TolvaneRuntime, StartFailureCarriesTheLibrarysReason) {
    open_session(fake_library("start_fails"));
    EXPECT_EQ(tolvane_start(s), -1);
    EXPECT_STREQ(adamsession_last_error(s), "Tolvane runtime failed to start: the fake was told to fail");
    EXPECT_FALSE(adamsession_tolvane_running(s));
}

TEST_F(TolvaneRuntime, MissingLibraryFileFailsToLoad) {
    open_session((std::filesystem::temp_directory_path() / "no-such-libtolvane.so").string());
    EXPECT_EQ(tolvane_start(s), -1);
    // Only the prefix is checked, because the rest of the message is the system loader's own text.
    EXPECT_EQ(std::string(adamsession_last_error(s)).rfind("Tolvane library load failed: ", 0), 0u);
}

// The library needs one beside it, which needs another beside it; neither
// is on the system's search path and none of them carries a run path.
TEST_F(TolvaneRuntime, LibrariesItNeedsAreFoundInItsOwnFolder) {
    const std::string lib = fake_library("with_deps");
    // The test would prove nothing if the second dependency were not built beside the library.
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(lib).parent_path() / "libfake_dep_b.so"));
    open_session(lib);
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    EXPECT_TRUE(adamsession_tolvane_running(s));
}

// Files that are no loadable library fail with the system's reason, whatever
// their headers claim, and nothing beside them is loaded for them.
TEST_F(TolvaneRuntime, FilesThatAreNoLibraryFailToLoad) {
    // A 64-bit little-endian shared object header, version 1, for x86-64.
    std::string elf_header = "\x7f" "ELF\x02\x01\x01";
    // The header is padded with zeros to its 64 bytes, and the fields below are set one byte at a
    // time.
    elf_header.resize(64, '\0');
    elf_header[0x10] = 3;     // e_type ET_DYN
    elf_header[0x12] = 0x3E;  // e_machine
    elf_header[0x14] = 1;     // e_version
    elf_header[0x34] = 64;    // e_ehsize
    elf_header[0x36] = 56;    // e_phentsize
    std::string far_program_headers = elf_header;
    far_program_headers[0x20] = '\x7f';  // e_phoff far beyond the end
    far_program_headers[0x38] = 9;      // e_phnum
    // Program headers that hold together, a dynamic section whose needed
    // name and string table lie outside the file.
    std::string bad_dynamic = elf_header;
    // put writes v little-endian into `bytes` bytes at offset at, growing the string with zeros
    // first. For example, put(0x38, 2, 2) stores 02 00.
    auto put = [&](size_t at, uint64_t v, int bytes) {
        if (bad_dynamic.size() < at + bytes) bad_dynamic.resize(at + bytes, '\0');
        for (int i = 0; i < bytes; ++i) bad_dynamic[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0x20, 64, 8);  // e_phoff
    put(0x38, 2, 2);   // e_phnum
    put(64, PT_LOAD, 4);
    put(64 + 8, 0, 8);                 // p_offset
    // 64 + 2 * 56 + 48 = 224: the header, two 56-byte program headers and three 16-byte dynamic
    // entries.
    put(64 + 32, 64 + 2 * 56 + 48, 8); // p_filesz: the whole file
    put(64 + 56, PT_DYNAMIC, 4);
    put(64 + 56 + 8, 64 + 2 * 56, 8);  // p_offset
    put(64 + 56 + 32, 48, 8);          // p_filesz: three entries
    // dyn = 176, where the dynamic section starts, right after the two program headers.
    const size_t dyn = 64 + 2 * 56;
    put(dyn, DT_NEEDED, 8);
    put(dyn + 8, 0x7FFFFFF0, 8);
    put(dyn + 16, DT_STRTAB, 8);
    put(dyn + 24, 0x10, 8);
    put(dyn + 32, DT_STRSZ, 8);
    put(dyn + 40, 16, 8);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a library\n"},
        {"truncated header", elf_header.substr(0, 20)},
        {"header only", elf_header},
        {"program headers past the end", far_program_headers},
        {"needed names past the end", bad_dynamic},
    };
    // Each case uses its own folder and session and frees both inside the loop, because
    // open_session overwrites root and s. Setting s to null keeps TearDown from freeing it twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char templ[] = "/tmp/vessaro-badlib-XXXXXX";
        const std::filesystem::path dir = mkdtemp(templ);
        const std::string lib = (dir / "libtolvane.so").string();
        std::ofstream(lib, std::ios::binary) << c.bytes;
        open_session(lib);
        EXPECT_EQ(tolvane_start(s), -1);
        EXPECT_EQ(std::string(adamsession_last_error(s)).rfind("Tolvane library load failed: ", 0), 0u)
            << adamsession_last_error(s);
        adamsession_free(s);
        s = nullptr;
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(dir);
    }
}

TEST_F(TolvaneRuntime, OptionalEntriesMayBeMissing) {
    open_session(fake_library("no_optional"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    char log[16] = "stale";
    // With no log entry the copy returns 0 and clears the buffer's old text, and mixing leaves
    // every sample at 5.
    EXPECT_EQ(tolvane_copy_log(log, sizeof log), 0);
    EXPECT_STREQ(log, "");
    std::vector<int16_t> buf(512, 5);
    tolvane_mix_audio(s, buf.data(), 512, 44100);
    for (int16_t v : buf) ASSERT_EQ(v, 5);
}

TEST_F(TolvaneRuntime, SoundIsMixedUntilTheRuntimeRunsDryAndClamped) {
    open_session(fake_library("full"));
    ASSERT_EQ(tolvane_start(s), 0) << adamsession_last_error(s);
    std::vector<int16_t> buf(512, 10000);
    buf[1] = -10000;
    // The runtime's samples are added and the sums are clamped to the int16 range. Reading the
    // results, sample 0 gained 30000 and samples 1, 3 and 99 lost 30000; after the hundredth
    // sample the buffer keeps its 10000.
    tolvane_mix_audio(s, buf.data(), 512, 44100);
    EXPECT_EQ(buf[0], 32767);    // 10000 + 30000 clamps
    EXPECT_EQ(buf[1], -32768);   // -10000 - 30000 clamps
    EXPECT_EQ(buf[3], -20000);   // 10000 - 30000
    EXPECT_EQ(buf[99], -20000);
    EXPECT_EQ(buf[100], 10000);  // only 100 samples came back: mixing stopped there
    EXPECT_EQ(buf[511], 10000);
}

TEST(TolvaneRuntimePort, FreePortIsUsable) {
    // Only the range 1 to 65535 is checked here, not whether the port is still free.
    const int port = pick_free_webui_port();
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
}

}  // namespace
