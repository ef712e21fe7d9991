// The help window on Qt's offscreen platform: opening at a window's context
// from its Help button and keys, searching with the words marked, links,
// history, and keeping its place when closed.
#include "desktop/help_window.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdlib>
#include <memory>
#include <vector>

#include "desktop/connection_dialog.h"
#include "desktop/help_view.h"
#include "desktop/log_window.h"
#include "desktop/main_window.h"
#include "help/help.h"
#include "tests/session/temp_session.h"

namespace {

class HelpWindowTest : public TempSession {
protected:
    void TearDown() override {
        adam_help_destroy();
        // Windows closed with delete-on-close go now, freeing their context slots.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TempSession::TearDown();
    }
    static HelpWindow* help() { return adam_help_window(); }
    static bool shown() { return help() && help()->isVisible(); }
    static std::pair<int, int> place(const char* name) {
        int topic = -1, block = -1;
        EXPECT_EQ(adamhelp_find(name, &topic, &block), 0) << name;
        return {topic, block};
    }
    static bool in_view(int block) {
        QTextCursor c(help()->view()->document());
        c.setPosition(help()->block_position(block));
        return help()->view()->viewport()->rect().contains(help()->view()->cursorRect(c).center());
    }
    static std::pair<int, int> showing() { return {help()->topic(), help()->block()}; }
    // Sends a key press through the application, as a person's key would go.
    static bool press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
};

// The first run of text with the marking colour, or an empty string.
QString first_marked(QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().background().color() == QColor(248, 228, 92)) return it.fragment().text();
    return {};
}

// Where the link with this text is, in the view's viewport.
QPoint link_point(QTextBrowser* view, const QString& text) {
    QTextDocument* doc = view->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor() && f.text() == text) {
                QTextCursor c(doc);
                c.setPosition(f.position() + 1);
                return view->cursorRect(c).center();
            }
        }
    }
    return {-1, -1};
}

}  // namespace

TEST_F(HelpWindowTest, HelpButtonsAndTheMenuOpenTheirWindowsPlaces) {
    MainWindow w(s);
    w.show();
    w.show_connection_dialog();
    ConnectionDialog* dialog = w.connection_dialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->help_button(), Qt::LeftButton);
    ASSERT_TRUE(shown());
    EXPECT_EQ(help()->windowTitle(), "Vessaro Help");
    EXPECT_EQ(showing(), place("prefs/Connection"));
    EXPECT_EQ(help()->list()->currentRow(), 8);  // Preferences
    EXPECT_EQ(help()->owner(), &w);
    // The section near the end of its page is in view.
    EXPECT_TRUE(in_view(place("prefs/Connection").second));
    dialog->reject();

    w.show_console_log();
    ASSERT_NE(w.log_window(), nullptr);
    QTest::mouseClick(w.log_window()->help_button(), Qt::LeftButton);
    EXPECT_EQ(showing(), place("tolvanelog"));
    EXPECT_EQ(help()->owner(), w.log_window());

    QAction* item = nullptr;
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == "Vessaro &Help\tCtrl+Shift+H") item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(showing(), std::make_pair(1, -1));  // The window
    EXPECT_EQ(help()->list()->currentItem()->text(), "The window");
    // A section with enough text after it starts at the top of the page, and
    // stays there when the window changes size.
    help()->resize(980, 300);
    adam_help_show(&w, "default-keys");
    EXPECT_EQ(help()->first_visible_block(), place("default-keys").second);
    help()->resize(700, 360);
    EXPECT_EQ(help()->first_visible_block(), place("default-keys").second);
    w.log_window()->close();
}

TEST_F(HelpWindowTest, CtrlShiftHEverywhereAndF1OnlyWhereTheWindowAllowsIt) {
    MainWindow w(s);
    w.show();
    // F1 in the main window is the ADAM's SmartKey I.
    EXPECT_FALSE(adam_help_pretranslate(&w, std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_F1,
                                                                         Qt::NoModifier).get()));
    EXPECT_FALSE(shown());
    press(&w, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(shown());
    EXPECT_EQ(showing(), std::make_pair(1, -1));

    w.show_connection_dialog();
    help()->close();
    EXPECT_FALSE(shown());
    // A held F1 does not open it again and again.
    EXPECT_TRUE(press(w.connection_dialog()->address_box(), Qt::Key_F1, Qt::NoModifier, true));
    EXPECT_FALSE(shown());
    press(w.connection_dialog()->address_box(), Qt::Key_F1);
    ASSERT_TRUE(shown());
    EXPECT_EQ(showing(), place("prefs/Connection"));
    // Shift+F1 is not F1; a window without a context gets the main window's topic.
    help()->close();
    press(w.connection_dialog(), Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_FALSE(shown());
    QWidget plain;
    plain.show();
    press(&plain, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(showing(), std::make_pair(1, -1));
    w.connection_dialog()->reject();
}

TEST_F(HelpWindowTest, SearchListsResultsAndMarksTheWordsOnThePage) {
    adam_help_show(nullptr, "?gamepad");
    ASSERT_TRUE(shown());
    EXPECT_EQ(help()->search_box()->text(), "gamepad");
    EXPECT_TRUE(help()->searching());
    EXPECT_EQ(help()->list()->item(0)->text(), QString::fromUtf8("Gamepads · Controllers and keys"));
    EXPECT_EQ(help()->list()->currentRow(), 0);
    EXPECT_EQ(showing(), place("gamepads"));
    EXPECT_EQ(help()->query(), "gamepad");
    EXPECT_EQ(first_marked(help()->view()->document()).toLower(), "gamepad");
    if (const char* keep = getenv("VESSARO_TEST_SCREENSHOT")) help()->grab().save(keep);  // to look at by eye

    // Typing refills the list; nothing found says so; Escape brings the topics back.
    help()->search_box()->setText("zzzz");
    ASSERT_EQ(help()->list()->count(), 1);
    EXPECT_EQ(help()->list()->item(0)->text(), "No matches");
    help()->search_box()->setFocus();
    EXPECT_TRUE(press(help()->search_box(), Qt::Key_Escape));
    EXPECT_EQ(help()->search_box()->text(), "");
    EXPECT_EQ(help()->list()->count(), 14);  // every topic
    EXPECT_TRUE(press(help()->search_box(), Qt::Key_Escape));  // taken even when empty

    // Enter opens the first result; a topic row shows the topic without marks.
    help()->search_box()->setText("smooth");
    EXPECT_TRUE(press(help()->search_box(), Qt::Key_Return));
    EXPECT_EQ(help()->query(), "smooth");
    EXPECT_FALSE(first_marked(help()->view()->document()).isEmpty());
    help()->search_box()->clear();
    help()->list()->setCurrentRow(4);
    EXPECT_EQ(showing(), std::make_pair(4, -1));
    EXPECT_EQ(help()->query(), "");
    EXPECT_TRUE(first_marked(help()->view()->document()).isEmpty());

    // Unknown names show the first topic.
    adam_help_show(nullptr, "#no-such-place");
    EXPECT_EQ(showing(), std::make_pair(0, -1));
}

TEST_F(HelpWindowTest, LinksOpenInTheWindowAndHistoryGoesBackAndForth) {
    adam_help_show(nullptr, "getting-started");
    QTextBrowser* view = help()->view();
    const QPoint at = link_point(view, "Tolvane");
    ASSERT_GE(at.x(), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(showing(), std::make_pair(7, -1));
    EXPECT_EQ(help()->list()->currentRow(), 7);

    adam_help_show(nullptr, "?disk");
    const std::pair<int, int> result = showing();
    EXPECT_TRUE(press(help()->view(), Qt::Key_Left, Qt::AltModifier));
    EXPECT_EQ(showing(), std::make_pair(7, -1));
    EXPECT_EQ(help()->search_box()->text(), "");
    EXPECT_TRUE(help()->back());
    EXPECT_EQ(showing(), std::make_pair(0, -1));
    EXPECT_FALSE(help()->back());
    EXPECT_TRUE(press(help()->view(), Qt::Key_Right, Qt::AltModifier));
    EXPECT_TRUE(help()->forward());
    EXPECT_EQ(showing(), result);
    EXPECT_EQ(help()->search_box()->text(), "disk");
    EXPECT_EQ(help()->query(), "disk");
    // A mouse's back button goes back too.
    QMouseEvent back(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &back);
    EXPECT_EQ(showing(), std::make_pair(7, -1));
}

TEST_F(HelpWindowTest, ClosingHidesAndReopeningKeepsThePlaceAndSearch) {
    adam_help_show(nullptr, "?tolvane");
    const std::pair<int, int> before = showing();
    help()->close();
    EXPECT_FALSE(shown());
    ASSERT_NE(help(), nullptr);
    adam_help_show(nullptr, nullptr);
    EXPECT_TRUE(shown());
    EXPECT_EQ(showing(), before);
    EXPECT_EQ(help()->search_box()->text(), "tolvane");

    // Ctrl+Shift+H and Ctrl+F in the help window go to its search box.
    help()->list()->setFocus();
    press(help()->list(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(help()->focusWidget(), help()->search_box());
    EXPECT_EQ(help()->search_box()->selectedText(), "tolvane");
    // Tab goes round search box, list and page; Down goes to the list.
    press(help()->search_box(), Qt::Key_Tab);
    EXPECT_EQ(help()->focusWidget(), help()->list());
    press(help()->list(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(help()->focusWidget(), help()->search_box());
    press(help()->search_box(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(help()->focusWidget(), help()->view());
    press(help()->view(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(help()->focusWidget(), help()->search_box());
    press(help()->search_box(), Qt::Key_Down);
    EXPECT_EQ(help()->focusWidget(), help()->list());
}

TEST_F(HelpWindowTest, EightContextSlotsReusedWhenTheirWindowsGo) {
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 9; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        adam_help_set_context(windows.back().get(), "tolvane", 0);
    }
    adam_help_for(windows[7].get());
    EXPECT_EQ(showing(), std::make_pair(7, -1));
    adam_help_for(windows[8].get());  // no slot was left: the main window's topic
    EXPECT_EQ(showing(), std::make_pair(1, -1));
    windows[3].reset();
    adam_help_set_context(windows[8].get(), "machines", 0);
    adam_help_for(windows[8].get());
    EXPECT_EQ(showing(), std::make_pair(4, -1));
    adam_help_set_context(windows[8].get(), "bios-and-roms", 0);  // an update keeps the slot
    adam_help_for(windows[8].get());
    EXPECT_EQ(showing(), std::make_pair(5, -1));
}

// The guide names menu commands in bold as "Menu > Item": each must be in the
// main window's menus as the program has them now.
TEST_F(HelpWindowTest, EveryMenuCommandTheGuideNamesExists) {
    MainWindow w(s);
    QStringList commands;
    // Items of submenus too: "Media > Recent > Clear Recent".
    std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
        for (QAction* item : menu->actions()) {
            const QString command = QString(path + " > " + item->text().section('\t', 0, 0)).remove('&');
            commands << command;
            if (item->menu()) walk(item->menu(), command);
        }
    };
    for (QAction* menu : w.menuBar()->actions()) walk(menu->menu(), QString(menu->text()).remove('&'));
    int named = 0;
    for (int t = 0; t < adamhelp_topic_count(); ++t) {
        const adamhelp_topic& tp = *adamhelp_topic_at(t);
        for (uint32_t b = 0; b < tp.block_count; ++b) {
            for (uint32_t i = 0; i < tp.blocks[b].span_count; ++i) {
                const adamhelp_span& sp = tp.blocks[b].spans[i];
                const QString text = QString::fromUtf8(sp.text);
                if (sp.kind != ADAMHELP_BOLD || !text.contains(" > ")) continue;
                ++named;
                EXPECT_TRUE(commands.contains(text)) << tp.id << ": " << text.toStdString();
            }
        }
    }
    EXPECT_GT(named, 10);
}
