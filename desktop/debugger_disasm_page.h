// The Disassembly page: the code around the program counter (or wherever the
// user scrolls), breakpoint marks in the gutter, the current instruction
// highlighted, a selected line for Run to Cursor and F9, and the Jump to and
// Break at fields.
#pragma once

#include <vector>

#include "debugger/inspect.h"
#include "desktop/debugger_page.h"

class QCheckBox;
class QLineEdit;
class DisasmView;

class DisasmPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit DisasmPage(DebuggerWindow* window);
    void refresh(bool force) override;

    int selected_address() const { return selected_; }
    void select_address(int address);
    int top_address() const { return top_; }
    // Scrolls by rows (un-checks Follow PC).
    void scroll_rows(int rows);
    // Shows an address at the top (un-checks Follow PC), as "Jump to" does.
    void jump_to(int address);
    void jump_field();   // Enter in "Jump to"
    void break_field();  // Enter in "Break at"
    void toggle_breakpoint(int address);
    int visible_rows() const;

    const std::vector<adamdebug_line>& lines() const { return lines_; }
    int pc_row() const { return pc_row_; }
    QCheckBox* follow_box() const { return follow_; }
    QLineEdit* jump_edit() const { return jump_; }
    QLineEdit* break_edit() const { return break_; }
    DisasmView* view() const { return view_; }

private:
    QCheckBox* follow_;
    QLineEdit* jump_;
    QLineEdit* break_;
    DisasmView* view_;
    int top_ = 0;
    int selected_ = -1;
    int pc_row_ = -1;
    std::vector<adamdebug_line> lines_;
};

// The listing itself, painted from the page's copy of the lines.
class DisasmView : public QWidget {
    Q_OBJECT
public:
    DisasmView(DisasmPage* page, DebuggerWindow* window);
    int row_at(int y) const;
    static constexpr int k_gutter = 18;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    DisasmPage* page_;
    DebuggerWindow* window_;
    int wheel_rest_ = 0;
};
