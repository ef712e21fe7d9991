/*
 * Keeps the recent media list in the settings slots recent_1 to recent_10 and holds no state of
 * its own. Every call rebuilds the list with load, which skips empty slots and repeated paths. The
 * calls that change it edit that copy and write every slot back with store. Entries are added only
 * as absolute paths on one line, newest first. Pruning keeps only paths that still name regular
 * files.
 */
#include "session/recent.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "session/session_internal.h"

namespace {

// Index 0 is the newest entry and maps to "recent_1"; index 9 maps to "recent_10".
std::string key_of(int index) { return "recent_" + std::to_string(index + 1); }

std::vector<std::string> load(adamsession* s) {
    std::vector<std::string> list;
    for (int i = 0; i < ADAMSESSION_RECENT_MAX; ++i) {
        const char* v = adamsession_get_str(s, key_of(i).c_str(), "");
        // A hand-edited file may leave gaps or repeat a path: both are closed up.
        if (*v && std::find(list.begin(), list.end(), v) == list.end()) list.emplace_back(v);
    }
    return list;
}

void store(adamsession* s, const std::vector<std::string>& list) {
    for (int i = 0; i < ADAMSESSION_RECENT_MAX; ++i)
        adamsession_set_str(s, key_of(i).c_str(), i < static_cast<int>(list.size()) ? list[i].c_str() : "");
}

void copy_out(char* buf, int size, const std::string& text) {
    if (buf == nullptr || size < 1) return;
    // Cuts to fit the buffer, terminator included: with size 5, "/a/b/c" becomes "/a/b".
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

// Only a full path that names a regular file counts: a hand-edited relative
// path is dropped like a missing file.
bool exists(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int adamsession_recent_count(adamsession* s) { return static_cast<int>(load(s).size()); }

int adamsession_recent_get(adamsession* s, int index, char* buf, int size) {
    // Empties the buffer first, so the -1 cases leave "" in it.
    copy_out(buf, size, "");
    const std::vector<std::string> list = load(s);
    if (buf == nullptr || size < 1 || index < 0 || index >= static_cast<int>(list.size())) return -1;
    copy_out(buf, size, list[index]);
    return static_cast<int>(list[index].size());
}

int adamsession_recent_add(adamsession* s, const char* path) {
    if (path == nullptr || path[0] != '/' || std::strpbrk(path, "\r\n") != nullptr) {
        session_set_error(s, "\"%s\" cannot be kept in the recent list: it is not a full path on one line",
                          path ? path : "");
        return -1;
    }
    std::vector<std::string> list = load(s);
    // Removing an earlier copy before inserting moves a known path to the front instead of listing
    // it twice.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > ADAMSESSION_RECENT_MAX) list.resize(ADAMSESSION_RECENT_MAX);
    store(s, list);
    return 0;
}

void adamsession_recent_clear(adamsession* s) { store(s, {}); }

int adamsession_recent_prune(adamsession* s, char* removed, int size) {
    std::vector<std::string> list = load(s), kept;
    std::string gone;
    int count = 0;
    for (const std::string& path : list) {
        if (exists(path)) {
            kept.push_back(path);
            continue;
        }
        if (!gone.empty()) gone += '\n';
        gone += path;
        ++count;
    }
    // The settings are written only when something was dropped.
    if (count > 0) store(s, kept);
    copy_out(removed, size, gone);
    return count;
}
