// The controllers window and the input settings window on Qt's offscreen
// platform: mouse presses on the drawn controls and keyboard reaching the
// input layer, remapping, the buttons, and the settings they store.
#include "desktop/controllers_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "desktop/main_window.h"
#include "desktop/prefs.h"
#include "qt_wait.h"
#include "session/bindings.h"
#include "session/controls.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/keyboard.h"
#include "session/session.h"
#include "tests/session/temp_session.h"

namespace {

// Q as a key symbol, and the symbol that the Defaults button gives back to controller 1's Up.
constexpr uint32_t k_q = 'q', k_kp8 = 0xFFB8;

// Opens the controllers window on the fixture's session and waits until it is exposed; TearDown
// deletes the window before the session goes.
class ControllersTest : public TempSession {
protected:
    ControllersWindow* w = nullptr;
    void SetUp() override {
        TempSession::SetUp();
        adam_controllers_window_show(nullptr, s);
        w = adam_controllers_window();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    void TearDown() override {
        delete adam_controllers_window();
        TempSession::TearDown();
    }
    // The centre of control record `index` in window pixels.
    QPoint control(int index) {
        const adam_control* c = adamsession_controls_layout(nullptr, nullptr, nullptr);
        // Layout records come 25 to a controller, so record 25+i of controller 2 matches record i
        // of controller 1; the centre of the record's rectangle is mapped through the window's own
        // layout into pixels.
        return w->layout().to_pixels(c[index].x + c[index].w / 2, c[index].y + c[index].h / 2).toPoint();
    }
    QPoint stick_centre(int port) {
        // The round shape at port*25+2 is the stick; its centre is where the drags start.
        const adam_round_shape* r = adamsession_controls_round(port * 25 + 2);
        return w->layout().to_pixels(r->cx, r->cy).toPoint();
    }
    void mouse(QEvent::Type type, QPoint at) {
        // Presses and moves carry the left button as held and a release carries none, so a move
        // between them is a drag.
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void key(QWidget* to, QEvent::Type type, int qt_key, const QString& text = {}, bool repeat = false) {
        // Sent straight to the widget, so focus does not matter.
        QKeyEvent e(type, qt_key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(to, &e);
    }
    uint16_t word(int port) { return adamsession_controller_word(s, port); }
    void screenshot(const char* name) {
        if (const char* dir = getenv("VESSARO_TEST_SCREENSHOT_DIR")) w->grab().save(QString(dir) + "/" + name);
    }
};

TEST_F(ControllersTest, MousePressesHoldKeysFireButtonsAndTheStick) {
    EXPECT_EQ(w->windowTitle(), "Controllers");
    // Keypad 5 of controller 1 (record 17), held until the mouse lets go.
    mouse(QEvent::MouseButtonPress, control(17));
    // At rest the controller word reads $7F7F; keypad 5 held makes it $7F75 and sets bit 5 of the
    // buttons held.
    EXPECT_EQ(word(0), 0x7F75);
    EXPECT_EQ(adamsession_buttons_held(s, 0), 1u << 5);
    mouse(QEvent::MouseButtonRelease, control(17));
    EXPECT_EQ(word(0), 0x7F7F);
    // Moving off a held key lets it go.
    mouse(QEvent::MouseButtonPress, control(25 + 13));  // controller 2's "1"
    EXPECT_EQ(word(1), 0x7F71);
    mouse(QEvent::MouseMove, control(25 + 14));
    // Dragging onto the next key releases the first before the mouse goes up.
    EXPECT_EQ(word(1), 0x7F7F);
    mouse(QEvent::MouseButtonRelease, control(25 + 14));

    // Fire L held by the mouse and the keyboard stays held when the mouse lets go.
    mouse(QEvent::MouseButtonPress, control(11));
    EXPECT_EQ(word(0), 0x3F7F);
    adamsession_press(s, ADAM_CONTROL_FIRE_L, 1);
    mouse(QEvent::MouseButtonRelease, control(11));
    // With the keyboard also holding Fire L, releasing the mouse leaves it held; it lets go only
    // when both have.
    EXPECT_EQ(word(0), 0x3F7F);
    adamsession_press(s, ADAM_CONTROL_FIRE_L, 0);
    EXPECT_EQ(word(0), 0x7F7F);

    // The stick: dragged from the centre to the upper right, then back into the dead zone.
    const QPoint c = stick_centre(1);
    mouse(QEvent::MouseButtonPress, c);
    EXPECT_EQ(word(1), 0x7F7F);
    mouse(QEvent::MouseMove, c + QPoint(30, -30));
    EXPECT_EQ(word(1), 0x7C7F);  // Up and Right
    screenshot("controllers-held.png");
    mouse(QEvent::MouseMove, c + QPoint(5, -5));
    // (5,-5) from the centre lies in the dead zone and reads as no direction, while 30 or 40
    // pixels out reads a direction.
    EXPECT_EQ(word(1), 0x7F7F);
    mouse(QEvent::MouseMove, c + QPoint(-40, 0));
    EXPECT_EQ(word(1), 0x777F);  // Left
    mouse(QEvent::MouseButtonRelease, c + QPoint(-40, 0));
    EXPECT_EQ(word(1), 0x7F7F);

    // Hovering a control names its bindings.
    mouse(QEvent::MouseMove, control(5));
    // The hover text gives the control's controller, its name and both of its bindings.
    EXPECT_EQ(w->hint(), "Controller 1: Up   Key: Keypad 8   Gamepad: D-pad Up");
}

// A reset is posted on release, and only when the release lands over the button.
TEST_F(ControllersTest, ResetsPostOnlyWhenReleasedOverTheButton) {
    QPushButton* reset = w->button("Reset Game");
    ASSERT_NE(reset, nullptr);
    int action = -1;
    QTest::mousePress(reset, Qt::LeftButton);
    // Released 20 pixels outside the button, the press posts no action.
    QTest::mouseRelease(reset, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(adamsession_sysaction_take(s, &action), 0);
    QTest::mouseClick(reset, Qt::LeftButton);
    // A click posts exactly one action, which adamsession_sysaction_take hands back once.
    ASSERT_EQ(adamsession_sysaction_take(s, &action), 1);
    EXPECT_EQ(action, ADAM_SYSACTION_RESET_GAME);
    QTest::mouseClick(w->button("Reset Computer"), Qt::LeftButton);
    ASSERT_EQ(adamsession_sysaction_take(s, &action), 1);
    EXPECT_EQ(action, ADAM_SYSACTION_RESET_COMPUTER);
}

TEST_F(ControllersTest, MapBindsTheNextKeyAndSaysWhatItTookFrom) {
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    adamsession_binding_set_key(s, ADAM_CONTROL_UP, k_q, nullptr, 0);  // Q drives controller 1 Up
    QPushButton* map = w->button("Map");
    ASSERT_NE(map, nullptr);
    QTest::mouseClick(map, Qt::LeftButton);
    // -1 means map mode waiting for a control; a click then selects that control's target, 18+5
    // for controller 2's keypad 5, a numbering apart from the 25-record layout.
    EXPECT_EQ(w->map_state(), -1);
    EXPECT_EQ(map->text(), "Done");
    EXPECT_EQ(w->hint(), "Click a control to remap. Esc finishes.");
    mouse(QEvent::MouseButtonPress, control(25 + 17));  // controller 2's keypad 5
    mouse(QEvent::MouseButtonRelease, control(25 + 17));
    EXPECT_EQ(w->map_state(), 18 + 5);
    EXPECT_EQ(w->hint(), "Press a key or a gamepad button for Controller 2: Key 5. Esc cancels.");
    EXPECT_EQ(word(1), 0x7F7F);  // a click in map mode presses nothing

    // F12 still belongs to the main window.
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    // adam_controllers_map_key passes F12 on, so the main window keeps it during mapping.
    EXPECT_FALSE(adam_controllers_map_key(&f12));
    key(w, QEvent::KeyPress, Qt::Key_Q, "q");
    EXPECT_EQ(bindings_keysym_of(18 + 5), k_q);
    EXPECT_EQ(bindings_keysym_of(ADAM_CONTROL_UP), 0u);
    // Binding Q to the new target takes it from controller 1's Up, and the hint names where it
    // came from.
    EXPECT_EQ(w->hint(), "Bound Q (it was Controller 1: Up's)");
    EXPECT_EQ(w->map_state(), -1);
    // Its release is swallowed too, and presses nothing.
    key(w, QEvent::KeyRelease, Qt::Key_Q, "q");
    EXPECT_EQ(word(1), 0x7F7F);
    // The stored bindings hold the entry 23.k:113: target 18+5 bound to key 113, the code of q.
    EXPECT_NE(std::string(adamsession_get_str(s, "bindings", "")).find("23.k:113"), std::string::npos);

    // Clear while capturing; the Reset button captures its system action.
    QTest::mouseClick(w->button("Reset Game"), Qt::LeftButton);
    // In map mode clicking Reset Game selects its system action as the target instead of posting a
    // reset.
    EXPECT_EQ(w->map_state(), ADAM_TARGET_RESET_GAME);
    key(w, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(w->map_state(), -1);
    mouse(QEvent::MouseButtonPress, control(25 + 17));
    QTest::mouseClick(w->button("Clear"), Qt::LeftButton);
    EXPECT_EQ(bindings_keysym_of(18 + 5), 0u);
    EXPECT_EQ(w->hint(), "Cleared. Press a key or a gamepad button to bind it again");
    key(w, QEvent::KeyPress, Qt::Key_Escape);
    key(w, QEvent::KeyPress, Qt::Key_Escape);
    // The first Escape cancels the capture, the second leaves map mode: state -2 and the button
    // reads Map again.
    EXPECT_EQ(w->map_state(), -2);
    EXPECT_EQ(map->text(), "Map");

    // Defaults brings Keypad 8 back to Up; the window's own keys then play.
    QTest::mouseClick(w->button("Defaults"), Qt::LeftButton);
    EXPECT_EQ(w->hint(), "Every key and button is back to its default");
    EXPECT_EQ(bindings_keysym_of(ADAM_CONTROL_UP), k_kp8);
    // Defaults also stores the bindings as an empty string.
    EXPECT_EQ(std::string(adamsession_get_str(s, "bindings", "x")), "");
    key(w, QEvent::KeyPress, Qt::Key_8 | 0, "8");
    EXPECT_EQ(word(0), 0x7F7F);  // the digit row types, it is not a bound key
}

TEST_F(ControllersTest, KeyboardViewShowBindingsAndHiding) {
    const QSize small = w->size();
    QTest::mouseClick(w->button("Keyboard"), Qt::LeftButton);
    EXPECT_TRUE(w->keyboard_shown());
    EXPECT_EQ(adamsession_get_int(s, "controllers_keyboard", 0), 1);
    EXPECT_GT(w->height(), small.height());
    // The keyboard view widens the layout to 680 from the 397 of the controllers alone, and the
    // choice is stored in the session.
    EXPECT_EQ(int(w->layout().content_width), 680);
    EXPECT_EQ(int(controllers_layout_make(false).content_width), 397);
    // SHIFT on the drawn keyboard latches; a key is lit while pressed.
    const QPoint shift = w->layout().key_rect(57).center().toPoint();
    mouse(QEvent::MouseButtonPress, shift);
    mouse(QEvent::MouseButtonRelease, shift);
    // SHIFT, record 57, latches after a full click (value 2 in its held state); pressing A, record
    // 45, holds it with value 1 and uses the latch up.
    EXPECT_EQ(adamsession_keyboard_held(s, 57) & 2, 2);
    const QPoint a = w->layout().key_rect(45).center().toPoint();
    mouse(QEvent::MouseButtonPress, a);
    EXPECT_EQ(adamsession_keyboard_held(s, 45) & 1, 1);
    EXPECT_EQ(adamsession_keyboard_held(s, 57) & 2, 0);  // used up by the A
    QTest::mouseClick(w->button("Show bindings"), Qt::LeftButton);
    EXPECT_TRUE(w->bindings_shown());
    EXPECT_EQ(adamsession_get_int(s, "controllers_show_bindings", 0), 1);
    mouse(QEvent::MouseButtonRelease, a);
    screenshot("controllers-keyboard.png");

    // The close box hides; the window and its state stay.
    mouse(QEvent::MouseButtonPress, control(17));
    // Closing hides the window but keeps the instance, and releases the control the mouse was
    // holding.
    w->close();
    EXPECT_FALSE(adam_controllers_window_visible());
    EXPECT_EQ(word(0), 0x7F7F);
    EXPECT_EQ(adam_controllers_window(), w);
    adam_controllers_window_toggle(nullptr, s);
    EXPECT_TRUE(adam_controllers_window_visible());
    key(w, QEvent::KeyPress, Qt::Key_F9);
    // F9 inside the window hides it again.
    EXPECT_FALSE(adam_controllers_window_visible());
}

TEST_F(ControllersTest, OlderShowBindingsKeysAreRead) {
    delete adam_controllers_window();
    // Only the older controllers_key_names setting is present here, and it turns the bindings on.
    adamsession_set_int(s, "controllers_key_names", 1);
    adam_controllers_window_show(nullptr, s);
    EXPECT_TRUE(adam_controllers_window()->bindings_shown());
    delete adam_controllers_window();
    // Once controllers_show_bindings is stored as 0 it wins over the older key, still set to 1.
    adamsession_set_int(s, "controllers_show_bindings", 0);
    adam_controllers_window_show(nullptr, s);
    EXPECT_FALSE(adam_controllers_window()->bindings_shown());
}

class MainWindowInput : public TempSession {};

TEST_F(MainWindowInput, ViewMenuAndF9OpenTheWindows) {
    {
        MainWindow m(s);
        m.show();
        QMenu* view = nullptr;
        for (QAction* a : m.menuBar()->actions())
            if (a->text() == "&View") view = a->menu();
        ASSERT_NE(view, nullptr);
        QStringList texts;
        for (QAction* a : view->actions()) texts << a->text();
        // Controllers with its F9 shortcut must not be the first View item, and Input Settings
        // must follow it directly.
        EXPECT_GE(texts.indexOf("Controllers\tF9"), 1) << texts.join(", ").toStdString();
        EXPECT_EQ(texts.indexOf("Input Settings..."), texts.indexOf("Controllers\tF9") + 1);

        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        QApplication::sendEvent(&m, &f9);
        EXPECT_TRUE(adam_controllers_window_visible());
        QKeyEvent f9_repeat(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, QString(), true);
        // An autorepeated F9 is ignored, so a held key does not flip the window back and forth.
        QApplication::sendEvent(&m, &f9_repeat);
        EXPECT_TRUE(adam_controllers_window_visible());
        QApplication::sendEvent(&m, &f9);
        EXPECT_FALSE(adam_controllers_window_visible());

        for (QAction* a : view->actions())
            if (a->text() == "Input Settings...") a->trigger();
        QDialog* prefs = adam_prefs_window();
        ASSERT_NE(prefs, nullptr);
        EXPECT_EQ(prefs->windowTitle(), "Input Settings");
        // Quitting with the window open closes it without applying anything.
        prefs->findChild<QCheckBox*>()->click();
        m.close();
        EXPECT_TRUE(qt_wait_until([] { return adam_prefs_window() == nullptr; }, 2000));
        EXPECT_FALSE(adamsession_is_running(s));  // no restart
    }
    delete adam_controllers_window();
}

class PrefsTest : public TempSession {
protected:
    int closed_calls = 0;
    bool closed_changed = false;
    QDialog* open() {
        // The close callback counts its calls and keeps the last changed flag it was given.
        adam_prefs_show(nullptr, s, {[this](bool changed) {
                            ++closed_calls;
                            closed_changed = changed;
                        }});
        return adam_prefs_window();
    }
    void TearDown() override {
        // abandon, then wait for the dialog to go, so no dialog carries into the next test.
        adam_prefs_abandon();
        qt_wait_until([] { return adam_prefs_window() == nullptr; }, 2000);
        delete adam_controllers_window();
        TempSession::TearDown();
    }
    QPushButton* button(QDialog* d, const QString& text) {
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

TEST_F(PrefsTest, ChecksAreStoredAndReportedOnCloseOnce) {
    QDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(open(), d);  // a second open brings the same window forward
    const QList<QCheckBox*> boxes = d->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->text(), "Enable gamepads");
    EXPECT_TRUE(boxes[0]->isChecked());
    boxes[0]->click();
    // Each click writes enable_gamepad at once, before the dialog closes.
    EXPECT_EQ(adamsession_get_int(s, "enable_gamepad", 1), 0);
    boxes[0]->click();
    EXPECT_EQ(adamsession_get_int(s, "enable_gamepad", 0), 1);
    auto* list = d->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "(no gamepads connected - plug one in)");
    if (const char* dir = getenv("VESSARO_TEST_SCREENSHOT_DIR")) d->grab().save(QString(dir) + "/prefs.png");

    // Reset Controls applies at once and says so.
    adamsession_binding_set_key(s, 5, k_q, nullptr, 0);
    button(d, "Reset Controls")->click();
    // Reset Controls unbinds the key set on control 5 without waiting for the dialog to close.
    EXPECT_EQ(bindings_keysym_of(5), 0u);
    bool noted = false;
    for (QLabel* l : d->findChildren<QLabel*>()) noted |= l->text() == "Every key and gamepad button is back to its default.";
    EXPECT_TRUE(noted);
    button(d, "Open Controllers")->click();
    EXPECT_TRUE(adam_controllers_window_visible());

    // Escape closes it; the setting ended as it began, yet it changed on the way.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(qt_wait_until([] { return adam_prefs_window() == nullptr; }, 2000));
    EXPECT_EQ(closed_calls, 1);
    // changed reports that a setting was written on the way, even though it ended at its starting
    // value.
    EXPECT_TRUE(closed_changed);
}

TEST_F(PrefsTest, CloseWithoutChangesReportsNoChangeAndAbandonReportsNothing) {
    QDialog* d = open();
    button(d, "Close")->click();
    EXPECT_TRUE(qt_wait_until([] { return adam_prefs_window() == nullptr; }, 2000));
    EXPECT_EQ(closed_calls, 1);
    EXPECT_FALSE(closed_changed);
    d = open();
    d->findChildren<QCheckBox*>()[1]->click();
    // The second checkbox stores swap_buttons.
    EXPECT_EQ(adamsession_get_int(s, "swap_buttons", 0), 1);
    adam_prefs_abandon();
    EXPECT_TRUE(qt_wait_until([] { return adam_prefs_window() == nullptr; }, 2000));
    // adam_prefs_abandon closes the dialog without calling the callback, so the count stays at 1
    // from the first close.
    EXPECT_EQ(closed_calls, 1);
}

}  // namespace
