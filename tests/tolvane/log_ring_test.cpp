/*
 * Checks LogRing, which stamps each printf-style line with a 9-character "HH:MM:SS " time and
 * keeps at most kLines of them. copy_recent hands back the newest whole lines that fit a buffer,
 * NUL-terminated, and returns the length written; lines_of strips the stamps so lines compare as
 * plain text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_ring.h"

using tolvane::LogRing;

namespace {

// Lines of a copy without their "HH:MM:SS " stamps.
std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> out;
    std::string s(text);
    size_t start = 0;
    while (start < s.size()) {
        const size_t nl = s.find('\n', start);
        const std::string line = s.substr(start, nl - start);
        // Only lines longer than 9 characters lose a stamp; a trailing newline ends the loop
        // because start reaches the end, so no empty last line is added.
        out.push_back(line.size() > 9 ? line.substr(9) : line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace

TEST(TolvaneLogRing, KeepsTheNewestLinesInOrder) {
    LogRing log;
    for (int i = 0; i < LogRing::kLines + 10; ++i) log.add("line %d", i);
    static char buf[LogRing::kLines * LogRing::kLineChars];
    const int n = log.copy_recent(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    const auto lines = lines_of(buf);
    ASSERT_EQ(lines.size(), static_cast<size_t>(LogRing::kLines));
    EXPECT_EQ(lines.front(), "line 10");
    EXPECT_EQ(lines.back(), "line " + std::to_string(LogRing::kLines + 9));
}

TEST(TolvaneLogRing, SmallBuffersGetTheNewestWholeLinesAndAreTerminated) {
    LogRing log;
    log.add("first");
    log.add("second");
    log.add("third");
    char buf[64];
    // Each line is "HH:MM:SS xxxxx\n": two fit in 32 bytes, not three.
    const int stored = log.copy_recent(buf, 32);
    // The lines are 15, 16 and 15 bytes, so the newest two take 31 bytes plus the terminator,
    // exactly 32.
    EXPECT_EQ(stored, static_cast<int>(std::strlen(buf)));
    EXPECT_EQ(lines_of(buf), (std::vector<std::string>{"second", "third"}));

    // Not even the newest line fits: its beginning, terminated.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(log.copy_recent(buf, 6), 5);
    EXPECT_EQ(std::strlen(buf), 5u);

    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(log.copy_recent(buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(log.copy_recent(nullptr, 10), 0);
    EXPECT_EQ(log.copy_recent(buf, 0), 0);

    log.clear();
    EXPECT_EQ(log.copy_recent(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '\0');
}

TEST(TolvaneLogRing, OverlongAndMultiLineMessagesStayOneBoundedLine) {
    LogRing log;
    const std::string big(1000, 'a');
    log.add("%s", big.c_str());
    log.add("two\nlines");
    char buf[2048];
    log.copy_recent(buf, sizeof buf);
    const auto lines = lines_of(buf);
    ASSERT_EQ(lines.size(), 2u);
    // The 1000-character message is cut so that stamp and text come to kLineChars − 1, and the
    // inner newline of the second becomes a space.
    EXPECT_EQ(lines[0].size() + 9, static_cast<size_t>(LogRing::kLineChars - 1));
    EXPECT_EQ(lines[1], "two lines");
}
