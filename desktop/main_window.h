// The main window: the menu bar, the display, the host keyboard, notices in
// the title, fullscreen, and the small windows of its own (the console log,
// the connection dialog, the About box).
//
// Everything here runs on the window thread; the emulation, render and audio
// threads are reached only through the session. A 50 ms timer carries out
// the system actions the input side posts and expires title notices.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <cstdint>

#include "desktop/connection_dialog.h"
#include "desktop/log_window.h"
#include "desktop/title_notice.h"

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
struct adamsession;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(adamsession* s);
    ~MainWindow() override;

    // The display child, created once the window exists; null when it cannot be.
    void create_display();

    // Menu commands.
    void reset_machine(int action);
    void import_media();
    void load_cartridge();
    void eject_cartridge();
    void show_connection_dialog();
    void open_configuration();
    void show_console_log();
    void show_input_settings();
    void toggle_fullscreen();
    void show_about();
    void exit_application();
    // Save states (main_window_states.cpp): slots 1-10 of the running
    // cartridge, with a notice; a refusal is shown in a box.
    void save_state(int slot);
    void load_state(int slot);

    // Playback (session/playback.h): each shows what it did in a notice.
    void toggle_pause();
    void frame_advance();
    void set_fast_forward(bool on);
    void set_speed(int percent);
    void change_volume(int delta);
    void toggle_mute();
    void set_pause_when_inactive(bool on);
    // Saves the published picture (at 1:1, or as shown in the window) and
    // names the file in a notice; the file's path, or "" when none was saved.
    QString take_screenshot(bool as_shown);
    // The frame-rate overlay ("show_frame_rate" in the settings).
    void set_frame_rate_shown(bool on);

    // Media > Recent: rebuilt each time it opens, after the entries whose
    // files are gone were dropped (and named in a notice).
    void refresh_recent_menu();
    void open_recent(const QString& path);
    void clear_recent();
    QMenu* recent_menu() const { return recent_menu_; }

    // Loads a cartridge file (Load Cartridge, the command line, a dropped
    // file) or imports a disk or data pack: copies it into its folder first,
    // then puts a disk or data pack into a drive (see place_in_drive).
    // False, with a warning shown, when the import fails.
    bool open_media_file(const QString& path, bool boot = false);
    // An image of the SD folder into a drive of the built-in peripheral, with
    // a notice naming the drive; with `boot` into D1 (a data pack into TAPE)
    // and the computer reset so that it boots. With an external peripheral,
    // or when no drive takes it, a box says where the file is.
    void place_in_drive(const QString& image, bool boot);
    // Starts the session with the files named on the command line, as if
    // loaded from the menu: cartridges first (they restart the session), then
    // the session if nothing started it, then disks and data packs, into the
    // drive they boot from.
    void open_at_start(const QStringList& files);
    // Starts the session from the settings and tells the user what went
    // wrong: a cartridge that cannot be loaded is dropped from the settings
    // and the ADAM starts instead; a start that worked around a problem (a
    // listener that cannot open) shows it. False when nothing runs.
    bool start_session();
    // Flushes the settings, stops the session and starts it again from them.
    void restart_session();
    // Stores the window's normal size and maximised state and flushes the settings.
    void save_window_size();

    // Title notices; the overloads with a time are the timer's logic.
    void notice(const QString& text);
    void notice_at(const QString& text, int64_t now_ms);
    void tick_at(int64_t now_ms);
    // Carries out a system action and shows it, unless no machine runs.
    void reset_at(int action, int64_t now_ms);

    bool is_fullscreen() const { return fullscreen_; }
    LogWindow* log_window() const { return log_window_; }
    ConnectionDialog* connection_dialog() const { return conn_dialog_; }
    static int64_t now_ms();

    // Input-method text (dead keys, a compose key) is typed on the ADAM.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    void build_menus();
    void build_playback_menu(QMenu* machine);
    void build_state_menus(QMenu* machine);
    void refresh_state_menus();
    bool handle_key(QKeyEvent* e);
    bool handle_player_key(QKeyEvent* e);
    void sync_playback_actions();
    void tick_frame_rate(int64_t now_ms);

    adamsession* session_;
    QWidget* display_ = nullptr;
    QTimer* timer_ = nullptr;
    title_notice notice_;
    uint64_t pad_generation_ = 0;  // the gamepad generation last seen by the timer
    bool fullscreen_ = false;
    QRect prev_geometry_;
    bool prev_maximized_ = false;
    QPointer<LogWindow> log_window_;
    QPointer<ConnectionDialog> conn_dialog_;

    QAction* pause_action_ = nullptr;
    QAction* fast_action_ = nullptr;
    QAction* mute_action_ = nullptr;
    QAction* inactive_action_ = nullptr;
    QAction* frame_rate_action_ = nullptr;
    QActionGroup* speed_group_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    bool fast_by_key_ = false;      // fast-forward held by its key
    bool paused_by_focus_ = false;  // paused because the window went inactive
    int64_t rate_since_ms_ = 0;     // the frame-rate overlay's last count
    uint64_t rate_frames_ = 0;
    QList<QAction*> save_slots_, load_slots_;
};

// The initial size from the settings: both defaults (1088 x 950) when either
// stored value is below 200.
QSize main_window_initial_size(int width, int height);
