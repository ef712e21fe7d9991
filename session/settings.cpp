// Settings store: parsing, lookup and the atomic save of "settings.ini".
#include "session/settings.h"
#include "session/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

namespace {

constexpr size_t k_max_line = SETTINGS_MAX_LINE;  // longer lines are skipped
constexpr const char k_header[] = "# Vessaro shared settings\n";

struct settings_entry {
    std::string key;
    std::string value;
};

}  // namespace

struct settings_store {
    std::mutex lock;
    std::string path;
    // A node list: adding or replacing one entry never moves another entry's
    // text, so pointers handed out by settings_get_str stay valid.
    std::list<settings_entry> entries;
    bool dirty = false;
};

namespace {

settings_entry* find_entry(settings_store* s, const char* key) {
    for (settings_entry& e : s->entries)
        if (e.key == key) return &e;
    return nullptr;
}

// Adds or replaces; true when something changed.
bool put_entry(settings_store* s, const char* key, std::string value) {
    if (settings_entry* e = find_entry(s, key)) {
        if (e->value == value) return false;
        e->value = std::move(value);
        return true;
    }
    s->entries.push_front(settings_entry{key, std::move(value)});
    return true;
}

// One line of the file, without its line feed.
void parse_line(settings_store* s, const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == '#') return;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) return;
    size_t end = line.find_first_of("\r\n", eq + 1);
    if (end == std::string::npos) end = line.size();
    put_entry(s, line.substr(i, eq - i).c_str(), line.substr(eq + 1, end - eq - 1));
}

void load_file(settings_store* s) {
    std::FILE* f = std::fopen(s->path.c_str(), "rb");
    if (!f) return;
    std::string line;
    bool too_long = false;
    for (;;) {
        int c = std::getc(f);
        if (c == EOF || c == '\n') {
            if (!too_long) parse_line(s, line);
            line.clear();
            too_long = false;
            if (c == EOF) break;
            continue;
        }
        if (too_long) continue;
        if (line.size() == k_max_line) {
            too_long = true;
            line.clear();
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    // A read error (a folder in place of the file, a failing disk) leaves the
    // store empty rather than half loaded.
    if (std::ferror(f)) s->entries.clear();
    std::fclose(f);
}


// Writes the whole list to "<file>.tmp" and renames it over the file. Called
// with the lock held; leaves `dirty` set on any failure.
void save_locked(settings_store* s) {
    if (!s->dirty || s->path.empty()) return;
    std::string text = k_header;
    for (const settings_entry& e : s->entries) {
        text += e.key;
        text += '=';
        text += e.value;
        text += '\n';
    }
    std::string tmp = s->path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool ok = write_all(fd, text.data(), text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // rename() replaces the old file in one step: a reader or a crash sees
    // either the old or the new settings, never a mix.
    if (!ok || std::rename(tmp.c_str(), s->path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return;
    }
    s->dirty = false;
}

// A key must survive a reload unchanged.
bool key_is_storable(const char* key) {
    if (!key || !key[0] || key[0] == ' ' || key[0] == '\t' || key[0] == '#') return false;
    return std::strpbrk(key, "=\r\n") == nullptr;
}

}  // namespace

settings_store* settings_open(const char* file_path) {
    auto* s = new settings_store;
    if (file_path) s->path = file_path;
    if (!s->path.empty()) load_file(s);
    s->dirty = false;
    return s;
}

void settings_close(settings_store* s) { delete s; }

const char* settings_get_str(settings_store* s, const char* key, const char* def) {
    if (!s || !key) return def;
    std::lock_guard<std::mutex> guard(s->lock);
    const settings_entry* e = find_entry(s, key);
    return e ? e->value.c_str() : def;
}

int settings_get_int(settings_store* s, const char* key, int def) {
    if (!s || !key) return def;
    std::lock_guard<std::mutex> guard(s->lock);
    const settings_entry* e = find_entry(s, key);
    if (!e || e->value.empty()) return def;
    const char* p = e->value.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (negative) return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int settings_set_str(settings_store* s, const char* key, const char* value) {
    if (!s || !key_is_storable(key)) return SETTINGS_BAD_KEY;
    std::string text = value ? value : "";
    text.resize(std::min(text.size(), text.find_first_of("\r\n")));
    // A longer line would be skipped by the next load, and the key would
    // silently fall back to its default.
    if (std::strlen(key) + 1 + text.size() > k_max_line) return SETTINGS_TOO_LONG;
    std::lock_guard<std::mutex> guard(s->lock);
    if (put_entry(s, key, std::move(text))) s->dirty = true;
    save_locked(s);
    return 0;
}

int settings_set_int(settings_store* s, const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return settings_set_str(s, key, text);
}

void settings_flush(settings_store* s) {
    if (!s) return;
    std::lock_guard<std::mutex> guard(s->lock);
    save_locked(s);
}
