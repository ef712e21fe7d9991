// The help window itself: search box, topic or result list, the page, and the
// pages shown so far. desktop/help_window.h opens it and routes keys to it.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "help/help.h"

class QKeyEvent;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QTextCursor;
class QTextCharFormat;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow();

    // Shows a named place (see adam_help_show); null keeps the page shown.
    void show_name(const char* name);
    // The owner's window comes to the front when this one is closed.
    void set_owner(QWidget* owner) { owner_ = owner; }
    QWidget* owner() const { return owner_; }
    void focus_search();
    // The keys of the help window itself; true when taken.
    bool handle_key(QKeyEvent* e);
    bool back();
    bool forward();
    // Scrolls so that the block to show is the first line of the page.
    void scroll_to_block();

    // What is shown, for the window's users and tests.
    int topic() const { return topic_; }
    int block() const { return block_; }
    const QString& query() const { return query_; }
    bool searching() const { return searching_; }
    QLineEdit* search_box() const { return search_; }
    QListWidget* list() const { return list_; }
    QTextBrowser* view() const { return view_; }
    // Where a block of the shown topic starts in the page; -1 for a bad block.
    int block_position(int block) const;
    // The first block shown at the top of the page, or -1 at the title.
    int first_visible_block() const;

    // The platform the guide is filtered for: the Qt desktop is KDE's.
    static constexpr uint32_t k_platform = ADAMHELP_KDE;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct link {
        int start, end;
        std::string target;
    };
    struct place {
        int topic, block;
        QString query;
        bool operator==(const place&) const = default;
    };

    void fill_list();
    void on_select(int row);
    void select_row_quietly(int row);
    // Shows a page, rendering only when the topic or query changed.
    void go(int topic, int block, const QString& query);
    void remember();
    void restore(const place& p);
    void open_link(int index);

    // help_render.cpp
    void make_fonts();
    void render();
    void insert_spans(QTextCursor& c, const adamhelp_block& b, const QTextCharFormat& base);
    void insert_text(QTextCursor& c, const char* text, const QTextCharFormat& format);
    void scroll_to_position(int position);

    QLineEdit* search_;
    QListWidget* list_;
    QTextBrowser* view_;
    QPointer<QWidget> owner_;

    int topic_ = -1, block_ = -1;
    QString query_;
    std::vector<adamhelp_result> hits_;
    bool searching_ = false;
    bool filling_ = false;
    std::vector<int> block_pos_;
    std::vector<link> links_;

    QFont body_font_, code_font_;
    std::vector<place> history_;
    size_t history_at_ = 0;
};
