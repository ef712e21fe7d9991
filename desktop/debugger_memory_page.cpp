/*
 * Shows 4K of memory as a hex and text dump, with Go to, 4K paging, Poke and a pattern search, all
 * through the engine. Each view change sets base_ (and for a range first_, last_ and selected_)
 * and then calls rebuild. rebuild reads the 4K from the engine, writes the dump with region names
 * from the cached memory map, and reselects the range's hex digits. regions also serves other
 * pages and refreshes its cache only when the map reader says a read is due. show_range is the
 * common end of Go to and of a successful search.
 */
#include "desktop/debugger_memory_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "debugger/address_input.h"
#include "debugger/debugger.h"
#include "debugger/inspect.h"
#include "debugger/memtools.h"
#include "desktop/debugger_window.h"

namespace {

// The dump always covers k_span bytes, so base_ stays between 0 and 0xF000 to keep the span inside
// the 64K space.
constexpr int k_span = 4096;
constexpr int k_max_base = 0x10000 - k_span;

// The text column of byte `i` (0-15) of a dump row: 8 bytes, a gap, 8 bytes.
int hex_column(int i) { return 6 + 3 * i + (i >= 8 ? 1 : 0); }

}  // namespace

MemoryPage::MemoryPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Go to", this));
    goto_ = dbg_make_field("7000 / label / 7000-70ff", this);
    connect(goto_, &QLineEdit::returnPressed, this, &MemoryPage::go_to);
    row->addWidget(goto_);
    auto* back = new QPushButton("Back 4K", this);
    connect(back, &QPushButton::clicked, this, [this] { move_base(-k_span); });
    row->addWidget(back);
    auto* on = new QPushButton("On 4K", this);
    connect(on, &QPushButton::clicked, this, [this] { move_base(k_span); });
    row->addWidget(on);
    row->addSpacing(12);
    row->addWidget(new QLabel("Poke", this));
    poke_ = dbg_make_field("address value [value...]", this);
    connect(poke_, &QLineEdit::returnPressed, this, &MemoryPage::poke);
    row->addWidget(poke_, 1);
    layout->addLayout(row);

    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel("Search", this));
    kind_ = new QComboBox(this);
    kind_->addItems({"Hex bytes", "Text"});
    search->addWidget(kind_);
    search_ = dbg_make_field("3E 00 / ABC", this);
    connect(search_, &QLineEdit::returnPressed, this, [this] { find(false); });
    search->addWidget(search_, 1);
    auto* next = new QPushButton("Find Next", this);
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    search->addWidget(next);
    auto* previous = new QPushButton("Find Previous", this);
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    search->addWidget(previous);
    result_ = new QLabel(this);
    result_->setMinimumWidth(160);
    search->addWidget(result_);
    layout->addLayout(search);

    dump_ = dbg_make_pane(window, this);
    layout->addWidget(dump_, 1);
}

const adamdebug_region* MemoryPage::regions(int* count) {
    const int64_t now = DebuggerWindow::now_ms();
    if (map_reader_.due(engine(), now)) {
        // At most 16 regions are kept; a negative count from the engine is stored as 0.
        region_count_ = std::max(0, adamdebug_memory_map(engine(), regions_, 16));
        map_reader_.done(engine(), now);
    }
    // count may be null; the returned pointer is always the member array, refilled in place.
    if (count) *count = region_count_;
    return regions_;
}

// The force flag is ignored; every refresh rebuilds.
void MemoryPage::refresh(bool) { rebuild(); }

void MemoryPage::refresh_pending() {
    // Rebuilds only while the map reader holds a pending read.
    if (map_reader_.pending) rebuild();
}

void MemoryPage::rebuild() {
    uint8_t bytes[k_span];
    // While the machine runs nothing can be read: the last dump of the same
    // 4K stays rather than a page of zeros.
    if (adamdebug_read(engine(), static_cast<uint16_t>(base_), bytes, k_span) == 0 && shown_base_ == base_) return;
    shown_base_ = base_;
    int count = 0;
    const adamdebug_region* map = regions(&count);
    QString text = "      ";
    // The header labels columns 0 to F, with the same extra gap before column 8 as the rows.
    for (int c = 0; c < 16; ++c) text += QString::asprintf(c == 8 ? " %X  " : "%X  ", c);
    text += '\n';
    QString previous_region;
    for (int row = 0; row < k_span / 16; ++row) {
        const int address = base_ + row * 16;
        QString line = QString::asprintf("%04X  ", address);
        for (int i = 0; i < 16; ++i) line += QString::asprintf(i == 8 ? " %02X " : "%02X ", bytes[row * 16 + i]);
        line += ' ';
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = bytes[row * 16 + i];
            // Only printable ASCII 32 to 126 is shown as itself; every other byte is a dot.
            line += (b >= 32 && b <= 126) ? QChar(ushort(b)) : QChar(u'.');
        }
        char name[96] = "";
        adammem_region_name(map, count, static_cast<uint16_t>(address), name, sizeof name);
        const QString region = QString::fromUtf8(name);
        // A region's name is written only on its first row, e.g. rows 7000 to 7FF0 in one region
        // name it once, at 7000.
        if (!region.isEmpty() && region != previous_region) line += "  ; " + region;
        previous_region = region;
        text += line + '\n';
    }
    const int first_line = dump_->verticalScrollBar()->value();
    // The text is replaced only when it differs, and the scroll position is restored either way,
    // so an unchanged refresh does not jump.
    if (dump_->toPlainText() != text) dump_->setPlainText(text);
    dump_->verticalScrollBar()->setValue(first_line);
    // The selected range's hex digits, clipped to what is shown.
    if (selected_ && last_ >= base_ && first_ < base_ + k_span) {
        // a and b are offsets within the shown span; e.g. range 6FF0-7005 with base 7000 clips to
        // 0 and 5.
        const int a = std::max(first_, base_) - base_, b = std::min(last_, base_ + k_span - 1) - base_;
        // Block 0 is the header row, hence 1 + offset / 16.
        const QTextBlock first_block = dump_->document()->findBlockByNumber(1 + a / 16);
        const QTextBlock last_block = dump_->document()->findBlockByNumber(1 + b / 16);
        QTextCursor cursor(dump_->document());
        cursor.setPosition(first_block.position() + hex_column(a % 16));
        // The selection ends after the last byte's two hex digits; e.g. byte 9 starts at column 6
        // + 27 + 1 = 34 and the selection ends at 36.
        cursor.setPosition(last_block.position() + hex_column(b % 16) + 2, QTextCursor::KeepAnchor);
        // Setting the cursor may scroll to it, so the scroll value is put back afterwards.
        const int keep = dump_->verticalScrollBar()->value();
        dump_->setTextCursor(cursor);
        dump_->verticalScrollBar()->setValue(keep);
    } else {
        QTextCursor cursor = dump_->textCursor();
        cursor.clearSelection();
        dump_->setTextCursor(cursor);
        dump_->verticalScrollBar()->setValue(first_line);
    }
}

void MemoryPage::scroll_to_row(int row, int tenths) {
    // Lines visible in the viewport, at least 1; tenths places the row that far down, e.g. 30
    // visible lines and 3 tenths put it 9 lines below the top, the 1 allowing for the header row.
    const int visible = std::max(1, dump_->viewport()->height() / std::max(1, dump_->fontMetrics().lineSpacing()));
    dump_->verticalScrollBar()->setValue(std::max(0, 1 + row - visible * tenths / 10));
}

void MemoryPage::show_range(int first, int last) {
    first = std::clamp(first, 0, 0xFFFF);
    last = std::clamp(last, first, 0xFFFF);
    selected_ = true;
    first_ = first;
    last_ = last;
    // The base starts 256 bytes before first, rounded down to 16 and capped at 0xF000: first 7123
    // gives 7020, 00A0 gives 0, FF00 gives F000.
    base_ = std::min((first < 256 ? 0 : first - 256) & ~15, k_max_base);
    goto_->setText(QString::asprintf("%04X", first));
    rebuild();
    // Scrolls the first selected row three tenths of the way down the view.
    scroll_to_row((first - base_) / 16, 3);
}

void MemoryPage::go_to() {
    const QByteArray text = goto_->text().toUtf8();
    uint16_t low = 0, high = 0;
    // A single address or label is tried first, then a range; if both fail the selection is
    // dropped and the current base is rebuilt.
    if (adamdebug_resolve_address(engine(), text.constData(), &low)) {
        show_range(low, low);
        return;
    }
    if (adamsym_parse_range(engine(), text.constData(), &low, &high)) {
        show_range(low, high);
        return;
    }
    selected_ = false;
    rebuild();
    dbg()->toast("Not an address, label or range");
}

void MemoryPage::move_base(int delta) {
    base_ = std::clamp(base_ + delta, 0, k_max_base);
    rebuild();
}

void MemoryPage::poke() {
    // Words split on spaces, tabs or commas: the first is an address or label, and each further
    // word is a byte for the next address, e.g. 7000 1 2 writes 7000 and 7001.
    const QStringList words = poke_->text().split(QRegularExpression("[ \t,]+"), Qt::SkipEmptyParts);
    uint16_t address = 0;
    if (words.isEmpty() || !adamdebug_resolve_address(engine(), words[0].toUtf8().constData(), &address)) {
        dbg()->toast("Not an address or label");
        return;
    }
    if (words.size() < 2) {
        dbg()->toast("Type: address value [value...]");
        return;
    }
    int written = 0;
    for (qsizetype i = 1; i < words.size(); ++i) {
        int64_t value = 0;
        // A value that fails to parse or is above 255 stops the writes; bytes already written
        // stay, and the resync still runs for them.
        if (!adamdebug_parse_number(words[i].toUtf8().constData(), &value) || value > 255) {
            dbg()->toast("A value is a byte (00-FF)");
            if (written > 0) dbg()->resync();
            return;
        }
        // address + written wraps within 16 bits past FFFF.
        adamdebug_write(engine(), static_cast<uint16_t>(address + written), static_cast<uint8_t>(value));
        ++written;
    }
    dbg()->toast(QString::asprintf("Wrote %d byte%s at $%04X", written, written == 1 ? "" : "s", address));
    dbg()->resync();
}

void MemoryPage::find(bool backward) {
    uint8_t pattern[ADAMSEARCH_MAX];
    int length = 0, text_flag = 0;
    uint8_t mask = 0xFF;
    const QByteArray text = search_->text().toUtf8();
    // Index 1 of the kind box is Text; adamsearch_parse fills the pattern, its length, a mask and
    // whether it is text.
    if (!adamsearch_parse(kind_->currentIndex() == 1, text.constData(), pattern, &length, &mask, &text_flag)) {
        result_->setText("Type hex bytes (3E 00) or some text.");
        return;
    }
    // Parsing is checked before the stopped state, so a bad pattern is reported even while the
    // machine runs.
    if (!adamdebug_is_stopped(engine())) {
        result_->setText("Stop the machine to search its memory.");
        return;
    }
    // The engine looks from the address after `from` (or before it, backward).
    const int from = selected_ ? first_ : (backward ? base_ : base_ - 1);
    uint16_t found = 0;
    const int rc = adamdebug_search_next(engine(), pattern, length, mask, text_flag ? ADAMDEBUG_SEARCH_NOCASE : 0,
                                         from & 0xFFFF, backward ? 1 : 0, &found);
    // A negative result is reported the same way as a running machine.
    if (rc < 0) {
        result_->setText("Stop the machine to search its memory.");
    } else if (rc == 0) {
        result_->setText("Not found.");
    } else {
        result_->setText(QString::asprintf("Found at $%04X", found));
        // A hit is shown selected over its whole length, clipped at FFFF, so the next Find
        // continues from it.
        show_range(found, std::min(0xFFFF, found + length - 1));
    }
}
