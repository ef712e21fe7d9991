/*
 * Serves the two video console commands by creating a fresh video tab for the debugger on every
 * call. It points the tab at the requested view and source, then refreshes it until a picture
 * exists. It then either saves that picture with write_png_argb, or pins one pixel and returns the
 * tab's pixel report. A line whose first word is neither command is answered with false and left
 * alone.
 */
#include "tools/headless/video_console.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "debugger/vidtab.h"
#include "tools/headless/png_writer.h"

namespace {

// "decoded/sprites": the view, then optionally the source, by key prefix.
bool choose_view(adamvid_tab* t, const std::string& choice, std::string& err) {
    // An empty choice keeps whatever view and source the new tab starts with.
    if (choice.empty()) return true;
    const size_t slash = choice.find('/');
    const std::string view = choice.substr(0, slash), source = slash == std::string::npos ? "" : choice.substr(slash + 1);
    // A case-insensitive prefix match against the keys in index order. An abbreviation shared by
    // two keys picks the lower index rather than raising an error.
    auto match = [](const std::string& value, const char* (*key)(int), int count) {
        for (int k = 0; k < count; ++k)
            if (!value.empty() && strncasecmp(value.c_str(), key(k), value.size()) == 0) return k;
        return -1;
    };
    const int v = match(view, adamvid_view_key, 4);
    // Without a slash, the source is index 0.
    const int s = source.empty() ? 0 : match(source, adamvid_source_key, 4);
    if (v < 0 || s < 0) {
        err = "unknown view \"" + choice + "\" (display, decoded[/screen|patterns|sprites|palette], beam, values)\n";
        return false;
    }
    adamvid_tab_set_view(t, v);
    adamvid_tab_set_source(t, s);
    return true;
}

// Refreshes until the tab shows a picture (or says why not), at most about 600 ms.
void settle(adamvid_tab* t) {
    // Thirty refreshes with 20 ms pauses bound the wait. If no picture appears, the caller finds
    // none and reports the tab's reason.
    for (int tries = 0; tries < 30; ++tries) {
        const int rc = adamvid_tab_refresh(t, 1);
        if (!(rc & ADAMVID_NO_PICTURE)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Frees the tab when it goes out of scope, so every early return below releases it.
struct tab_owner {
    adamvid_tab* t;
    ~tab_owner() { adamvid_tab_free(t); }
};

}  // namespace

// Lowercases only the command word, so "VPNG" works while the arguments keep their case. failed
// starts out true and is cleared only on success. Each error path returns true with its message in
// out.
bool video_console_command(adamdebug* d, const std::string& line, std::string& out, bool& failed) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word != "vpng" && word != "vpixel") return false;
    failed = true;
    std::vector<std::string> args;
    for (std::string a; in >> a;) args.push_back(a);
    tab_owner tab{adamvid_tab_new(d)};
    if (tab.t == nullptr) {
        out = "out of memory\n";
        return true;
    }
    std::string err;
    if (word == "vpng") {
        if (args.empty()) {
            out = "usage: vpng <file> [view[/source]] [zoom]\n";
            return true;
        }
        if (!choose_view(tab.t, args.size() > 1 ? args[1] : "", err)) {
            out = err;
            return true;
        }
        // Without a zoom argument, the zoom is 1.
        adamvid_tab_set_zoom(tab.t, args.size() > 2 ? std::atoi(args[2].c_str()) : 1);
        settle(tab.t);
        int w = 0, h = 0;
        const uint32_t* pic = adamvid_tab_picture(tab.t, &w, &h);
        if (pic == nullptr) {
            out = std::string(adamvid_tab_why(tab.t)) + "\n";
            return true;
        }
        err = write_png_argb(args[0].c_str(), pic, w, h);
        if (!err.empty()) {
            out = err + "\n";
            return true;
        }
        out = "wrote " + args[0] + " (" + std::to_string(w) + "x" + std::to_string(h) + ")\n";
        failed = false;
        return true;
    }
    if (args.size() < 2) {
        out = "usage: vpixel <x> <y> [view[/source]]\n";
        return true;
    }
    if (!choose_view(tab.t, args.size() > 2 ? args[2] : "", err)) {
        out = err;
        return true;
    }
    // Zoom 1 keeps X and Y addressing picture pixels one to one.
    adamvid_tab_set_zoom(tab.t, 1);
    settle(tab.t);
    // A picture must exist before pinning; otherwise the tab's reason is returned instead of a
    // report.
    if (adamvid_tab_picture(tab.t, nullptr, nullptr) == nullptr) {
        out = std::string(adamvid_tab_why(tab.t)) + "\n";
        return true;
    }
    adamvid_tab_pin(tab.t, std::atoi(args[0].c_str()), std::atoi(args[1].c_str()));
    char text[8192];
    adamvid_tab_text(tab.t, ADAMVID_SECTION_PIXEL, text, sizeof text);
    out = text;
    failed = false;
    return true;
}
