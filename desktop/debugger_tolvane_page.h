// The Tolvane page: the peripheral's connection, the AdamNet packets
// exchanged over BoIP, and the link's counters.
#pragma once

#include <cstdint>

#include "desktop/debugger_page.h"

class QLabel;
class QPlainTextEdit;

class TolvanePage : public DebuggerPage {
    Q_OBJECT
public:
    explicit TolvanePage(DebuggerWindow* window);
    void refresh(bool force) override;

    QLabel* status() const { return status_; }
    QPlainTextEdit* packets() const { return packets_; }
    QPlainTextEdit* link() const { return link_; }

private:
    QLabel* status_;
    QPlainTextEdit* packets_;
    QPlainTextEdit* link_;
    int shown_count_ = -1;
    uint64_t shown_newest_ = 0;
};
