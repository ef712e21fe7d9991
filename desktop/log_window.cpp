/*
 * Polls the session for the built-in peripheral's console text, copies it into a fixed 128 KiB
 * buffer and refills a read-only fixed-width text box only when the copy differs from the last
 * text shown. The constructor builds the layout, registers the help context and starts the timer,
 * then calls refresh at once so the first paint already has content.
 */
#include "desktop/log_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/help_window.h"
#include "session/session.h"

namespace {
// This one value is both the size of buffer_ and the limit passed to the copy, so the two cannot
// disagree; 131072 bytes is 128 KiB.
constexpr int k_log_bytes = 131072;
}

LogWindow::LogWindow(adamsession* s) : session_(s), buffer_(k_log_bytes, '\0') {
    // Closing the window deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("AdamLogWindow");
    setWindowTitle("Tolvane Console Log");
    resize(820, 560);

    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A strip of 34 pixels above the text holds the Help button at the right.
    help_ = new QPushButton("Help", this);
    help_->setFixedSize(76, 26);
    connect(help_, &QPushButton::clicked, this, [this] { adam_help_for(this); });
    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(0, 4, 8, 4);
    strip->addStretch(1);
    strip->addWidget(help_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(strip);
    layout->addWidget(text_);
    adam_help_set_context(this, "tolvanelog", 1);

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &LogWindow::refresh);
    timer_->start(1000);
    refresh();
}

void LogWindow::refresh() {
    const int n = adamsession_tolvane_copy_log(session_, buffer_.data(), k_log_bytes);
    // A count below 1 shows a placeholder; otherwise exactly n bytes are taken, so the text does
    // not rely on a terminating zero in the buffer.
    show_text(n < 1 ? std::string("(no Tolvane output yet)") : std::string(buffer_.data(), size_t(n)));
}

void LogWindow::show_text(const std::string& text) {
    // On the usual tick where nothing changed, this skips the refill and leaves the scroll
    // position alone.
    if (text == shown_) return;
    shown_ = text;

    QScrollBar* bar = text_->verticalScrollBar();
    // Both values are read before setPlainText resets the scroll bar; sitting at the maximum
    // counts as following the end.
    const bool scrolled_up = bar->value() < bar->maximum();
    const int first_line = bar->value();
    // Painting is held off so the jump to the top and back is not drawn.
    text_->setUpdatesEnabled(false);
    text_->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (scrolled_up) {
        bar->setValue(first_line);
    } else {
        text_->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    }
    text_->setUpdatesEnabled(true);
}
