// The main window on Qt's offscreen platform: menus, notices, media commands
// restarting the session, the connection dialog, window size and focus.
#include "desktop/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/net.h"
#include "desktop/app_icon.h"
#include "desktop/prompts.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/session.h"
#include "tests/session/temp_session.h"

namespace {

// One prompt as record_message captures it in place of a dialog: its kind, title and text.
struct Message {
    prompt_kind kind;
    QString title, text;
};
// Filled by the prompt hook and read by the tests. SetUp empties it, so each test sees only the
// prompts it caused, in order.
std::vector<Message> g_messages;
// The answer to every open-file prompt. It is empty after SetUp, so a test that opens a file must
// set it first.
QString g_file_to_open;

void record_message(prompt_kind kind, const QString& title, const QString& text) {
    g_messages.push_back({kind, title, text});
}
// Ignores the prompt's argument and returns g_file_to_open whatever is asked.
QString answer_open_file(const QString&) { return g_file_to_open; }

class MainWindowTest : public TempSession {
protected:
    void SetUp() override {
        TempSession::SetUp();
        g_messages.clear();
        g_file_to_open.clear();
        // Routes every prompt to the two functions above. Without them a prompt is a modal box
        // that blocks until closed, as the icon test shows when it clears the hooks and needs a
        // timer to close the box.
        vessaro_set_prompt_hooks(record_message, answer_open_file);
    }
    // Hooks are cleared and the session stopped before TempSession tears down, so nothing left
    // running outlives the test's folder.
    void TearDown() override {
        vessaro_set_prompt_hooks(nullptr, nullptr);
        adamsession_stop(s);
        TempSession::TearDown();
    }
    // Reads settings.ini from the session's config path as one string. An unreadable file gives
    // "", so a find() check fails rather than throws. Tests use it to prove a setting was written
    // to disk, not only held in the session.
    std::string settings_file() {
        std::ifstream in(std::string(adamsession_config_path(s)) + "/settings.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Writes size bytes of 0x55 under the test root and returns the path. A size of 0 gives the
    // empty cartridge used in the broken-cartridge test.
    std::string write_file(const char* name, size_t size) {
        const std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << std::string(size, '\x55');
        return path;
    }
};

// Flattens the bar: each top-level title, then its items indented by two spaces, with separators
// as "-". It calls menu() on every top-level action, so every top-level action must have a menu.
QStringList menu_texts(QMenuBar* bar) {
    QStringList out;
    for (QAction* menu : bar->actions()) {
        out << menu->text();
        for (QAction* item : menu->menu()->actions()) out << "  " + (item->isSeparator() ? "-" : item->text());
    }
    return out;
}

}  // namespace

// Items with a shortcut carry it after a tab in their text, so the order, the wording and the
// shortcut text are all checked together.
TEST_F(MainWindowTest, MenusInOrder) {
    MainWindow w(s);
    const QStringList expected = {
        "&Machine", "  Reset Computer (ADAM)", "  Reset Game (ColecoVision)", "  -", "  Pause\tPause",
        "  Frame Advance\tPage Down", "  Fast Forward\tPage Up (hold)", "  Speed", "  Pause When Inactive", "  -",
        "  Volume Up\tAlt++", "  Volume Down\tAlt+-", "  Mute\tAlt+Shift+M", "  -", "  Save State", "  Load State",
        "  Rewind (hold)\tEnd", "  -", "  E&xit",
        "M&edia", "  Import Disk or Data Pack...", "  Load Cartridge...", "  Eject Cartridge", "  -", "  Recent",
        "&Tolvane", "  Connection...", "  Configuration...", "  Console Log...",
        "&View", "  Fullscreen\tF11", "  Controllers\tF9", "  Input Settings...", "  Debugger\tF12", "  -", "  Screenshot\tPrint",
        "  Screenshot (As Shown)\tShift+Print", "  Frame Rate",
        "&Help", "  Vessaro &Help\tCtrl+Shift+H", "  -", "  About Vessaro",
    };
    EXPECT_EQ(menu_texts(w.menuBar()), expected);
    EXPECT_EQ(w.windowTitle(), "Vessaro");
}

// A notice lasts 4000 ms from the latest one. "Game reset" at 3000 replaces the first notice,
// still shows at 6999 and is gone at 7000, and the first notice's own expiry at 5000 no longer
// matters.
TEST_F(MainWindowTest, NoticesReplaceEachOtherAndExpireAfterFourSeconds) {
    MainWindow w(s);
    w.notice_at("Computer reset", 1000);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Computer reset");
    w.notice_at("Game reset", 3000);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Game reset");
    w.tick_at(6999);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Game reset");
    w.tick_at(7000);
    EXPECT_EQ(w.windowTitle(), "Vessaro");

    // A posted system action is carried out and shown by the timer.
    ASSERT_TRUE(w.start_session());
    // Action 1 is taken and shown by the next tick, not when posted. take then returns 0, which
    // shows the tick took it from the queue.
    adamsession_sysaction_post(s, 1);
    w.tick_at(8000);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Game reset");
    int action = -1;
    EXPECT_EQ(adamsession_sysaction_take(s, &action), 0);
}

TEST_F(MainWindowTest, LoadAndEjectCartridgeRestartWithTheSettingsWritten) {
    MainWindow w(s);
    g_file_to_open = QString::fromStdString(write_file("game.rom", 8192));
    w.load_cartridge();
    // The streamed text is only evaluated when the assertion fails, which is exactly when
    // g_messages has a first element to print.
    ASSERT_TRUE(g_messages.empty()) << g_messages[0].text.toStdString();
    // The cartridge is copied into the data folder's carts directory, and cart_path names the
    // copy, not the file that was picked.
    const std::string copy = std::string(adamsession_data_path(s)) + "/carts/game.rom";
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "")), copy);
    EXPECT_EQ(adamsession_get_int(s, "machine", 0), 1);
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_NE(settings_file().find("cart_path=" + copy), std::string::npos) << settings_file();

    // Ejecting clears cart_path and sets machine back to 0, and the session is running again
    // afterwards.
    w.eject_cartridge();
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "x")), "");
    EXPECT_EQ(adamsession_get_int(s, "machine", 1), 0);
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_NE(settings_file().find("machine=0"), std::string::npos);
}

// With no machine running, the reset items (and posted reset actions) do not
// claim a reset.
TEST_F(MainWindowTest, ResetsClaimNothingWhileNoMachineRuns) {
    MainWindow w(s);
    w.reset_machine(ADAM_SYSACTION_RESET_COMPUTER);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Nothing to reset: no machine is running");
    // Ticking 5000 ms later expires the first notice, so the same title seen after the posted
    // reset proves the tick set it again rather than leaving the old notice up.
    w.tick_at(MainWindow::now_ms() + 5000);
    adamsession_sysaction_post(s, ADAM_SYSACTION_RESET_GAME);
    w.tick_at(MainWindow::now_ms());
    EXPECT_EQ(w.windowTitle(), "Vessaro - Nothing to reset: no machine is running");

    // Once a machine runs, the same reset call claims the reset and prompts nothing.
    ASSERT_TRUE(w.start_session());
    w.reset_machine(ADAM_SYSACTION_RESET_COMPUTER);
    EXPECT_EQ(w.windowTitle(), "Vessaro - Computer reset");
    EXPECT_TRUE(g_messages.empty());
}

// A saved cartridge that can no longer be loaded (here empty; deleted, a
// folder or a FIFO go the same way) is named with the reason, dropped from the
// settings, and the ADAM runs instead: the next start is not black again.
TEST_F(MainWindowTest, SavedCartridgeThatCannotBeLoadedIsDroppedAndTheAdamRuns) {
    // A zero-length file saved as cart_path with machine 1, as if kept from an earlier run.
    const std::string cart = write_file("broken.rom", 0);
    adamsession_set_str(s, "cart_path", cart.c_str());
    adamsession_set_int(s, "machine", 1);
    MainWindow w(s);
    // start_session still succeeds: the ADAM starts in place of the cartridge, and the single
    // warning gives the path and the reason.
    EXPECT_TRUE(w.start_session());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].kind, prompt_kind::warning);
    EXPECT_EQ(g_messages[0].text.toStdString(),
              "Cannot load the cartridge " + cart + ": the file is empty\n\nThe ADAM is started instead.");
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "x")), "");
    EXPECT_EQ(adamsession_get_int(s, "machine", 1), 0);
    EXPECT_NE(settings_file().find("machine=0"), std::string::npos);

    // Loading such a file from the menu warns and changes nothing.
    g_messages.clear();
    g_file_to_open = QString::fromStdString(cart);
    w.load_cartridge();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].text.toStdString(), "Cannot load the cartridge " + cart + ": the file is empty");
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "x")), "");
    EXPECT_TRUE(adamsession_is_running(s));
}

// A listener that cannot open is said plainly at the start.
TEST_F(MainWindowTest, ExternalAddressInUseIsShownAtTheStart) {
    // Port 0 lets the OS choose a free port. holder keeps it bound, so the session's own listener
    // on that address fails with "Address already in use".
    const int holder = net_listen("127.0.0.1", 0);
    ASSERT_GE(holder, 0);
    const std::string addr = "127.0.0.1:" + std::to_string(net_local_port(holder));
    adamsession_set_int(s, "tolvane_external", 1);
    adamsession_set_str(s, "tolvane_external_addr", addr.c_str());
    MainWindow w(s);
    // The failed listener does not stop the start: the only effect is one warning that says the
    // machine runs without a peripheral.
    EXPECT_TRUE(w.start_session());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].kind, prompt_kind::warning);
    EXPECT_EQ(g_messages[0].text.toStdString(), "Cannot listen on " + addr +
                                                    " for the external Tolvane (Address already in use): the "
                                                    "machine runs without a peripheral.");
    // The session is stopped before the holding socket is closed.
    adamsession_stop(s);
    net_close(holder);
}

TEST_F(MainWindowTest, FailedImportWarnsAndChangesNothing) {
    MainWindow w(s);
    g_file_to_open = QString::fromStdString(write_file("notes.txt", 10));
    w.import_media();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].kind, prompt_kind::warning);
    EXPECT_EQ(g_messages[0].title, "Vessaro");
    // The warning's text is the session's last error word for word, so the window adds nothing to
    // the reason, and the failed import leaves machine at 0 and nothing running.
    EXPECT_EQ(g_messages[0].text, QString::fromUtf8(adamsession_last_error(s)));
    EXPECT_TRUE(g_messages[0].text.contains("Unsupported media type"));
    EXPECT_EQ(adamsession_get_int(s, "machine", 0), 0);
    EXPECT_FALSE(adamsession_is_running(s));
}

TEST_F(MainWindowTest, ConnectionDialogValidatesAndRestartsOnlyOnChange) {
    MainWindow w(s);
    // The address box stays disabled until the external box is checked, and its placeholder shows
    // the address format.
    w.show_connection_dialog();
    ConnectionDialog* d = w.connection_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Tolvane Connection");
    EXPECT_FALSE(d->address_box()->isEnabled());
    EXPECT_EQ(d->address_box()->placeholderText(), "0.0.0.0:65216");
    QSignalSpy changed(d, &ConnectionDialog::connection_changed);

    d->external_box()->setChecked(true);
    EXPECT_TRUE(d->address_box()->isEnabled());
    d->address_box()->setText("not an address");
    // With external checked, an address that does not parse is refused: accept returns false, one
    // warning gives an example, and tolvane_external stays 0.
    EXPECT_FALSE(d->accept_settings());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].title, "External Tolvane");
    EXPECT_EQ(g_messages[0].text, "That is not an address:port.\n\nExample: 0.0.0.0:65216");
    EXPECT_EQ(adamsession_get_int(s, "tolvane_external", 0), 0);

    // Unchecked, the text is stored as it stands, trimmed of spaces and tabs.
    d->external_box()->setChecked(false);
    d->address_box()->setText(" \tnot an address  ");
    EXPECT_TRUE(d->accept_settings());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(std::string(adamsession_get_str(s, "tolvane_external_addr", "")), "not an address");
    EXPECT_EQ(adamsession_get_int(s, "tolvane_external", 1), 0);

    // OK with nothing changed: no restart.
    ConnectionDialog again(&w, s);
    QSignalSpy unchanged(&again, &ConnectionDialog::connection_changed);
    EXPECT_EQ(again.address_box()->text(), "not an address");
    EXPECT_TRUE(again.accept_settings());
    EXPECT_EQ(unchanged.count(), 0);
}

TEST_F(MainWindowTest, WindowSizeRules) {
    struct Case {
        int width, height;
        QSize expected;
    };
    // Sizes below the limit fall back to 1088x950: 150 wide or 199 high do, while 200x200 and
    // 1280x720 are kept as given.
    const Case cases[] = {{150, 600, {1088, 950}}, {800, 199, {1088, 950}}, {200, 200, {200, 200}},
                          {1280, 720, {1280, 720}}};
    for (const Case& c : cases) EXPECT_EQ(main_window_initial_size(c.width, c.height), c.expected);

    // The saved size 150x700 is too narrow, so the window opens at the fallback size.
    adamsession_set_int(s, "window_width", 150);
    adamsession_set_int(s, "window_height", 700);
    {
        MainWindow w(s);
        EXPECT_EQ(w.size(), QSize(1088, 950));
        w.resize(640, 480);
        w.show();
        w.toggle_fullscreen();
        EXPECT_TRUE(w.is_fullscreen());
        EXPECT_TRUE(w.menuBar()->isHidden());
        // Leaving from fullscreen stores the 640x480 the window had before fullscreen, with
        // window_maximized 0. The checks after the block also read settings.ini to prove it was
        // written.
        w.exit_application();  // the size before fullscreen is kept, not the screen's
    }
    EXPECT_EQ(adamsession_get_int(s, "window_width", 0), 640);
    EXPECT_EQ(adamsession_get_int(s, "window_height", 0), 480);
    EXPECT_EQ(adamsession_get_int(s, "window_maximized", 1), 0);
    EXPECT_NE(settings_file().find("window_width=640"), std::string::npos);
}

TEST_F(MainWindowTest, FullscreenKeyTogglesOncePerPressAndReleaseIsSwallowed) {
    MainWindow w(s);
    w.show();
    // A first press, an auto-repeated press and a release of F11.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    QApplication::sendEvent(&w, &repeat);
    QApplication::sendEvent(&w, &repeat);
    EXPECT_TRUE(w.is_fullscreen());
    // sendEvent returning true shows the release was consumed, and it leaves fullscreen as it was.
    // Only the next real press turns it off and shows the menu bar again.
    EXPECT_TRUE(QApplication::sendEvent(&w, &release));
    EXPECT_TRUE(w.is_fullscreen());
    QApplication::sendEvent(&w, &press);
    EXPECT_FALSE(w.is_fullscreen());
    EXPECT_FALSE(w.menuBar()->isHidden());
}

TEST_F(MainWindowTest, LosingFocusReleasesHeldKeys) {
    MainWindow w(s);
    // Keypad 8 (bound to controller 1's Up) held down.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_8, Qt::KeypadModifier, 80, 0, 0, "8");
    QApplication::sendEvent(&w, &press);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7E7F);
    QEvent deactivate(QEvent::ActivationChange);
    // The window was never shown, so on this activation change it is not the active window, and
    // any key still held is released, bringing the word back to 0x7F7F.
    QApplication::sendEvent(&w, &deactivate);  // the window is not the active one
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
}

TEST_F(MainWindowTest, AboutBoxNamesTheRenderer) {
    MainWindow w(s);
    w.show_about();
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].kind, prompt_kind::about);
    EXPECT_EQ(g_messages[0].title, "About Vessaro");
    EXPECT_TRUE(g_messages[0].text.startsWith(
        "Vessaro 0.16.0\nSelf-contained Coleco ADAM with built-in Tolvane.\n\nDisplay: "));
}

// The icon must come from resources built into the program, with exactly the 32, 64 and 256 pixel
// sizes.
TEST_F(MainWindowTest, TheIconIsInTheWindowsAndTheAboutBox) {
    const QIcon icon = vessaro_app_icon();
    ASSERT_FALSE(icon.isNull()) << "the icon's resources are not in the program";
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{32, 32}, {64, 64}, {256, 256}}));
    QApplication::setWindowIcon(icon);
    {
        MainWindow w(s);
        EXPECT_FALSE(w.windowIcon().isNull());
        // The About box itself, as the user gets it.
        vessaro_set_prompt_hooks(nullptr, nullptr);
        QPixmap shown;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->iconPixmap();
                box->accept();
            }
        });
        closer.start(10);
        w.show_about();
        EXPECT_FALSE(shown.isNull());
    }
    // Clears the application icon, so tests that run later do not get it.
    QApplication::setWindowIcon(QIcon());
}

TEST_F(MainWindowTest, DroppedFilesAreOpenedLikeTheMediaMenu) {
    MainWindow w(s);
    const std::string rom = write_file("dropped.col", 16384);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(rom))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    // The drag must be accepted on entry, or Qt would not deliver the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    // A dropped cartridge takes the same path as the Media menu: it is copied into carts, machine
    // becomes 1, the session runs and nothing is prompted.
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "")),
              std::string(adamsession_data_path(s)) + "/carts/dropped.col");
    EXPECT_EQ(adamsession_get_int(s, "machine", 0), 1);
    EXPECT_TRUE(adamsession_is_running(s));
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(MainWindowTest, ConsoleLogFollowsTheEndUnlessScrolledUp) {
    MainWindow w(s);
    w.show_console_log();
    LogWindow* log = w.log_window();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->windowTitle(), "Tolvane Console Log");
    // The placeholder text is shown until the first output arrives.
    EXPECT_EQ(log->text_box()->toPlainText(), "(no Tolvane output yet)");
    log->resize(400, 300);
    log->show();

    std::string text;
    // 300 lines overflow a 400x300 box, so the scroll bar has a range to test.
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    log->show_text(text);
    QScrollBar* bar = log->text_box()->verticalScrollBar();
    // show_text follows the end only when the bar was already at its maximum before the call.
    // Scrolled up to 10, the bar stays at 10 as text grows.
    EXPECT_EQ(bar->value(), bar->maximum());  // follows the end
    bar->setValue(10);                         // the user scrolls up
    text += "more\n";
    log->show_text(text);
    EXPECT_EQ(bar->value(), 10);
    bar->setValue(bar->maximum());
    text += "and more\n";
    log->show_text(text);
    EXPECT_EQ(bar->value(), bar->maximum());
    log->close();
}

TEST_F(MainWindowTest, ExternalPeripheralHasNoConsoleOrConfigurationHere) {
    adamsession_set_int(s, "tolvane_external", 1);
    adamsession_set_str(s, "tolvane_external_addr", "127.0.0.1:47311");
    // Started directly with audio off, not through start_session.
    adamsession_opts o;
    adamsession_default_opts(s, &o);
    o.start_audio = 0;
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);
    MainWindow w(s);
    w.show_console_log();
    w.open_configuration();
    // With the peripheral external, neither command opens a window. Each one gives one prompt
    // saying where to look instead, in the order they were called.
    EXPECT_EQ(w.log_window(), nullptr);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0].text, "Tolvane is external: its console output is in the process that is running it.");
    EXPECT_EQ(g_messages[1].text, "Tolvane is external: use the web UI of the instance that connects to this app.");
}

// A disk imported while the peripheral is external (or not running) lands in
// the SD folder, and the user is told where and who must mount it.
TEST_F(MainWindowTest, AnImportedDiskWithoutTheBuiltInPeripheralSaysWhereItWent) {
    const std::filesystem::path source = root / "peripheral";
    std::filesystem::create_directories(source / "SD");
    std::ofstream(source / "tolvaneconfig.ini") << "[BOIP]\nport = 65216\n";
    const std::string cfg = (root / "p-config").string(), data = (root / "p-data").string(), src = source.string();
    // A second session with its own settings and data folders. Its peripheral source folder holds
    // an SD folder and a config file.
    adamsession_paths p{};
    p.settings_dir = cfg.c_str();
    p.data_dir = data.c_str();
    p.tolvane_lib = "/nonexistent/libtolvane.so";  // never loaded: nothing starts
    p.tolvane_data_source = src.c_str();
    adamsession* other = adamsession_new(&p);
    ASSERT_NE(other, nullptr);
    {
        MainWindow w(other);
        const std::string disk = write_file("game.dsk", 2048);
        // Imported disks are copied into the data folder's tolvane/SD folder.
        const std::string copy = data + "/tolvane/SD/game.dsk";

        adamsession_set_int(other, "tolvane_external", 1);
        // With external set, the import succeeds, copies the disk and gives one information prompt
        // that names the copy and says the peripheral is external.
        ASSERT_TRUE(w.open_media_file(QString::fromStdString(disk)));
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].kind, prompt_kind::information);
        EXPECT_TRUE(g_messages[0].text.contains(QString::fromStdString(copy))) << g_messages[0].text.toStdString();
        EXPECT_TRUE(g_messages[0].text.contains("external")) << g_messages[0].text.toStdString();
        EXPECT_TRUE(std::filesystem::is_regular_file(copy));

        adamsession_set_int(other, "tolvane_external", 0);
        // With external cleared, the library still cannot load, so the second import's message
        // says the disk is not in a drive and the peripheral is not running.
        ASSERT_TRUE(w.open_media_file(QString::fromStdString(disk)));
        ASSERT_EQ(g_messages.size(), 2u);
        EXPECT_TRUE(g_messages[1].text.contains("not in a drive")) << g_messages[1].text.toStdString();
        EXPECT_TRUE(g_messages[1].text.contains("not running")) << g_messages[1].text.toStdString();
    }
    // The window's scope closes first, so the session is freed only after the window that used it
    // is gone.
    adamsession_free(other);
}
