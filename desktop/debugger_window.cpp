// The debugger window's frame: toolbar, status line, tabs and pop-outs, keys,
// the 100 ms timer, resync and the environment hooks.
#include "desktop/debugger_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/memtools.h"
#include "debugger/trace_ring.h"
#include "debugger/vidtab.h"
#include "desktop/debugger_breakpoints_page.h"
#include "desktop/debugger_cart_page.h"
#include "desktop/debugger_console_page.h"
#include "desktop/debugger_disasm_page.h"
#include "desktop/debugger_memory_page.h"
#include "desktop/debugger_registers.h"
#include "desktop/debugger_sound_page.h"
#include "desktop/debugger_symbols_page.h"
#include "desktop/debugger_tolvane_page.h"
#include "desktop/debugger_trace_page.h"
#include "desktop/debugger_video_page.h"
#include "desktop/debugger_watches_page.h"
#include "desktop/help_window.h"
#include "desktop/prompts.h"
#include "session/session.h"

namespace {

constexpr int k_width = 1250, k_height = 860, k_min_width = 980, k_min_height = 600;
constexpr int k_pop_width = 900, k_pop_height = 620, k_pop_min_width = 420, k_pop_min_height = 300;
// The period of tick_at; its every-fifth-tick work therefore runs about every 500 ms.
constexpr int k_timer_ms = 100;
// A toast stays up for 4000 ms after toast_at sets its expiry; tick_at clears it once that time
// passes.
constexpr int k_toast_ms = 4000;
// Used both as the number of 1 ms sleeps in attach and as the wait handed to adamdebug_wait_stop,
// bounding how long a command blocks the window.
constexpr int k_stop_wait_ms = 40;
constexpr int k_status_min_width = 220;

// Indexed by the same kind number as k_save_kinds; save() accepts only 0 to 3, so both arrays need
// four entries in matching order.
const char* const k_save_titles[] = {"Disassembly ($0000-$FFFF)...", "Memory (the 64K the CPU sees)...",
                                     "VRAM (the VDP's 16K)...", "Registers (text)..."};
const char* const k_save_kinds[] = {"dis", "mem", "vram", "regs"};

// A QPointer reads null once the window is destroyed, so adam_debugger_show then builds a new one.
QPointer<DebuggerWindow> g_window;

// A page in a window of its own, with a Dock button; closing it docks the page.
class PopOutWindow : public QWidget {
public:
    PopOutWindow(DebuggerWindow* owner, int index, DebuggerPage* page) : QWidget(owner, Qt::Window), index_(index) {
        setWindowTitle(QString("Adam Debugger - %1").arg(QString::fromUtf8(dbg_page(index).label)));
        resize(k_pop_width, k_pop_height);
        setMinimumSize(k_pop_min_width, k_pop_min_height);
        auto* dock = new QPushButton("Dock", this);
        dock->setFixedSize(70, 26);
        connect(dock, &QPushButton::clicked, owner, [owner, index] { owner->dock(index); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(dock, 0, Qt::AlignLeft);
        layout->addWidget(page, 1);
        adam_help_set_context(this, dbg_page(index).help_context, 1);
    }

protected:
    // Ignoring the close keeps this window alive; the owner then docks the page and deletes this
    // window later, so closing always returns the page to the tabs.
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        if (auto* owner = qobject_cast<DebuggerWindow*>(parentWidget())) owner->dock(index_);
    }

private:
    int index_;
};

class DebuggerKeyFilter : public QObject {
public:
    using QObject::QObject;
    // Debugger keys are offered to the window first; returning true consumes the event, otherwise
    // normal processing continues.
    bool eventFilter(QObject* watched, QEvent* event) override {
        return adam_debugger_pretranslate(watched, event) || QObject::eventFilter(watched, event);
    }
};

// Uses the long name's value, else the short name's, treating unset and empty alike; returns null
// when neither has text. Example: long unset and short "1" gives "1".
const char* env_either(const char* long_name, const char* short_name) {
    const char* v = getenv(long_name);
    if (v == nullptr || *v == '\0') v = short_name ? getenv(short_name) : nullptr;
    return v && *v ? v : nullptr;
}

}  // namespace

int64_t DebuggerWindow::now_ms() {
    using namespace std::chrono;
    // A steady clock keeps toast expiry unaffected by changes to the wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

DebuggerWindow::DebuggerWindow(QWidget* owner, adamsession* s, adamdebug* d)
    : QWidget(owner, Qt::Window), session_(s), debugger_(d) {
    setObjectName("AdamDebugger");
    setWindowTitle("Adam Debugger");
    resize(k_width, k_height);
    setMinimumSize(k_min_width, k_min_height);

    mono_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono_.setPixelSize(13);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    toolbar_row_ = new QHBoxLayout;
    status_row_ = new QHBoxLayout;
    layout->addLayout(toolbar_row_);
    layout->addLayout(status_row_);
    build_toolbar();

    tabs_ = new QTabWidget(this);
    // When a page is popped out its tab is removed, and the tab to its right becomes current.
    tabs_->tabBar()->setSelectionBehaviorOnRemove(QTabBar::SelectRightTab);
    layout->addWidget(tabs_, 1);
    registers_ = new RegisterPanel(this);
    layout->addWidget(registers_);

    pages_[DBG_PAGE_CONSOLE] = new ConsolePage(this);
    pages_[DBG_PAGE_DISASSEMBLY] = new DisasmPage(this);
    pages_[DBG_PAGE_MEMORY] = new MemoryPage(this);
    pages_[DBG_PAGE_BREAKPOINTS] = new BreakpointsPage(this);
    pages_[DBG_PAGE_WATCHES] = new WatchesPage(this);
    pages_[DBG_PAGE_CART] = new CartPage(this);
    pages_[DBG_PAGE_TRACE] = new TracePage(this, false);
    pages_[DBG_PAGE_HISTORY] = new TracePage(this, true);
    pages_[DBG_PAGE_VIDEO] = new VideoPage(this);
    pages_[DBG_PAGE_SOUND] = new SoundPage(this);
    pages_[DBG_PAGE_SYMBOLS] = new SymbolsPage(this);
    pages_[DBG_PAGE_TOLVANE] = new TolvanePage(this);
    for (int k = 0; k < DBG_PAGE_COUNT; ++k) {
        // A literal "&" in a tab label.
        tabs_->addTab(pages_[k], QString::fromUtf8(dbg_page(k).label).replace("&", "&&"));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, &DebuggerWindow::tab_changed);

    // The static pointer makes one filter for the whole process even if the window is rebuilt;
    // parenting it to the application lets it outlive the window.
    static DebuggerKeyFilter* filter = nullptr;
    if (!filter) {
        filter = new DebuggerKeyFilter(qApp);
        qApp->installEventFilter(filter);
    }

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick_at(now_ms()); });

    // An unset or unknown name gives a negative index, and the first tab is used.
    const int first = dbg_page_by_name(getenv("ADAM_DEBUGGER_TAB"));
    tabs_->setCurrentIndex(first >= 0 ? first : 0);
    adam_help_set_context(this, dbg_page(current_page()).help_context, 1);
    adamvid_tab_register_console(d);

    char message[512] = "";
    // Called with no path; any message it fills in is echoed to the console.
    adamdebug_load_symbols(d, nullptr, message, sizeof message);
    if (message[0]) console_append(QString::fromUtf8(message) + "\n");
}

DebuggerWindow::~DebuggerWindow() {
    timer_->stop();
    // Detaching turns tracing and history off first, as close_debugger does, but only when still
    // attached.
    if (adamdebug_is_attached(debugger_)) {
        adamdebug_trace_enable(debugger_, 0);
        adamdebug_history_enable(debugger_, 0);
        adamdebug_detach(debugger_);
    }
    adamvid_tab_register_console(nullptr);
    for (QWidget*& pop : popouts_) {
        delete pop;
        pop = nullptr;
    }
}

void DebuggerWindow::build_toolbar() {
    // Every toolbar button but Help goes through here, so buttons_ holds them all for
    // place_status's width sum and for toolbar_button; tab-only focus keeps clicks from taking
    // keyboard focus away from the page.
    auto add = [this](const char* text, auto&& action) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, action);
        buttons_ << b;
        toolbar_row_->addWidget(b);
        return b;
    };
    run_ = add("Stop (F5)", [this] { run_stop(); });
    add("Step (F7)", [this] { step(); });
    add("Step Over (F8)", [this] { step_over(); });
    add("Step Out (Shift+F8)", [this] { step_out(); });
    add("Run to Cursor", [this] { run_to_cursor(); });
    add("Frame (Shift+F7)", [this] { frame(); });
    toolbar_row_->addSpacing(14);
    add("Symbols...", [this] { load_symbols(); });
    // The button's own click does nothing; its menu supplies the four save kinds, each passing its
    // index to save().
    QPushButton* save_button = add("Save...", [] {});
    auto* menu = new QMenu(save_button);
    for (int k = 0; k < 4; ++k)
        menu->addAction(QString::fromUtf8(k_save_titles[k]), this, [this, k] { save(k); });
    save_button->setMenu(menu);
    add("Pop Out", [this] { pop_out(current_page()); });
    status_ = new QLabel(this);
    status_->setObjectName("DebuggerStatus");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setMinimumWidth(0);
    toolbar_row_->addWidget(status_, 1);
    QPushButton* help = new QPushButton("Help", this);
    help->setFocusPolicy(Qt::TabFocus);
    connect(help, &QPushButton::clicked, this, [this] { adam_help_for(this); });
    buttons_ << help;
    toolbar_row_->addWidget(help);
}

QPushButton* DebuggerWindow::toolbar_button(const QString& text) const {
    for (QPushButton* b : buttons_)
        if (b->text() == text) return b;
    return nullptr;
}

// The status line sits between the buttons and Help, on a line of its own
// when less than 220 pixels are left for it.
void DebuggerWindow::place_status() {
    // Starts from the fixed 14-pixel gap plus 12 more, then adds each button's preferred width and
    // the row spacing. Example: a 1250-pixel window with 1100 used leaves 150, under 220, so the
    // status drops to its own line.
    int used = 14 + 12;
    for (QPushButton* b : buttons_) used += b->sizeHint().width() + toolbar_row_->spacing();
    const bool own_line = width() - used < k_status_min_width;
    // The layout is rearranged only when the state flips, so repeated resizes cost just the width
    // sum.
    if (own_line == status_on_own_line_) return;
    status_on_own_line_ = own_line;
    if (own_line) {
        toolbar_row_->removeWidget(status_);
        // A stretch takes the label's place just before Help so Help stays at the right; the other
        // branch removes that stretch, at count() - 2, before putting the label back in the same
        // slot.
        toolbar_row_->insertStretch(toolbar_row_->count() - 1, 1);
        status_row_->addWidget(status_, 1);
    } else {
        status_row_->removeWidget(status_);
        QLayoutItem* stretch = toolbar_row_->takeAt(toolbar_row_->count() - 2);
        delete stretch;
        toolbar_row_->insertWidget(toolbar_row_->count() - 1, status_, 1);
    }
}

void DebuggerWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place_status();
}

void DebuggerWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Showing or hiding changes which pages are live, so their live flags are recomputed.
    update_live();
}

void DebuggerWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) update_live();
}

// --- Attach and close -------------------------------------------------------

void DebuggerWindow::attach() {
    // The tick count and generation baseline are reset before the timer starts so the first tick
    // compares against fresh values; the engine then gets up to about 40 ms to report a stop so
    // the first resync can show it.
    adamdebug_attach(debugger_);
    ticks_ = 0;
    seen_generation_ = adamdebug_generation(debugger_);
    timer_->start(k_timer_ms);
    toast_.clear();
    for (int k = 0; k < k_stop_wait_ms && !adamdebug_is_stopped(debugger_); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    resync();
}

void DebuggerWindow::close_debugger() {
    // Hiding rather than destroying keeps the window and its pages for the next show; update_live
    // then marks every page not live, since a hidden window has none.
    timer_->stop();
    adamdebug_trace_enable(debugger_, 0);
    adamdebug_history_enable(debugger_, 0);
    adamdebug_detach(debugger_);
    for (QWidget* pop : popouts_)
        if (pop) pop->hide();
    hide();
    update_live();
}

void DebuggerWindow::closeEvent(QCloseEvent* e) {
    // Closing only detaches and hides, so the window object survives.
    e->ignore();
    close_debugger();
}

void DebuggerWindow::apply_environment() {
    // Runs once per window, whatever the number of shows. History is enabled for any value not
    // starting with '0'. The watch list is cut to 511 characters and split on commas, so "score,
    // 7000-70ff" adds "score" and "7000-70ff"; empty items are skipped.
    if (env_applied_) return;
    env_applied_ = true;
    if (const char* v = env_either("ADAM_DEBUGGER_HISTORY", "ADAM_HISTORY"); v && v[0] != '0')
        adamdebug_history_enable(debugger_, 1);
    if (const char* v = env_either("ADAM_DEBUGGER_WATCH", "ADAM_WATCH")) {
        const QString list = QString::fromUtf8(v).left(511);
        for (const QString& item : list.split(',')) {
            const QString trimmed = item.trimmed();
            if (!trimmed.isEmpty()) adamwatch_add(trimmed.toUtf8().constData());
        }
    }
    if (const char* v = env_either("ADAM_DEBUGGER_WATCH_BREAK", "ADAM_WATCH_BREAK")) {
        uint16_t low = 0, high = 0;
        char err[160];
        if (adamsym_parse_range(debugger_, v, &low, &high))
            adamdebug_breakpoint_add(debugger_, ADAMDEBUG_BP_WRITE, low, high, "value != old", err, sizeof err);
    }
    if (const char* v = env_either("ADAM_DEBUGGER_MEM_GOTO", "ADAM_MEM_GOTO")) {
        uint16_t low = 0, high = 0;
        if (adamsym_parse_range(debugger_, v, &low, &high)) memory()->show_range(low, high);
    }
    if (const int page = dbg_page_by_name(env_either("ADAM_DEBUGGER_POPOUT", "ADAM_POPOUT")); page >= 0)
        pop_out(page);
    resync();
}

// --- Run controls -------------------------------------------------------------

void DebuggerWindow::wait_for_stop(uint32_t generation_before) {
    // The generation taken before the command lets the engine tell a stop caused by it from an
    // earlier one.
    adamdebug_wait_stop(debugger_, generation_before, k_stop_wait_ms);
}

void DebuggerWindow::after_run_command(uint32_t generation_before) {
    // Any toast is cleared first so the status line shows the new stop state after the wait and
    // resync.
    toast_.clear();
    wait_for_stop(generation_before);
    resync();
}

void DebuggerWindow::run_stop() {
    // Resuming needs no wait, so the status is refreshed at once; stopping waits for the engine to
    // report the stop.
    if (adamdebug_is_stopped(debugger_)) {
        adamdebug_resume(debugger_);
        toast_.clear();
        resync();
        return;
    }
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_stop(debugger_);
    after_run_command(g);
}

void DebuggerWindow::step() {
    // The generation is read before the command is issued, so the change the command causes is
    // measured against it.
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_step(debugger_);
    after_run_command(g);
}

void DebuggerWindow::step_over() {
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_step_over(debugger_);
    after_run_command(g);
}

void DebuggerWindow::step_out() {
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_step_out(debugger_);
    after_run_command(g);
}

void DebuggerWindow::frame() {
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_frame(debugger_, 1);
    after_run_command(g);
}

void DebuggerWindow::run_to_cursor() {
    const int address = disassembly()->selected_address();
    if (address < 0) {
        toast("Select a line in the Disassembly to run to");
        return;
    }
    const uint32_t g = adamdebug_generation(debugger_);
    adamdebug_run_to(debugger_, static_cast<uint16_t>(address));
    after_run_command(g);
}

void DebuggerWindow::toggle_breakpoint_at_cursor() {
    const int address = disassembly()->selected_address();
    if (address < 0) {
        toast("Select a line in the Disassembly first");
        return;
    }
    adamdebug_breakpoint_toggle(debugger_, static_cast<uint16_t>(address));
    resync();
}

void DebuggerWindow::load_symbols() {
    // The engine's message is preferred; when it is empty and no symbols were counted, a fallback
    // names the file, and any text goes to both console and status line.
    const QString path = vessaro_open_file(this, "Symbol files (*.sym;*.map;*.noi;*.txt)", "Load symbols");
    if (path.isEmpty()) return;
    char message[512] = "";
    const int count = adamdebug_load_symbols(debugger_, path.toUtf8().constData(), message, sizeof message);
    QString text = QString::fromUtf8(message);
    if (text.isEmpty() && count <= 0) text = QString("No symbols found in %1").arg(QFileInfo(path).fileName());
    if (!text.isEmpty()) {
        console_append(text + "\n");
        toast(text);
    }
    resync();
}

void DebuggerWindow::save(int kind) {
    // Guards the two name tables, which have four entries each.
    if (kind < 0 || kind > 3) return;
    const QString title = QString("Save %1").arg(QString::fromUtf8(k_save_titles[kind]));
    const QString path = vessaro_save_file(this, title, "All files (*)");
    if (path.isEmpty()) return;
    char message[512] = "";
    adamdebug_save(debugger_, k_save_kinds[kind], path.toUtf8().constData(), message, sizeof message);
    QString text = QString::fromUtf8(message);
    if (text.isEmpty()) text = QString("Saved %1").arg(QFileInfo(path).fileName());
    console_append(text + "\n");
    toast(text);
}

// --- Status line, toasts and the console -------------------------------------

void DebuggerWindow::toast(const QString& text) { toast_at(text, now_ms()); }

void DebuggerWindow::toast_at(const QString& text, int64_t now) {
    // The text is cut to 200 characters; expiry is now plus 4000 ms.
    toast_ = text.left(200);
    toast_expiry_ = now + k_toast_ms;
    update_status();
}

QString DebuggerWindow::status_text() const { return status_->text(); }

void DebuggerWindow::update_status() {
    QString text;
    // A toast takes the place of the stopped or running text until it expires.
    if (!toast_.isEmpty()) {
        text = toast_;
    } else {
        adamdebug_stop_view v{};
        adamdebug_stop_snapshot(debugger_, &v);
        text = v.stopped ? QString("Stopped: %1").arg(QString::fromUtf8(v.text)) : QString("Running");
    }
    // Setting the text only when it differs avoids needless relayout and repaint on every tick.
    if (status_->text() != text) status_->setText(text);
}

void DebuggerWindow::update_run_button() {
    const bool stopped = adamdebug_is_stopped(debugger_) != 0;
    const QString text = stopped ? "Run (F5)" : "Stop (F5)";
    if (run_->text() != text) run_->setText(text);
    // While stopped the button is filled with the accent colour.
    const QString style =
        stopped ? "QPushButton { background: rgb(141,132,229); border: 1px solid rgb(128,128,128); color: black;"
                  " padding: 4px 10px; }"
                : QString();
    if (run_->styleSheet() != style) run_->setStyleSheet(style);
}

void DebuggerWindow::console_append(const QString& text) { console()->append(text); }

// --- Resync and the timer ---------------------------------------------------------

void DebuggerWindow::resync() {
    adamdebug_stop_view v{};
    adamdebug_stop_snapshot(debugger_, &v);
    // The stop serial makes each stop appear in the console once, however many resyncs follow it.
    if (v.stopped && v.stop_serial != seen_serial_) {
        console_append(QString::fromUtf8("\u2014 %1\n").arg(QString::fromUtf8(v.text)));
    }
    // These seen values are what tick_at compares against to decide whether another resync is
    // needed.
    seen_stopped_ = v.stopped;
    seen_serial_ = v.stop_serial;
    seen_generation_ = adamdebug_generation(debugger_);
    ticks_ = 0;
    update_status();
    update_run_button();
    registers_->refresh();
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        if (page_live(k)) pages_[k]->refresh(true);
}

void DebuggerWindow::tick_at(int64_t now) {
    // A hidden window does no work, though the timer keeps running until close_debugger stops it.
    if (!isVisible()) return;
    if (!toast_.isEmpty() && now >= toast_expiry_) {
        toast_.clear();
        update_status();
    }
    ++ticks_;
    const uint32_t generation = adamdebug_generation(debugger_);
    adamdebug_stop_view v{};
    adamdebug_stop_snapshot(debugger_, &v);
    // Any change in generation, stop state or stop serial means a full resync, which forces every
    // live page and replaces the rest of this tick.
    if (generation != seen_generation_ || v.stopped != seen_stopped_ || v.stop_serial != seen_serial_) {
        if (v.stopped != seen_stopped_) toast_.clear();
        resync();
        return;
    }
    // The video page is the only one refreshed every tick, in both states.
    if (page_live(DBG_PAGE_VIDEO)) pages_[DBG_PAGE_VIDEO]->refresh(false);
    if (v.stopped) {
        // While stopped, the Tolvane page refreshes on every fifth tick and the Cart and Memory
        // pages only apply pending work; while running, every fifth tick refreshes the status,
        // registers and every other live page without forcing.
        if (ticks_ % 5 == 0 && page_live(DBG_PAGE_TOLVANE)) pages_[DBG_PAGE_TOLVANE]->refresh(false);
        if (page_live(DBG_PAGE_CART)) static_cast<CartPage*>(pages_[DBG_PAGE_CART])->refresh_pending();
        if (page_live(DBG_PAGE_MEMORY)) memory()->refresh_pending();
    } else if (ticks_ % 5 == 0) {
        update_status();
        update_run_button();
        registers_->refresh();
        for (int k = 0; k < DBG_PAGE_COUNT; ++k)
            if (k != DBG_PAGE_VIDEO && page_live(k)) pages_[k]->refresh(false);
    }
}

// --- Pages, tabs and pop-outs -----------------------------------------------------

ConsolePage* DebuggerWindow::console() const { return static_cast<ConsolePage*>(pages_[DBG_PAGE_CONSOLE]); }
DisasmPage* DebuggerWindow::disassembly() const { return static_cast<DisasmPage*>(pages_[DBG_PAGE_DISASSEMBLY]); }
MemoryPage* DebuggerWindow::memory() const { return static_cast<MemoryPage*>(pages_[DBG_PAGE_MEMORY]); }
VideoPage* DebuggerWindow::video() const { return static_cast<VideoPage*>(pages_[DBG_PAGE_VIDEO]); }

// Two pixels of spacing over the mono font's height.
int DebuggerWindow::row_height() const { return QFontMetrics(mono_).height() + 2; }

int DebuggerWindow::tab_of(int index) const { return tabs_->indexOf(pages_[index]); }

int DebuggerWindow::current_page() const {
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        if (tabs_->currentWidget() == pages_[k]) return k;
    // Falls back to the first page when the current tab matches none.
    return 0;
}

int DebuggerWindow::docked_count() const { return tabs_->count(); }

bool DebuggerWindow::page_live(int index) const {
    // A page is live only in a visible, unminimised window: a popped-out page when its own window
    // is visible, a docked one when it is the current tab.
    if (!isVisible() || isMinimized()) return false;
    if (popouts_[index]) return popouts_[index]->isVisible();
    return tabs_->currentWidget() == pages_[index];
}

void DebuggerWindow::update_live() {
    for (int k = 0; k < DBG_PAGE_COUNT; ++k) {
        const bool live = page_live(k);
        // Pages are told only when their state changes.
        if (live == live_[k]) continue;
        live_[k] = live;
        pages_[k]->set_live(live);
    }
}

void DebuggerWindow::tab_changed(int) {
    update_live();
    const int index = current_page();
    adam_help_set_context(this, dbg_page(index).help_context, 1);
    if (isVisible()) pages_[index]->refresh(true);
}

void DebuggerWindow::select_page(int index) {
    if (index < 0 || index >= DBG_PAGE_COUNT) return;
    if (popouts_[index]) {
        popouts_[index]->show();
        popouts_[index]->raise();
        popouts_[index]->activateWindow();
        return;
    }
    tabs_->setCurrentWidget(pages_[index]);
}

bool DebuggerWindow::pop_out(int index) {
    // Refuses an already popped page and refuses when fewer than two tabs are docked, so the tab
    // widget never empties.
    if (index < 0 || index >= DBG_PAGE_COUNT || popouts_[index] || docked_count() < 2) return false;
    tabs_->removeTab(tab_of(index));
    auto* pop = new PopOutWindow(this, index, pages_[index]);
    popouts_[index] = pop;
    // The page is shown explicitly once it sits in the pop-out window.
    pages_[index]->show();
    if (isVisible()) pop->show();
    update_live();
    // Removing the tab can change the current page, so the help context follows the new one.
    adam_help_set_context(this, dbg_page(current_page()).help_context, 1);
    if (page_live(index)) pages_[index]->refresh(true);
    return true;
}

void DebuggerWindow::dock(int index) {
    if (index < 0 || index >= DBG_PAGE_COUNT || !popouts_[index]) return;
    QWidget* pop = popouts_[index];
    popouts_[index] = nullptr;
    int position = 0;
    // The tab position counts the docked pages with lower indexes, keeping tabs in page order.
    // Example: docking page 5 while page 2 is popped out inserts at position 4.
    for (int k = 0; k < index; ++k)
        if (!popouts_[k]) ++position;
    tabs_->insertTab(position, pages_[index], QString::fromUtf8(dbg_page(index).label).replace("&", "&&"));
    tabs_->setCurrentWidget(pages_[index]);
    pop->hide();
    // Deleted later because dock can be reached from the pop-out's own close event or Dock button.
    pop->deleteLater();
    update_live();
    if (page_live(index)) pages_[index]->refresh(true);
}

// --- Keys ---------------------------------------------------------------------------

bool DebuggerWindow::owns(QWidget* w) const {
    if (!w) return false;
    // Keys count as the debugger's when their widget's top-level window is this one or any of its
    // pop-outs.
    QWidget* top = w->window();
    if (top == this) return true;
    for (QWidget* pop : popouts_)
        if (pop && top == pop) return true;
    return false;
}

bool DebuggerWindow::handle_key(QObject* target, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    if (!owns(qobject_cast<QWidget*>(target))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // F7 and F8 share a key with their Shift forms: Shift+F7 runs a frame, Shift+F8 steps out.
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_F12: close_debugger(); return true;
    case Qt::Key_F5: run_stop(); return true;
    case Qt::Key_F7:
        if (shift) frame();
        else step();
        return true;
    case Qt::Key_F8:
        if (shift) step_out();
        else step_over();
        return true;
    case Qt::Key_F9: toggle_breakpoint_at_cursor(); return true;
    default: return false;
    }
}

// --- The process's window -------------------------------------------------------------

void adam_debugger_show(QWidget* owner, adamsession* s) {
    // The first call creates, shows and attaches the window, then applies the environment once;
    // show comes before attach so pages are live for the first resync.
    if (!g_window) {
        adamdebug* d = adamsession_debugger(s);
        if (d == nullptr) {
            vessaro_message(owner, prompt_kind::warning, "Debugger Unavailable",
                            "The debugger could not be created for this session.");
            return;
        }
        g_window = new DebuggerWindow(owner, s, d);
        DebuggerWindow* w = g_window;
        w->show();
        if (w->current_page() == DBG_PAGE_CONSOLE) w->console()->focus_input();
        w->attach();
        w->apply_environment();
        return;
    }
    DebuggerWindow* w = g_window;
    // Computed before show, since showing changes visibility; a visible but detached window is
    // attached again too.
    const bool reattach = !w->isVisible() || !adamdebug_is_attached(w->engine());
    if (w->isMinimized()) w->showNormal();
    w->show();
    for (int k = 0; k < DBG_PAGE_COUNT; ++k)
        if (QWidget* pop = w->pop_out_window(k)) pop->show();
    w->raise();
    w->activateWindow();
    if (reattach) w->attach();
}

void adam_debugger_toggle(QWidget* owner, adamsession* s) {
    // Closes when visible; otherwise shows, creating the window if needed.
    if (g_window && g_window->isVisible()) g_window->close_debugger();
    else adam_debugger_show(owner, s);
}

bool adam_debugger_visible() { return g_window && g_window->isVisible(); }

bool adam_debugger_pretranslate(QObject* target, QEvent* event) {
    return g_window && g_window->handle_key(target, event);
}

DebuggerWindow* adam_debugger_window() { return g_window; }
