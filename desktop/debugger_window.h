// "Adam Debugger": the debugger's window over the session's debugger engine.
// A toolbar of run controls with a status line, a row of tabs for the twelve
// pages (each of which can be popped out into a window of its own and docked
// again), and the register panel along the bottom. The window is a view: it
// reads the engine through its calls and keeps no debugger logic.
//
// One window per process, owned by the main window; closing it (its close
// box or F12) switches the recordings off, lets the machine run and hides
// it. A 100 ms timer, running only while the window is visible, watches the
// engine's change counter and stop serial and refreshes what is shown:
// hidden pages cost nothing.
//
// Keys in the window, its pages and the pop-out windows: F5 Run/Stop, F7 Step,
// F8 Step Over, Shift+F8 Step Out, Shift+F7 Frame, F9 breakpoint at the
// disassembly's selected line, F12 close. Window thread only.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "desktop/debugger_pages.h"

class DebuggerPage;
class QEvent;
class QHBoxLayout;
class QLabel;
class QObject;
class QPushButton;
class QTabWidget;
class QTimer;
class RegisterPanel;
class ConsolePage;
class DisasmPage;
class MemoryPage;
class VideoPage;
struct adamdebug;
struct adamsession;

class DebuggerWindow : public QWidget {
    Q_OBJECT
public:
    DebuggerWindow(QWidget* owner, adamsession* s, adamdebug* d);
    ~DebuggerWindow() override;

    adamdebug* engine() const { return debugger_; }
    adamsession* session() const { return session_; }

    // Attaches the debugger (stopping the machine) and starts the timer.
    void attach();
    // Stops the timer and the recordings, detaches and hides the window.
    void close_debugger();

    // Run controls.
    void run_stop();
    void step();
    void step_over();
    void step_out();
    void frame();
    void run_to_cursor();
    void toggle_breakpoint_at_cursor();
    void load_symbols();
    void save(int kind);  // 0 disassembly, 1 memory, 2 VRAM, 3 registers

    // Messages: the status line's toast (4 seconds) and the console.
    void toast(const QString& text);
    void toast_at(const QString& text, int64_t now_ms);
    void console_append(const QString& text);
    QString status_text() const;
    // Whether the status line sits on a line of its own (a narrow window).
    bool status_on_own_line() const { return status_on_own_line_; }

    // Reads the stop, refreshes the status line, the registers and every
    // page that is shown.
    void resync();
    // The timer's work at a given time.
    void tick_at(int64_t now_ms);
    // After a run command: up to 40 ms for the machine to report the stop.
    void wait_for_stop(uint32_t generation_before);

    // Pages.
    DebuggerPage* page(int index) const { return pages_[index]; }
    int current_page() const;
    void select_page(int index);  // a docked page's tab, else its pop-out window
    bool page_live(int index) const;
    bool pop_out(int index);  // false when it cannot be popped out
    void dock(int index);
    QWidget* pop_out_window(int index) const { return popouts_[index]; }
    int docked_count() const;
    RegisterPanel* registers() const { return registers_; }
    ConsolePage* console() const;
    DisasmPage* disassembly() const;
    MemoryPage* memory() const;
    VideoPage* video() const;
    QPushButton* toolbar_button(const QString& text) const;
    QTabWidget* tabs() const { return tabs_; }

    // Fonts and the text row height of the monospace font.
    const QFont& mono_font() const { return mono_; }
    int row_height() const;

    // The keys of the window, its pages and pop-outs; true when taken.
    bool handle_key(QObject* target, QEvent* event);
    bool owns(QWidget* w) const;
    void apply_environment();

    static int64_t now_ms();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void build_toolbar();
    void place_status();
    void update_status();
    void update_run_button();
    void tab_changed(int tab);
    void update_live();
    int tab_of(int index) const;
    void after_run_command(uint32_t generation_before);

    adamsession* session_;
    adamdebug* debugger_;
    DebuggerPage* pages_[DBG_PAGE_COUNT] = {};
    QWidget* popouts_[DBG_PAGE_COUNT] = {};
    bool live_[DBG_PAGE_COUNT] = {};
    QTabWidget* tabs_ = nullptr;
    RegisterPanel* registers_ = nullptr;
    QHBoxLayout* toolbar_row_ = nullptr;
    QHBoxLayout* status_row_ = nullptr;
    QLabel* status_ = nullptr;
    bool status_on_own_line_ = false;
    QPushButton* run_ = nullptr;
    QList<QPushButton*> buttons_;
    QTimer* timer_ = nullptr;
    QFont mono_;

    QString toast_;
    int64_t toast_expiry_ = 0;
    uint32_t seen_generation_ = 0;
    int seen_stopped_ = -1;
    uint64_t seen_serial_ = 0;
    int ticks_ = 0;
    bool env_applied_ = false;
};

// The process's window: creates it or shows it (attaching again when it was
// hidden or detached). Without a debugger for the session a message box
// "Debugger Unavailable" says so.
void adam_debugger_show(QWidget* owner, adamsession* s);
// Shows it when absent or hidden, else closes it.
void adam_debugger_toggle(QWidget* owner, adamsession* s);
bool adam_debugger_visible();
// The application-wide key handling of the debugger's windows.
bool adam_debugger_pretranslate(QObject* target, QEvent* event);
// The window, or null before the first show.
DebuggerWindow* adam_debugger_window();
