/*
 * Reads the INI-style configuration. config_load() reads at most 64 KiB and passes the text to
 * config_parse(). config_parse() walks it line by line, tracks the current section, and hands each
 * key and value to take_boip() or take_drive(). A bad BoIP host or port sets error, keeping only
 * the first. Every other problem becomes a numbered warning and the line is skipped.
 * image_name_ok() is also what BlockDrive::mount() checks, so configured and mounted names follow
 * one rule.
 */
#include "config.h"

#include <arpa/inet.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;  // a configuration is a few lines
constexpr size_t kMaxNameChars = 255;

// Keys under an unknown section are dropped silently; only the section header itself is warned
// about.
enum class Section { none, boip, drives, unknown };

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // ASCII-only case folding: "Host" matches "host", and bytes outside a-z must match
        // exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string shown(std::string_view s) {  // for messages: bounded, printable
    std::string out;
    // Bytes below 0x20 become '?', and text beyond 80 characters is cut and marked with "...".
    for (char c : s.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    if (s.size() > 80) out += "...";
    return out;
}

void warn(ConfigResult& r, int line_no, const std::string& what) {
    r.warnings.push_back("config line " + std::to_string(line_no) + ": " + what);
}

void take_boip(ConfigResult& r, int line_no, std::string_view key, std::string_view value) {
    if (same_name(key, "host")) {
        in_addr addr{};
        const std::string v(value);
        // The connection only accepts a dotted IPv4 address, so "localhost" is stored already
        // converted.
        if (same_name(value, "localhost")) {
            r.config.host = "127.0.0.1";
        } else if (inet_pton(AF_INET, v.c_str(), &addr) == 1) {
            r.config.host = v;
        } else if (r.error.empty()) {
            r.error = "bad BoIP host \"" + shown(value) + "\" (expected a dotted IPv4 address)";
        }
    } else if (same_name(key, "port")) {
        int port = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        // from_chars must consume the whole value: "80x" stops at 'x' and is refused, as are 0 and
        // 65536.
        if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
            if (r.error.empty()) r.error = "bad BoIP port \"" + shown(value) + "\" (expected 1-65535)";
        } else {
            r.config.port = port;
        }
    } else {
        warn(r, line_no, "unknown key \"" + shown(key) + "\" in [BOIP]");
    }
}

void take_drive(ConfigResult& r, int line_no, std::string_view key, std::string_view value) {
    for (int d = 0; d < kDriveCount; ++d) {
        if (!same_name(key, kDriveKeys[d])) continue;
        // Surrounding quotes are removed, so a quoted name keeps inner spaces.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        const char* why = nullptr;
        // An empty value is accepted and clears the drive; a refused name also clears it, with a
        // warning.
        if (!value.empty() && !image_name_ok(value, &why)) {
            warn(r, line_no, std::string(kDriveKeys[d]) + " image \"" + shown(value) + "\" refused: " + why);
            r.config.images[d].clear();
            return;
        }
        r.config.images[d] = std::string(value);
        return;
    }
    warn(r, line_no, "unknown key \"" + shown(key) + "\" in [DRIVES]");
}

}  // namespace

bool image_name_ok(std::string_view name, const char** why) {
    const char* reason = nullptr;
    // The first matching rule gives the reason: "../x" contains '/', so it reports the
    // plain-file-name reason, not the ".." one.
    if (name.empty()) reason = "empty name";
    else if (name.size() > kMaxNameChars) reason = "name too long";
    else if (name == ".") reason = "not a file name";
    else if (name.find_first_of("/\\") != std::string_view::npos) reason = "must be a plain file name in the SD folder";
    else if (name.find("..") != std::string_view::npos) reason = "\"..\" is not allowed";
    else if (name.find(':') != std::string_view::npos) reason = "drive letters are not allowed";
    else
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) reason = "control characters are not allowed";
    if (why) *why = reason;
    return reason == nullptr;
}

ConfigResult config_parse(std::string_view text) {
    ConfigResult r;
    Section section = Section::none;
    int line_no = 0;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        // The last line needs no newline, and a trailing "\n" ends the loop without an extra empty
        // line.
        text = (eol == std::string_view::npos) ? std::string_view() : text.substr(eol + 1);
        ++line_no;
        if (line_no == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line = trim(line.substr(3));  // byte-order mark
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            // A header without ']' switches to the unknown section, so its keys are not stored
            // under the previous section.
            if (line.back() != ']') {
                warn(r, line_no, "unterminated section name");
                section = Section::unknown;
                continue;
            }
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (same_name(name, "BOIP")) section = Section::boip;
            else if (same_name(name, "DRIVES")) section = Section::drives;
            else {
                warn(r, line_no, "unknown section [" + shown(name) + "] ignored");
                section = Section::unknown;
            }
            continue;
        }

        // Only the first '=' splits, so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            warn(r, line_no, "not a \"key = value\" line: " + shown(line));
            continue;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key.empty()) {
            warn(r, line_no, "missing key before '='");
            continue;
        }
        switch (section) {
        case Section::boip: take_boip(r, line_no, key, value); break;
        case Section::drives: take_drive(r, line_no, key, value); break;
        case Section::none: warn(r, line_no, "\"" + shown(key) + "\" outside any section ignored"); break;
        case Section::unknown: break;  // already reported with the section
        }
    }
    return r;
}

ConfigResult config_load(const char* path) {
    ConfigResult r;
    if (path == nullptr || *path == '\0') {
        r.error = "no configuration file given";
        return r;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        r.error = std::string("cannot read configuration file ") + path + ": " + std::strerror(errno);
        return r;
    }
    // Reading one byte past the limit detects an oversized file: a got of 65537 means it is larger
    // than 64 KiB.
    std::string text(kMaxFileBytes + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    // errno is captured before fclose can overwrite it.
    const int read_errno = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (read_errno != 0) {
        r.error = std::string("cannot read configuration file ") + path + ": " + std::strerror(read_errno);
        return r;
    }
    if (got > kMaxFileBytes) {
        r.error = std::string("configuration file ") + path + " is larger than 64 KiB";
        return r;
    }
    text.resize(got);
    r = config_parse(text);
    return r;
}

}  // namespace tolvane
