/*
 * Runs the emulator's main window: it builds the menus for playback, media, the built-in
 * peripheral and the view, and turns host keys, input-method text, file drops and focus changes
 * into calls on the adamsession handle it is given. A 50 ms timer drives tick_at, which runs
 * system actions queued by the session, reports gamepad changes, expires title notices, updates
 * the frame-rate overlay and resyncs the checkable menu items. The pause, frame advance, fast
 * forward, speed, volume and mute commands each end with sync_playback_actions so the menu checks
 * mirror the session. Every media file goes through open_media_file, which imports it, records it
 * in Recent and then either restarts with a cartridge or places a disk image in a drive.
 */
#include "desktop/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <vector>

#include "desktop/connection_dialog.h"
#include "desktop/controllers_window.h"
#include "desktop/debugger_window.h"
#include "desktop/display.h"
#include "desktop/display_geometry.h"
#include "desktop/display_overlay.h"
#include "desktop/help_window.h"
#include "desktop/keys.h"
#include "desktop/log_window.h"
#include "desktop/player_keys.h"
#include "desktop/prefs.h"
#include "desktop/prompts.h"
#include "desktop/screenshot.h"
#include "desktop/state_keys.h"
#include "session/bindings.h"
#include "session/gamepad_sdl.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/playback.h"
#include "session/recent.h"
#include "session/savestates.h"
#include "session/session.h"

namespace {

// A width or height below k_min_size counts as unusable, both when restoring the size at start and
// when saving it.
constexpr int k_default_width = 1088, k_default_height = 950, k_min_size = 200;
// Speed menu choices in percent; each item stores its percent as data so sync_playback_actions can
// check the one the session reports.
constexpr int k_speeds[] = {50, 75, 100, 150, 200, 300, 400};
constexpr int k_volume_step = 10;

// "Pause\tPause": a menu text with its key.
QString with_key(const char* text, player_action action) {
    // The tab splits the label from the key text, which QMenu shows right-aligned; the key text
    // comes from player_action_key_text.
    return QString("%1\t%2").arg(QString::fromUtf8(text), QString::fromUtf8(player_action_key_text(action)));
}

bool is_cartridge_file(const QString& path) {
    // Only the suffix is compared, case-insensitively: "GAME.ROM" is a cartridge, "game.rom.dsk"
    // is not.
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "rom" || ext == "col" || ext == "bin";
}

}  // namespace

QSize main_window_initial_size(int width, int height) {
    // The fallback replaces both sides: a stored 150 x 900 becomes 1088 x 950, not 1088 x 900.
    if (width < k_min_size || height < k_min_size) return {k_default_width, k_default_height};
    return {width, height};
}

int64_t MainWindow::now_ms() {
    using namespace std::chrono;
    // A steady clock, because notices and the frame-rate window measure intervals that a
    // wall-clock change must not move.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

MainWindow::MainWindow(adamsession* s) : session_(s) {
    setObjectName("AdamMainWindow");
    setWindowTitle("Vessaro");
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    // The host's input method (dead keys, a compose key) composes only for a
    // window that takes its text; what it commits is typed on the ADAM.
    setAttribute(Qt::WA_InputMethodEnabled);
    setStyleSheet("QMainWindow { background: black; }");
    // Missing settings fall back to the default size, and main_window_initial_size also rejects
    // stored values that are too small.
    resize(main_window_initial_size(adamsession_get_int(s, "window_width", k_default_width),
                                    adamsession_get_int(s, "window_height", k_default_height)));
    build_menus();
    // The overlay shows a placeholder until tick_frame_rate has measured a full second.
    if (frame_rate_action_->isChecked()) adam_display_overlay_frame_rate("... fps");
    // F1 stays with the emulated keyboard here (SmartKey I).
    adam_help_install();
    adam_help_set_context(this, "main", 0);

    // Taken before the timer starts so the first tick does not report an earlier gamepad event as
    // new.
    pad_generation_ = adamsession_gamepad_generation(s);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick_at(now_ms()); });
    // Notice expiry, queued resets and gamepad reports are all checked at this 50 ms pace.
    timer_->start(50);
}

MainWindow::~MainWindow() {
    // Clears this window's notice and frame-rate text from the display overlay.
    adam_display_overlay_notice(QString());
    adam_display_overlay_frame_rate(QString());
    adam_prefs_abandon();
    // The log window is created without a parent, so it is not deleted with this window and is
    // deleted here if it still exists.
    if (log_window_) delete log_window_.data();
}

void MainWindow::create_display() {
    // A second call keeps the existing display; if creation fails, no central widget is set and a
    // later call can try again.
    if (display_) return;
    display_ = adam_display_create(this, session_);
    if (display_) setCentralWidget(display_);
}

void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    // Adds a menu item wired to a handler and returns its action; most callers here ignore the
    // result.
    auto add = [this](QMenu* menu, const char* text, auto&& action) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    QMenu* machine = bar->addMenu("&Machine");
    add(machine, "Reset Computer (ADAM)", [this] { reset_machine(ADAM_SYSACTION_RESET_COMPUTER); });
    add(machine, "Reset Game (ColecoVision)", [this] { reset_machine(ADAM_SYSACTION_RESET_GAME); });
    build_playback_menu(machine);
    build_state_menus(machine);
    machine->addSeparator();
    add(machine, "E&xit", [this] { exit_application(); });

    QMenu* media = bar->addMenu("M&edia");
    add(media, "Import Disk or Data Pack...", [this] { import_media(); });
    add(media, "Load Cartridge...", [this] { load_cartridge(); });
    add(media, "Eject Cartridge", [this] { eject_cartridge(); });
    media->addSeparator();
    recent_menu_ = media->addMenu("Recent");
    // Rebuilt each time it opens so files added or pruned since then show; the first build here
    // gives the menu its items from the start.
    connect(recent_menu_, &QMenu::aboutToShow, this, [this] { refresh_recent_menu(); });
    refresh_recent_menu();

    QMenu* tolvane = bar->addMenu("&Tolvane");
    add(tolvane, "Connection...", [this] { show_connection_dialog(); });
    add(tolvane, "Configuration...", [this] { open_configuration(); });
    add(tolvane, "Console Log...", [this] { show_console_log(); });

    QMenu* view = bar->addMenu("&View");
    // Text after a tab is only a label; the keys themselves are handled in handle_key and
    // handle_player_key.
    add(view, "Fullscreen\tF11", [this] { toggle_fullscreen(); });
    add(view, "Controllers\tF9", [this] { adam_controllers_window_toggle(this, session_); });
    add(view, "Input Settings...", [this] { show_input_settings(); });
    add(view, "Debugger\tF12", [this] { adam_debugger_toggle(this, session_); });
    view->addSeparator();
    view->addAction(with_key("Screenshot", player_action::screenshot), this, [this] { take_screenshot(false); });
    view->addAction(with_key("Screenshot (As Shown)", player_action::screenshot_as_shown), this,
                    [this] { take_screenshot(true); });
    // Its check is restored from the show_frame_rate setting, which the constructor reads right
    // after build_menus.
    frame_rate_action_ = view->addAction("Frame Rate");
    frame_rate_action_->setCheckable(true);
    frame_rate_action_->setChecked(adamsession_get_int(session_, "show_frame_rate", 0) != 0);
    connect(frame_rate_action_, &QAction::triggered, this, [this](bool on) { set_frame_rate_shown(on); });

    QMenu* help = bar->addMenu("&Help");
    add(help, "Vessaro &Help\tCtrl+Shift+H", [this] { adam_help_for(this); });
    help->addSeparator();
    add(help, "About Vessaro", [this] { show_about(); });
}

void MainWindow::build_playback_menu(QMenu* machine) {
    machine->addSeparator();
    // Checkable so the menu can show the session's pause state; sync_playback_actions sets the
    // check.
    pause_action_ = machine->addAction(with_key("Pause", player_action::pause), this, [this] { toggle_pause(); });
    pause_action_->setCheckable(true);
    machine->addAction(with_key("Frame Advance", player_action::frame_advance), this, [this] { frame_advance(); });
    // Its check shows the session state; the key route sets fast_by_key_ so releasing the key ends
    // it, while the menu route stays on until unchecked.
    fast_action_ = machine->addAction(with_key("Fast Forward", player_action::fast_forward) + " (hold)");
    fast_action_->setCheckable(true);
    connect(fast_action_, &QAction::triggered, this, [this](bool on) { set_fast_forward(on); });
    QMenu* speed = machine->addMenu("Speed");
    speed_group_ = new QActionGroup(this);
    for (const int percent : k_speeds) {
        // Each item carries its percent both in the handler and as data, the latter for matching
        // against the session speed.
        QAction* a = speed->addAction(QString("%1 %").arg(percent), this, [this, percent] { set_speed(percent); });
        a->setCheckable(true);
        a->setData(percent);
        speed_group_->addAction(a);
    }
    inactive_action_ = machine->addAction("Pause When Inactive");
    inactive_action_->setCheckable(true);
    inactive_action_->setChecked(adamsession_get_int(session_, "pause_when_inactive", 0) != 0);
    connect(inactive_action_, &QAction::triggered, this, [this](bool on) { set_pause_when_inactive(on); });
    machine->addSeparator();
    machine->addAction(with_key("Volume Up", player_action::volume_up), this, [this] { change_volume(k_volume_step); });
    machine->addAction(with_key("Volume Down", player_action::volume_down), this,
                       [this] { change_volume(-k_volume_step); });
    mute_action_ = machine->addAction(with_key("Mute", player_action::mute), this, [this] { toggle_mute(); });
    mute_action_->setCheckable(true);
    // Sets the first checks from the session, which may already be paused, muted or at another
    // speed.
    sync_playback_actions();
}

void MainWindow::sync_playback_actions() {
    // Before the menus are built every action pointer is still null; pause_action_ stands for all
    // of them.
    if (!pause_action_) return;
    pause_action_->setChecked(adamsession_paused(session_) != 0);
    fast_action_->setChecked(adamsession_fast_forward(session_) != 0);
    mute_action_->setChecked(adamsession_muted(session_) != 0);
    const int speed = adamsession_speed(session_);
    // Only the item whose percent equals the session speed is checked; a speed that is none of the
    // seven choices leaves none checked.
    for (QAction* a : speed_group_->actions()) a->setChecked(a->data().toInt() == speed);
}

// --- Playback --------------------------------------------------------------

void MainWindow::toggle_pause() {
    // Any explicit pause or resume cancels the automatic resume that changeEvent would do on
    // refocus.
    paused_by_focus_ = false;
    if (!adamsession_is_running(session_)) {
        // With no machine running, the session is left unpaused and only a notice appears.
        adamsession_set_paused(session_, 0);
        notice("Nothing to pause: no machine is running");
    } else {
        const bool pause = adamsession_paused(session_) == 0;
        adamsession_set_paused(session_, pause ? 1 : 0);
        notice(pause ? "Paused" : "Resumed");
    }
    sync_playback_actions();
}

void MainWindow::frame_advance() {
    paused_by_focus_ = false;
    // Read before stepping: from a running machine, frame advance pauses it, and the notice tells
    // which case happened.
    const bool was_paused = adamsession_paused(session_) != 0;
    if (adamsession_frame_advance(session_) != 0)
        notice(QString::fromUtf8(adamsession_last_error(session_)));
    else
        notice(was_paused ? "Frame advance" : "Paused");
    sync_playback_actions();
}

void MainWindow::set_fast_forward(bool on) {
    // Only a change reaches the session, so a repeated request does not repeat the notice.
    if (on != (adamsession_fast_forward(session_) != 0)) {
        adamsession_set_fast_forward(session_, on ? 1 : 0);
        if (on) notice("Fast forward");
    }
    // Any turn-off, by menu or key, forgets the key hold.
    if (!on) fast_by_key_ = false;
    sync_playback_actions();
}

void MainWindow::set_speed(int percent) {
    // The notice shows the value the session returns, not the requested percent.
    notice(QString("Speed %1 %").arg(adamsession_set_speed(session_, percent)));
    sync_playback_actions();
}

void MainWindow::change_volume(int delta) {
    // The session gets the current volume plus the step, and the notice shows the value it returns
    // rather than that sum.
    const int volume = adamsession_set_volume(session_, adamsession_volume(session_) + delta);
    adamsession_set_muted(session_, 0);  // a volume key is meant to be heard
    notice(QString("Volume %1 %").arg(volume));
    sync_playback_actions();
}

void MainWindow::toggle_mute() {
    const bool mute = adamsession_muted(session_) == 0;
    adamsession_set_muted(session_, mute ? 1 : 0);
    // Unmuting reports the volume the sound returns at.
    notice(mute ? QString("Sound muted") : QString("Sound on, volume %1 %").arg(adamsession_volume(session_)));
    sync_playback_actions();
}

void MainWindow::set_pause_when_inactive(bool on) {
    adamsession_set_int(session_, "pause_when_inactive", on ? 1 : 0);
    // Keeps the check in step when called from elsewhere; only the setting is stored here, and
    // changeEvent reads the check on each focus loss.
    if (inactive_action_) inactive_action_->setChecked(on);
}

QString MainWindow::take_screenshot(bool as_shown) {
    // ADAMSESSION_FRAME_BYTES is taken as 16-bit pixels, hence half as many elements.
    std::vector<uint16_t> frame(ADAMSESSION_FRAME_BYTES / 2);
    if (!adamsession_copy_frame(session_, frame.data(), nullptr)) {
        notice("No picture to save yet");
        return {};
    }
    QImage image = screenshot_frame_image(frame.data());
    if (as_shown) {
        // The picture is resized to the rectangle it fills in the central widget (or the window
        // without one), measured in device pixels: an 800 x 600 area at ratio 1.5 gives 1200 x 900
        // to picture_rect with the stored aspect mode.
        const QWidget* area = centralWidget() ? centralWidget() : this;
        const double dpr = area->devicePixelRatioF();
        const display_rect r = picture_rect(int(std::lround(area->width() * dpr)), int(std::lround(area->height() * dpr)),
                                            adamsession_get_int(session_, "aspect_mode", 0));
        image = screenshot_as_shown(image, QSize(r.width(), r.height()),
                                    adamsession_get_int(session_, "smooth_scaling", 0) != 0);
    }
    // The file name is derived from the current local time within the screenshot folder.
    const QString path = screenshot_unique_path(screenshot_folder(session_), QDateTime::currentDateTime());
    QString error;
    // A write failure shows a dialog instead of a notice, and the empty result tells callers
    // nothing was saved.
    if (!screenshot_write(image, path, &error)) {
        vessaro_message(this, prompt_kind::warning, "Vessaro", error);
        return {};
    }
    notice(QString("Screenshot saved: %1").arg(path));
    return path;
}

void MainWindow::set_frame_rate_shown(bool on) {
    adamsession_set_int(session_, "show_frame_rate", on ? 1 : 0);
    if (frame_rate_action_) frame_rate_action_->setChecked(on);
    // Zero restarts the measurement, so the next tick only records a baseline.
    rate_since_ms_ = 0;
    adam_display_overlay_frame_rate(on ? QString("... fps") : QString());
}

void MainWindow::tick_frame_rate(int64_t now) {
    if (!frame_rate_action_ || !frame_rate_action_->isChecked()) return;
    const uint64_t frames = adamsession_frames_emulated(session_);
    // A baseline is taken on the first tick and whenever the frame counter has gone back, which
    // would otherwise underflow the unsigned difference.
    if (rate_since_ms_ == 0 || frames < rate_frames_) {
        rate_since_ms_ = now;
        rate_frames_ = frames;
        return;
    }
    if (now - rate_since_ms_ < 1000) return;
    // At least one second has passed; for example 61 frames over 1020 ms gives 59.8 fps, shown
    // with one decimal.
    const double rate = double(frames - rate_frames_) * 1000.0 / double(now - rate_since_ms_);
    adam_display_overlay_frame_rate(QString("%1 fps").arg(rate, 0, 'f', 1));
    rate_since_ms_ = now;
    rate_frames_ = frames;
}

// --- Media > Recent --------------------------------------------------------

void MainWindow::refresh_recent_menu() {
    if (!recent_menu_) return;
    // Pruned paths come back newline-separated in one buffer, and the notice lists only their file
    // names.
    char removed[8192];
    if (adamsession_recent_prune(session_, removed, sizeof removed) > 0) {
        QStringList names;
        for (const QString& path : QString::fromUtf8(removed).split('\n')) names << QFileInfo(path).fileName();
        notice(QString("Removed from Recent (the file is gone): %1").arg(names.join(", ")));
    }
    recent_menu_->clear();
    char path[1024];
    const int count = adamsession_recent_count(session_);
    for (int i = 0; i < count; ++i) {
        // An unreadable entry is skipped but its index still numbers the next items, so numbers
        // follow list positions.
        if (adamsession_recent_get(session_, i, path, sizeof path) < 0) continue;
        const QString file = QString::fromUtf8(path);
        // "&1" to "&9", then "1&0": a key for each.
        const QString number = i < 9 ? QString("&%1").arg(i + 1) : QString("1&0");
        // Ampersands in the file name are doubled so they show as text instead of marking an
        // accelerator.
        QAction* a = recent_menu_->addAction(QString("%1 %2").arg(number, QFileInfo(file).fileName().replace('&', "&&")),
                                             this, [this, file] { open_recent(file); });
        a->setToolTip(file);
        a->setStatusTip(file);
    }
    // The count from the session, not the number of items added, decides the placeholder and
    // whether Clear is enabled.
    if (count == 0) recent_menu_->addAction("(empty)")->setEnabled(false);
    recent_menu_->addSeparator();
    recent_menu_->addAction("Clear Recent", this, [this] { clear_recent(); })->setEnabled(count > 0);
    recent_menu_->setToolTipsVisible(true);
}

void MainWindow::open_recent(const QString& path) {
    // A file removed since the menu opened goes through refresh, whose prune drops it from the
    // list and names it in a notice.
    if (!QFileInfo(path).isFile()) {
        refresh_recent_menu();  // drops it and says so
        return;
    }
    open_media_file(path);
}

void MainWindow::clear_recent() {
    adamsession_recent_clear(session_);
    refresh_recent_menu();
    notice("Recent list cleared");
}

// --- Menu commands -------------------------------------------------------

void MainWindow::reset_machine(int action) { reset_at(action, now_ms()); }

// The time is passed in so resets queued by the session and handled in tick_at stamp their notices
// with that tick's time.
void MainWindow::reset_at(int action, int64_t now) {
    if (!adamsession_is_running(session_)) {
        notice_at("Nothing to reset: no machine is running", now);
        return;
    }
    adamsession_sysaction(session_, action);
    notice_at(action == ADAM_SYSACTION_RESET_GAME ? "Game reset" : "Computer reset", now);
}

void MainWindow::exit_application() {
    // The size is saved before closing; closeEvent saves it as well, so this path saves it twice.
    save_window_size();
    close();
}

void MainWindow::import_media() {
    const QString path = vessaro_open_file(this, "ADAM disk / data pack (*.dsk;*.ddp)");
    if (!path.isEmpty()) open_media_file(path);
}

void MainWindow::load_cartridge() {
    const QString path = vessaro_open_file(this, "ColecoVision cartridges (*.rom;*.col;*.bin)");
    if (!path.isEmpty()) open_media_file(path);
}

bool MainWindow::open_media_file(const QString& path, bool boot) {
    char dest[1024];
    const QByteArray source = path.toUtf8();
    // The import comes first; dest receives the path the session gives the imported copy, which is
    // used from here on instead of the user's path.
    if (adamsession_import_media(session_, source.constData(), dest, sizeof dest) != 0) {
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(adamsession_last_error(session_)));
        return false;
    }
    // Recent keeps the user's absolute source path, not the imported copy, so reopening from
    // Recent imports the file again.
    adamsession_recent_add(session_, QFileInfo(path).absoluteFilePath().toUtf8().constData());
    // A cartridge sets machine to 1 and restarts; any other file is treated as a disk image.
    if (is_cartridge_file(path)) {
        adamsession_set_str(session_, "cart_path", dest);
        adamsession_set_int(session_, "machine", 1);
        restart_session();
    } else {
        place_in_drive(QString::fromUtf8(dest), boot);
    }
    return true;
}

void MainWindow::open_at_start(const QStringList& files) {
    // Settings lines that could not be used are said once, at the start.
    if (const char* problems = adamsession_playback_problems(session_); *problems)
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(problems));
    bool started = false;
    QStringList media;
    // Cartridges and other non-disk files open first, since each can restart the session; disk
    // images wait until a machine is running and are then booted.
    for (const QString& file : files) {
        const QString ext = QFileInfo(file).suffix().toLower();
        if (ext == "dsk" || ext == "ddp") media << file;
        else if (open_media_file(file)) started = adamsession_is_running(session_) != 0;
    }
    // No opened file got a machine running, or none was given, so one starts from the stored
    // settings.
    if (!started) start_session();
    // The peripheral runs now: the image goes straight into its drive.
    for (const QString& file : media) open_media_file(file, true);
}

void MainWindow::place_in_drive(const QString& image, bool boot) {
    const QString name = QFileInfo(image).fileName();
    // Before a machine runs the stored setting decides; once running, the live session does.
    const bool external = adamsession_is_running(session_) ? adamsession_tolvane_external(session_) != 0
                                                           : adamsession_get_int(session_, "tolvane_external", 0) != 0;
    if (external) {
        vessaro_message(this, prompt_kind::information, "Vessaro",
                        QString("%1 is in the SD folder:\n%2\n\nTolvane is external: the peripheral that connects to "
                                "this app must mount it.")
                            .arg(name, image));
        return;
    }
    // A disk to boot needs the ADAM, not the console.
    if (boot && adamsession_get_int(session_, "machine", 0) != 0) {
        adamsession_set_str(session_, "cart_path", "");
        adamsession_set_int(session_, "machine", 0);
        // Restarting with no cartridge and machine 0 runs the ADAM before the insert, so the disk
        // goes into the new session.
        restart_session();
    }
    char drive[32];
    const QByteArray utf8 = image.toUtf8();
    if (adamsession_insert_media(session_, utf8.constData(), boot ? 1 : 0, drive, sizeof drive) != 0) {
        vessaro_message(this, prompt_kind::information, "Vessaro",
                        QString("%1 is in the SD folder, but not in a drive:\n%2\n\nMount it on the Tolvane page "
                                "(Tolvane > Configuration...).")
                            .arg(name, QString::fromUtf8(adamsession_last_error(session_))));
        return;
    }
    if (boot) {
        // The reset after insertion is what boots the disk; without boot the image only sits in
        // the drive.
        adamsession_reset(session_, 0);
        notice(QString("Booting %1 from %2").arg(name, QString::fromUtf8(drive)));
    } else {
        notice(QString("%1 is in %2").arg(name, QString::fromUtf8(drive)));
    }
}

void MainWindow::eject_cartridge() {
    // The same settings as booting a disk: no cartridge and machine 0, followed by a fresh start.
    adamsession_set_str(session_, "cart_path", "");
    adamsession_set_int(session_, "machine", 0);
    restart_session();
}

bool MainWindow::start_session() {
    adamsession_opts opts;
    // Options are built from the current settings, so values written just before, such as
    // cart_path, take effect.
    adamsession_default_opts(session_, &opts);
    if (adamsession_start(session_, &opts) != 0) {
        const QString error = QString::fromUtf8(adamsession_last_error(session_));
        // Only a rejected cartridge has a fallback; any other start error is shown and the method
        // returns false.
        if (!adamsession_cart_rejected(session_)) {
            vessaro_message(this, prompt_kind::warning, "Vessaro", error);
            return false;
        }
        // Not kept as the start-up choice: every later start would fail too.
        adamsession_set_str(session_, "cart_path", "");
        adamsession_set_int(session_, "machine", 0);
        vessaro_message(this, prompt_kind::warning, "Vessaro", error + "\n\nThe ADAM is started instead.");
        // Options are rebuilt after the cartridge settings are cleared, otherwise the retry would
        // ask for the rejected cartridge again.
        adamsession_default_opts(session_, &opts);
        if (adamsession_start(session_, &opts) != 0) {
            vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(adamsession_last_error(session_)));
            return false;
        }
    }
    if (const char* warning = adamsession_start_warning(session_); *warning)
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(warning));
    // A built-in peripheral moved off the usual port (another window holds it).
    const QString endpoint = QString::fromUtf8(adamsession_boip_endpoint(session_));
    if (!adamsession_tolvane_external(session_) && adamsession_tolvane_running(session_) &&
        endpoint != QString("127.0.0.1:%1").arg(ADAMSESSION_BOIP_PORT))
        notice(QString("Port %1 is in use; this window's Tolvane link is on %2").arg(ADAMSESSION_BOIP_PORT).arg(endpoint));
    return true;
}

void MainWindow::restart_session() {
    // Settings are written out before the stop so values just set, like cart_path and machine, are
    // stored before the new start reads them.
    adamsession_settings_flush(session_);
    adamsession_stop(session_);
    start_session();
}

void MainWindow::show_connection_dialog() {
    // One dialog at a time: a second request brings the open one forward.
    if (conn_dialog_) {
        conn_dialog_->raise();
        conn_dialog_->activateWindow();
        return;
    }
    conn_dialog_ = new ConnectionDialog(this, session_);
    // A connection change restarts the session so the new connection settings apply.
    connect(conn_dialog_, &ConnectionDialog::connection_changed, this, [this] { restart_session(); });
    connect(conn_dialog_, &QDialog::finished, this, [this] {
        // When the dialog closes, focus returns to the main window, where keyboard input for the
        // machine goes.
        raise();
        activateWindow();
    });
    conn_dialog_->show();
}

void MainWindow::open_configuration() {
    // The configuration page belongs to the built-in peripheral; an external one has its own.
    if (adamsession_tolvane_external(session_)) {
        vessaro_message(this, prompt_kind::information, "Vessaro",
                        "Tolvane is external: use the web UI of the instance that connects to this app.");
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(adamsession_tolvane_webui_url(session_))));
}

void MainWindow::show_console_log() {
    if (adamsession_tolvane_external(session_)) {
        vessaro_message(this, prompt_kind::information, "Vessaro",
                        "Tolvane is external: its console output is in the process that is running it.");
        return;
    }
    // Created on first use and kept until it closes; later requests only bring it forward.
    if (!log_window_) log_window_ = new LogWindow(session_);
    log_window_->show();
    log_window_->raise();
    log_window_->activateWindow();
}

void MainWindow::show_about() {
    const QString text = QString("Vessaro 0.16.0\nSelf-contained Coleco ADAM with built-in Tolvane.\n\nDisplay: %1")
                             .arg(QString::fromUtf8(adam_display_renderer()));
    vessaro_message(this, prompt_kind::about, "About Vessaro", text);
}

void MainWindow::toggle_fullscreen() {
    if (!fullscreen_) {
        // The maximized state and normal geometry are kept before going full screen so leaving it
        // can restore them.
        prev_maximized_ = isMaximized();
        prev_geometry_ = normalGeometry();
        fullscreen_ = true;
        menuBar()->hide();
        showFullScreen();
    } else {
        fullscreen_ = false;
        menuBar()->show();
        if (prev_maximized_) {
            showMaximized();
        } else {
            showNormal();
            // An invalid stored rectangle leaves the size to showNormal.
            if (prev_geometry_.isValid()) setGeometry(prev_geometry_);
        }
    }
}

void MainWindow::save_window_size() {
    // In full screen the geometry from before full screen is stored, not the full-screen size.
    const QRect normal = fullscreen_ ? prev_geometry_ : normalGeometry();
    const bool maximized = fullscreen_ ? prev_maximized_ : isMaximized();
    // A too-small size is not stored, matching the rejection in main_window_initial_size, but the
    // maximized flag is always stored.
    if (normal.width() >= k_min_size && normal.height() >= k_min_size) {
        adamsession_set_int(session_, "window_width", normal.width());
        adamsession_set_int(session_, "window_height", normal.height());
    }
    adamsession_set_int(session_, "window_maximized", maximized ? 1 : 0);
    adamsession_settings_flush(session_);
}

// --- Notices and the timer ----------------------------------------------

void MainWindow::notice(const QString& text) { notice_at(text, now_ms()); }

void MainWindow::notice_at(const QString& text, int64_t now) {
    const QByteArray utf8 = text.toUtf8();
    // title_notice_show records the text and time in notice_ and returns the title to show;
    // tick_at later asks title_notice_expire when to restore the plain title.
    const std::string title = title_notice_show(notice_, std::string_view(utf8.constData(), size_t(utf8.size())), now);
    setWindowTitle(QString::fromStdString(title));
    // The same text also goes onto the display overlay.
    adam_display_overlay_notice(text);
}

void MainWindow::tick_at(int64_t now) {
    int action = 0;
    while (adamsession_sysaction_take(session_, &action)) reset_at(action, now);
    const uint64_t generation = adamsession_gamepad_generation(session_);
    // A changed generation means gamepad events happened since the last tick; only the latest
    // event text is shown, then the controllers window and preferences are told.
    if (generation != pad_generation_) {
        pad_generation_ = generation;
        char text[160];
        if (adamsession_gamepad_last_event(session_, text, sizeof text) > 0) notice_at(QString::fromUtf8(text), now);
        adam_controllers_window_refresh();
        adam_prefs_gamepads_changed();
    }
    // When the notice has expired, the plain title and an empty overlay notice return.
    if (title_notice_expire(notice_, now)) {
        setWindowTitle("Vessaro");
        adam_display_overlay_notice(QString());
    }
    tick_frame_rate(now);
    // A restart (a new cartridge) runs unpaused.
    if (pause_action_ && pause_action_->isChecked() != (adamsession_paused(session_) != 0)) sync_playback_actions();
}

void MainWindow::show_input_settings() {
    // The callback restarts only when the dialog reports a change, so new bindings reach a fresh
    // session.
    adam_prefs_show(this, session_, {[this](bool changed) {
                        if (!changed) return;
                        restart_session();
                        adam_controllers_window_refresh();
                    }});
}

// --- Events ----------------------------------------------------------------

bool MainWindow::handle_key(QKeyEvent* e) {
    // Presses and releases both come here; the window keys below ignore releases and auto-repeat
    // but still return true, so the machine never sees them.
    const bool down = e->type() == QEvent::KeyPress;
    switch (e->key()) {
    case Qt::Key_F9:
        if (down && !e->isAutoRepeat()) adam_controllers_window_toggle(this, session_);
        return true;
    case Qt::Key_F11:
        if (down && !e->isAutoRepeat()) toggle_fullscreen();
        return true;
    case Qt::Key_F12:
        if (down && !e->isAutoRepeat()) adam_debugger_toggle(this, session_);
        return true;
    case ADAM_REWIND_KEY:
        // Held: the machine steps back while the key is down. The keypad's
        // 1 with Num Lock off arrives as End too; it stays a keypad key.
        if (e->modifiers() & Qt::KeypadModifier) break;
        if (!e->isAutoRepeat()) adamsession_rewind_hold(session_, down ? 1 : 0);
        return true;
    case Qt::Key_F10:
        // Opens the menu bar, as the window system's F10 does elsewhere.
        if (down && !e->isAutoRepeat() && !menuBar()->isHidden() && !menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().first());
        return true;
    default: break;
    }
    // The order decides who owns a key: window keys, then the controllers' key mapping, then
    // player keys, and last the emulated keyboard.
    if (adam_controllers_map_key(e)) return true;
    if (handle_player_key(e)) return true;
    // The UTF-8 bytes must outlive key, which holds only their pointer, until adam_qt_key_event
    // returns.
    const QByteArray text = e->text().toUtf8();
    const adam_key_event key{down ? 1 : 0,
                             e->isAutoRepeat() ? 1 : 0,
                             e->nativeScanCode(),
                             e->key(),
                             text.constData(),
                             static_cast<unsigned>(e->modifiers().toInt())};
    // A key the emulated keyboard does not take returns false, and event passes it on to
    // QMainWindow::event.
    return adam_qt_key_event(session_, key) != 0;
}

bool MainWindow::handle_player_key(QKeyEvent* e) {
    const bool down = e->type() == QEvent::KeyPress;
    // The fast-forward key lets go whatever the modifiers are by then.
    if (!down && e->key() == Qt::Key_PageUp && fast_by_key_ && !e->isAutoRepeat()) {
        set_fast_forward(false);
        return true;
    }
    const player_action action = player_action_for_key(e->key(), static_cast<unsigned>(e->modifiers().toInt()));
    if (action == player_action::none) return false;
    // A key bound to a control in the input settings drives that control.
    const adam_key_event key{down ? 1 : 0, e->isAutoRepeat() ? 1 : 0, e->nativeScanCode(), e->key(), nullptr,
                             static_cast<unsigned>(e->modifiers().toInt())};
    const uint32_t keysym = adam_qt_event_keysym(key);
    // Returning false here hands the key on, so handle_key passes it to the emulated keyboard.
    if (keysym != 0 && adamsession_target_for_key(session_, keysym) >= 0) return false;
    // Releases of player keys are consumed so the machine never sees a lone release.
    if (!down) return true;
    // Only these three act on auto-repeat while held; the other actions fire once per press.
    const bool repeats = action == player_action::frame_advance || action == player_action::volume_up ||
                         action == player_action::volume_down;
    if (e->isAutoRepeat() && !repeats) return true;
    switch (action) {
    case player_action::pause: toggle_pause(); break;
    case player_action::frame_advance: frame_advance(); break;
    case player_action::fast_forward:
        // Marks the hold so the key's release ends fast forward.
        fast_by_key_ = true;
        set_fast_forward(true);
        break;
    case player_action::screenshot: take_screenshot(false); break;
    case player_action::screenshot_as_shown: take_screenshot(true); break;
    case player_action::volume_up: change_volume(k_volume_step); break;
    case player_action::volume_down: change_volume(-k_volume_step); break;
    case player_action::mute: toggle_mute(); break;
    case player_action::none: break;
    }
    return true;
}

bool MainWindow::event(QEvent* e) {
    // Before QWidget::event, which would take Tab for focus changes.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        if (handle_key(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    return QMainWindow::event(e);
}

void MainWindow::inputMethodEvent(QInputMethodEvent* e) {
    // Only the committed text types: a preedit is the input method's own
    // business until it commits. An accented letter, which the ADAM lacks,
    // types its letter (its accent comes apart from it and is dropped).
    if (!e->commitString().isEmpty())
        adam_key_commit(session_, e->commitString().normalized(QString::NormalizationForm_D).toUtf8().constData());
    // Accepted even when nothing was committed, so preedit-only events end here.
    e->accept();
}

QVariant MainWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    // Reports input as enabled so the input method works with this window, which has no text field
    // of its own.
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    // A fixed 1 x 1 rectangle at the top left is the cursor position given to the input method.
    case Qt::ImCursorRectangle: return QRect(0, 0, 1, 1);
    default: return QMainWindow::inputMethodQuery(query);
    }
}

void MainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) {
        if (!isActiveWindow()) {
            // Held keys and controls are released on focus loss, since their key-up events will go
            // to another window.
            adamsession_release_all(session_);
            if (fast_by_key_) set_fast_forward(false);  // its release will go elsewhere
            adamsession_rewind_hold(session_, 0);
            // Only a running, unpaused machine is paused here, and paused_by_focus_ marks it so
            // reactivation resumes only what this code paused.
            if (inactive_action_->isChecked() && adamsession_is_running(session_) && !adamsession_paused(session_)) {
                adamsession_set_paused(session_, 1);
                paused_by_focus_ = true;
                sync_playback_actions();
            }
        } else if (paused_by_focus_) {
            // A user pause or resume in between would have cleared the flag, leaving the machine
            // as the user set it.
            paused_by_focus_ = false;
            adamsession_set_paused(session_, 0);
            sync_playback_actions();
        }
    }
    QMainWindow::changeEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    save_window_size();
    // Any open preferences session is dropped before the window goes.
    adam_prefs_abandon();
    // The log window has no parent, so it is closed here or it would stay open after the main
    // window.
    if (log_window_) log_window_->close();
    e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* data = e->mimeData();
    // Only the first URL is checked here; dropEvent then opens every local file in the drop.
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    for (const QUrl& url : e->mimeData()->urls()) {
        // Each file takes the same import path as the menus, so a failing file shows its own
        // warning and the later files still open.
        if (url.isLocalFile()) open_media_file(url.toLocalFile());
    }
    e->acceptProposedAction();
}
