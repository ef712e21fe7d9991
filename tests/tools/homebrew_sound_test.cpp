// Real homebrew that plays its music and effects through the system ROM's
// sound routines, run through the headless front end with the controller
// used as a player would: what it writes to the WAV file must be sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/core/testdata_path.h"

namespace {

constexpr double k_samples_per_frame = 262.0 * 228.0 * 44100.0 / 3579545.0;

struct Example {
    const char* name;
    const char* hold;  // controller use, as headless --hold arguments
    int from_frame;    // where the sound should be
};

// music: "PUT RIGHT FOR MUSIC"; simplesound: a direction per effect (right:
// a falling tone); bunny: its title music, while it waits for the keypad.
const Example k_examples[] = {
    {"music", "--hold 1:right:20-40", 20},
    {"simplesound", "--hold 1:right:20-40", 20},
    {"bunny", "", 20},
};

int run(const std::string& args, std::string& out) {
    const std::string cmd = std::string(VESSARO_HEADLESS) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<int16_t> read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return {};
    std::vector<int16_t> s((bytes.size() - 44) / 2);
    std::memcpy(s.data(), bytes.data() + 44, s.size() * 2);
    return s;
}

}  // namespace

TEST(HomebrewSound, PvcollibExamplesAreHeard) {
    const std::string dir = vessaro_testdata_dir() + "/cartridges/homebrew/pvcollib/examples";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " not found (shared test data absent)";
    char templ[] = "/tmp/vessaro-homebrew-sound-XXXXXX";
    const std::filesystem::path tmp = mkdtemp(templ);
    for (const Example& e : k_examples) {
        SCOPED_TRACE(e.name);
        const std::string rom = dir + "/" + e.name + "/" + e.name + ".rom";
        const std::string wav = (tmp / (std::string(e.name) + ".wav")).string();
        std::string out;
        ASSERT_EQ(run("--machine coleco --cart " + rom + " --frames 200 --quiet " + e.hold + " --wav " + wav, out), 0)
            << out;
        const std::vector<int16_t> s = read_wav(wav);
        ASSERT_GT(s.size(), static_cast<size_t>(180 * k_samples_per_frame));

        // Over two seconds from the press: a tone for a good part of it, not
        // silence and not a click.
        const size_t from = static_cast<size_t>(e.from_frame * k_samples_per_frame);
        const size_t to = from + static_cast<size_t>(120 * k_samples_per_frame);
        size_t sounding = 0, rises = 0;
        for (size_t k = from + 1; k < to; ++k) {
            sounding += s[k] != 0;
            rises += s[k - 1] < 0 && s[k] >= 0;
        }
        EXPECT_GT(sounding, static_cast<size_t>(20 * k_samples_per_frame)) << "samples not silent";
        EXPECT_GT(rises, 100u) << "rising zero crossings";
        std::printf("%s: %.1f frames of sound, %zu rising zero crossings in 120 frames\n", e.name,
                    static_cast<double>(sounding) / k_samples_per_frame, rises);
    }
    std::filesystem::remove_all(tmp);
}
