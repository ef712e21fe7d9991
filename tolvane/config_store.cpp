/*
 * Sets one key of an INI text and writes the result back. config_with_value splits the text into
 * lines that keep their own endings, finds the section headers and key lines by case-insensitive
 * name, and replaces or inserts only the affected line before joining everything again.
 * write_file_atomically puts the new text on disk through a temporary file and a rename.
 * ConfigStore::set runs read, edit and write under one mutex, so two concurrent calls cannot lose
 * each other's change.
 */
#include "config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tolvane {

namespace {

// The front drops only spaces and tabs; the back also drops '\r' and '\n', because the lines
// handed in still carry their endings.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Folds only ASCII a-z, so "drives" equals "DRIVES" but bytes outside ASCII must match exactly;
// different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The section a header line names, or nullopt-like false.
bool section_of(std::string_view line, std::string_view& name) {
    line = trim(line);
    // A header needs at least "[]"; the name between the brackets is trimmed, so "[ Drives ]"
    // names "Drives".
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    name = trim(line.substr(1, line.size() - 2));
    return true;
}

bool is_key_line(std::string_view line, std::string_view key) {
    line = trim(line);
    // Comment lines never count as key lines, and a line without '=' never does either.
    if (line.empty() || line.front() == ';' || line.front() == '#') return false;
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && same_name(trim(line.substr(0, eq)), key);
}

}  // namespace

std::string config_with_value(std::string_view text, std::string_view section, std::string_view key,
                              std::string_view value) {
    std::vector<std::string> lines;
    // Each piece keeps its '\n', so joining them gives the text back unchanged; "a\nb" becomes
    // "a\n" and "b", and the last piece may lack an ending.
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        lines.emplace_back(text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1));
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    }
    // Only the first line decides between "\r\n" and "\n" for every line written here.
    const bool crlf = !lines.empty() && lines[0].size() >= 2 && lines[0][lines[0].size() - 2] == '\r';
    const std::string eol = crlf ? "\r\n" : "\n";
    // An empty value gives "KEY =" with no trailing space.
    const std::string assignment = value.empty() ? " =" : " = " + std::string(value);
    const std::string new_line = std::string(key) + assignment + eol;

    bool in_section = false, found_section = false, replaced = false;
    size_t insert_at = lines.size();  // after the last meaningful line of the section
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (section_of(lines[i], name)) {
            // Every header switches the state, so a later section with the same name is searched
            // too and insert_at ends up in the last one.
            in_section = same_name(name, section);
            if (in_section) {
                found_section = true;
                insert_at = i + 1;
            }
            continue;
        }
        if (!in_section) continue;
        if (is_key_line(lines[i], key)) {
            std::string_view kept = lines[i];
            // The part before '=' is kept as written, so the key's spelling and indentation
            // survive and only the value changes; every matching line in the section is rewritten.
            kept = kept.substr(0, kept.find('='));
            while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.remove_suffix(1);
            lines[i] = std::string(kept) + assignment + eol;
            replaced = true;
        }
        // Blank lines do not move insert_at, so a new key lands before the blank lines that
        // separate this section from the next.
        if (!trim(lines[i]).empty()) insert_at = i + 1;
    }
    if (!replaced) {
        // A last line without an ending gets one first; otherwise the inserted or appended line
        // would run on from it.
        if (!lines.empty() && !lines.back().empty() && lines.back().back() != '\n') lines.back() += eol;
        if (found_section) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), new_line);
        } else {
            // A blank line separates the new section from earlier text, unless the text is empty
            // or already ends blank.
            if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back(eol);
            lines.push_back("[" + std::string(section) + "]" + eol);
            lines.push_back(new_line);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

bool write_file_atomically(const std::string& path, std::string_view text, std::string& why) {
    const std::string tmp = path + ".tmp";
    // A leftover "<path>.tmp" is truncated and reused; O_NOFOLLOW refuses it when it is a symbolic
    // link.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        why = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const char* p = text.data();
    size_t left = text.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would loop forever, so it counts as EIO.
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The sync comes before the rename, so the name never points at data that has not reached the
    // disk.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        why = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

bool ConfigStore::set(std::string_view section, std::string_view key, std::string_view value, std::string& why) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    {
        std::ifstream in(path_, std::ios::binary);
        // A missing or unreadable file reads as empty text, so the result is just the new section
        // and key.
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return write_file_atomically(path_, config_with_value(text, section, key, value), why);
}

}  // namespace tolvane
