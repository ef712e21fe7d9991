// One page of the debugger window. A page is docked in the window's tab row
// or popped out into a window of its own; either way it talks to the window
// through the same pointer, reads the engine through its calls into copies
// of its own, and paints only those copies.
#pragma once

#include <QWidget>

class DebuggerWindow;
class QLineEdit;
class QPlainTextEdit;
struct adamdebug;

class DebuggerPage : public QWidget {
    Q_OBJECT
public:
    explicit DebuggerPage(DebuggerWindow* window);
    // Reads what the page shows again; without `force` a page may skip work
    // when nothing it shows has changed.
    virtual void refresh(bool force) = 0;
    // The page became shown (current or popped out) or stopped being shown.
    virtual void set_live(bool live) { (void)live; }

protected:
    DebuggerWindow* dbg() const { return window_; }
    adamdebug* engine() const;

private:
    DebuggerWindow* window_;
};

// Helpers shared by the pages.
// Replaces a read-only pane's text when it differs, keeping the first
// visible line (or following the end when `follow_end`).
void dbg_set_pane_text(QPlainTextEdit* pane, const QString& text, bool follow_end = false);
// A read-only pane in the monospace font.
QPlainTextEdit* dbg_make_pane(DebuggerWindow* window, QWidget* parent);
// A one-line field with a grey hint.
QLineEdit* dbg_make_field(const QString& hint, QWidget* parent);
