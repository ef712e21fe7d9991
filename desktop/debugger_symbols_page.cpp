/*
 * Lists the symbols whose names match the filter and keeps each listed line's address in
 * addresses_, in the same order as the pane's lines. A mouse release in the pane turns the clicked
 * line into its address and shows it on the Memory page. Each change to the filter text forces a
 * refresh.
 */
#include "desktop/debugger_symbols_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "debugger/debugger.h"
#include "desktop/debugger_memory_page.h"
#include "desktop/debugger_window.h"

namespace {
// The most symbol indexes asked of the engine per refresh.
constexpr int k_max_symbols = 4096;
}

SymbolsPage::SymbolsPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Filter", this));
    filter_ = dbg_make_field("part of a name", this);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refresh(true); });
    row->addWidget(filter_, 1);
    auto* clear = new QPushButton("Clear Symbols", this);
    connect(clear, &QPushButton::clicked, this, &SymbolsPage::clear_symbols);
    row->addWidget(clear);
    count_ = new QLabel(this);
    row->addWidget(count_);
    layout->addLayout(row);
    pane_ = dbg_make_pane(window, this);
    pane_->viewport()->installEventFilter(this);
    layout->addWidget(pane_, 1);
}

void SymbolsPage::refresh(bool) {
    const QByteArray filter = filter_->text().toUtf8();
    std::vector<int> indexes(k_max_symbols);
    // A negative result from the filter call counts as no matches.
    const int n = std::max(0, adamdebug_symbols_filter(engine(), filter.constData(), indexes.data(), k_max_symbols));
    QString text;
    std::vector<uint16_t> addresses;
    for (int k = 0; k < n; ++k) {
        uint16_t address = 0;
        char name[81] = "";
        // An entry that cannot be read is skipped in both the text and addresses_, so line k still
        // matches addresses_[k].
        if (!adamdebug_symbols_get(engine(), indexes[size_t(k)], &address, name, sizeof name)) continue;
        text += QString::asprintf("%04X  ", address) + QString::fromUtf8(name) + "\n";
        addresses.push_back(address);
    }
    const QString label = QString("%1 symbol%2%3").arg(n).arg(n == 1 ? "" : "s").arg(filter.isEmpty() ? "" : " (filtered)");
    if (count_->text() != label) count_->setText(label);
    // The count label updates every time, but the pane and addresses change only when the text
    // differs; shown_once_ makes the first refresh paint even when its text is empty.
    if (shown_once_ && text == shown_) return;
    shown_once_ = true;
    shown_ = text;
    addresses_ = std::move(addresses);
    dbg_set_pane_text(pane_, text);
}

void SymbolsPage::show_line(int line) {
    // A line number outside the list, such as any line of an empty list, does nothing.
    if (line < 0 || line >= int(addresses_.size())) return;
    const uint16_t address = addresses_[size_t(line)];
    dbg()->select_page(DBG_PAGE_MEMORY);
    // First and last are the same address, so one byte is selected.
    dbg()->memory()->show_range(address, address);
}

void SymbolsPage::clear_symbols() {
    adamdebug_clear_symbols(engine());
    const QString text = "Symbols cleared (the EOS and OS7 names stay)";
    dbg()->console_append(text + "\n");
    dbg()->toast(text);
    dbg()->resync();
}

bool SymbolsPage::eventFilter(QObject* watched, QEvent* event) {
    // Mouse releases land on the pane's viewport; the event is still passed on, so the pane
    // handles it as usual.
    if (watched == pane_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        show_line(pane_->cursorForPosition(at).blockNumber());
    }
    return DebuggerPage::eventFilter(watched, event);
}
