/*
 * Swaps in a message handler for the guard's lifetime that stores Qt's messages in a locked list,
 * or turns a fatal one into a one-line reason and an immediate exit. The destructor restores the
 * previous handler, then replays the stored messages through it.
 */
#include "desktop/window_system_guard.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct held_message {
    QtMsgType type;
    std::string category;
    QString text;
};

std::mutex g_lock;
QtMessageHandler g_previous = nullptr;
std::vector<held_message> g_held;

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::string set;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            if (value && *value) set += std::string(set.empty() ? "" : ", ") + name + "=" + value;
        }
        if (set.empty())
            std::fputs("vessaro: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set\n", stderr);
        else
            std::fprintf(stderr, "vessaro: cannot open a window: no window system answers (%s)\n", set.c_str());
        std::fflush(stderr);
        std::_Exit(1);  // Qt is half made: nothing of it may run down
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_held.push_back({type, context.category ? context.category : "", text});
}

}  // namespace

window_system_guard::window_system_guard() { g_previous = qInstallMessageHandler(hold); }

window_system_guard::~window_system_guard() {
    // The previous handler is restored before the replay, so replayed messages reach it instead of
    // being stored back into g_held.
    qInstallMessageHandler(g_previous);
    std::vector<held_message> held;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Swapping under the lock empties g_held and lets the replay run without holding the lock.
        held.swap(g_held);
    }
    for (const held_message& m : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        if (g_previous)
            g_previous(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    }
}
