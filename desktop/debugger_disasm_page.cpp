/*
 * Paints a disassembly listing taken from the engine and lets the user scroll, jump, select lines
 * and toggle breakpoints. DisasmPage keeps the listing state: the top address, the selected
 * address, the program counter's row and a copy of the lines. refresh refills the lines from top_,
 * first moving top_ near the program counter when Follow PC is checked and the machine is stopped.
 * DisasmView only paints lines_ and turns mouse, wheel and key input into page calls. Each
 * breakpoint change goes to the engine and is then followed by the window's resync.
 */
#include "desktop/debugger_disasm_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "debugger/address_input.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "desktop/debugger_window.h"

namespace {

// Caps the rows fetched per refresh however tall the view is; the colours are the program-counter
// band and the enabled and disabled breakpoint dots.
constexpr int k_max_rows = 96;
const QColor k_accent(141, 132, 229);
const QColor k_bp_enabled(224, 27, 36);
const QColor k_bp_disabled(154, 153, 150);

}  // namespace

DisasmPage::DisasmPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    follow_ = new QCheckBox("Follow PC", this);
    follow_->setChecked(true);
    // Toggling Follow PC refreshes at once; scroll_rows and jump_to block this signal when they
    // clear the box, so each refreshes only once itself.
    connect(follow_, &QCheckBox::toggled, this, [this](bool) { refresh(true); });
    row->addWidget(follow_);
    row->addSpacing(12);
    row->addWidget(new QLabel("Jump to", this));
    jump_ = dbg_make_field("8010 or a label", this);
    connect(jump_, &QLineEdit::returnPressed, this, &DisasmPage::jump_field);
    row->addWidget(jump_);
    row->addWidget(new QLabel("Break at", this));
    break_ = dbg_make_field("8010 or a label", this);
    connect(break_, &QLineEdit::returnPressed, this, &DisasmPage::break_field);
    row->addWidget(break_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* hint = new QLabel(
        "Click a line to select it (Run to Cursor); click the gutter, double-click or press F9 for a breakpoint; "
        "scroll to browse",
        this);
    hint->setStyleSheet("color: palette(mid);");
    layout->addWidget(hint);
    view_ = new DisasmView(this, window);
    layout->addWidget(view_, 1);
}

// Rows that fit the view's height, at least 1 and at most 96; e.g. a 400 px view with 16 px rows
// gives 25.
int DisasmPage::visible_rows() const { return std::clamp(view_->height() / dbg()->row_height(), 1, k_max_rows); }

void DisasmPage::refresh(bool) {
    adamdebug* d = engine();
    const int rows = visible_rows();
    if (follow_->isChecked()) {
        adamdebug_cpu_info c{};
        adamdebug_cpu_get(d, &c);
        if (adamdebug_is_stopped(d) && c.pc >= 0) {
            const uint16_t pc = static_cast<uint16_t>(c.pc);
            // Places the program counter a third of the way down: with 25 rows, top_ becomes the
            // address 8 rows before pc as the engine counts rows.
            top_ = adamdebug_row_address(d, pc, -(rows / 3));
        }
    }
    std::vector<adamdebug_line> lines(static_cast<size_t>(rows));
    int pc_row = -1;
    // pc_row starts at -1 and is passed for the engine to fill with the program counter's row.
    const int n = adamdebug_disassemble(d, static_cast<uint16_t>(top_), lines.data(), rows, &pc_row);
    // While the machine runs nothing can be read: the last listing stays.
    if (n <= 0 && !lines_.empty() && !adamdebug_is_stopped(d)) return;
    // A negative count is treated as an empty listing; the view then shows (no disassembly).
    lines.resize(static_cast<size_t>(std::max(n, 0)));
    lines_ = std::move(lines);
    pc_row_ = pc_row;
    view_->update();
}

void DisasmPage::select_address(int address) {
    selected_ = address;
    view_->update();
}

void DisasmPage::scroll_rows(int rows) {
    if (rows == 0) return;
    if (follow_->isChecked()) {
        // Signals are blocked so unchecking does not trigger its own refresh before top_ moves.
        follow_->blockSignals(true);
        follow_->setChecked(false);
        follow_->blockSignals(false);
    }
    // Moves top_ by rows as the engine counts them, not by bytes.
    top_ = adamdebug_row_address(engine(), static_cast<uint16_t>(top_), rows);
    refresh(true);
}

void DisasmPage::jump_to(int address) {
    // Masked to 16 bits, e.g. 0x18010 becomes 0x8010.
    top_ = address & 0xFFFF;
    follow_->blockSignals(true);
    follow_->setChecked(false);
    follow_->blockSignals(false);
    refresh(true);
}

void DisasmPage::jump_field() {
    uint16_t address = 0;
    if (!adamdebug_resolve_address(engine(), jump_->text().toUtf8().constData(), &address)) {
        dbg()->toast("Not an address or label");
        return;
    }
    jump_to(address);
}

void DisasmPage::break_field() {
    uint16_t address = 0;
    if (!adamdebug_resolve_address(engine(), break_->text().toUtf8().constData(), &address)) {
        dbg()->toast("Not an address or label");
        return;
    }
    // Toggles only when the check returns false, so Break at leaves an address that already passes
    // the check as it is.
    if (!adamdebug_breakpoint_check(engine(), address)) adamdebug_breakpoint_toggle(engine(), address);
    break_->clear();
    dbg()->toast(QString::asprintf("Breakpoint at $%04X", address));
    dbg()->resync();
}

void DisasmPage::toggle_breakpoint(int address) {
    adamdebug_breakpoint_toggle(engine(), static_cast<uint16_t>(address));
    dbg()->resync();
}

// --- The view -------------------------------------------------------------------

DisasmView::DisasmView(DisasmPage* page, DebuggerWindow* window) : QWidget(page), page_(page), window_(window) {
    // Strong focus lets a click give the view keyboard focus for the arrow and page keys.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

// A row index from a y position; callers check it against the listing size.
int DisasmView::row_at(int y) const { return y / window_->row_height(); }

void DisasmView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Resizes while hidden are skipped; a visible resize refetches because the row count may
    // change.
    if (isVisible()) page_->refresh(true);
}

void DisasmView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(window_->mono_font());
    const auto& lines = page_->lines();
    const int h = window_->row_height();
    const QColor grey = palette().color(QPalette::PlaceholderText);
    if (lines.empty()) {
        p.setPen(grey);
        p.drawText(QRect(k_gutter, 0, width() - k_gutter, h), Qt::AlignVCenter, "(no disassembly)");
        return;
    }
    const QFontMetrics fm(window_->mono_font());
    // Comments start at a fixed column, 66 average character widths past the gutter, so they line
    // up whatever the body's length.
    const int comment_x = k_gutter + 66 * fm.averageCharWidth();
    for (int row = 0; row < int(lines.size()); ++row) {
        const adamdebug_line& line = lines[size_t(row)];
        const QRect band(0, row * h, width(), h);
        const bool pc = line.is_pc != 0;
        const bool selected = line.address == page_->selected_address();
        QColor text = palette().color(QPalette::Text);
        // The program counter's band wins over the selection when both fall on one line, and its
        // text is drawn black on the accent.
        if (pc) {
            p.fillRect(band, k_accent);
            text = Qt::black;
        } else if (selected) {
            p.fillRect(band, palette().color(QPalette::Highlight));
            text = palette().color(QPalette::HighlightedText);
        }
        if (line.has_breakpoint) {
            // The dot's radius fits the smaller of row height and gutter width; with the 18 px
            // gutter and 16 px rows it is 6.
            const int r = std::min(h, k_gutter) / 2 - 2;
            const QPoint centre(k_gutter / 2, band.center().y());
            p.setBrush(line.breakpoint_enabled ? k_bp_enabled : k_bp_disabled);
            // On the program counter's band the dot gets a one-pixel white outline.
            p.setPen(pc ? QPen(Qt::white, 1) : Qt::NoPen);
            p.drawEllipse(centre, r, r);
        }
        p.setPen(text);
        // Bytes and label are padded and clipped to 12 and 18 characters so the instruction text
        // starts in one column.
        const QString body = QString::asprintf("%04X  %-12.12s %-18.18s %s", line.address, line.bytes, line.label,
                                               line.text);
        p.drawText(QRect(k_gutter, band.y(), width() - k_gutter, h), Qt::AlignVCenter, body);
        if (line.comment[0]) {
            // Comments are grey except on the program counter's or selected band, where they take
            // that band's text colour.
            p.setPen(pc || selected ? text : grey);
            p.drawText(QRect(comment_x, band.y(), std::max(0, width() - comment_x), h), Qt::AlignVCenter,
                       QString("; %1").arg(QString::fromUtf8(line.comment)));
        }
    }
}

void DisasmView::mousePressEvent(QMouseEvent* e) {
    setFocus();
    // Any button gives focus; only the left button selects.
    if (e->button() != Qt::LeftButton) return;
    const int row = row_at(int(e->position().y()));
    const auto& lines = page_->lines();
    if (row < 0 || row >= int(lines.size())) return;
    const int address = lines[size_t(row)].address;
    page_->select_address(address);
    // A click in the gutter also toggles the line's breakpoint, after selecting it.
    if (e->position().x() < k_gutter) page_->toggle_breakpoint(address);
}

void DisasmView::mouseDoubleClickEvent(QMouseEvent* e) {
    const int row = row_at(int(e->position().y()));
    const auto& lines = page_->lines();
    if (row < 0 || row >= int(lines.size())) return;
    // The gutter's first click already toggled it.
    if (e->position().x() >= k_gutter) page_->toggle_breakpoint(lines[size_t(row)].address);
}

void DisasmView::wheelEvent(QWheelEvent* e) {
    // Deltas add up in wheel_rest_ at 40 units a row, e.g. a standard 120 step scrolls 3 rows; any
    // nonzero delta scrolls at least one row, and the remainder is then discarded.
    wheel_rest_ += e->angleDelta().y();
    int rows = wheel_rest_ / 40;
    if (rows == 0 && e->angleDelta().y() != 0) rows = e->angleDelta().y() > 0 ? 1 : -1;
    wheel_rest_ = 0;
    // A positive delta (wheel up) scrolls to earlier addresses, hence the sign flip.
    page_->scroll_rows(-rows);
    e->accept();
}

void DisasmView::keyPressEvent(QKeyEvent* e) {
    // Page keys move half a screen, at least one row.
    const int half = std::max(1, page_->visible_rows() / 2);
    switch (e->key()) {
    case Qt::Key_PageUp: page_->scroll_rows(-half); break;
    case Qt::Key_PageDown: page_->scroll_rows(half); break;
    case Qt::Key_Up: page_->scroll_rows(-1); break;
    case Qt::Key_Down: page_->scroll_rows(1); break;
    // Other keys go to QWidget's handler and are not accepted here.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}
