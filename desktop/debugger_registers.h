// The register panel along the bottom of the debugger window: the Z80's
// registers as editable fields, the flags and interrupt flip-flops as check
// boxes, and "HALT" while the processor is halted. Changes reach the machine
// only while it is stopped.
#pragma once

#include <QWidget>

#include "debugger/inspect.h"

class DebuggerWindow;
class QCheckBox;
class QLabel;
class QLineEdit;

class RegisterPanel : public QWidget {
    Q_OBJECT
public:
    explicit RegisterPanel(DebuggerWindow* window);
    void refresh();
    // Enter in a register's field (index into the register names).
    void commit(int index);
    // A click on a flag's box.
    void flag_clicked(int index, bool checked);

    QLineEdit* field(int index) const { return fields_[index]; }
    QCheckBox* flag(int index) const { return flags_[index]; }
    QLabel* halt_label() const { return halt_; }
    static int field_index(const char* name);  // -1 when unknown

private:
    DebuggerWindow* window_;
    QLineEdit* fields_[15] = {};
    QCheckBox* flags_[8] = {};
    QLabel* halt_ = nullptr;
    bool setting_ = false;
    adamdebug_cpu_info shown_{};
};
