// The debugger window on Qt's offscreen platform, over the debugger's test
// cartridge: the pages show what the engine reports, the run controls and
// their keys drive the machine, registers and breakpoints set in the window
// reach it, the console keeps its history and completes, pages pop out and
// dock again.
#include "desktop/debugger_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "debugger/debug_session.h"
#include "debugger/inspect.h"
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
#include "desktop/debugger_video_picture.h"
#include "desktop/debugger_watches_page.h"
#include "desktop/prompts.h"
#include "qt_wait.h"

// Image of the video test cartridge and its length in bytes. open(true) writes exactly that many
// bytes over the session's cartridge file before the machine starts.
extern const unsigned char guest_video_cart[];
extern const unsigned guest_video_cart_size;

namespace {

// Fixture over DebugSession. The session's helpers (start, run_to, label, pc, eval, bp, frames)
// drive the machine directly, and the members here open the debugger window on that session and
// reach its pages, keys and fields.
class DebuggerWindowTest : public DebugSession {
protected:
    // Null until open() has shown the window and found it exposed.
    DebuggerWindow* w = nullptr;

    // The window is deleted before the session's own teardown. The watch list is cleared because
    // adamwatch_* take no session handle, so watches added by one test (through the environment
    // hook or the Watches page) would otherwise still be listed in the next.
    void TearDown() override {
        delete adam_debugger_window();
        adamwatch_clear();
        DebugSession::TearDown();
    }
    // The cartridge running and stopped at its first instruction, the window open.
    void open(bool video_cart = false) {
        // The file is written in binary mode and before start(), so the session loads the video
        // cartridge in place of the default one.
        if (video_cart)
            std::ofstream(cart, std::ios::binary)
                .write(reinterpret_cast<const char*>(guest_video_cart), std::streamsize(guest_video_cart_size));
        // The machine is started first, then the window is shown on it. adam_debugger_window()
        // then returns the one window instance, which TearDown deletes.
        start();
        adam_debugger_show(nullptr, s);
        w = adam_debugger_window();
        ASSERT_NE(w, nullptr);
        // Checks that depend on geometry, such as the status line's placement and the
        // disassembly's row heights, need the window laid out on the offscreen platform first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    // An unchecked static_cast: the index must name a page of that type, as in
    // page<MemoryPage>(DBG_PAGE_MEMORY).
    template <class Page>
    Page* page(int index) {
        return static_cast<Page*>(w->page(index));
    }
    // The status text the window is expected to show while stopped: the session's stop description
    // after "Stopped: ".
    QString stop_text() { return QString("Stopped: %1").arg(QString::fromUtf8(stop_view().text)); }
    // A key pressed in the window's focus widget (or the given one).
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* target = nullptr) {
        // By default the key goes to the register panel's first field, so a window-wide shortcut
        // is reached from an ordinary child widget.
        QTest::keyClick(target ? target : w->registers()->field(0), Qt::Key(k), mods);
    }
    // Run controls return before the machine has stopped, so every step or run check waits up to
    // k_wait_ms for the engine to report a stop.
    void wait_stopped() { ASSERT_TRUE(qt_wait_until([&] { return adamdebug_is_stopped(d) != 0; }, k_wait_ms)); }
    // Setting the text and pressing Return triggers the field's edit handling as if the user had
    // typed the value.
    void enter(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

}  // namespace

// Page lookup accepts aliases ("vram", "VDP", "io", "i/o", "cpu"), matching regardless of case,
// number keys from "0" to "11", prefixes ("sym", "hist"), and a label with its ampersand ("Cart
// &"). A single "t" picks Trace rather than Tolvane. "12", an unknown word, an empty string and
// null all give -1.
TEST(DebuggerPages, NamesFindPagesByAliasNumberKeyLabelOrWord) {
    const std::pair<const char*, int> cases[] = {
        {"vram", DBG_PAGE_VIDEO}, {"VDP", DBG_PAGE_VIDEO},       {"3", DBG_PAGE_BREAKPOINTS}, {"12", -1},
        {"zzz", -1},              {"", -1},                       {nullptr, -1},               {"sym", DBG_PAGE_SYMBOLS},
        {"i/o", DBG_PAGE_CART},   {"io", DBG_PAGE_CART},          {"cpu", DBG_PAGE_DISASSEMBLY}, {"Cart &", DBG_PAGE_CART},
        {"hist", DBG_PAGE_HISTORY}, {"t", DBG_PAGE_TRACE},        {"0", DBG_PAGE_CONSOLE},     {"11", DBG_PAGE_TOLVANE},
    };
    // Null cannot be streamed into a gtest message, so it is printed as "(null)".
    for (const auto& [name, page] : cases) EXPECT_EQ(dbg_page_by_name(name), page) << (name ? name : "(null)");
}

TEST_F(DebuggerWindowTest, OpensStoppedOnTheChosenPageAndClosesRunning) {
    // The variable is read only while the window opens, and it is removed at once so later tests
    // open on their usual page.
    setenv("ADAM_DEBUGGER_TAB", "vram", 1);
    open();
    unsetenv("ADAM_DEBUGGER_TAB");
    EXPECT_EQ((w->windowTitle()).toStdString(), "Adam Debugger");
    EXPECT_EQ(w->current_page(), DBG_PAGE_VIDEO);
    // Qt shows "&&" in a tab label as a literal ampersand rather than a mnemonic marker, so the
    // visible label is "Cart & I/O".
    EXPECT_EQ((w->tabs()->tabText(DBG_PAGE_CART)).toStdString(), "Cart && I/O");
    EXPECT_TRUE(adamdebug_is_attached(d));
    EXPECT_EQ((w->status_text()).toStdString(), (stop_text()).toStdString());
    // Toolbar buttons are found by their text, which carries the key. While stopped the run button
    // reads "Run (F5)".
    EXPECT_EQ(w->toolbar_button("Run (F5)") != nullptr, true);
    // The status line takes a line of its own when the buttons leave it too little room.
    EXPECT_FALSE(w->status_on_own_line());
    // At the minimum size the buttons leave too little room, and the status line wraps. Widening
    // the window to 1250 x 860 puts it back beside the buttons.
    w->resize(w->minimumSize());
    EXPECT_TRUE(w->status_on_own_line());
    w->resize(1250, 860);
    EXPECT_FALSE(w->status_on_own_line());
    // F12 closes: the machine runs again, the recordings are off.
    adamdebug_trace_enable(d, 1);
    // Tracing is switched on just before F12, so the check below shows that closing turns
    // recordings off.
    key(Qt::Key_F12);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(adamdebug_is_attached(d));
    EXPECT_FALSE(adamdebug_trace_enabled(d));
    // Shown again it attaches again.
    adam_debugger_toggle(nullptr, s);
    // Toggling a hidden window shows it and attaches the debugger again.
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(adamdebug_is_attached(d));
}

TEST_F(DebuggerWindowTest, EnvironmentHooksAfterTheFirstAttach) {
    const std::pair<const char*, const char*> env[] = {
        {"ADAM_HISTORY", "1"},                     // the short form when the long one is unset
        {"ADAM_DEBUGGER_WATCH", " 7000 ,\tCOUNT_X , "},
        {"ADAM_DEBUGGER_WATCH_BREAK", "7002-7003"},
        {"ADAM_DEBUGGER_MEM_GOTO", "7100-710f"},
        {"ADAM_DEBUGGER_POPOUT", "i/o"},
    };
    // All five variables must be set before open() and removed right after, since they take effect
    // on the first attach. The watch list " 7000 ,\tCOUNT_X , " must yield two watches: spaces and
    // tabs trimmed, the empty last entry dropped.
    for (const auto& [name, value] : env) setenv(name, value, 1);
    open();
    for (const auto& [name, value] : env) unsetenv(name);
    EXPECT_TRUE(adamdebug_history_enabled(d));
    ASSERT_EQ(adamwatch_count(), 2);
    char text[64];
    adamwatch_text(1, text, sizeof text);
    EXPECT_STREQ(text, "COUNT_X");
    // The range from ADAM_DEBUGGER_WATCH_BREAK becomes breakpoint #1: a write breakpoint over
    // $7002-$7003 that fires only when the stored value differs from the old one.
    const adamdebug_bp b = bp(1);
    EXPECT_EQ(b.kind, ADAMDEBUG_BP_WRITE);
    EXPECT_EQ(b.start, 0x7002);
    EXPECT_EQ(b.end, 0x7003);
    EXPECT_STREQ(b.condition, "value != old");
    EXPECT_EQ(page<MemoryPage>(DBG_PAGE_MEMORY)->selection_first(), 0x7100);
    EXPECT_EQ(page<MemoryPage>(DBG_PAGE_MEMORY)->selection_last(), 0x710F);
    // "i/o" names the Cart page, so that page opens in its own visible window.
    ASSERT_NE(w->pop_out_window(DBG_PAGE_CART), nullptr);
    EXPECT_TRUE(w->pop_out_window(DBG_PAGE_CART)->isVisible());
}

namespace {
// The prompt hooks below answer the open and save questions with these paths, so no dialog is
// shown. answer_save ignores both of its arguments.
QString g_save_path;
QString answer_save(const QString&, const QString&) { return g_save_path; }
QString g_open_path;
QString answer_open(const QString&) { return g_open_path; }
}  // namespace

TEST_F(DebuggerWindowTest, SymbolsAndSaveDialogsReportToConsoleAndStatus) {
    open();
    // Hooks are installed after open() and reset at the end of the test, so no other test receives
    // these answers.
    vessaro_set_prompt_hooks(nullptr, answer_open);
    vessaro_set_save_file_hook(answer_save);
    g_open_path = QString::fromStdString((root / "empty.sym").string());
    // A symbols file holding only a newline. Loading it must still report the file name on the
    // status line and copy the same text into the console.
    std::ofstream(g_open_path.toStdString()) << "\n";
    w->load_symbols();
    EXPECT_EQ(vessaro_last_file_dialog_title().toStdString(), "Load symbols");
    const QString said = w->status_text();
    EXPECT_TRUE(said.contains("empty.sym")) << said.toStdString();
    EXPECT_TRUE(page<ConsolePage>(0)->output()->toPlainText().contains(said));
    g_save_path = QString::fromStdString((root / "regs.txt").string());
    // Index 3 selects the plain-text registers export, as the dialog title checked below shows.
    // The file must exist afterward, and the console must record the status message.
    w->save(3);
    EXPECT_EQ(vessaro_last_file_dialog_title().toStdString(), "Save Registers (text)...");
    EXPECT_TRUE(std::filesystem::exists(root / "regs.txt"));
    EXPECT_TRUE(page<ConsolePage>(0)->output()->toPlainText().contains(w->status_text()));
    vessaro_set_prompt_hooks(nullptr, nullptr);
    vessaro_set_save_file_hook(nullptr);
}

TEST_F(DebuggerWindowTest, RunControlsAndTheirKeys) {
    open();
    run_to("main");
    // run_to stops the machine through the session rather than through the window, so resync makes
    // the window catch up before any key is pressed.
    w->resync();
    // F7 steps one instruction: the call to work.
    key(Qt::Key_F7);
    wait_stopped();
    EXPECT_EQ(pc(), label("work"));
    // The PC field shows the address as four upper-case hex digits.
    EXPECT_EQ(w->registers()->field(RegisterPanel::field_index("PC"))->text(),
              QString::asprintf("%04X", label("work")));
    // Shift+F8 steps out to the instruction after the call.
    key(Qt::Key_F8, Qt::ShiftModifier);
    wait_stopped();
    EXPECT_EQ(pc(), label("after_work"));
    // F8 steps over the call to slow.
    key(Qt::Key_F8);
    wait_stopped();
    EXPECT_EQ(pc(), label("after_slow"));
    // Shift+F7 runs one frame.
    const uint64_t before = frames();
    // Shift+F7 must advance the frame counter by exactly one before stopping.
    key(Qt::Key_F7, Qt::ShiftModifier);
    wait_stopped();
    EXPECT_EQ(frames(), before + 1);
    // F5 runs, F5 stops; the status line and the button follow.
    key(Qt::Key_F5);
    // Run returns at once: the machine is running, the status says so, and the same button is
    // relabelled "Stop (F5)".
    EXPECT_FALSE(adamdebug_is_stopped(d));
    EXPECT_EQ((w->status_text()).toStdString(), "Running");
    EXPECT_NE(w->toolbar_button("Stop (F5)"), nullptr);
    key(Qt::Key_F5);
    wait_stopped();
    EXPECT_EQ((w->status_text()).toStdString(), (stop_text()).toStdString());
    EXPECT_NE(w->toolbar_button("Run (F5)"), nullptr);
    // Run to Cursor and F9 need a selected line.
    w->run_to_cursor();
    // No disassembly line is selected yet, so Run to Cursor and F9 both refuse, each with its own
    // wording.
    EXPECT_EQ((w->status_text()).toStdString(), "Select a line in the Disassembly to run to");
    key(Qt::Key_F9);
    EXPECT_EQ((w->status_text()).toStdString(), "Select a line in the Disassembly first");
    // The toast goes after 4 seconds and the stop text returns.
    const int64_t t = DebuggerWindow::now_ms();
    // Explicit times replace the clock. A toast posted at t is still shown at t + 3999 ms and gone
    // at t + 4000 ms, when the stop text returns.
    w->toast_at("hello", t);
    w->tick_at(t + 3999);
    EXPECT_EQ((w->status_text()).toStdString(), "hello");
    w->tick_at(t + 4000);
    EXPECT_EQ((w->status_text()).toStdString(), (stop_text()).toStdString());
}

TEST_F(DebuggerWindowTest, EachPageShowsWhatTheEngineReports) {
    open();
    // History, a watch on $7002 and a conditional write breakpoint over $7002-$7003 are set up
    // before the run, so the Trace, History, Watches and Breakpoints pages all have something to
    // list at after_copy.
    adamdebug_history_enable(d, 1);
    adamwatch_add("7002");
    char err[128];
    adamdebug_breakpoint_add(d, ADAMDEBUG_BP_WRITE, 0x7002, 0x7003, "value != old", err, sizeof err);
    run_to("after_copy");
    w->resync();
    const QString pc_text = QString::asprintf("%04X", pc());

    // A page index, a function that reads what that page shows at call time, and substrings that
    // must all occur in the result.
    struct Row {
        int page;
        std::function<QString()> shown;
        QStringList expected;
    };
    // The lambdas capture widget pointers and read them only when called, which is after
    // select_page in the loop below.
    auto pane = [](QPlainTextEdit* e) { return [e] { return e->toPlainText(); }; };
    // Flattens a tree into one string with every cell followed by "|". For example, breakpoint #1
    // reads "#1|write|$7002-$7003|value != old|0|".
    auto tree = [](QTreeWidget* t) {
        return [t] {
            QString out;
            for (int r = 0; r < t->topLevelItemCount(); ++r)
                for (int c = 0; c < t->columnCount(); ++c) out += t->topLevelItem(r)->text(c) + "|";
            return out;
        };
    };
    auto* disasm = page<DisasmPage>(DBG_PAGE_DISASSEMBLY);
    auto* memory = page<MemoryPage>(DBG_PAGE_MEMORY);
    auto* video = page<VideoPage>(DBG_PAGE_VIDEO);
    // One row per page. Expectations are substrings, so only stable parts of each page's text are
    // pinned down.
    const Row rows[] = {
        {DBG_PAGE_CONSOLE, pane(page<ConsolePage>(0)->output()), {QString::fromUtf8("\u2014 ") + stop_view().text}},
        {DBG_PAGE_DISASSEMBLY,
         [disasm] {
             const auto& lines = disasm->lines();
             // A PC row of -1 (PC not in view) yields an empty string, and the expectation fails
             // with the page's key.
             const int row = disasm->pc_row();
             return row >= 0 ? QString::asprintf("%04X %s %s", lines[size_t(row)].address, lines[size_t(row)].label,
                                                 lines[size_t(row)].text)
                             : QString();
         },
         {pc_text + " after_copy LD HL,($7002)"}},
        {DBG_PAGE_MEMORY, pane(memory->dump()), {"      0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F", "8000  55 AA"}},
        {DBG_PAGE_BREAKPOINTS, tree(page<BreakpointsPage>(3)->list()), {"#1|write|$7002-$7003|value != old|0|"}},
        {DBG_PAGE_WATCHES, [this] { return page<WatchesPage>(4)->list()->item(0)->text(); }, {"7002"}},
        {DBG_PAGE_CART, pane(page<CartPage>(5)->summary()),
         {"Machine   ColecoVision\n", QString("Cartridge debug_cart.rom, %1 bytes, mapped at $8000\n").arg(guest_debug_cart_size), "Tolvane   off\n",
          "Super Game Module   not fitted\n", "\nMemory map (as it is mapped now)\n"}},
        // The trace reads the same ring as the history.
        {DBG_PAGE_TRACE, pane(page<TracePage>(6)->pane()), {"  AF="}},
        {DBG_PAGE_HISTORY, [this] { return page<TracePage>(7)->count_label()->text(); },
         {"Recording. ", " instructions recorded, last 400 shown"}},
        {DBG_PAGE_VIDEO, tree(video->registers()), {"R1|"}},
        {DBG_PAGE_SOUND, pane(page<SoundPage>(9)->pane()),
         {"SN76489 (TI sound chip), latched register", "  tone 1   period $", "AY-3-8910: no Super Game Module fitted\n"}},
        {DBG_PAGE_SYMBOLS, pane(page<SymbolsPage>(10)->pane()), {QString::asprintf("%04X  after_copy\n", pc())}},
        {DBG_PAGE_TOLVANE, [this] { return page<TolvanePage>(11)->status()->text(); },
         {QString::fromUtf8("Tolvane is off (Preferences \u25b8 Tolvane).")}},
    };
    // The video page is switched to its registers section beforehand, so its tree lists the VDP
    // registers ("R1|").
    video->sections()->setCurrentIndex(ADAMVID_SECTION_REGISTERS);
    // The dump is limited to $8000-$8001, the cartridge's first two bytes, to match the memory
    // row's expected header and line.
    memory->show_range(0x8000, 0x8001);
    for (const Row& row : rows) {
        // Each page is selected before its row's function reads it. A missing substring is
        // reported with the page's key and up to 2000 characters of what it showed.
        w->select_page(row.page);
        const QString shown = row.shown();
        for (const QString& expected : row.expected)
            EXPECT_TRUE(shown.contains(expected)) << dbg_page(row.page).key << ": expected \"" << expected.toStdString()
                                                  << "\" in:\n" << shown.left(2000).toStdString();
    }
    // The memory map's region names annotate the dump.
    EXPECT_TRUE(memory->dump()->toPlainText().contains("  ; ")) << memory->dump()->toPlainText().left(400).toStdString();
    // Symbols: a filter that matches nothing.
    auto* symbols = page<SymbolsPage>(DBG_PAGE_SYMBOLS);
    // A filter matching no symbol must leave the pane empty and say so in the count label.
    w->select_page(DBG_PAGE_SYMBOLS);
    symbols->filter()->setText("zzzz_nothing");
    EXPECT_EQ((symbols->count_label()->text()).toStdString(), "0 symbols (filtered)");
    EXPECT_EQ((symbols->pane()->toPlainText()).toStdString(), "");
    // The History page while running keeps its text and asks for a stop.
    w->select_page(DBG_PAGE_HISTORY);
    // The text shown while stopped, kept for comparing after the machine runs.
    const QString history = page<TracePage>(7)->pane()->toPlainText();
    // The breakpoint is cleared first; otherwise the copy loop's write to $7002 would stop the
    // machine again straight away.
    adamdebug_breakpoint_clear(d);
    adamdebug_resume(d);
    // A few ticks and a 50 ms wait let the window notice that the machine is running before the
    // page is refreshed.
    for (int k = 0; k < 5; ++k) w->tick_at(DebuggerWindow::now_ms());
    QTest::qWait(50);
    page<TracePage>(7)->refresh(false);
    EXPECT_EQ((page<TracePage>(7)->count_label()->text()).toStdString(), "Stop the machine to read its history.");
    // The History page keeps its stopped text unchanged and only swaps its label for a request to
    // stop.
    EXPECT_EQ((page<TracePage>(7)->pane()->toPlainText()).toStdString(), history.toStdString());
    w->select_page(DBG_PAGE_SOUND);
    w->resync();
    // The Sound page, by contrast, replaces its whole text while running.
    EXPECT_EQ((page<SoundPage>(9)->pane()->toPlainText()).toStdString(), "Stop the machine to read the sound chips.");
}

// The Cart page counts how many times it has read the machine. After a stop it reads again at once
// only if more than 400 ms have passed since its last read. Otherwise it marks a reread as pending
// and does it on the first tick past that mark.
TEST_F(DebuggerWindowTest, CartPageRereadsAfterAStopButNotTwiceWithin400Ms) {
    open();
    auto* cart = page<CartPage>(DBG_PAGE_CART);
    w->select_page(DBG_PAGE_CART);
    const int first = cart->reads();
    EXPECT_GE(first, 1);
    // 450 ms clears the 400 ms limit, so the next stop is read immediately.
    QTest::qWait(450);
    w->step();  // a new stop, long after the last reading: read at once
    EXPECT_EQ(cart->reads(), first + 1);
    w->step();  // another within 400 ms: left for a later tick
    EXPECT_EQ(cart->reads(), first + 1);
    EXPECT_TRUE(cart->reread_pending());
    // This tick comes within 400 ms of the last read, so the reread is still held back.
    w->tick_at(DebuggerWindow::now_ms());
    EXPECT_EQ(cart->reads(), first + 1);
    QTest::qWait(450);
    w->tick_at(DebuggerWindow::now_ms());
    EXPECT_EQ(cart->reads(), first + 2);
    EXPECT_FALSE(cart->reread_pending());
}

TEST_F(DebuggerWindowTest, RegisterAndFlagEditsReachTheMachineOnlyWhileStopped) {
    open();
    RegisterPanel* regs = w->registers();
    QLineEdit* af = regs->field(RegisterPanel::field_index("AF"));
    // "#255" is read as decimal, so AF becomes $00FF. "1234h" below is hex by its suffix.
    enter(af, "#255");
    EXPECT_EQ(eval("af"), 0x00FF);
    QLineEdit* hl = regs->field(RegisterPanel::field_index("HL"));
    enter(hl, "1234h");
    EXPECT_EQ(eval("hl"), 0x1234);
    // An unparsable value leaves HL at $1234 and shows an error on the status line. The error is
    // neither empty nor the stop text.
    enter(hl, "qq!");
    EXPECT_EQ(eval("hl"), 0x1234);
    EXPECT_FALSE(w->status_text().isEmpty());
    EXPECT_NE(w->status_text(), stop_text());
    enter(hl, "");
    EXPECT_EQ((w->status_text()).toStdString(), "Type a value");
    // A flag box while stopped sets the bit.
    const bool s_was = regs->flag(0)->isChecked();  // S
    // Flag box 0 is S, bit $80 of AF. A click while stopped flips both the bit and the box.
    regs->flag(0)->click();
    EXPECT_EQ((eval("af") & 0x80) != 0, !s_was);
    EXPECT_EQ(regs->flag(0)->isChecked(), !s_was);
    // While running: refused, and the box goes back to the machine's state.
    w->run_stop();
    ASSERT_FALSE(adamdebug_is_stopped(d));
    // While running, the click is refused and the box is set back to its earlier state, so it
    // never shows a flag the machine lacks.
    const bool was = regs->flag(1)->isChecked();
    regs->flag(1)->click();
    EXPECT_EQ((w->status_text()).toStdString(), "Stop the machine first to change a flag");
    EXPECT_EQ(regs->flag(1)->isChecked(), was);
    // Register edits are refused the same way while running.
    enter(af, "0");
    EXPECT_EQ((w->status_text()).toStdString(), "Stop the machine first to change a register");
}

TEST_F(DebuggerWindowTest, BreakpointsSetFromTheDisassemblyStopTheMachine) {
    open();
    auto* disasm = page<DisasmPage>(DBG_PAGE_DISASSEMBLY);
    w->select_page(DBG_PAGE_DISASSEMBLY);
    const uint16_t target = label("after_copy");
    // The field takes a label as well as a $-prefixed hex address.
    enter(disasm->break_edit(), "after_copy");
    EXPECT_EQ((w->status_text()).toStdString(), (QString::asprintf("Breakpoint at $%04X", target)).toStdString());
    EXPECT_TRUE(adamdebug_breakpoint_check(d, target));
    // Again: it stays, and still says so.
    enter(disasm->break_edit(), QString::asprintf("$%04X", target));
    // Entering an address that already has a breakpoint keeps it rather than toggling it off.
    EXPECT_TRUE(adamdebug_breakpoint_check(d, target));
    w->run_stop();
    ASSERT_TRUE(qt_wait_until([&] { return adamdebug_is_stopped(d) && pc() == target; }, k_wait_ms));
    w->resync();
    // Follow PC puts the PC a third of the way down; its row is marked.
    ASSERT_GE(disasm->pc_row(), 0);
    // With Follow PC on, the PC row sits a third of the way down the view, so a view of 30 rows
    // puts it at row 10.
    EXPECT_EQ(disasm->pc_row(), disasm->visible_rows() / 3);
    EXPECT_TRUE(disasm->lines()[size_t(disasm->pc_row())].has_breakpoint);
    // A click in the gutter of the next row sets one there; the wheel scrolls
    // and un-checks Follow PC.
    const int row = disasm->pc_row() + 1;
    const int next = disasm->lines()[size_t(row)].address;
    QTest::mouseClick(disasm->view(), Qt::LeftButton, {}, QPoint(5, row * w->row_height() + 3));
    EXPECT_TRUE(adamdebug_breakpoint_check(d, uint16_t(next)));
    EXPECT_EQ(disasm->selected_address(), next);
    QTest::keyClick(disasm->view(), Qt::Key_Down);
    EXPECT_FALSE(disasm->follow_box()->isChecked());
    disasm->follow_box()->setChecked(true);
    // Checking Follow PC again brings the PC back to the one-third row.
    EXPECT_EQ(disasm->pc_row(), disasm->visible_rows() / 3);
    // F9 on the selected line takes it away again; Run to Cursor runs to it.
    key(Qt::Key_F9);
    // F9 toggles the breakpoint on the selected line, so the one set by the gutter click is
    // removed.
    EXPECT_FALSE(adamdebug_breakpoint_check(d, uint16_t(next)));
    w->run_to_cursor();
    wait_stopped();
    // Run to Cursor stops at the selected line, which no longer has a breakpoint.
    EXPECT_EQ(pc(), next);
    // The Breakpoints page: the form and the box.
    auto* bps = page<BreakpointsPage>(DBG_PAGE_BREAKPOINTS);
    w->select_page(DBG_PAGE_BREAKPOINTS);
    // Type index 2 is Write. An end below the start (6FF0 after 7000) gives no message, and the
    // new row's range reads just "$7000". The list then holds two rows: after_copy's breakpoint
    // and this one.
    bps->type_box()->setCurrentIndex(2);  // Write
    bps->start_edit()->setText("7000");
    enter(bps->end_edit(), "6FF0");
    EXPECT_EQ((bps->message()->text()).toStdString(), "");
    ASSERT_EQ(bps->list()->topLevelItemCount(), 2);
    EXPECT_EQ((bps->list()->topLevelItem(1)->text(2)).toStdString(), "$7000");
    bps->type_box()->setCurrentIndex(4);  // Port in
    // Choosing Port in (index 4) changes the start field's hint to a port. An end of 100 is over
    // $FF and is refused with a message.
    EXPECT_EQ(bps->start_edit()->placeholderText().toStdString(), "port, e.g. FC");
    bps->start_edit()->setText("FF");
    enter(bps->end_edit(), "100");
    EXPECT_EQ((bps->message()->text()).toStdString(), "An I/O port is $00-$FF");
    bps->list()->setCurrentItem(bps->list()->topLevelItem(1));
    bps->list()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // A short wait lets the check-state change reach the engine before breakpoint id's enabled
    // flag is read.
    QTest::qWait(20);
    const int id = bps->list()->topLevelItem(1)->data(0, Qt::UserRole).toInt();
    EXPECT_EQ(bp(id).enabled, 0);
    ASSERT_NE(bps->list()->currentItem(), nullptr);
    // Disabling the row rebuilds nothing that loses the selection: the current item is still that
    // breakpoint.
    EXPECT_EQ(bps->list()->currentItem()->text(0).toStdString(), "#" + std::to_string(id));
    bps->remove_selected();
    bps->remove_selected();
    adamdebug_breakpoint_clear(d);
    // With every breakpoint gone, the list is hidden and the empty-list label shown in its place.
    w->resync();
    EXPECT_FALSE(bps->list()->isVisible());
    EXPECT_TRUE(bps->empty_label()->isVisible());
}

TEST_F(DebuggerWindowTest, MemoryAndWatchesPages) {
    open();
    run_to("after_copy");
    auto* memory = page<MemoryPage>(DBG_PAGE_MEMORY);
    w->select_page(DBG_PAGE_MEMORY);
    enter(memory->goto_edit(), "$0080");
    // The target $0080 falls in the first $100 bytes, so the base stays at 0 with $80 selected.
    // For $9000 the base lands $100 lower, at $8F00.
    EXPECT_EQ(memory->base(), 0);
    EXPECT_EQ(memory->selection_first(), 0x80);
    enter(memory->goto_edit(), "9000");
    EXPECT_EQ(memory->base(), 0x8F00);
    memory->show_range(0xFFF0, 0xFFF0);
    // After showing $FFF0, moving the base 4096 bytes further leaves it at 61440 ($F000).
    memory->move_base(4096);
    EXPECT_EQ(memory->base(), 61440);
    // 300 is not a byte. Writing stops there with a status message, and $7180 already holds $11
    // while $7181 stays 0.
    enter(memory->poke_edit(), "7180 11 300 22");
    EXPECT_EQ((w->status_text()).toStdString(), "A value is a byte (00-FF)");
    EXPECT_EQ(eval("[$7180]"), 0x11);
    EXPECT_EQ(eval("[$7181]"), 0);
    enter(memory->poke_edit(), "7180 01 02");
    EXPECT_EQ((w->status_text()).toStdString(), "Wrote 2 bytes at $7180");
    // The copied pattern in RAM and its mirror 1K on.
    enter(memory->goto_edit(), "7000");
    // The search starts from the $7000 view. Four bytes found at $7100 are selected through $7103.
    enter(memory->search_edit(), "11 22 33 44");
    EXPECT_EQ((memory->result_label()->text()).toStdString(), "Found at $7100");
    EXPECT_EQ(memory->selection_last(), 0x7103);
    // find(false) moves on to the next match at $7500, 1K past the first. find(true) goes back to
    // $7100.
    memory->find(false);
    EXPECT_EQ((memory->result_label()->text()).toStdString(), "Found at $7500");
    memory->find(true);
    EXPECT_EQ((memory->result_label()->text()).toStdString(), "Found at $7100");
    memory->search_kind()->setCurrentIndex(0);
    // Search kind 0 with "zz" is refused with a message naming both accepted forms.
    enter(memory->search_edit(), "zz");
    EXPECT_EQ((memory->result_label()->text()).toStdString(), "Type hex bytes (3E 00) or some text.");

    auto* watches = page<WatchesPage>(DBG_PAGE_WATCHES);
    w->select_page(DBG_PAGE_WATCHES);
    // A name that resolves to nothing is still added as watch 0 (spaces trimmed), which is why the
    // list holds two entries.
    enter(watches->field(), "  no_such_name  ");
    enter(watches->field(), "7002-7003");
    ASSERT_EQ(watches->list()->count(), 2);
    watches->list()->setCurrentRow(0);
    // Watch 0 has no address, so Show in Memory refuses it with a status message.
    watches->show_in_memory();
    EXPECT_EQ((w->status_text()).toStdString(), "Select a watch that resolves to an address");
    watches->list()->setCurrentRow(1);
    // Break on change makes a write breakpoint over the watch's range with the "value != old"
    // condition. It is breakpoint #1 because none existed before.
    watches->break_on_change();
    EXPECT_EQ((w->status_text()).toStdString(), "Breaking when it changes");
    EXPECT_EQ(bp(1).kind, ADAMDEBUG_BP_WRITE);
    EXPECT_STREQ(bp(1).condition, "value != old");
    // Show in Memory switches to the Memory page and selects the watch's range, $7002-$7003.
    watches->show_in_memory();
    EXPECT_EQ(w->current_page(), DBG_PAGE_MEMORY);
    EXPECT_EQ(memory->selection_first(), 0x7002);
    EXPECT_EQ(memory->selection_last(), 0x7003);
}

TEST_F(DebuggerWindowTest, ConsoleHistoryCompletionAndStepState) {
    open();
    auto* console = page<ConsolePage>(DBG_PAGE_CONSOLE);
    w->select_page(DBG_PAGE_CONSOLE);
    QLineEdit* input = console->input();
    enter(input, "regs");
    // The padded repeat is trimmed, matches the last entry, and is not stored again. Each command
    // is echoed after "> ".
    enter(input, "  regs ");
    EXPECT_EQ(console->history(), QStringList{"regs"});
    EXPECT_TRUE(console->output()->toPlainText().contains("> regs\n"));
    // A step from the console: the register panel shows the new PC at once.
    enter(input, "step");
    // A console step refreshes the register panel at once, without a resync.
    EXPECT_EQ((w->registers()->field(RegisterPanel::field_index("PC"))->text()).toStdString(), (QString::asprintf("%04X", pc())).toStdString());
    // History holds at most 64 entries. "regs", "step" and these 64 prints make 66, so the two
    // oldest are dropped and "print 0" comes first.
    for (int k = 0; k < 64; ++k) enter(input, QString("print %1").arg(k));
    EXPECT_EQ(console->history().size(), 64);
    EXPECT_EQ(console->history().first(), "print 0");
    // Recall.
    QTest::keyClick(input, Qt::Key_Up);
    // Up recalls the newest entry first. Two Downs from "print 62" go past the newest entry to an
    // empty line.
    EXPECT_EQ((input->text()).toStdString(), "print 63");
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ((input->text()).toStdString(), "print 62");
    QTest::keyClick(input, Qt::Key_Down);
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ((input->text()).toStdString(), "");
    // Completion: one candidate gets a space; several give their common
    // prefix and are listed.
    input->setText("he");
    // Tab completes in the field rather than moving focus. The focus check also passes when the
    // offscreen platform has no focus widget.
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ((input->text()).toStdString(), "help ");
    EXPECT_TRUE(input->hasFocus() || !QApplication::focusWidget());
    input->setText("print brea");
    QTest::keyClick(input, Qt::Key_Tab);
    // After a first word, Tab leaves the text unchanged.
    EXPECT_EQ((input->text()).toStdString(), "print brea");
    input->setText("brea");
    QTest::keyClick(input, Qt::Key_Tab);
    // "break" and "breaks" both match, so the field gets their common prefix, "break", and both
    // are listed at the end of the output.
    EXPECT_EQ((input->text()).toStdString(), "break");
    EXPECT_TRUE(console->output()->toPlainText().endsWith("break\nbreaks\n"));
    // Output beyond 262 144 characters loses its oldest lines at a line end.
    const QString line = QString(99, 'x') + "\n";
    // 2700 lines of 100 characters come to 270000, over the 262144 limit. Trimming whole lines
    // leaves between about 196608 characters (three quarters of the limit) and the limit itself,
    // starting at a line boundary.
    for (int k = 0; k < 2700; ++k) console->append(line);
    const QString all = console->output()->toPlainText();
    EXPECT_LE(all.size(), 262144);
    EXPECT_GE(all.size(), 196608 - 100);
    EXPECT_TRUE(all.startsWith(line));
}

TEST_F(DebuggerWindowTest, PagesPopOutAndDock) {
    open();
    w->select_page(DBG_PAGE_MEMORY);
    // The Memory page leaves the tab bar: 11 tabs remain, and the tab that slid into its place,
    // Breakpoints, becomes current. The page stays live in its own window.
    ASSERT_TRUE(w->pop_out(DBG_PAGE_MEMORY));
    QWidget* pop = w->pop_out_window(DBG_PAGE_MEMORY);
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ((pop->windowTitle()).toStdString(), "Adam Debugger - Memory");
    EXPECT_EQ(w->tabs()->count(), 11);
    EXPECT_EQ(w->current_page(), DBG_PAGE_BREAKPOINTS) << "the tab now at its place";
    EXPECT_TRUE(w->page_live(DBG_PAGE_MEMORY));
    // Going to the page brings its window forward; Dock puts the tab back in order.
    w->select_page(DBG_PAGE_MEMORY);
    // The Dock button is the popped-out window's first push button.
    auto* dock = pop->findChild<QPushButton*>();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ((dock->text()).toStdString(), "Dock");
    dock->click();
    EXPECT_EQ(w->pop_out_window(DBG_PAGE_MEMORY), nullptr);
    EXPECT_EQ(w->tabs()->count(), 12);
    // Docking puts the tab back at the index equal to its page number and makes it current.
    EXPECT_EQ(w->tabs()->indexOf(w->page(DBG_PAGE_MEMORY)), DBG_PAGE_MEMORY);
    EXPECT_EQ(w->current_page(), DBG_PAGE_MEMORY);
    // All but one: the last docked page stays.
    for (int k = 1; k < DBG_PAGE_COUNT; ++k) EXPECT_TRUE(w->pop_out(k)) << k;
    // Every page but the Console can pop out. The last docked page is refused, so one tab always
    // remains.
    EXPECT_FALSE(w->pop_out(DBG_PAGE_CONSOLE));
    EXPECT_EQ(w->tabs()->count(), 1);
    // F12 in a popped-out window closes the debugger and the machine runs.
    QWidget* video = w->pop_out_window(DBG_PAGE_VIDEO);
    // F12 pressed in a popped-out page closes the main window and every popped-out window, and
    // detaches the debugger. The hidden video page releases its tab, so nothing is captured.
    QTest::keyClick(page<VideoPage>(DBG_PAGE_VIDEO)->poke_edit(), Qt::Key_F12);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(video->isVisible());
    EXPECT_FALSE(adamdebug_is_attached(d));
    EXPECT_EQ(page<VideoPage>(DBG_PAGE_VIDEO)->tab(), nullptr) << "no capture while hidden";
}

TEST_F(DebuggerWindowTest, VideoPageControlsPokeAndPixelReports) {
    open(true);
    // Five frames let the video cartridge draw something before the page is read.
    run([&] { adamdebug_frame(d, 5); });
    auto* video = page<VideoPage>(DBG_PAGE_VIDEO);
    w->select_page(DBG_PAGE_VIDEO);
    // The video tab exists only while the page is shown. The switch to Console at the end frees
    // it.
    ASSERT_NE(video->tab(), nullptr);
    // Display view: no source or bank; Decoded with Patterns: both.
    EXPECT_FALSE(video->source_box()->isEnabled());
    // The source and bank boxes are enabled only in views that use them: Display disables both,
    // Decoded with Patterns enables both.
    EXPECT_FALSE(video->bank_box()->isEnabled());
    video->view_box()->setCurrentIndex(ADAMVID_VIEW_DECODED);
    video->source_box()->setCurrentIndex(ADAMVID_SOURCE_PATTERNS);
    EXPECT_TRUE(video->source_box()->isEnabled());
    EXPECT_TRUE(video->bank_box()->isEnabled());
    video->view_box()->setCurrentIndex(ADAMVID_VIEW_DISPLAY);
    EXPECT_FALSE(video->source_box()->isEnabled());
    // At 1x the picture is the frame, 256 x 212; the sprite's pixel (x 100,
    // line 49, 10 rows of border above) reports the sprite.
    video->zoom_box()->setCurrentIndex(video->zoom_box()->findData(1));
    // At zoom 1 the picture is exactly one frame, 256 x 212. A hover over the sprite reports it
    // ("prite" matches either case of its first letter) and enables the break button.
    video->refresh(false);
    ASSERT_EQ(video->picture()->image().size(), QSize(256, 212));
    video->hover(102, 10 + 50);
    EXPECT_TRUE(video->pixel_text()->toPlainText().contains("prite")) << video->pixel_text()->toPlainText().toStdString();
    EXPECT_TRUE(video->break_button()->isEnabled());
    // Double-click on the border: one breakpoint, on R7 writes.
    video->hover(2, 2);
    // Over the border, Break on writes adds exactly one breakpoint. The list buffer is sized to
    // ADAMDEBUG_BP_MAX so the count cannot be capped.
    video->break_on_writes();
    EXPECT_EQ((video->note()->text()).toStdString(), "Break on writes added (see Breakpoints)");
    std::vector<adamdebug_bp> list(ADAMDEBUG_BP_MAX);
    EXPECT_EQ(adamdebug_breakpoint_list(d, list.data(), ADAMDEBUG_BP_MAX), 1);
    // The poke line writes video memory and moves the dump there.
    video->sections()->setCurrentIndex(ADAMVID_SECTION_VRAM);
    // The "address: bytes" form writes video memory. The field is cleared, the dump's base moves
    // to $1800, and the bytes read back from the VDP match.
    video->poke_edit()->setText("1800: 41 42");
    QTest::keyClick(video->poke_edit(), Qt::Key_Return);
    EXPECT_EQ((video->address_label()->text()).toStdString(), "wrote 2 bytes");
    EXPECT_EQ((video->poke_edit()->text()).toStdString(), "");
    EXPECT_EQ(adamvid_tab_vram_base(video->tab()), 0x1800);
    uint8_t bytes[2] = {};
    adamdebug_vdp_read(d, 0x1800, bytes, 2);
    EXPECT_EQ(bytes[0], 0x41);
    EXPECT_EQ(bytes[1], 0x42);
    EXPECT_TRUE(video->dump()->toPlainText().contains("41 42")) << video->dump()->toPlainText().left(300).toStdString();
    // The Beam view while running shows the tab's message instead of a picture.
    video->view_box()->setCurrentIndex(ADAMVID_VIEW_BEAM);
    // In the Beam view while running, the tab gives a message, so refresh(true) leaves the picture
    // image null.
    w->run_stop();
    ASSERT_TRUE(qt_wait_until([&] { return !adamdebug_is_stopped(d); }, 2000));
    QTest::qWait(100);
    video->refresh(true);
    EXPECT_TRUE(video->picture()->image().isNull());
    // A page switch away frees the tab (and its capture).
    w->select_page(DBG_PAGE_CONSOLE);
    EXPECT_EQ(video->tab(), nullptr);
}
