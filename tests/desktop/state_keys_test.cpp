// The save-state and rewind keys of the main window against the ADAM's
// keyboard: each new shortcut reaches its command and nothing of it reaches
// the machine, while F1-F6, Ctrl+letters and the arrows still do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <vector>

#include "desktop/main_window.h"
#include "desktop/prompts.h"
#include "desktop/state_keys.h"
#include "session/input_fixture.h"
#include "session/savestates.h"

namespace {

std::vector<QString> g_messages;
void record(prompt_kind, const QString&, const QString& text) { g_messages.push_back(text); }

class StateKeys : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        attach_machine();
        g_messages.clear();
        vessaro_set_prompt_hooks(record, nullptr);
    }
    void TearDown() override {
        vessaro_set_prompt_hooks(nullptr, nullptr);
        InputFixture::TearDown();
    }
    // A key pressed and released as the window system delivers it: shortcuts
    // first, then the window.
    static void click(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = QString()) {
        QTest::sendKeyEvent(QTest::Press, w, key, text, mods);
        QTest::sendKeyEvent(QTest::Release, w, key, text, mods);
    }
};

}  // namespace

TEST_F(StateKeys, NewShortcutsReachTheirCommandsAndNotTheAdam) {
    MainWindow w(s);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Shortcut {
        QKeySequence keys;
        const char* command;
    };
    std::vector<Shortcut> table;
    for (int slot = 1; slot <= ADAMSESSION_STATE_SLOTS; ++slot) {
        table.push_back({adam_state_save_keys(slot), "save"});
        table.push_back({adam_state_load_keys(slot), "load"});
    }
    for (const Shortcut& sc : table) {
        SCOPED_TRACE(sc.keys.toString().toStdString() + " " + sc.command);
        g_messages.clear();
        const QKeyCombination k = sc.keys[0];
        click(&w, k.key(), k.keyboardModifiers());
        // No machine runs here, so the command answers in words: it was reached.
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_TRUE(g_messages[0].contains("No machine is running")) << g_messages[0].toStdString();
        EXPECT_TRUE(typed().empty());
        EXPECT_EQ(machine_word(0), 0x7F7F);
    }
    // Rewind while End is held, the keypad's End (1 without Num Lock)
    // excepted.
    QTest::sendKeyEvent(QTest::Press, &w, Qt::Key_End, QString(), Qt::NoModifier);
    EXPECT_TRUE(s->rewind_held.load());
    QTest::sendKeyEvent(QTest::Release, &w, Qt::Key_End, QString(), Qt::NoModifier);
    EXPECT_FALSE(s->rewind_held.load());
    QTest::sendKeyEvent(QTest::Press, &w, Qt::Key_End, QString(), Qt::KeypadModifier);
    EXPECT_FALSE(s->rewind_held.load());
    QTest::sendKeyEvent(QTest::Release, &w, Qt::Key_End, QString(), Qt::KeypadModifier);
    EXPECT_TRUE(typed().empty());
    EXPECT_TRUE(g_messages.size() <= 20u);
}

TEST_F(StateKeys, TheAdamsKeysStillReachIt) {
    MainWindow w(s);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        int code;
    };
    std::vector<Key> keys;
    for (int k = 0; k < 6; ++k) {
        keys.push_back({Qt::Key(Qt::Key_F1 + k), Qt::NoModifier, "", 129 + k});
        keys.push_back({Qt::Key(Qt::Key_F1 + k), Qt::ShiftModifier, "", 129 + k});
        if (k != 3) keys.push_back({Qt::Key(Qt::Key_F1 + k), Qt::AltModifier, "", 129 + k});  // Alt+F4 closes
    }
    for (int k = 0; k < 26; ++k)
        keys.push_back({Qt::Key(Qt::Key_A + k), Qt::ControlModifier, QString(QChar(1 + k)), 1 + k});
    keys.push_back({Qt::Key_Up, Qt::NoModifier, "", 160});
    keys.push_back({Qt::Key_Right, Qt::NoModifier, "", 161});
    keys.push_back({Qt::Key_Down, Qt::NoModifier, "", 162});
    keys.push_back({Qt::Key_Left, Qt::NoModifier, "", 163});
    keys.push_back({Qt::Key_1, Qt::NoModifier, "1", '1'});
    keys.push_back({Qt::Key_Exclam, Qt::ShiftModifier, "!", '!'});
    for (const Key& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.mods).toString().toStdString());
        click(&w, k.key, k.mods, k.text);
        EXPECT_EQ(typed(), std::vector<int>{k.code});
    }
    EXPECT_TRUE(g_messages.empty());
    EXPECT_FALSE(s->rewind_held.load());
}
