// The host keyboard path of the main window: Qt key events to the emulated
// keyboard and controllers.
#include "desktop/keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>

#include <vector>

#include "desktop/main_window.h"
#include "session/bindings.h"
#include "session/hid_keys.h"
#include "session/input_fixture.h"

namespace {

// X keycodes (evdev code + 8) as a Qt event on X11 carries them.
constexpr unsigned X_A = 38, X_1 = 10, X_TAB = 23, X_RETURN = 36, X_UP = 111, X_F1 = 67, X_F4 = 70, X_KP8 = 80,
                   X_M = 58, X_HOME = 110, X_KP7 = 79, X_KP1 = 87, X_KPDOT = 91;

// One event fed to adam_qt_key_event and what must hold right after it: the return value (1 when
// the event was used, 0 when it is left to Qt), the characters typed() reports for this step
// alone, and controller 1's word, which is 0x7F7F when nothing is held.
struct Step {
    adam_key_event event;
    int used;
    std::vector<int> typed;
    uint16_t word;  // controller 1's word afterwards
};

// Builders for the table rows: press starts with 1 and release with 0 as the first field, and mods
// defaults to no modifier, so most rows only give the scan code, Qt key and text.
adam_key_event press(unsigned scan, int key, const char* text, unsigned mods = 0) { return {1, 0, scan, key, text, mods}; }
adam_key_event release(unsigned scan, int key, const char* text, unsigned mods = 0) { return {0, 0, scan, key, text, mods}; }
// Takes the event by value and marks the copy as auto-repeated, so a row can replay the
// release/press pair a host sends while a key stays held without touching the original.
adam_key_event repeat(adam_key_event e) {
    e.autorepeat = 1;
    return e;
}

}  // namespace

// Every test here needs a machine attached, because typed() and machine_word() read what reached
// it.
class DesktopKeys : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        attach_machine();
    }
};

TEST_F(DesktopKeys, EventsTypeOrDriveControls) {
    // The same physical keypad key arrives with this modifier whether num lock gives Home or '7',
    // so rows built on it show that the Qt key and text, not the scan code, decide what an unbound
    // keypad key types.
    const unsigned kp = qt_key::KeypadModifier;
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    };
    // Steps run in order and state carries within a sequence. For example, keypad 8 is bound to
    // Up: its press clears 0x0100 (0x7F7F to 0x7E7F), the auto-repeated release and press keep it
    // held, and only the real release brings 0x7F7F back. Ctrl+1 moves the low byte from 0x7F to
    // 0x71 for keypad 1. Keypad 1 as End returns 0 and types nothing, unlike Home (168) and Delete
    // (151).
    const Sequence sequences[] = {
        {"a letter types through its text, its release types nothing",
         {{press(X_A, 'A', "a"), 1, {'a'}, 0x7F7F}, {release(X_A, 'A', "a"), 0, {}, 0x7F7F}}},
        {"shift and ctrl come from the host's layout",
         {{press(X_A, 'A', "A", qt_mod::Shift), 1, {'A'}, 0x7F7F},
          {press(X_A, 'A', "\x01", qt_mod::Control), 1, {1}, 0x7F7F}}},
        {"tab and return type their codes", {{press(X_TAB, qt_key::Tab, "\t"), 1, {9}, 0x7F7F},
                                             {press(X_RETURN, qt_key::Return, "\r"), 1, {13}, 0x7F7F}}},
        {"unbound navigation and F keys send ADAM codes",
         {{press(X_UP, qt_key::Up, nullptr), 1, {160}, 0x7F7F},
          {press(X_HOME, qt_key::Home, ""), 1, {168}, 0x7F7F},
          {press(X_F1, qt_key::F1, ""), 1, {129}, 0x7F7F},
          {release(X_UP, qt_key::Up, nullptr), 0, {}, 0x7F7F}}},
        {"unbound keypad keys type by what they mean: with num lock off 7 and . are home and delete",
         {{press(X_KP7, qt_key::Home, "", kp), 1, {168}, 0x7F7F},
          {press(X_KPDOT, qt_key::Delete, "", kp), 1, {151}, 0x7F7F},
          {press(X_KP1, qt_key::End, "", kp), 0, {}, 0x7F7F},
          {press(X_KP7, '7', "7", kp), 1, {'7'}, 0x7F7F},
          {press(X_KPDOT, '.', ".", kp), 1, {'.'}, 0x7F7F}}},
        {"a bound key drives its control, types nothing and survives auto-repeat",
         {{press(X_KP8, '8', "8", kp), 1, {}, 0x7E7F},
          {repeat(release(X_KP8, '8', "8", kp)), 1, {}, 0x7E7F},
          {repeat(press(X_KP8, '8', "8", kp)), 1, {}, 0x7E7F},
          {release(X_KP8, '8', "8", kp), 1, {}, 0x7F7F}}},
        {"ctrl+digit presses the keypad digit and types nothing",
         {{press(X_1, '1', "1", qt_mod::Control), 1, {}, 0x7F71},
          {release(X_1, '1', "1"), 1, {}, 0x7F7F}}},
        {"alt combinations are left to the window system and the menu",
         {{press(X_F4, 0x01000033, "", qt_mod::Alt), 0, {}, 0x7F7F},
          {press(X_M, 'M', "m", qt_mod::Alt), 0, {}, 0x7F7F}}},
        {"characters outside 1-126 type nothing",
         {{press(0, 0x01ffffff, "\xc3\xa9"), 0, {}, 0x7F7F}, {press(0, 0x01ffffff, "\x7f"), 0, {}, 0x7F7F}}},
        {"a synthesized event without a scan code", {{press(0, 'A', "a"), 1, {'a'}, 0x7F7F}}},
    };
    for (const Sequence& seq : sequences) {
        SCOPED_TRACE(seq.name);
        for (size_t i = 0; i < seq.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& st = seq.steps[i];
            // Each check runs after every step, so a wrong return value, a stray character or a
            // control left held shows at the step that caused it, named by the two traces.
            EXPECT_EQ(adam_qt_key_event(s, st.event), st.used);
            EXPECT_EQ(typed(), st.typed);
            EXPECT_EQ(machine_word(0), st.word);
        }
    }
}

// 0xFFC1 is the X keysym of F4 and qt_key::F1 + 3 is Qt's F4, so binding control 4 to it makes the
// bare key move the low byte to 0x74 while Alt+F4 returns 0 and leaves the word at 0x7F7F.
TEST_F(DesktopKeys, AltF4NeverReachesTheInputLayer) {
    // Bound to a control, F4 still drives it alone, but never with Alt.
    adamsession_binding_set_key(s, 4, 0xFFC1, nullptr, 0);
    EXPECT_EQ(adam_qt_key_event(s, press(X_F4, qt_key::F1 + 3, "", qt_mod::Alt)), 0);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F7F);
    EXPECT_EQ(adam_qt_key_event(s, press(X_F4, qt_key::F1 + 3, "")), 1);
    EXPECT_EQ(adamsession_controller_word(s, 0), 0x7F74);  // keypad 4
    // The release of a bound key is used too (returns 1), so Qt never sees half of the
    // press/release pair.
    EXPECT_EQ(adam_qt_key_event(s, release(X_F4, qt_key::F1 + 3, "")), 1);
}

// Checks both the widget attribute and the window's answer to the ImEnabled query, since the
// expectations below only hold if composed text reaches the window.
TEST_F(DesktopKeys, TheMainWindowTypesWhatAnInputMethodComposes) {
    MainWindow w(s);
    // The host's compose and dead-key handling only serves a window that
    // says it takes input-method text.
    EXPECT_TRUE(w.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(w.inputMethodQuery(Qt::ImEnabled).toBool());
    struct Commit {
        const char* name;
        QString commit, preedit;
        std::vector<int> typed;
    };
    // Each commit types only the characters with an ASCII form. The mixed commit holds seven code
    // points and types four of them, 'a', 'e', 'C' and 'b'; the rest type nothing.
    const Commit commits[] = {
        {"dead acute, diaeresis, grave, tilde, circumflex then space", "'\"`~^", "", {'\'', '"', '`', '~', '^'}},
        {"spacing accents as their ASCII forms", QString::fromUtf8("\u00b4\u00a8\u02cb\u02dc\u02c6"), "",
         {'\'', '"', '`', '~', '^'}},
        {"an accented letter types its letter; what the ADAM lacks, nothing",
         QString::fromUtf8("a\u00e9\u00c7\u20ac\u00df\U0001F600b"), "", {'a', 'e', 'C', 'b'}},
        {"a preedit alone types nothing", "", "\u00b4", {}},
    };
    for (const Commit& c : commits) {
        SCOPED_TRACE(c.name);
        // The preedit goes in the constructor with no attributes and the commit is set apart from
        // it. Only the commit string types, which is why the preedit-only row expects an empty
        // list.
        QInputMethodEvent e(c.preedit, {});
        e.setCommitString(c.commit);
        QApplication::sendEvent(&w, &e);
        EXPECT_EQ(typed(), c.typed);
    }
}
