// Dead keys on a real X server: with the US International layout, the host's
// input method composes and the main window types what it commits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>

#include <vector>

#include "desktop/main_window.h"
#include "qt_wait.h"
#include "session/input_fixture.h"
#include "xvfb/x_test_input.h"

namespace {

// Keysyms of the US layout: the keys that are dead keys in its International variant.
constexpr unsigned long k_apostrophe = 0x27, k_grave = 0x60, k_six = 0x36, k_space = 0x20, k_shift = 0xFFE1,
                        k_e = 0x65;

class DeadKeys : public InputFixture {
protected:
    void TearDown() override {
        if (changed_layout_) (void)system("setxkbmap -layout us");
        InputFixture::TearDown();
    }
    bool use_us_international() {
        changed_layout_ = system("setxkbmap -layout us -variant intl 2>/dev/null") == 0;
        return changed_layout_;
    }
    bool changed_layout_ = false;
};

}  // namespace

TEST_F(DeadKeys, DeadKeysThenSpaceTypeTheAccentAndAnAccentedLetterItsLetter) {
    attach_machine();
    x_test_input input;
    if (!input.load()) GTEST_SKIP() << "no XTest extension library or no Xlib display";
    // The keys, found while the layout is still plain US.
    const unsigned apostrophe = input.keycode(k_apostrophe), grave = input.keycode(k_grave),
                   six = input.keycode(k_six), space = input.keycode(k_space), shift = input.keycode(k_shift),
                   e = input.keycode(k_e);
    ASSERT_TRUE(apostrophe && grave && six && space && shift && e);
    if (!use_us_international()) GTEST_SKIP() << "setxkbmap cannot load the US International layout";

    MainWindow w(s);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::qWait(300);  // the new keymap reaches Qt
    typed();

    auto tap = [&](unsigned code, bool shifted) {
        if (shifted) input.key_code(shift, true);
        input.key_code(code, true);
        input.key_code(code, false);
        if (shifted) input.key_code(shift, false);
    };
    tap(apostrophe, false), tap(space, false);  // dead acute
    tap(apostrophe, true), tap(space, false);   // dead diaeresis
    tap(grave, false), tap(space, false);       // dead grave
    tap(grave, true), tap(space, false);        // dead tilde
    tap(six, true), tap(space, false);          // dead circumflex
    tap(apostrophe, false), tap(e, false);      // é: the ADAM has its letter only
    tap(space, false);
    std::vector<int> got;
    const std::vector<int> want = {'\'', '"', '`', '~', '^', 'e', ' '};
    qt_wait_until([&] {
        for (int c : typed()) got.push_back(c);
        return got.size() >= want.size();
    }, 5000);
    QTest::qWait(100);
    for (int c : typed()) got.push_back(c);
    EXPECT_EQ(got, want);
}
