// The headless front end end to end: the program is run as a user would run
// it, and its screen text, pictures, sound and exit status are checked.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/core/testdata_path.h"
#include "tests/tools/run_headless.h"

// A cartridge image linked into the test binary, written out as a ROM file by the tone test.
extern const unsigned char guest_tone[];
extern const unsigned guest_tone_size;

namespace {

using Outcome = HeadlessOutcome;

// Unlike the debugger console tests, standard error is kept, so error messages show up in out.
Outcome run(const std::string& args) { return run_headless(args, true); }

class Headless : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        char templ[] = "/tmp/vessaro-headless-test-XXXXXX";
        dir = mkdtemp(templ);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

// A decoded PNG as packed 8-bit RGB, three bytes per pixel, stored row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Returns the pixel as 0xRRGGBB. x and y must lie within width and height.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
};

// libpng's simplified API reads the header first. Setting the format to RGB then asks for 3-byte
// pixels. PNG_IMAGE_SIZE sizes the buffer for that format, and a row stride of 0 means packed
// rows. Either step failing returns false.
bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
}

// Bad arguments give exit status 2: a bad frame count, an unknown option or a hold for controller
// 3. A run that fails, such as one with a missing cartridge, gives 1.
TEST_F(Headless, ArgumentsAndExitStatus) {
    EXPECT_EQ(run("--help").status, 0);
    const Outcome bad = run("--frames nope");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("bad frame count"), std::string::npos);
    EXPECT_EQ(run("--bogus").status, 2);
    EXPECT_EQ(run("--hold 3:up:1-2").status, 2);
    const Outcome missing = run("--machine coleco --cart " + file("missing.rom"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("not found"), std::string::npos);
}

TEST_F(Headless, ColecoVisionWithoutCartridgeSaysSo) {
    const Outcome r = run("--machine coleco --frames 60 --text --quiet");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("No cartridge is loaded"), std::string::npos) << r.out;
}

TEST_F(Headless, CvbasicExampleShowsItsSprites) {
    const std::string rom = vessaro_testdata_dir() + "/cartridges/cvbasic-example.rom";
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " not found (shared test data absent)";
    const Outcome r = run("--machine coleco --cart " + rom + " --frames 300 --quiet --png " + file("cvb.png"));
    ASSERT_EQ(r.status, 0) << r.out;
    Picture pic;
    ASSERT_TRUE(read_png(file("cvb.png"), pic));
    ASSERT_EQ(pic.width, 256);
    ASSERT_EQ(pic.height, 212);
    // Its three sprites stand on a black screen: count the lit pixels in each
    // third of the picture.
    int lit[3] = {0, 0, 0};
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.at(x, y) != 0) ++lit[std::min(2, y * 3 / pic.height)];
    // Each third must hold more than 20 lit pixels, one sprite's worth.
    for (int third = 0; third < 3; ++third) EXPECT_GT(lit[third], 20) << "third " << third;
}

TEST_F(Headless, ToneCartridgeSoundsAtItsFrequency) {
    const std::string cart = file("tone.rom");
    // The front end takes a cartridge as a path, so the linked-in image is written to a file
    // first.
    std::ofstream(cart, std::ios::binary)
        .write(reinterpret_cast<const char*>(guest_tone), static_cast<std::streamsize>(guest_tone_size));
    const Outcome r = run("--machine coleco --cart " + cart + " --frames 120 --quiet --wav " + file("tone.wav"));
    ASSERT_EQ(r.status, 0) << r.out;

    std::ifstream f(file("tone.wav"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    ASSERT_EQ(std::string(bytes.data(), 4), "RIFF");
    // The count of 16-bit samples after the 44-byte header.
    const size_t count = (bytes.size() - 44) / 2;
    const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    // 59736 is 262 × 228. 120 frames of 59736 cycles at 3579545 Hz last about 2.0026 s, which at
    // 44100 Hz is about 88314 samples, so there is one sample per tick in a single channel.
    EXPECT_NEAR(static_cast<double>(count), 120.0 * 59736 * 44100 / 3579545, 1.0);

    // Count rising zero crossings over the last second (after start-up).
    const size_t from = count - 44100;
    int rises = 0;
    for (size_t k = from + 1; k < count; ++k)
        if (samples[k - 1] < 0 && samples[k] >= 0) ++rises;
    // Dividing the 3579545 Hz clock by 32 × 256 gives about 437 Hz, so the last second holds about
    // 437 rising crossings.
    EXPECT_NEAR(rises, 3579545.0 / (32 * 256), 3.0);
}

TEST_F(Headless, RealTimeRunProducesThePicture) {
    const Outcome r = run("--realtime --machine coleco --frames 20 --png " + file("rt.png"));
    ASSERT_EQ(r.status, 0) << r.out;
    // The summary line reports the frame count.
    EXPECT_NE(r.out.find("20 frames"), std::string::npos) << r.out;
    Picture pic;
    // Only checks that a readable PNG was written.
    ASSERT_TRUE(read_png(file("rt.png"), pic));
}

}  // namespace
