// The Cart & I/O page: the machine, cartridge, peripheral and memory-map
// summary beside the I/O state report, re-read after each new stop.
#pragma once

#include "desktop/debugger_page.h"
#include "desktop/debugger_stop_reader.h"

class QPlainTextEdit;

class CartPage : public DebuggerPage {
    Q_OBJECT
public:
    explicit CartPage(DebuggerWindow* window);
    void refresh(bool force) override;
    // The timer's tick while stopped: a deferred re-read.
    void refresh_pending();

    QPlainTextEdit* summary() const { return summary_; }
    QPlainTextEdit* io() const { return io_; }
    bool reread_pending() const { return reader_.pending; }
    int reads() const { return reads_; }

private:
    void read();

    QPlainTextEdit* summary_;
    QPlainTextEdit* io_;
    dbg_stop_reader reader_;
    int reads_ = 0;
};
