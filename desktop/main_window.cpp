#include "desktop/main_window.h"

#include <QAction>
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

#include "desktop/connection_dialog.h"
#include "desktop/controllers_window.h"
#include "desktop/display.h"
#include "desktop/help_window.h"
#include "desktop/keys.h"
#include "desktop/log_window.h"
#include "desktop/prefs.h"
#include "desktop/prompts.h"
#include "desktop/state_keys.h"
#include "session/gamepad_sdl.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/savestates.h"
#include "session/session.h"

namespace {

constexpr int k_default_width = 1088, k_default_height = 950, k_min_size = 200;

bool is_cartridge_file(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "rom" || ext == "col" || ext == "bin";
}

}  // namespace

QSize main_window_initial_size(int width, int height) {
    if (width < k_min_size || height < k_min_size) return {k_default_width, k_default_height};
    return {width, height};
}

int64_t MainWindow::now_ms() {
    using namespace std::chrono;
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
    resize(main_window_initial_size(adamsession_get_int(s, "window_width", k_default_width),
                                    adamsession_get_int(s, "window_height", k_default_height)));
    build_menus();
    // F1 stays with the emulated keyboard here (SmartKey I).
    adam_help_install();
    adam_help_set_context(this, "main", 0);

    pad_generation_ = adamsession_gamepad_generation(s);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { tick_at(now_ms()); });
    timer_->start(50);
}

MainWindow::~MainWindow() {
    adam_prefs_abandon();
    if (log_window_) delete log_window_.data();
}

void MainWindow::create_display() {
    if (display_) return;
    display_ = adam_display_create(this, session_);
    if (display_) setCentralWidget(display_);
}

void MainWindow::build_menus() {
    QMenuBar* bar = menuBar();
    auto add = [this](QMenu* menu, const char* text, auto&& action) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    QMenu* machine = bar->addMenu("&Machine");
    add(machine, "Reset Computer (ADAM)", [this] { reset_machine(ADAM_SYSACTION_RESET_COMPUTER); });
    add(machine, "Reset Game (ColecoVision)", [this] { reset_machine(ADAM_SYSACTION_RESET_GAME); });
    build_state_menus(machine);
    machine->addSeparator();
    add(machine, "E&xit", [this] { exit_application(); });

    QMenu* media = bar->addMenu("M&edia");
    add(media, "Import Disk or Data Pack...", [this] { import_media(); });
    add(media, "Load Cartridge...", [this] { load_cartridge(); });
    add(media, "Eject Cartridge", [this] { eject_cartridge(); });

    QMenu* tolvane = bar->addMenu("&Tolvane");
    add(tolvane, "Connection...", [this] { show_connection_dialog(); });
    add(tolvane, "Configuration...", [this] { open_configuration(); });
    add(tolvane, "Console Log...", [this] { show_console_log(); });

    QMenu* view = bar->addMenu("&View");
    add(view, "Fullscreen\tF11", [this] { toggle_fullscreen(); });
    add(view, "Controllers\tF9", [this] { adam_controllers_window_toggle(this, session_); });
    add(view, "Input Settings...", [this] { show_input_settings(); });

    QMenu* help = bar->addMenu("&Help");
    add(help, "Vessaro &Help\tCtrl+Shift+H", [this] { adam_help_for(this); });
    help->addSeparator();
    add(help, "About Vessaro", [this] { show_about(); });
}

// --- Menu commands -------------------------------------------------------

void MainWindow::reset_machine(int action) { reset_at(action, now_ms()); }

void MainWindow::reset_at(int action, int64_t now) {
    if (!adamsession_is_running(session_)) {
        notice_at("Nothing to reset: no machine is running", now);
        return;
    }
    adamsession_sysaction(session_, action);
    notice_at(action == ADAM_SYSACTION_RESET_GAME ? "Game reset" : "Computer reset", now);
}

void MainWindow::exit_application() {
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
    if (adamsession_import_media(session_, source.constData(), dest, sizeof dest) != 0) {
        vessaro_message(this, prompt_kind::warning, "Vessaro", QString::fromUtf8(adamsession_last_error(session_)));
        return false;
    }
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
    bool started = false;
    QStringList media;
    for (const QString& file : files) {
        const QString ext = QFileInfo(file).suffix().toLower();
        if (ext == "dsk" || ext == "ddp") media << file;
        else if (open_media_file(file)) started = adamsession_is_running(session_) != 0;
    }
    if (!started) start_session();
    // The peripheral runs now: the image goes straight into its drive.
    for (const QString& file : media) open_media_file(file, true);
}

void MainWindow::place_in_drive(const QString& image, bool boot) {
    const QString name = QFileInfo(image).fileName();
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
        adamsession_reset(session_, 0);
        notice(QString("Booting %1 from %2").arg(name, QString::fromUtf8(drive)));
    } else {
        notice(QString("%1 is in %2").arg(name, QString::fromUtf8(drive)));
    }
}

void MainWindow::eject_cartridge() {
    adamsession_set_str(session_, "cart_path", "");
    adamsession_set_int(session_, "machine", 0);
    restart_session();
}

bool MainWindow::start_session() {
    adamsession_opts opts;
    adamsession_default_opts(session_, &opts);
    if (adamsession_start(session_, &opts) != 0) {
        const QString error = QString::fromUtf8(adamsession_last_error(session_));
        if (!adamsession_cart_rejected(session_)) {
            vessaro_message(this, prompt_kind::warning, "Vessaro", error);
            return false;
        }
        // Not kept as the start-up choice: every later start would fail too.
        adamsession_set_str(session_, "cart_path", "");
        adamsession_set_int(session_, "machine", 0);
        vessaro_message(this, prompt_kind::warning, "Vessaro", error + "\n\nThe ADAM is started instead.");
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
    adamsession_settings_flush(session_);
    adamsession_stop(session_);
    start_session();
}

void MainWindow::show_connection_dialog() {
    if (conn_dialog_) {
        conn_dialog_->raise();
        conn_dialog_->activateWindow();
        return;
    }
    conn_dialog_ = new ConnectionDialog(this, session_);
    connect(conn_dialog_, &ConnectionDialog::connection_changed, this, [this] { restart_session(); });
    connect(conn_dialog_, &QDialog::finished, this, [this] {
        raise();
        activateWindow();
    });
    conn_dialog_->show();
}

void MainWindow::open_configuration() {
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
            if (prev_geometry_.isValid()) setGeometry(prev_geometry_);
        }
    }
}

void MainWindow::save_window_size() {
    const QRect normal = fullscreen_ ? prev_geometry_ : normalGeometry();
    const bool maximized = fullscreen_ ? prev_maximized_ : isMaximized();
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
    const std::string title = title_notice_show(notice_, std::string_view(utf8.constData(), size_t(utf8.size())), now);
    setWindowTitle(QString::fromStdString(title));
}

void MainWindow::tick_at(int64_t now) {
    int action = 0;
    while (adamsession_sysaction_take(session_, &action)) reset_at(action, now);
    const uint64_t generation = adamsession_gamepad_generation(session_);
    if (generation != pad_generation_) {
        pad_generation_ = generation;
        char text[160];
        if (adamsession_gamepad_last_event(session_, text, sizeof text) > 0) notice_at(QString::fromUtf8(text), now);
        adam_controllers_window_refresh();
        adam_prefs_gamepads_changed();
    }
    if (title_notice_expire(notice_, now)) setWindowTitle("Vessaro");
}

void MainWindow::show_input_settings() {
    adam_prefs_show(this, session_, {[this](bool changed) {
                        if (!changed) return;
                        restart_session();
                        adam_controllers_window_refresh();
                    }});
}

// --- Events ----------------------------------------------------------------

bool MainWindow::handle_key(QKeyEvent* e) {
    const bool down = e->type() == QEvent::KeyPress;
    switch (e->key()) {
    case Qt::Key_F9:
        if (down && !e->isAutoRepeat()) adam_controllers_window_toggle(this, session_);
        return true;
    case Qt::Key_F11:
        if (down && !e->isAutoRepeat()) toggle_fullscreen();
        return true;
    case ADAM_REWIND_KEY:
        // Held: the machine steps back while the key is down. The keypad's
        // 9 with Num Lock off arrives as Page Up too; it stays a keypad key.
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
    if (adam_controllers_map_key(e)) return true;
    const QByteArray text = e->text().toUtf8();
    const adam_key_event key{down ? 1 : 0,
                             e->isAutoRepeat() ? 1 : 0,
                             e->nativeScanCode(),
                             e->key(),
                             text.constData(),
                             static_cast<unsigned>(e->modifiers().toInt())};
    return adam_qt_key_event(session_, key) != 0;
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
    e->accept();
}

QVariant MainWindow::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    case Qt::ImCursorRectangle: return QRect(0, 0, 1, 1);
    default: return QMainWindow::inputMethodQuery(query);
    }
}

void MainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
        adamsession_release_all(session_);
        adamsession_rewind_hold(session_, 0);
    }
    QMainWindow::changeEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    save_window_size();
    adam_prefs_abandon();
    if (log_window_) log_window_->close();
    e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* data = e->mimeData();
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) open_media_file(url.toLocalFile());
    }
    e->acceptProposedAction();
}
