// The playback commands in the main window: their keys (and the ADAM's keys
// they leave alone), screenshots, the recent list, pausing when inactive and
// the texts over the picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/display_convert.h"
#include "desktop/display_geometry.h"
#include "desktop/display_overlay.h"
#include "desktop/main_window.h"
#include "desktop/prompts.h"
#include "desktop/screenshot.h"
#include "session/bindings.h"
#include "session/input_map.h"
#include "session/playback.h"
#include "session/session_internal.h"
#include "tests/session/input_fixture.h"
#include "tests/session/temp_session.h"

namespace {

// X keycodes (evdev code + 8) as a Qt event on X11 carries them.
constexpr unsigned X_PAUSE = 127, X_PGUP = 112, X_PGDN = 117, X_PRINT = 107, X_EQUAL = 21, X_MINUS = 20, X_M = 58,
                   X_F1 = 67, X_UP = 111, X_LEFT = 113, X_RIGHT = 114, X_DOWN = 116;
// X keycodes of the letters a-z on a US keyboard.
constexpr unsigned k_x_letters[26] = {38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
                                      57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52};

// One host key as the parts of a QKeyEvent: native scan code, Qt key, modifiers and text.
struct Key {
    unsigned scan;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
};

// Builds the event with the native scan code and zero for the native modifiers and virtual key,
// then delivers it synchronously.
void send(QWidget* w, const Key& k, bool down, bool repeat = false) {
    QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, k.key, k.mods, k.scan, 0, 0, k.text, repeat);
    QApplication::sendEvent(w, &e);
}

// A press and a release with no auto-repeat.
void tap(QWidget* w, const Key& k) {
    send(w, k, true);
    send(w, k, false);
}

// Keeps the text of every prompt, whatever its kind. Tests expect it empty when nothing should
// have gone wrong.
std::vector<QString> g_warnings;
void record_message(prompt_kind, const QString&, const QString& text) { g_warnings.push_back(text); }

template <class F>
bool eventually(F condition) {
    // Polls up to 500 times, 10 ms apart (about 5 s), then checks once more. This is needed
    // because the machine's state changes while the test only waits.
    for (int k = 0; k < 500; ++k) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

const Key k_pause{X_PAUSE, Qt::Key_Pause, Qt::NoModifier, ""};
const Key k_frame{X_PGDN, Qt::Key_PageDown, Qt::NoModifier, ""};
const Key k_fast{X_PGUP, Qt::Key_PageUp, Qt::NoModifier, ""};
const Key k_shot{X_PRINT, Qt::Key_Print, Qt::NoModifier, ""};
const Key k_shot_shown{X_PRINT, Qt::Key_Print, Qt::ShiftModifier, ""};
// Volume up answers both Alt+= and the shifted Alt++ on the same physical key, so both forms are
// defined.
const Key k_volume_up{X_EQUAL, Qt::Key_Equal, Qt::AltModifier, "="};
const Key k_volume_up_plus{X_EQUAL, Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier, "+"};
const Key k_volume_down{X_MINUS, Qt::Key_Minus, Qt::AltModifier, "-"};
const Key k_mute{X_M, Qt::Key_M, Qt::AltModifier | Qt::ShiftModifier, "M"};

}  // namespace

class PlayerWindow : public TempSession {
protected:
    QString shots;
    void SetUp() override {
        TempSession::SetUp();
        g_warnings.clear();
        vessaro_set_prompt_hooks(record_message, nullptr);
        // Screenshots go to the test folder's shots directory, so shot_files() counts only this
        // test's files.
        shots = QString::fromStdString((root / "shots").string());
        adamsession_set_str(s, "screenshot_folder", shots.toUtf8().constData());
    }
    void TearDown() override {
        vessaro_set_prompt_hooks(nullptr, nullptr);
        adamsession_stop(s);
        TempSession::TearDown();
    }
    // Machine 1 with no audio or gamepad. It waits until a first frame is published, so
    // screenshots have a picture to save.
    void start() {
        adamsession_set_int(s, "machine", 1);  // the console's title screen
        adamsession_opts o;
        adamsession_default_opts(s, &o);
        o.start_audio = 0;
        o.enable_gamepad = 0;
        ASSERT_EQ(adamsession_start(s, &o), 0);
        ASSERT_TRUE(eventually([&] { return adamsession_frame_count(s) >= 1; }));  // a picture is published
    }
    QStringList shot_files() { return QDir(shots).entryList(QDir::Files, QDir::Name); }
};

// Each key does its command on a running machine and says so on the picture.
TEST_F(PlayerWindow, EachPlaybackKeyDoesItsCommand) {
    start();
    MainWindow w(s);
    adamsession_set_volume(s, 50);
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
        QString notice;
    };
    // Steps run in order and depend on each other: frame advance works from the pause of the first
    // step, and volume starts at 50 and moves by 10, so 60, 70 and back to 60. Unmuting reports
    // the volume kept through the mute. The screenshot steps have no notice to check.
    const Step steps[] = {
        {"Pause pauses", [&] { tap(&w, k_pause); }, [&] { return adamsession_paused(s) == 1; }, "Paused"},
        {"Page Down advances one frame",
         [&] {
             // Exactly one more emulated frame, and the machine is still paused after it.
             const uint64_t before = adamsession_frames_emulated(s);
             tap(&w, k_frame);
             ASSERT_TRUE(eventually([&] { return adamsession_frames_emulated(s) == before + 1; }));
         },
         [&] { return adamsession_paused(s) == 1; }, "Frame advance"},
        {"Pause again resumes", [&] { tap(&w, k_pause); }, [&] { return adamsession_paused(s) == 0; }, "Resumed"},
        {"Page Up fast-forwards while held", [&] { send(&w, k_fast, true); send(&w, k_fast, true, true); },
         [&] { return adamsession_fast_forward(s) == 1; }, "Fast forward"},
        {"and stops on its release", [&] { send(&w, k_fast, false); }, [&] { return adamsession_fast_forward(s) == 0; },
         "Fast forward"},
        {"Alt+= raises the volume", [&] { tap(&w, k_volume_up); }, [&] { return adamsession_volume(s) == 60; },
         "Volume 60 %"},
        {"Alt++ too", [&] { tap(&w, k_volume_up_plus); }, [&] { return adamsession_volume(s) == 70; }, "Volume 70 %"},
        {"Alt+- lowers it", [&] { tap(&w, k_volume_down); }, [&] { return adamsession_volume(s) == 60; },
         "Volume 60 %"},
        {"Alt+Shift+M mutes", [&] { tap(&w, k_mute); }, [&] { return adamsession_muted(s) == 1; }, "Sound muted"},
        {"and unmutes", [&] { tap(&w, k_mute); }, [&] { return adamsession_muted(s) == 0; }, "Sound on, volume 60 %"},
        {"Print saves the picture", [&] { tap(&w, k_shot); }, [&] { return shot_files().size() == 1; }, ""},
        {"Shift+Print saves it as shown", [&] { tap(&w, k_shot_shown); }, [&] { return shot_files().size() == 2; }, ""},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.act();
        // done() is checked once, with no polling, so each command must have taken effect by the
        // time the key event returns.
        EXPECT_TRUE(st.done());
        if (!st.notice.isEmpty()) {
            EXPECT_EQ(w.windowTitle(), "Vessaro - " + st.notice);
            EXPECT_EQ(adam_display_overlay_text(), st.notice);
        }
    }
    // After the two screenshots the title names the saved file under the folder with a vessaro-
    // prefix, and the volume setting keeps the last value, 60.
    EXPECT_TRUE(w.windowTitle().startsWith("Vessaro - Screenshot saved: " + shots + "/vessaro-"));
    EXPECT_EQ(adamsession_get_int(s, "volume", 0), 60);
    EXPECT_TRUE(g_warnings.empty());
}

// The playback keys type nothing on the ADAM and drive no control, while the
// ADAM's own keys still reach it: F1-F6, Ctrl+letters and the arrows.
class PlayerKeys : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        attach_machine();
        vessaro_set_prompt_hooks(record_message, nullptr);
        // Screenshots taken by the Print rows go under the test folder.
        adamsession_set_str(s, "screenshot_folder", (root / "shots").c_str());
    }
    void TearDown() override {
        vessaro_set_prompt_hooks(nullptr, nullptr);
        InputFixture::TearDown();
    }
};

TEST_F(PlayerKeys, TheAdamKeepsItsKeys) {
    MainWindow w(s);
    struct Row {
        QString name;
        Key key;
        std::vector<int> typed;
    };
    std::vector<Row> rows;
    // The nine playback keys must type nothing. F1-F6 type 129-134, Ctrl+A-Z type 1-26 with the
    // matching control character as text, and the arrows type 160-163. Every row leaves controller
    // 1 at 0x7F7F.
    for (const Key& k : {k_pause, k_frame, k_fast, k_shot, k_shot_shown, k_volume_up, k_volume_up_plus, k_volume_down,
                         k_mute})
        rows.push_back({"playback key " + QKeySequence(k.key | k.mods.toInt()).toString(), k, {}});
    for (int i = 0; i < 6; ++i)
        rows.push_back({QString("F%1").arg(i + 1), {X_F1 + unsigned(i), Qt::Key_F1 + i, Qt::NoModifier, ""}, {129 + i}});
    for (int i = 0; i < 26; ++i)
        rows.push_back({QString("Ctrl+%1").arg(QChar('A' + i)),
                        {k_x_letters[i], Qt::Key_A + i, Qt::ControlModifier, QString(QChar(i + 1))},
                        {i + 1}});
    rows.push_back({"Up", {X_UP, Qt::Key_Up, Qt::NoModifier, ""}, {160}});
    rows.push_back({"Right", {X_RIGHT, Qt::Key_Right, Qt::NoModifier, ""}, {161}});
    rows.push_back({"Down", {X_DOWN, Qt::Key_Down, Qt::NoModifier, ""}, {162}});
    rows.push_back({"Left", {X_LEFT, Qt::Key_Left, Qt::NoModifier, ""}, {163}});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name.toStdString());
        tap(&w, r.key);
        EXPECT_EQ(typed(), r.typed);
        EXPECT_EQ(machine_word(0), 0x7F7F);
    }
    adamsession_set_fast_forward(s, 0);
}

// A playback key bound to a control in the input settings drives the control.
TEST_F(PlayerKeys, ABoundKeyDrivesItsControlInstead) {
    MainWindow w(s);
    // Page Up bound to the left fire button: its press clears 0x4000 (0x7F7F to 0x3F7F) and fast
    // forward stays off, so the binding takes the key from its playback command.
    adamsession_binding_set_key(s, ADAM_CONTROL_FIRE_L, 0xFF55, nullptr, 0);  // Page Up
    send(&w, k_fast, true);
    EXPECT_EQ(machine_word(0), 0x3F7F);
    EXPECT_EQ(adamsession_fast_forward(s), 0);
    send(&w, k_fast, false);
    EXPECT_EQ(machine_word(0), 0x7F7F);
}

// The file holds the published frame exactly; as shown it has the picture
// rectangle's size; nothing else is left in the folder.
TEST_F(PlayerWindow, ScreenshotHoldsThePublishedFrame) {
    MainWindow w(s);
    // Before any frame is published, there is nothing to save: the call returns an empty path and
    // a notice says so.
    EXPECT_EQ(w.take_screenshot(false), "");
    EXPECT_EQ(w.windowTitle(), "Vessaro - No picture to save yet");
    start();
    adamsession_set_paused(s, 1);
    // Waits under vsync_lock until the paused machine is parked, so the frame copied next is the
    // one the screenshot saves.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(s->vsync_lock);
        return s->parked;
    }));
    // One 256x212 frame of RGB565 pixels.
    std::vector<uint16_t> frame(256 * 212);
    ASSERT_TRUE(adamsession_copy_frame(s, frame.data(), nullptr));

    const QString path = w.take_screenshot(false);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(w.windowTitle(), "Vessaro - Screenshot saved: " + path);
    const QImage saved(path);
    ASSERT_EQ(saved.size(), QSize(256, 212));
    int differ = 0;
    for (int y = 0; y < 212; ++y)
        for (int x = 0; x < 256; ++x)
            if ((saved.pixel(x, y) | 0xFF000000u) != display_rgb565_to_argb(frame[y * 256 + x])) ++differ;
    EXPECT_EQ(differ, 0);

    w.resize(900, 700);
    const QString shown = w.take_screenshot(true);
    // As shown, the file has the size picture_rect gives for the 900x700 window. It is a second
    // file with its own name, which makes two in the folder.
    const display_rect r = picture_rect(w.width(), w.height(), 0);
    EXPECT_EQ(QImage(shown).size(), QSize(r.width(), r.height()));
    EXPECT_NE(shown, path);
    EXPECT_EQ(shot_files().size(), 2);
}

// The folder: the setting, else the pictures folder xdg-user-dir names (not
// the home folder it gives when none is set up), else the data folder.
TEST_F(PlayerWindow, ScreenshotFolderFollowsTheDesktop) {
    // HOME and XDG_CONFIG_HOME are pointed under the test root, so the lookup reads only files the
    // test writes. Both are restored at the end.
    const std::string home = (root / "home").string(), config = (root / "home" / ".config").string();
    std::filesystem::create_directories(root / "home" / ".config");
    const char* old_home = getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    const char* old_xdg = getenv("XDG_CONFIG_HOME");
    const std::string saved_xdg = old_xdg ? old_xdg : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    EXPECT_EQ(screenshot_folder(s), shots);
    adamsession_set_str(s, "screenshot_folder", "");
    // With the setting empty and no user-dirs.dirs, the data folder is used.
    EXPECT_EQ(screenshot_folder(s), QString::fromUtf8(adamsession_data_path(s)));  // none set up
    std::filesystem::create_directories(root / "home" / "Bilder");
    // Once XDG_PICTURES_DIR is set up, $HOME expands to the redirected home.
    std::ofstream(root / "home" / ".config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(screenshot_folder(s), QString::fromStdString(home + "/Bilder"));

    // A variable that was unset before is unset again, not set to an empty string.
    old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
    old_xdg ? setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PlayerWindow, RecentListsOpenedFilesAndDropsMissingOnes) {
    MainWindow w(s);
    auto texts = [&] {
        QStringList out;
        for (QAction* a : w.recent_menu()->actions()) out << (a->isSeparator() ? "-" : a->text());
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{"(empty)", "-", "Clear Recent"}));
    const std::string a = (root / "a&b.rom").string(), b = (root / "b.rom").string();
    std::ofstream(a, std::ios::binary) << std::string(8192, 'x');
    std::ofstream(b, std::ios::binary) << std::string(8192, 'x');
    ASSERT_TRUE(w.open_media_file(QString::fromStdString(a)));
    ASSERT_TRUE(w.open_media_file(QString::fromStdString(b)));
    w.refresh_recent_menu();
    // The most recent file comes first and is numbered as its mnemonic. The '&' in a&b.rom is
    // doubled so it shows as text and is not taken as a mnemonic.
    EXPECT_EQ(texts(), (QStringList{"&1 b.rom", "&2 a&&b.rom", "-", "Clear Recent"}));

    std::filesystem::remove(a);
    // A refresh drops a file that is gone and says so in the title.
    w.refresh_recent_menu();
    EXPECT_EQ(w.windowTitle(), "Vessaro - Removed from Recent (the file is gone): a&b.rom");
    EXPECT_EQ(texts(), (QStringList{"&1 b.rom", "-", "Clear Recent"}));
    w.recent_menu()->actions().first()->trigger();  // opens b.rom again
    EXPECT_EQ(std::string(adamsession_get_str(s, "cart_path", "")), std::string(adamsession_data_path(s)) + "/carts/b.rom");
    w.clear_recent();
    EXPECT_EQ(texts(), (QStringList{"(empty)", "-", "Clear Recent"}));
    // After clearing, the list shows its empty form again and Clear Recent is disabled.
    EXPECT_FALSE(w.recent_menu()->actions().last()->isEnabled());
}

// With the option on, losing the window pauses and coming back resumes; a
// pause of the user's own stays.
TEST_F(PlayerWindow, PauseWhenInactive) {
    start();
    MainWindow w(s);
    QEvent change(QEvent::ActivationChange);
    // The window was never shown, so it is inactive at each of the first two changes. Only the
    // option decides whether the machine pauses.
    QApplication::sendEvent(&w, &change);  // not active: the option is off
    EXPECT_EQ(adamsession_paused(s), 0);
    w.set_pause_when_inactive(true);
    EXPECT_EQ(adamsession_get_int(s, "pause_when_inactive", 0), 1);
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(adamsession_paused(s), 1);
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    // Activation arrives through the event loop, so events are processed on each poll.
    ASSERT_TRUE(eventually([&] {
        QApplication::processEvents();
        return w.isActiveWindow();
    }));
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(adamsession_paused(s), 0);
}

// Notices and the frame rate are drawn over the picture; a notice goes with
// the title's after 4 s.
TEST_F(PlayerWindow, NoticesAndFrameRateAreOnThePicture) {
    MainWindow w(s);
    // A notice on the picture ends with the title's, 4000 ms after it was shown: 5000 here.
    w.notice_at("Paused", 1000);
    EXPECT_EQ(adam_display_overlay_text(), "Paused");
    w.tick_at(4999);
    EXPECT_EQ(adam_display_overlay_text(), "Paused");
    w.tick_at(5000);
    EXPECT_EQ(adam_display_overlay_text(), "");
    w.set_frame_rate_shown(true);
    EXPECT_EQ(adamsession_get_int(s, "show_frame_rate", 0), 1);
    // Two ticks 1000 ms apart give a rate. No machine runs here, so it reads 0.0 fps.
    w.tick_at(10000);
    w.tick_at(11000);
    EXPECT_EQ(adam_display_overlay_text(), "0.0 fps");
    w.set_frame_rate_shown(false);
    EXPECT_EQ(adam_display_overlay_text(), "");

    // The notice's box sits at the bottom left, the rate's at the top right.
    const QImage image = display_overlay_compose("Screenshot saved", "60.0 fps", 724, 600);
    ASSERT_FALSE(image.isNull());
    auto covered = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    EXPECT_GT(covered(0, 500, 200, 600), 1000);
    EXPECT_GT(covered(624, 0, 724, 100), 1000);
    EXPECT_EQ(covered(250, 200, 450, 400), 0);
    EXPECT_TRUE(display_overlay_compose("", "", 724, 600).isNull());
}
