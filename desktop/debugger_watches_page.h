// The Watches page: watched addresses, labels, expressions and ranges with
// their current bytes; a watch can be shown in the Memory page or turned
// into a breakpoint on change.
#pragma once

#include <QString>

#include "desktop/debugger_page.h"

class QLineEdit;
class QListWidget;

class WatchesPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit WatchesPage(DebuggerWindow* window);
    void refresh(bool force) override;

    void add();
    void show_in_memory();
    void break_on_change();
    void remove();

    QLineEdit* field() const { return field_; }
    QListWidget* list() const { return list_; }

private:
    bool selected_range(uint16_t* low, uint16_t* high);

    QLineEdit* field_;
    QListWidget* list_;
    QString shown_;
    int shown_count_ = -1;
};
