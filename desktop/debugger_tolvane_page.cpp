/*
 * Shows Tolvane's status from the session, the BoIP link text and the traced AdamNet packets from
 * the engine. Status and link are read on every refresh; the packet list is rebuilt only when
 * forced or when its count or newest serial changed, and keeps following the end when the reader
 * is at the bottom.
 */
#include "desktop/debugger_tolvane_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <vector>

#include "debugger/tolvanetrace.h"
#include "desktop/debugger_window.h"
#include "session/session.h"

namespace {
// The most packet lines asked for per refresh, and the most bytes printed per packet.
constexpr int k_packets = 512;
constexpr int k_bytes_shown = 64;
}  // namespace

TolvanePage::TolvanePage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    layout->addWidget(status_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("AdamNet packets over BoIP", this));
    auto* clear = new QPushButton("Clear", this);
    connect(clear, &QPushButton::clicked, this, [this] {
        adamdebug_tolvane_trace_clear(engine());
        refresh(true);
    });
    row->addWidget(clear);
    row->addStretch(1);
    layout->addLayout(row);
    packets_ = dbg_make_pane(window, this);
    layout->addWidget(packets_, 3);
    layout->addWidget(new QLabel("BoIP link", this));
    link_ = dbg_make_pane(window, this);
    layout->addWidget(link_, 1);
}

void TolvanePage::refresh(bool force) {
    adamsession* s = dbg()->session();
    QString status;
    // An external Tolvane counts as on even when the built-in one is not running.
    if (adamsession_tolvane_running(s) || adamsession_tolvane_external(s)) {
        status = QString("%1 Tolvane on BoIP %2, %3.")
                     .arg(adamsession_tolvane_external(s) ? "External" : "Built-in")
                     .arg(QString::fromUtf8(adamsession_boip_endpoint(s)))
                     .arg(adamsession_tolvane_link(s) ? "connected" : "not connected");
    } else {
        status = QString::fromUtf8("Tolvane is off (Preferences \u25b8 Tolvane).");
    }
    if (status_->text() != status) status_->setText(status);

    // A 2048-byte buffer the engine fills with text, read as UTF-8 up to its first zero byte.
    std::vector<char> state(2048);
    adamdebug_tolvane_state(engine(), state.data(), state.size());
    dbg_set_pane_text(link_, QString::fromUtf8(state.data()));

    std::vector<adamtolvane_line> lines(k_packets);
    const int n = std::max(0, adamdebug_tolvane_trace(engine(), lines.data(), k_packets));
    // The count alone misses change once the trace holds 512 lines; the newest line's serial still
    // moves as packets arrive.
    const uint64_t newest = n > 0 ? lines[size_t(n - 1)].serial : 0;
    if (!force && n == shown_count_ && newest == shown_newest_) return;
    shown_count_ = n;
    shown_newest_ = newest;
    QStringList packets;
    for (int k = 0; k < n; ++k) {
        const adamtolvane_line& line = lines[size_t(k)];
        QString text = QString::fromUtf8(line.text);
        // A repeated packet is one line with a multiplication-sign count, e.g. "×3".
        if (line.repeat > 1) text += QString::fromUtf8(" \u00d7%1").arg(line.repeat);
        text += "\n     ";
        // Limited by the packet's length, by 64 and by the size of the bytes array; a 100-byte
        // packet shows at most 64 bytes and then an ellipsis.
        const int shown = std::min({line.length, k_bytes_shown, int(sizeof line.bytes)});
        for (int b = 0; b < shown; ++b) text += QString::asprintf("%02X ", line.bytes[b]);
        if (line.length > k_bytes_shown) text += QString::fromUtf8("\u2026");
        packets << text;
    }
    const QString text = n ? packets.join('\n') : QString("(no AdamNet packets since the trace was cleared)");
    // With follow_end the pane stays on the newest packet when it was already scrolled to the
    // bottom.
    dbg_set_pane_text(packets_, text, true);
}
