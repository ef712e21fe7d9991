// The Symbols page: the symbol tables, filtered by part of a name; a click
// on a line shows its address in the Memory page.
#pragma once

#include <QString>
#include <vector>

#include "desktop/debugger_page.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class SymbolsPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit SymbolsPage(DebuggerWindow* window);
    void refresh(bool force) override;
    // A click on line `line` of the pane.
    void show_line(int line);
    void clear_symbols();

    QLineEdit* filter() const { return filter_; }
    QLabel* count_label() const { return count_; }
    QPlainTextEdit* pane() const { return pane_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* filter_;
    QLabel* count_;
    QPlainTextEdit* pane_;
    QString shown_;
    bool shown_once_ = false;
    std::vector<uint16_t> addresses_;
};
