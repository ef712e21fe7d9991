#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "tolvane_fixture.h"

using tolvane::config_load;
using tolvane::config_parse;

TEST(TolvaneConfig, ShippedDefaultParsesCleanly) {
    const auto r = config_load(TOLVANE_DEFAULT_CONFIG);
    EXPECT_EQ(r.error, "");
    // The message after << is built only when the check fails, which is when warnings is not
    // empty, so front() is never taken of an empty list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_EQ(r.config.host, "127.0.0.1");
    EXPECT_EQ(r.config.port, 65216);
    for (const auto& image : r.config.images) EXPECT_EQ(image, "");
}

TEST(TolvaneConfig, GoodFiles) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* d1;
        const char* tape;
    };
    // The cases accept section and key names in any case, CR LF ends, comments with ; or #, spaces
    // inside values, stripped quotes and outer blanks, and a leading UTF-8 byte order mark;
    // "localhost" reads back as 127.0.0.1.
    const Case cases[] = {
        {"[BOIP]\nhost = 10.0.0.2\nport = 1234\n", "10.0.0.2", 1234, "", ""},
        {"[boip]\r\nHOST=localhost\r\nPort=65535\r\n", "127.0.0.1", 65535, "", ""},
        {"; comment\n# another\n\n[DRIVES]\nD1 = Boot Disk.dsk\nTAPE=data.ddp\n", "127.0.0.1", 65216,
         "Boot Disk.dsk", "data.ddp"},
        {"[DRIVES]\nd1 = \"quoted name.dsk\"\ntape =\n", "127.0.0.1", 65216, "quoted name.dsk", ""},
        {"\xEF\xBB\xBF[DRIVES]\n  D1 =  a.dsk  \n", "127.0.0.1", 65216, "a.dsk", ""},
        {"[DRIVES]\nD1 = first.dsk\nD1 =\n", "127.0.0.1", 65216, "", ""},  // the later line wins
        {"", "127.0.0.1", 65216, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = config_parse(c.text);
        EXPECT_EQ(r.error, "");
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        EXPECT_EQ(r.config.host, c.host);
        EXPECT_EQ(r.config.port, c.port);
        EXPECT_EQ(r.config.images[0], c.d1);
        EXPECT_EQ(r.config.images[4], c.tape);
    }
}

// A bad line is skipped with a warning naming its line; the rest of the file
// still counts.
TEST(TolvaneConfig, BadLinesAreWarnedAndSkipped) {
    struct Case {
        const char* line;
        const char* warning_part;
    };
    const Case cases[] = {
        {"D1 = ../outside.dsk", "D1 image"},
        {"D2 = /etc/passwd", "plain file name"},
        {"D3 = sub/inner.dsk", "plain file name"},
        {"D4 = ..\\win.dsk", "plain file name"},
        {"TAPE = ..", "\"..\""},
        {"D1 = C:boot.dsk", "drive letters"},
        {"D1 = a\x01.dsk", "control characters"},
        {"D5 = extra.dsk", "unknown key"},
        {"just some words", "not a \"key = value\""},
        {"= value", "missing key"},
        {"[NETWORK]", "unknown section"},
        {"[DRIVES", "unterminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("[DRIVES]\nD1 = good.dsk\n") + c.line + "\nTAPE = t.ddp\n";
        const auto r = config_parse(text);
        EXPECT_EQ(r.error, "");
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_NE(r.warnings[0].find("line 3"), std::string::npos) << r.warnings[0];
        EXPECT_NE(r.warnings[0].find(c.warning_part), std::string::npos) << r.warnings[0];
        // Whether or not the bad line was skipped, no accepted image name holds a slash or "..".
        for (const auto& image : r.config.images) EXPECT_EQ(image.find('/'), std::string::npos);
        for (const auto& image : r.config.images) EXPECT_EQ(image.find(".."), std::string::npos);
    }
    // Keys outside a section and keys in an unknown section are not taken.
    const auto r = config_parse("D1 = early.dsk\n[OTHER]\nD1 = other.dsk\n");
    EXPECT_EQ(r.config.images[0], "");
    // Two warnings, not three: the key before any section and the [OTHER] header each warn, while
    // the D1 inside the unknown section is dropped without one.
    EXPECT_EQ(r.warnings.size(), 2u);
}

TEST(TolvaneConfig, UnusableHostOrPortIsAnError) {
    struct Case {
        const char* line;
        const char* error_part;
    };
    const Case cases[] = {{"port = 0", "port"},   {"port = 65536", "port"},        {"port = 12ab", "port"},
                          {"port = -5", "port"},  {"port =", "port"},              {"host = emulator.lan", "host"},
                          {"host = 300.1.1.1", "host"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case must set the error, not a warning: port 0 or 65536, non-digits, a sign, no
        // value, a host name, or an address with a part over 255.
        const auto r = config_parse(std::string("[BOIP]\n") + c.line + "\n");
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
    }
}

TEST(TolvaneConfig, UnreadableFileIsAnError) {
    tolvane_test::TempDir dir;
    auto missing = config_load((dir / "absent.ini").c_str());
    EXPECT_NE(missing.error.find("cannot read configuration file"), std::string::npos) << missing.error;
    EXPECT_NE(missing.error.find("absent.ini"), std::string::npos);
    // A directory cannot be read as a file either, and a null path still yields a non-empty error.
    auto folder = config_load(dir.path().c_str());
    EXPECT_NE(folder.error.find("cannot read configuration file"), std::string::npos) << folder.error;
    EXPECT_NE(config_load(nullptr).error, "");
}
