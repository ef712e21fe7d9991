/*
 * Implements the page base class, which reaches the engine through the window pointer it keeps,
 * and the shared helpers that build read-only monospace panes and hinted fields and replace a
 * pane's text without losing the reader's place.
 */
#include "desktop/debugger_page.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "desktop/debugger_window.h"

DebuggerPage::DebuggerPage(DebuggerWindow* window) : QWidget(window), window_(window) {}

adamdebug* DebuggerPage::engine() const { return window_->engine(); }

void dbg_set_pane_text(QPlainTextEdit* pane, const QString& text, bool follow_end) {
    // Identical text returns early, so a refresh that changes nothing leaves the selection and
    // scroll position alone.
    if (pane->toPlainText() == text) return;
    QScrollBar* bar = pane->verticalScrollBar();
    const int first_line = bar->value();
    // Taken before setPlainText moves the bar; a pane scrolled to the bottom counts as following
    // the end.
    const bool at_end = bar->value() >= bar->maximum();
    pane->setPlainText(text);
    if (follow_end && at_end) {
        bar->setValue(bar->maximum());
        return;
    }
    // QPlainTextEdit scrolls by lines: the value is the first visible line.
    bar->setValue(std::min(first_line, bar->maximum()));
}

QPlainTextEdit* dbg_make_pane(DebuggerWindow* window, QWidget* parent) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setReadOnly(true);
    pane->setFont(window->mono_font());
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return pane;
}

QLineEdit* dbg_make_field(const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    return field;
}
