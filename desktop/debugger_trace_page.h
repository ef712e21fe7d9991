// The Trace and History pages: the instructions recorded by the engine's
// ring (traced while recording, or executed before the stop), filtered to
// all, branches only or an address range, the newest 400 shown oldest first.
#pragma once

#include <cstdint>

#include "desktop/debugger_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TracePage : public DebuggerPage {
    Q_OBJECT
public:
    TracePage(DebuggerWindow* window, bool history);
    void refresh(bool force) override;

    QCheckBox* record_box() const { return record_; }
    QComboBox* filter_box() const { return filter_; }
    QLineEdit* range_edit() const { return range_; }
    QLabel* count_label() const { return count_; }
    QPlainTextEdit* pane() const { return pane_; }

private:
    void style_record();

    bool history_;
    QCheckBox* record_;
    QComboBox* filter_;
    QLineEdit* range_;
    QLabel* count_;
    QPlainTextEdit* pane_;
    uint64_t shown_count_ = ~0ull;
};
