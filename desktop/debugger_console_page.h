// The debugger's command line: an output pane that collects command output
// and the window's own messages, and an input line with Tab completion and
// a recall history of 64 lines.
#pragma once

#include <QStringList>

#include "desktop/debugger_page.h"

class QLineEdit;
class QPlainTextEdit;

class ConsolePage : public DebuggerPage {
    Q_OBJECT
public:
    explicit ConsolePage(DebuggerWindow* window);
    void refresh(bool) override {}

    // Adds text at the end of the output (line ends become paragraph breaks,
    // other control characters are dropped); the pane follows the end when
    // it showed it; beyond 262 144 characters the oldest lines go.
    void append(const QString& text);
    // Runs one command line as if typed and entered.
    void run_line(const QString& line);
    void recall(int direction);  // -1 older (Up), +1 newer (Down)
    void complete();             // Tab
    void focus_input();

    QLineEdit* input() const { return input_; }
    QPlainTextEdit* output() const { return output_; }
    const QStringList& history() const { return history_; }

private:
    QPlainTextEdit* output_;
    QLineEdit* input_;
    QStringList history_;
    int recall_ = 0;
};
