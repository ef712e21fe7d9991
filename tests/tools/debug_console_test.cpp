// The debugger console of the headless front end, run as a user runs it: a
// script on a real cartridge (the README's example), a script read from
// standard input, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/core/testdata_path.h"
#include "tests/tools/run_headless.h"

namespace {

using Outcome = HeadlessOutcome;

// Standard error goes to /dev/null here, so the outputs compared below are standard output alone.
Outcome run(const std::string& args) { return run_headless(args, false); }

class DebugConsole : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string rom;
    void SetUp() override {
        char templ[] = "/tmp/vessaro-console-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX of the template in place and creates the directory, which is
        // why the template is a writable char array.
        dir = mkdtemp(templ);
        // The cartridge comes from the shared test data, and every test that needs it skips when
        // it is absent.
        rom = vessaro_testdata_dir() + "/cartridges/homebrew/cvbasic/face_joystick.rom";
    }
    // Removing the directory deletes every script and file a test wrote there.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string script(const char* name, const std::string& text) {
        const std::string path = (dir / name).string();
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before its path reaches the front end.
        std::ofstream(path) << text;
        return path;
    }
};

// The README's example, line for line.
const char k_readme_script[] =
    "bp NMI\n"
    "run\n"
    "regs\n"
    "disasm pc 3\n"
    "trace on\n"
    "step 4\n"
    "trace 4\n";

}  // namespace

TEST_F(DebugConsole, RunsTheReadmeExampleOnARealCartridge) {
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " not found (shared test data absent)";
    const Outcome r = run("--machine coleco --cart " + rom + " --debug " + script("session.txt", k_readme_script));
    EXPECT_EQ(r.status, 0) << r.out;
    // h matches one register value as four uppercase hex digits.
    const std::string h = "[0-9A-F]{4}";
    const std::regex expected(
        "> bp NMI\nbreakpoint #1\n"
        "> run\nbreakpoint: exec \\$0066  \\$0066  JP \\$0045\n"
        "> regs\nPC=0066 SP=" + h + " AF=" + h + " BC=" + h + " DE=" + h + " HL=" + h + " IX=" + h + " IY=" + h + "\n"
        "AF'=.*\nflags .{8}  line 192  frame [0-9]+  cycles [0-9]+\n"
        "> disasm pc 3\nNMI:\n>\\*0066  C3 45 00     JP \\$0045              ; nmi_dispatch\n(.*\n)+"
        "> trace on\n"
        "> step 4\nstep  \\$" + h + "  .*\n"
        "> trace 4\n( +[0-9]+ 192  " + h + "  .{22} AF=.*\n){4}");
    // regex_match must cover the whole output, so any extra or missing line fails the test.
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
}

TEST_F(DebugConsole, ReadsStandardInputStopsAtQuitAndReportsFailures) {
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " not found (shared test data absent)";
    // The script holds an unknown command in the middle and a line after quit that must never run.
    const std::string input = script("input.txt", "print 2+2\nfrobnicate\nprint 1\nquit\nprint 3\n");
    // "-" makes the console read its commands from standard input, which the shell started by
    // popen redirects from the file.
    const Outcome r = run("--machine coleco --cart " + rom + " --debug - < " + input);
    // The unknown command makes the exit status 1, although the console still runs the lines after
    // it.
    EXPECT_EQ(r.status, 1);
    // print shows a value in hex, decimal and 16-bit binary, so 2+2 gives $0004, 4 and
    // %0000000000000100.
    EXPECT_EQ(r.out,
              "> print 2+2\n$0004  4  %0000000000000100\n"
              "> frobnicate\nunknown command 'frobnicate' (try help)\n"
              "> print 1\n$0001  1  %0000000000000001\n"
              "> quit\n");
}

TEST_F(DebugConsole, AMissingScriptIsExitStatusTwo) {
    // No machine or cartridge is given. A missing script gives status 2 and nothing on standard
    // output.
    const Outcome r = run("--debug " + (dir / "no-such-script.txt").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

// The video commands on a running cartridge: a view written as a PNG of the
// size it says, and the provenance of a tile pixel and of a sprite pixel.
TEST_F(DebugConsole, WritesAViewAsPngAndTellsWhereAPixelCameFrom) {
    if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " not found (shared test data absent)";
    const std::string png = (dir / "shot.png").string();
    // vpixel 999 0 asks about a point outside the picture.
    const Outcome r = run("--machine coleco --cart " + rom + " --debug " +
                          script("video.txt", "frame 120\nvpng " + png + " display 2\n"
                                              "vpixel 5 14\nvpixel 58 118\nvpixel 999 0\n"));
    EXPECT_EQ(r.status, 0) << r.out;
    // 512x424 is the 256x212 picture doubled, the factor given after display.
    EXPECT_NE(r.out.find("wrote " + png + " (512x424)\n"), std::string::npos) << r.out;

    // The file is a PNG whose header says 512 x 424.
    std::ifstream in(png, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // The test stops here if the file is shorter than the 24 bytes indexed below.
    ASSERT_EQ(in.gcount(), 24);
    // A PNG starts with an 8-byte signature, followed by the IHDR chunk's length and type, with
    // the type at offset 12. The width and height follow as big-endian 32-bit values at offsets 16
    // and 20.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 12, 4), "IHDR");
    EXPECT_EQ((head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19]), 512);
    EXPECT_EQ((head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23]), 424);

    // The title text's first letter, and one of the two faces.
    EXPECT_NE(r.out.find("> vpixel 5 14\nPicture pixel 5,14\n"
                         "VDP pixel 5,4 = display line 4 (Graphics II)\n"
                         "Name table entry 0 (column 0, row 0) at $1800 holds tile 86 ($56)\n"
                         "Pattern row at $02B4 (the tile's 8 bytes $02B0-$02B7), pixel set\n"
                         "Colours from $22B4: foreground White (15), background Transparent (0)\n"
                         "Colour White (15)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("> vpixel 58 118\nPicture pixel 58,118\n"
                                                    "VDP pixel 58,108 = display line 108 \\(Graphics II\\)\n"
                                                    "Sprite [0-9]+ in front \\(attribute y=[0-9]+ x=[0-9]+ "
                                                    "pattern 0 colour Dark yellow \\(10\\)\\)")))
        << r.out;
    // A point outside the picture gives a sentence instead of a failure, and the script goes on.
    EXPECT_NE(r.out.find("> vpixel 999 0\nNo pixel under the pointer.\n"), std::string::npos) << r.out;
}
