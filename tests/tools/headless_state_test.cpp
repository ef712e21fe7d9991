// Save states across processes: 600 frames in one run give the same picture,
// sound and machine state as 300 frames, a save, and 300 more frames in a new
// process that loaded it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/core/testdata_path.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Size of the WAV header ahead of the samples.
constexpr size_t k_wav_header = 44;
// Size of the state file's header, which state_body drops along with the 4-byte checksum at the
// end.
constexpr size_t k_state_header = 64;

// Appends everything the front end prints, errors included, to *out. It returns the exit status,
// or -1 if popen fails or the process did not exit normally. out is never cleared here.
int run(const std::string& args, std::string* out) {
    const std::string cmd = std::string(VESSARO_HEADLESS) + " --quiet " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file, and a missing file gives an empty vector.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

Bytes wav_samples(const std::string& path) {
    const Bytes b = read_file(path);
    // A file no longer than the header gives no samples.
    return b.size() > k_wav_header ? Bytes(b.begin() + k_wav_header, b.end()) : Bytes();
}

// The state without its header (time, program version) and checksum.
Bytes state_body(const std::string& path) {
    const Bytes b = read_file(path);
    // Anything not longer than header plus checksum gives an empty body, which the test rejects.
    return b.size() > k_state_header + 4 ? Bytes(b.begin() + k_state_header, b.end() - 4) : Bytes();
}

struct Split {
    const char* name;
    std::string machine;  // arguments naming the machine and its cartridge
    std::string whole;    // inputs of the 600-frame run
    // For the ADAM case this is empty: no input falls after frame 300.
    std::string second;   // the same inputs counted from frame 300
};

class HeadlessState : public ::testing::TestWithParam<Split> {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        char templ[] = "/tmp/vessaro-state-test-XXXXXX";
        dir = mkdtemp(templ);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

TEST_P(HeadlessState, SixHundredFramesEqualThreeHundredTwiceAcrossProcesses) {
    const Split& c = GetParam();
    if (c.machine.find("--cart") != std::string::npos) {
        // The path is everything after "--cart " (7 characters), so the cartridge must come last
        // in machine.
        const std::string cart = c.machine.substr(c.machine.find("--cart") + 7);
        if (!std::filesystem::exists(cart)) GTEST_SKIP() << cart << " is absent (third-party test data)";
    }
    // out accumulates across all three runs, so a failure message shows every run's output so far.
    std::string out;
    // Run a runs 600 frames straight and keeps the picture, the sound and the final state.
    ASSERT_EQ(run(c.machine + " --frames 600 " + c.whole + " --png " + file("a.png") + " --wav " + file("a.wav") +
                      " --save-state " + file("a.state"),
                  &out),
              0)
        << out;
    // Run b runs the first 300 frames with the same inputs and saves the state at frame 300.
    ASSERT_EQ(run(c.machine + " --frames 300 " + c.whole + " --wav " + file("b.wav") + " --save-state " +
                      file("b.state"),
                  &out),
              0)
        << out;
    // Run c is a new process that loads b's state and runs 300 more frames with its inputs counted
    // from frame 300. For example, a hold over 200-400 in the whole run becomes 0-100 here.
    ASSERT_EQ(run(c.machine + " --frames 300 " + c.second + " --load-state " + file("b.state") + " --png " +
                      file("c.png") + " --wav " + file("c.wav") + " --save-state " + file("c.state"),
                  &out),
              0)
        << out;

    // c's PNG and a's PNG both show the 600th frame, compared byte for byte.
    EXPECT_EQ(read_file(file("c.png")), read_file(file("a.png"))) << "the picture";
    Bytes two = wav_samples(file("b.wav"));
    const Bytes second = wav_samples(file("c.wav"));
    // b's samples followed by c's must equal a's exactly, so no sample may be lost or doubled at
    // the save point.
    two.insert(two.end(), second.begin(), second.end());
    const Bytes whole = wav_samples(file("a.wav"));
    // The floor of 600 frames × 700 samples × 2 bytes keeps two empty or short files from passing
    // as equal.
    EXPECT_GT(whole.size(), 600u * 700 * 2);
    EXPECT_TRUE(two == whole) << "the sound (" << two.size() << " and " << whole.size() << " bytes)";
    // Registers, memory, video and sound chips, key ring: the whole machine.
    const Bytes body = state_body(file("a.state"));
    EXPECT_FALSE(body.empty());
    // Both files hold the machine after frame 600.
    EXPECT_TRUE(state_body(file("c.state")) == body) << "the machine state";
}

// Typing starts at frame 298, two frames before the split, and c gets no inputs of its own.
const Split k_splits[] = {
    {"ColecoVision_bunny",
     "--machine coleco --cart " + vessaro_testdata_dir() + "/cartridges/homebrew/pvcollib/examples/bunny/bunny.rom",
     "--hold 1:right:200-400 --hold 1:fire-left:280-320", "--hold 1:right:0-100 --hold 1:fire-left:0-20"},
    // Typed text still queued in the key ring at the save.
    {"ADAM_word_processor", "--machine adam", "--type 240:Hello\\x20there --type 298:The\\x20quick\\x20brown\\x20fox",
     ""},
};

// Each instance is named by its name field, so names must use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Machines, HeadlessState, ::testing::ValuesIn(k_splits),
                         [](const ::testing::TestParamInfo<Split>& i) { return std::string(i.param.name); });

TEST(HeadlessStateRefusal, ForeignStateIsRefusedInWords) {
    char templ[] = "/tmp/vessaro-state-test-XXXXXX";
    const std::filesystem::path dir = mkdtemp(templ);
    const std::string adam = (dir / "adam.state").string();
    std::string out;
    ASSERT_EQ(run("--machine adam --frames 5 --save-state " + adam, &out), 0) << out;
    out.clear();
    // A state saved by one machine and loaded into another makes the run exit with status 1 and a
    // message naming both machines.
    EXPECT_EQ(run("--machine coleco --frames 5 --load-state " + adam, &out), 1);
    EXPECT_NE(out.find("the state is of an ADAM; the machine running is a ColecoVision"), std::string::npos) << out;
    std::filesystem::remove_all(dir);
}

}  // namespace
