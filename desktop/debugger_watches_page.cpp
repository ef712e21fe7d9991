/*
 * Builds the Watches page and keeps its list in step with the watch table held by the memtools
 * layer. The constructor wires the field, the Add button and three action buttons; refresh formats
 * each watch and rebuilds the list only when the text or the count changed, keeping the selected
 * row. Every action works on the selected row number, which stands for the same index in the watch
 * table; add and remove force a refresh afterwards, and selected_range resolves the row to an
 * address range for the Memory page or a write breakpoint.
 */
#include "desktop/debugger_watches_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/breakpoints.h"
#include "debugger/memtools.h"
#include "desktop/debugger_memory_page.h"
#include "desktop/debugger_window.h"

WatchesPage::WatchesPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Watch", this));
    field_ = dbg_make_field("an address, label, expression or range (score, 7000-70ff, [hl])", this);
    connect(field_, &QLineEdit::returnPressed, this, &WatchesPage::add);
    row->addWidget(field_, 1);
    auto* add_button = new QPushButton("Add", this);
    connect(add_button, &QPushButton::clicked, this, &WatchesPage::add);
    row->addWidget(add_button);
    layout->addLayout(row);
    list_ = new QListWidget(this);
    list_->setFont(window->mono_font());
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    for (const char* text : {"Show in Memory", "Break on Change", "Remove"}) {
        auto* b = new QPushButton(text, this);
        buttons->addWidget(b);
        const QString t = text;
        // Each button's lambda keeps its own label and dispatches on it, so these labels and the
        // comparisons must stay spelled alike; any other label falls through to Remove.
        connect(b, &QPushButton::clicked, this, [this, t] {
            if (t == "Show in Memory") show_in_memory();
            else if (t == "Break on Change") break_on_change();
            else remove();
        });
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void WatchesPage::refresh(bool) {
    const int count = adamwatch_count();
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        char buf[512] = "";
        adamwatch_format(engine(), i, buf, sizeof buf);
        lines << QString::fromUtf8(buf);
    }
    const QString joined = lines.join('\n');
    // Skipping an unchanged list keeps the selection steady across the frequent unforced
    // refreshes. The count check catches lists that join to the same text, such as no watches
    // against one watch that formats as empty, and shown_count_ starting at -1 makes the first
    // call always build.
    if (joined == shown_ && count == shown_count_) return;
    shown_ = joined;
    shown_count_ = count;
    const int selected = list_->currentRow();
    list_->clear();
    list_->addItems(lines);
    if (selected >= 0 && selected < count) list_->setCurrentRow(selected);
}

void WatchesPage::add() {
    if (adamwatch_add(field_->text().toUtf8().constData()) < 0) {
        dbg()->toast("Type an address, label, expression or a range (7000-70ff)");
        return;
    }
    field_->clear();
    refresh(true);
}

bool WatchesPage::selected_range(uint16_t* low, uint16_t* high) {
    const int row = list_->currentRow();
    if (row < 0 || !adamwatch_range(engine(), row, low, high)) {
        dbg()->toast("Select a watch that resolves to an address");
        return false;
    }
    return true;
}

void WatchesPage::show_in_memory() {
    uint16_t low = 0, high = 0;
    if (!selected_range(&low, &high)) return;
    dbg()->select_page(DBG_PAGE_MEMORY);
    dbg()->memory()->show_range(low, high);
}

void WatchesPage::break_on_change() {
    uint16_t low = 0, high = 0;
    if (!selected_range(&low, &high)) return;
    char err[160] = "";
    const int id = adamdebug_breakpoint_add(engine(), ADAMDEBUG_BP_WRITE, low, high, "value != old", err, sizeof err);
    if (id > 0) dbg()->toast("Breaking when it changes");
    else dbg()->toast(err[0] ? QString::fromUtf8(err) : QString("That breakpoint could not be set"));
    dbg()->resync();
}

void WatchesPage::remove() {
    const int row = list_->currentRow();
    if (row < 0) return;
    adamwatch_remove(row);
    refresh(true);
}
