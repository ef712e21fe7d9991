/*
 * Builds and refreshes one scrolling list of recorded instructions. It serves either the live
 * trace or the stop-time history, chosen by the flag given at construction. The Record box, Clear
 * button, filter combo and range field each call the matching engine functions and then force a
 * refresh. Each refresh reads up to k_read records into a buffer shared by both pages, keeps the
 * newest k_shown that pass the filter, and prints them oldest first so the newest sit at the
 * bottom.
 */
#include "desktop/debugger_trace_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/memtools.h"
#include "debugger/trace_ring.h"
#include "desktop/debugger_window.h"

namespace {

// Per refresh, k_read records are copied from the engine, at most k_shown survive the filter, and
// k_text_max bounds the characters put into the pane.
constexpr int k_read = 4000;
constexpr int k_shown = 400;
constexpr int k_text_max = 104000;

// Both pages read through one buffer: only one refreshes at a time.
std::vector<adamdebug_trace_entry>& shared_records() {
    static std::vector<adamdebug_trace_entry> records(k_read);
    return records;
}

}  // namespace

TracePage::TracePage(DebuggerWindow* window, bool history) : DebuggerPage(window), history_(history) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    record_ = new QCheckBox("Record", this);
    // Toggling Record switches the matching engine recorder, then forces a refresh so the count
    // label and pane reflect the new state at once.
    connect(record_, &QCheckBox::clicked, this, [this](bool on) {
        if (history_) adamdebug_history_enable(engine(), on ? 1 : 0);
        else adamdebug_trace_enable(engine(), on ? 1 : 0);
        refresh(true);
    });
    row->addWidget(record_);
    filter_ = new QComboBox(this);
    // Item order matters: refresh compares the combo index directly with the ADAMDEBUG_MATCH_*
    // values.
    filter_->addItems({"All instructions", "Branches only", "In range"});
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] { refresh(true); });
    row->addWidget(filter_);
    range_ = dbg_make_field("range, e.g. 8000-80ff", this);
    connect(range_, &QLineEdit::returnPressed, this, [this] { refresh(true); });
    row->addWidget(range_);
    auto* clear = new QPushButton("Clear", this);
    connect(clear, &QPushButton::clicked, this, [this] {
        if (history_) adamdebug_history_clear(engine());
        else adamdebug_trace_clear(engine());
        refresh(true);
    });
    row->addWidget(clear);
    count_ = new QLabel(this);
    row->addWidget(count_, 1);
    layout->addLayout(row);
    pane_ = dbg_make_pane(window, this);
    layout->addWidget(pane_, 1);
}

// While on, Record is drawn as a button filled with the accent colour.
void TracePage::style_record() {
    const QString style = record_->isChecked()
                              ? "QCheckBox { background: rgb(141,132,229); border: 1px solid rgb(128,128,128);"
                                " color: black; padding: 3px 8px; }"
                              : QString();
    if (record_->styleSheet() != style) record_->setStyleSheet(style);
}

void TracePage::refresh(bool force) {
    adamdebug* d = engine();
    // The box follows the engine on every refresh, so a recorder switched elsewhere is still shown
    // correctly.
    const bool recording = (history_ ? adamdebug_history_enabled(d) : adamdebug_trace_enabled(d)) != 0;
    record_->setChecked(recording);
    style_record();
    const uint64_t total = history_ ? adamdebug_history_count(d) : adamdebug_trace_total(d);
    // Unless forced, nothing is rebuilt while the record count is unchanged; shown_count_ starts
    // at all ones so the first refresh goes ahead.
    if (!force && total == shown_count_) return;
    // History is read only while the machine is stopped; returning before shown_count_ is stored
    // makes the next refresh try again.
    if (history_ && !adamdebug_is_stopped(d)) {
        count_->setText("Stop the machine to read its history.");
        return;
    }
    shown_count_ = total;

    int filter = filter_->currentIndex();
    uint16_t low = 0, high = 0xFFFF;
    // A range that fails to parse falls back to all instructions rather than an empty list.
    if (filter == ADAMDEBUG_MATCH_RANGE &&
        !adamsym_parse_range(d, range_->text().toUtf8().constData(), &low, &high))
        filter = ADAMDEBUG_MATCH_ALL;

    std::vector<adamdebug_trace_entry>& records = shared_records();
    std::vector<const adamdebug_trace_entry*> kept;  // newest first
    int read = 0;
    // Because kept is filled newest first, history records are walked from the end of the copy and
    // trace records from its start; both stop at k_shown kept entries.
    if (history_) {
        read = adamdebug_history_copy(d, records.data(), k_read);
        for (int k = read - 1; k >= 0 && int(kept.size()) < k_shown; --k)
            if (adamdebug_history_match(&records[size_t(k)], filter, low, high)) kept.push_back(&records[size_t(k)]);
    } else {
        read = adamdebug_trace_read(d, records.data(), k_read);
        for (int k = 0; k < read && int(kept.size()) < k_shown; ++k)
            if (adamdebug_trace_match(&records[size_t(k)], filter, low, high)) kept.push_back(&records[size_t(k)]);
    }
    QString text;
    int shown = 0;
    // Walking kept in reverse prints oldest first; once the next line would reach k_text_max
    // characters the loop stops, and shown counts only the lines actually added.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        char line[512];
        if (history_) adamdebug_history_format(*it, line, sizeof line);
        else adamdebug_trace_format(*it, line, sizeof line);
        QString l = QString::fromUtf8(line);
        if (!l.endsWith('\n')) l += '\n';
        if (text.size() + l.size() >= k_text_max) break;
        text += l;
        ++shown;
    }
    // An empty read with recording off replaces the pane with a hint on how to start.
    if (read == 0 && !recording)
        text = history_ ? "History is off. Press Record, then let the machine run."
                        : "The trace is off. Press Record, then let the machine run.";
    if (pane_->toPlainText() != text) pane_->setPlainText(text);
    // Scrolling to the bottom keeps the newest instruction in view.
    pane_->verticalScrollBar()->setValue(pane_->verticalScrollBar()->maximum());
    count_->setText(QString("%1%2 instructions recorded, last %3 shown")
                        .arg(recording ? "Recording. " : "")
                        .arg(total)
                        .arg(shown));
}
