// The Breakpoints page: the engine's breakpoints with type, range,
// condition and hits, a box per breakpoint that enables it, Remove, Clear
// Hits and Clear All, the form that adds one of any type, and why the
// machine last stopped.
#pragma once

#include <QString>

#include "desktop/debugger_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class BreakpointsPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit BreakpointsPage(DebuggerWindow* window);
    void refresh(bool force) override;

    void add();
    void remove_selected();
    void type_changed(int index);

    QTreeWidget* list() const { return list_; }
    QLabel* empty_label() const { return empty_; }
    QLabel* stop_label() const { return stop_; }
    QLabel* message() const { return message_; }
    QComboBox* type_box() const { return type_; }
    QLineEdit* start_edit() const { return start_; }
    QLineEdit* end_edit() const { return end_; }
    QLineEdit* condition_edit() const { return condition_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void item_changed(QTreeWidgetItem* item, int column);

    QLabel* stop_;
    QTreeWidget* list_;
    QLabel* empty_;
    QComboBox* type_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLineEdit* condition_;
    QLabel* message_;
    QString shown_;
    bool filling_ = false;
};
