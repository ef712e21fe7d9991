/*
 * Runs debugger commands typed into a line edit and collects their answers in a capped, read-only
 * pane. ConsoleInput hands Enter, Tab, Up and Down to run_line, complete and recall. run_line
 * records history, echoes the line, passes it to the engine, appends the answer, then has the
 * window wait for a step and resync. append strips control characters and trims the oldest lines
 * past the cap while keeping the reader's scroll position.
 */
#include "desktop/debugger_console_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/prompt.h"
#include "desktop/debugger_window.h"

namespace {

// History holds at most 64 entries of at most 255 characters each; the pane is cut back to about
// 196 608 characters once it exceeds 262 144.
constexpr int k_history_max = 64;
constexpr int k_line_max = 255;
constexpr int k_pane_max = 262144;
constexpr int k_pane_keep = 196608;
// Fixed buffer sizes handed to the engine for one command's answer and for the completion list.
constexpr size_t k_answer_size = 65536;
constexpr size_t k_completion_size = 4096;

// The input line: Enter, Tab, Up and Down are the console's, not the
// line's or the focus chain's.
class ConsoleInput : public QLineEdit {
public:
    ConsoleInput(ConsolePage* page, QWidget* parent) : QLineEdit(parent), page_(page) {}

protected:
    // Keys are taken in event() rather than keyPressEvent so Tab reaches the line before focus
    // navigation uses it; each handled key returns true to end its processing there.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            switch (key->key()) {
            case Qt::Key_Tab: page_->complete(); return true;
            case Qt::Key_Up: page_->recall(-1); return true;
            case Qt::Key_Down: page_->recall(1); return true;
            case Qt::Key_Return:
            // The raw text is passed; run_line trims it and ignores an empty line.
            case Qt::Key_Enter: page_->run_line(text()); return true;
            default: break;
            }
        }
        return QLineEdit::event(e);
    }

private:
    ConsolePage* page_;
};

// Tabs, printable characters and everything from 128 up stay; a line feed
// stays a line end; other control characters are dropped.
QString clean(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\t' || u == '\n' || u >= 32) out += c;
    }
    return out;
}

}  // namespace

ConsolePage::ConsolePage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    output_ = new QPlainTextEdit(this);
    output_->setReadOnly(true);
    output_->setFont(window->mono_font());
    output_->setPlainText("Adam debugger console. Type 'help' for every command; Tab completes, Up/Down recall.\n");
    layout->addWidget(output_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(">", this));
    input_ = new ConsoleInput(this, this);
    input_->setFont(window->mono_font());
    input_->setPlaceholderText("help, step, over, break 8010, bpw 7000 value == $ff, mem 7000, watch, video, ...");
    row->addWidget(input_, 1);
    layout->addLayout(row);
}

void ConsolePage::focus_input() { input_->setFocus(); }

void ConsolePage::append(const QString& text) {
    const QString cleaned = clean(text);
    if (cleaned.isEmpty()) return;
    QScrollBar* bar = output_->verticalScrollBar();
    // Whether the view was at the bottom, and which line was on top, are captured before the
    // insert so they can be restored after any trim.
    const bool at_end = bar->value() >= bar->maximum();
    const int first_line = bar->value();
    QTextCursor cursor(output_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(cleaned);
    const int total = output_->document()->characterCount();
    int removed_lines = 0;
    if (total > k_pane_max) {
        // Cut at the first line end within the newest 196 608 characters.
        const QString all = output_->toPlainText();
        // from can land mid-line; cutting after the next line end keeps whole lines, and with no
        // later line end the cut falls at from. E.g. 270 000 characters give from 73 392.
        const qsizetype from = all.size() - k_pane_keep;
        const qsizetype end = all.indexOf('\n', from);
        const qsizetype cut = end >= 0 ? end + 1 : from;
        // Removed lines are counted so a reader scrolled up keeps the same text in view.
        removed_lines = int(all.left(cut).count('\n'));
        QTextCursor head(output_->document());
        head.setPosition(0);
        head.setPosition(int(cut), QTextCursor::KeepAnchor);
        head.removeSelectedText();
    }
    if (at_end) bar->setValue(bar->maximum());
    else bar->setValue(std::max(0, first_line - removed_lines));
}

void ConsolePage::run_line(const QString& typed) {
    const QString line = typed.trimmed();
    if (line.isEmpty()) return;
    // A line equal to the newest entry, after clipping to 255 characters, is not stored again;
    // when full, the oldest entry is dropped first.
    if (history_.isEmpty() || history_.last() != line.left(k_line_max)) {
        if (history_.size() >= k_history_max) history_.removeFirst();
        history_ << line.left(k_line_max);
    }
    // Recall restarts just past the newest entry, so the first Up shows it.
    recall_ = int(history_.size());
    QScrollBar* bar = output_->verticalScrollBar();
    // Forced to the end so the echo and the answer are followed even if the user had scrolled up.
    bar->setValue(bar->maximum());
    append("> " + line + "\n");
    adamdebug* d = engine();
    // Stopped state and generation are taken before the command runs, so wait_for_stop gets the
    // generation from before it.
    const bool was_stopped = adamdebug_is_stopped(d) != 0;
    const uint32_t generation = adamdebug_generation(d);
    std::vector<char> answer(k_answer_size);
    adamdebug_command(d, line.toUtf8().constData(), answer.data(), answer.size());
    input_->clear();
    QString out = QString::fromUtf8(answer.data());
    // An answer without a final line end gets one, so the next echo starts on its own line.
    if (!out.isEmpty() && !out.endsWith('\n')) out += '\n';
    append(out);
    dbg()->toast(QString());
    // A step's new state is shown at once when it ends within 40 ms.
    if (was_stopped) dbg()->wait_for_stop(generation);
    dbg()->resync();
}

void ConsolePage::recall(int direction) {
    if (history_.isEmpty()) return;
    // recall_ runs from 0 to the history size, where the size itself is the empty line past the
    // newest entry. E.g. with 3 entries, Up from 3 shows entry 2, and Down from 2 back to 3 clears
    // the line.
    recall_ = std::clamp(recall_ + direction, 0, int(history_.size()));
    if (recall_ < history_.size()) {
        input_->setText(history_[recall_]);
        input_->end(false);
    } else {
        input_->clear();
    }
}

void ConsolePage::complete() {
    const QString text = input_->text();
    std::vector<char> list(k_completion_size);
    // The engine writes candidates separated by line ends and returns a count; zero or less leaves
    // the input untouched.
    const int count = adamdebug_completions(engine(), text.toUtf8().constData(), list.data(), list.size());
    if (count <= 0) return;
    const QStringList candidates = QString::fromUtf8(list.data()).split('\n', Qt::SkipEmptyParts);
    if (candidates.isEmpty()) return;
    // Longest common prefix of all candidates: each pass truncates prefix to what it shares with
    // one more candidate, e.g. mem and memmap leave mem.
    QString prefix = candidates.first();
    for (const QString& c : candidates) {
        int n = 0;
        while (n < prefix.size() && n < c.size() && prefix[n] == c[n]) ++n;
        prefix.truncate(n);
    }
    // Several candidates are listed in the output; a single one is only completed.
    if (candidates.size() > 1) append(candidates.join('\n') + "\n");
    // Only the word after the last space is replaced, and only by a longer prefix, so completion
    // never shortens what was typed.
    const qsizetype space = text.lastIndexOf(' ');
    const QString word = space < 0 ? text : text.mid(space + 1);
    QString result = text;
    if (prefix.size() > word.size()) result = text.left(text.size() - word.size()) + prefix;
    // A unique match gets a trailing space, ready for arguments.
    if (candidates.size() == 1) result += ' ';
    input_->setText(result);
    input_->end(false);
}
