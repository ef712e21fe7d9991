// The Memory page: 4 KiB of the 64 KiB the processor sees as hex and text,
// with the memory map's region names, Go to (address, label or range), Back
// and On by 4K, a poke line and a search for bytes or text.
#pragma once

#include <QString>
#include <cstdint>

#include "debugger/iostate.h"
#include "desktop/debugger_page.h"
#include "desktop/debugger_stop_reader.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class MemoryPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit MemoryPage(DebuggerWindow* window);
    void refresh(bool force) override;
    // The timer's tick while stopped: a deferred re-read of the memory map.
    void refresh_pending();

    // Selects a range and shows it three tenths of the way down.
    void show_range(int first, int last);
    void go_to();  // Enter in "Go to"
    void move_base(int delta);
    void poke();   // Enter in "Poke"
    void find(bool backward);

    // The memory map's regions, read again after each new stop (shared with
    // the Cart & I/O page).
    const adamdebug_region* regions(int* count);

    int base() const { return base_; }
    bool has_selection() const { return selected_; }
    int selection_first() const { return first_; }
    int selection_last() const { return last_; }
    QPlainTextEdit* dump() const { return dump_; }
    QLineEdit* goto_edit() const { return goto_; }
    QLineEdit* poke_edit() const { return poke_; }
    QLineEdit* search_edit() const { return search_; }
    QComboBox* search_kind() const { return kind_; }
    QLabel* result_label() const { return result_; }

private:
    void rebuild();
    void scroll_to_row(int row, int tenths);

    QLineEdit* goto_;
    QLineEdit* poke_;
    QComboBox* kind_;
    QLineEdit* search_;
    QLabel* result_;
    QPlainTextEdit* dump_;
    int base_ = 0;
    int shown_base_ = -1;  // the base of the dump last read from the machine
    bool selected_ = false;
    int first_ = 0, last_ = 0;
    adamdebug_region regions_[16] = {};
    int region_count_ = 0;
    dbg_stop_reader map_reader_;
};
