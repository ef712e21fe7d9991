/*
 * Shows the debugger's breakpoints as a checkable list, with a form that adds new ones. refresh
 * takes the engine's stop state and breakpoint list, builds a text fingerprint of the list, and
 * rebuilds the tree only when that text changes, keeping the selected row by breakpoint id. Every
 * edit (the checkbox, Remove or the Delete key, Clear Hits, Clear All, Add) calls the engine and
 * then asks the debugger window to resync. The filling_ flag keeps a rebuild's own checkbox
 * settings from being sent back to the engine as enables.
 */
#include "desktop/debugger_breakpoints_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "debugger/address_input.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "desktop/debugger_disasm_page.h"
#include "desktop/debugger_window.h"

namespace {

// Combo box entries and their kind bits share an index. Access is 6, read plus write, and the port
// types sit at indexes 4 and 5.
const char* const k_bp_types[6] = {"Execute", "Read", "Write", "Access", "Port in", "Port out"};
const int k_bp_type_ids[6] = {1, 2, 4, 6, 8, 16};
const char* const k_cols[5] = {"#", "Type", "Range", "Condition", "Hits"};
const int k_widths[5] = {70, 90, 150, 380, 80};

bool is_port(int kind) { return (kind & (ADAMDEBUG_BP_IN | ADAMDEBUG_BP_OUT)) != 0; }

// Kind 6 reads "access"; any other combination joins its bit names, so 5 gives "exec/write".
QString type_text(int kind) {
    if (kind == 6) return "access";
    QStringList names;
    const std::pair<int, const char*> bits[] = {{1, "exec"}, {2, "read"}, {4, "write"}, {8, "in"}, {16, "out"}};
    for (const auto& [bit, name] : bits)
        if (kind & bit) names << name;
    return names.join('/');
}

// Ports show two hex digits and addresses four, with one value when start equals end: port 0xFC
// gives "$FC", and 0x8010 to 0x80FF gives "$8010-$80FF".
QString range_text(const adamdebug_bp& bp) {
    const char* one = is_port(bp.kind) ? "$%02X" : "$%04X";
    const char* two = is_port(bp.kind) ? "$%02X-$%02X" : "$%04X-$%04X";
    return bp.start == bp.end ? QString::asprintf(one, bp.start) : QString::asprintf(two, bp.start, bp.end);
}

}  // namespace

BreakpointsPage::BreakpointsPage(DebuggerWindow* window) : DebuggerPage(window) {
    auto* layout = new QVBoxLayout(this);
    stop_ = new QLabel(this);
    layout->addWidget(stop_);
    auto* hint = new QLabel("Click a disassembly line's gutter to set an execute breakpoint; the box enables it.", this);
    hint->setStyleSheet("color: palette(mid);");
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton("Remove", this);
    connect(remove, &QPushButton::clicked, this, &BreakpointsPage::remove_selected);
    auto* hits = new QPushButton("Clear Hits", this);
    connect(hits, &QPushButton::clicked, this, [this] {
        adamdebug_breakpoint_clear_hits(engine());
        dbg()->resync();
    });
    auto* all = new QPushButton("Clear All", this);
    connect(all, &QPushButton::clicked, this, [this] {
        adamdebug_breakpoint_clear(engine());
        message_->clear();
        dbg()->resync();
    });
    buttons->addWidget(remove);
    buttons->addWidget(hits);
    buttons->addWidget(all);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setColumnCount(5);
    list_->setHeaderLabels({k_cols[0], k_cols[1], k_cols[2], k_cols[3], k_cols[4]});
    for (int c = 0; c < 5; ++c) list_->setColumnWidth(c, k_widths[c]);
    list_->installEventFilter(this);
    connect(list_, &QTreeWidget::itemChanged, this, &BreakpointsPage::item_changed);
    // A port breakpoint has no code address, so double-clicking it does nothing; otherwise the
    // disassembly jumps to the start stored in the item.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const int kind = item->data(0, Qt::UserRole + 1).toInt();
        if (is_port(kind)) return;
        dbg()->select_page(DBG_PAGE_DISASSEMBLY);
        dbg()->disassembly()->jump_to(item->data(0, Qt::UserRole + 2).toInt());
    });
    layout->addWidget(list_, 1);
    empty_ = new QLabel("No breakpoints. Click the gutter of a disassembly line, or add one below.", this);
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_, 1);

    auto* form = new QHBoxLayout;
    type_ = new QComboBox(this);
    for (const char* t : k_bp_types) type_->addItem(t);
    connect(type_, &QComboBox::currentIndexChanged, this, &BreakpointsPage::type_changed);
    start_ = dbg_make_field("8010 or a label", this);
    end_ = dbg_make_field("(end)", this);
    condition_ = dbg_make_field("condition, e.g. value != old  (value, old, addr, a, hl, [addr])", this);
    for (QLineEdit* field : {start_, end_, condition_}) connect(field, &QLineEdit::returnPressed, this, &BreakpointsPage::add);
    auto* add_button = new QPushButton("Add", this);
    connect(add_button, &QPushButton::clicked, this, &BreakpointsPage::add);
    form->addWidget(type_);
    form->addWidget(start_);
    form->addWidget(end_);
    form->addWidget(condition_, 1);
    form->addWidget(add_button);
    layout->addLayout(form);
    message_ = new QLabel(this);
    message_->setStyleSheet("color: rgb(192,28,40);");
    layout->addWidget(message_);
}

void BreakpointsPage::refresh(bool) {
    adamdebug_stop_view v{};
    adamdebug_stop_snapshot(engine(), &v);
    const QString stop = v.stopped ? QString("Stopped: %1").arg(QString::fromUtf8(v.text)) : QString("Running.");
    if (stop_->text() != stop) stop_->setText(stop);

    std::vector<adamdebug_bp> bps(ADAMDEBUG_BP_MAX);
    // A negative count from the engine is treated as an empty list.
    const int n = std::max(0, adamdebug_breakpoint_list(engine(), bps.data(), ADAMDEBUG_BP_MAX));
    QString listing;
    for (int k = 0; k < n; ++k) {
        const adamdebug_bp& bp = bps[size_t(k)];
        // The fingerprint holds every shown field plus the enabled flag, so a changed hit count or
        // checkbox also triggers a rebuild.
        listing += QString::asprintf("%d %d %u %d %u %u %s\n", bp.id, bp.enabled, bp.hits, bp.kind, bp.start, bp.end,
                                     bp.condition);
    }
    list_->setVisible(n > 0);
    empty_->setVisible(n == 0);
    // An unchanged list leaves the tree alone, keeping its selection and scroll position.
    if (listing == shown_) return;
    shown_ = listing;
    QTreeWidgetItem* current = list_->currentItem();
    const int selected_id = current ? current->data(0, Qt::UserRole).toInt() : 0;
    // setCheckState emits itemChanged; while filling_ is set, item_changed ignores it.
    filling_ = true;
    list_->clear();
    for (int k = 0; k < n; ++k) {
        const adamdebug_bp& bp = bps[size_t(k)];
        auto* item = new QTreeWidgetItem(QStringList{QString("#%1").arg(bp.id), type_text(bp.kind), range_text(bp),
                                                     QString::fromUtf8(bp.condition), QString::number(bp.hits)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, bp.enabled ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, bp.id);
        item->setData(0, Qt::UserRole + 1, bp.kind);
        item->setData(0, Qt::UserRole + 2, int(bp.start));
        list_->addTopLevelItem(item);
        if (bp.id == selected_id) list_->setCurrentItem(item);
    }
    filling_ = false;
}

void BreakpointsPage::item_changed(QTreeWidgetItem* item, int column) {
    // Only column 0 carries the enable checkbox.
    if (filling_ || column != 0) return;
    adamdebug_breakpoint_enable(engine(), item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
    // After the list's own handling of the click.
    QTimer::singleShot(0, dbg(), [w = dbg()] { w->resync(); });
}

bool BreakpointsPage::eventFilter(QObject* watched, QEvent* event) {
    // Delete on the list removes the current breakpoint and is not passed on.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        remove_selected();
        return true;
    }
    return DebuggerPage::eventFilter(watched, event);
}

void BreakpointsPage::remove_selected() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) {
        message_->setText("Select a breakpoint to remove");
        return;
    }
    adamdebug_breakpoint_remove(engine(), item->data(0, Qt::UserRole).toInt());
    dbg()->resync();
}

void BreakpointsPage::type_changed(int index) {
    // Indexes 4 and 5 are the port types.
    const bool port = index >= 4;
    start_->setPlaceholderText(port ? "port, e.g. FC" : "8010 or a label");
    end_->setPlaceholderText(port ? "(last port)" : "(end)");
}

void BreakpointsPage::add() {
    // The index is clamped so an empty selection (-1) falls back to Execute.
    const int kind = k_bp_type_ids[std::clamp(type_->currentIndex(), 0, 5)];
    const bool port = is_port(kind);
    uint16_t first = 0, last = 0;
    if (!adamdebug_resolve_address(engine(), start_->text().toUtf8().constData(), &first)) {
        message_->setText(port ? "The port is not a number" : "The start is not an address, label or expression");
        return;
    }
    // A blank end gives a one-value range. An end below the start is raised to the start, so 8010
    // to 8000 becomes 8010-8010.
    last = first;
    const QString end = end_->text().trimmed();
    if (!end.isEmpty()) {
        uint16_t e = 0;
        if (!adamdebug_resolve_address(engine(), end.toUtf8().constData(), &e)) {
            message_->setText("The end is not an address, label or expression");
            return;
        }
        last = std::max(first, e);
    }
    // Both ends of a port range must fit in one byte.
    if (port && (last > 255 || first > 255)) {
        message_->setText("An I/O port is $00-$FF");
        return;
    }
    const QByteArray condition = condition_->text().trimmed().toUtf8();
    // err starts empty, so a failure with no message from the engine shows the generic text; a
    // result of 0 or less means failure.
    char err[160] = "";
    if (adamdebug_breakpoint_add(engine(), kind, first, last, condition.isEmpty() ? nullptr : condition.constData(),
                                 err, sizeof err) <= 0) {
        message_->setText(err[0] ? QString::fromUtf8(err) : QString("That breakpoint could not be set"));
        return;
    }
    // Only a successful add clears the form; after an error the fields stay for correction.
    message_->clear();
    start_->clear();
    end_->clear();
    condition_->clear();
    dbg()->resync();
}
