// Help contexts, the keys that open help from every window, and the one help
// window of the process.
#include "desktop/help_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <cstring>

#include "desktop/help_view.h"

namespace {

// At most 8 windows hold a help context at one time.
constexpr int k_slots = 8;
// The name buffer holds 47 characters and the terminator; longer names are cut short.
constexpr size_t k_max_name = 47;
// A new help window opens 80 pixels right of and 60 below its owner's frame corner, or the primary
// screen's available corner.
constexpr QPoint k_offset_from_owner(80, 60);

struct help_context {
    QPointer<QWidget> window;
    char name[k_max_name + 1] = "";
    // Whether plain F1 opens help in this window; Ctrl+Shift+H does so in every window.
    bool f1 = false;
};

help_context g_contexts[k_slots];
// Null before first use and again after adam_help_destroy, so the next adam_help_show creates a
// new window.
QPointer<HelpWindow> g_win;

class HelpKeyFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A true result keeps the event from reaching its target.
        return adam_help_pretranslate(watched, event) || QObject::eventFilter(watched, event);
    }
};

const help_context* context_of(const QWidget* window) {
    for (const help_context& c : g_contexts)
        if (c.window && c.window == window) return &c;
    return nullptr;
}

// The registration of a widget's window: its own, else its top-level window's.
const help_context* lookup(QWidget* window) {
    if (!window) return nullptr;
    if (const help_context* c = context_of(window)) return c;
    // A child widget uses the registration of its top-level window.
    return context_of(window->window());
}

// The window a dialog or tool window belongs to, up to the one with no parent.
QWidget* root_owner(QWidget* w) {
    w = w ? w->window() : nullptr;
    while (w && w->parentWidget()) w = w->parentWidget()->window();
    return w;
}

// Any widget inside the help window counts, not only the window itself.
bool is_help_window(QWidget* w) { return g_win && w && w->window() == g_win; }

HelpWindow* create_window(QWidget* owner) {
    auto* win = new HelpWindow();
    if (owner) {
        win->move(owner->frameGeometry().topLeft() + k_offset_from_owner);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        win->move(screen->availableGeometry().topLeft() + k_offset_from_owner);
    }
    return win;
}

}  // namespace

void adam_help_set_context(QWidget* window, const char* name, int f1) {
    if (!window) return;
    if (!name) name = "main";
    help_context* slot = nullptr;
    // The first pass finds the window's own slot. Only when it has none does the second pass take
    // the first free slot; with none free, the call does nothing.
    for (help_context& c : g_contexts)
        if (c.window == window) slot = &c;
    for (help_context& c : g_contexts)
        if (!slot && !c.window) slot = &c;
    if (!slot) return;
    slot->window = window;
    std::strncpy(slot->name, name, k_max_name);
    // strncpy leaves a name of 47 or more characters unterminated, so the last byte is set here.
    slot->name[k_max_name] = '\0';
    slot->f1 = f1 != 0;
}

void adam_help_for(QWidget* window) {
    if (is_help_window(window)) {
        g_win->focus_search();
        return;
    }
    const help_context* c = lookup(window);
    adam_help_show(window, c ? c->name : "main");
}

void adam_help_show(QWidget* owner, const char* name) {
    // Help opened from inside itself keeps the owner it had before.
    QWidget* root = is_help_window(owner) ? nullptr : root_owner(owner);
    if (!g_win) {
        adam_help_install();  // the window's own keys go through the filter
        g_win = create_window(root);
    }
    if (root) g_win->set_owner(root);
    g_win->show_name(name);
    // A minimized window is restored before it is raised.
    if (g_win->isMinimized()) g_win->showNormal();
    g_win->show();
    g_win->raise();
    g_win->activateWindow();
    g_win->scroll_to_block();
}

bool adam_help_pretranslate(QObject* target, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && target->isWidgetType() &&
        is_help_window(static_cast<QWidget*>(target))) {
        const auto* m = static_cast<QMouseEvent*>(event);
        // The back and forward buttons are taken even when there is no history.
        if (m->button() == Qt::BackButton) return g_win->back(), true;
        if (m->button() == Qt::ForwardButton) return g_win->forward(), true;
        return false;
    }
    // Each key press reaches the filter once per widget it is offered to;
    // only widgets count, not the native window that carries them.
    if (event->type() != QEvent::KeyPress || !target->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = static_cast<QWidget*>(target);
    QWidget* window = widget->window();
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);

    // Exactly Ctrl+Shift; with Alt or Meta added, the keys do not match.
    const bool help_keys = key->key() == Qt::Key_H && mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const help_context* c = lookup(window);
    const bool f1 = key->key() == Qt::Key_F1 && mods == Qt::NoModifier && c && c->f1;
    if (help_keys || f1) {
        // A held key is still consumed but does not reopen help on every repeat.
        if (!key->isAutoRepeat()) adam_help_for(window);
        return true;
    }
    // Other keys pressed inside the help window go to its own key handling.
    if (is_help_window(window)) return g_win->handle_key(key);
    return false;
}

void adam_help_install() {
    static QPointer<HelpKeyFilter> filter;
    // The static QPointer limits the filter to one; without a QApplication nothing is installed.
    if (filter || !qApp) return;
    filter = new HelpKeyFilter();
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, filter, [] { adam_help_destroy(); });
}

// g_win is a QPointer, so it turns null when the window is deleted.
void adam_help_destroy() { delete g_win.data(); }

HelpWindow* adam_help_window() { return g_win; }
