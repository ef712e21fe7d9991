// The help window: layout, the list, selection, links, keys and history.
#include "desktop/help_view.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>

namespace {

// The starting size only; resizeEvent lays the children out again from the window's current size.
constexpr int k_width = 980, k_height = 720;
// The left column: the search box and the list are k_column - 12 = 238 pixels wide at x = 8, and
// the page starts at k_column + 4 = 254. The list starts at 38, below the box that spans 8 to 32.
constexpr int k_margin = 8, k_column = 250, k_box_height = 24, k_list_top = 38;
// The capacity of hits_ that is handed to adamhelp_search, so at most 64 results are listed.
constexpr int k_max_hits = 64;
// Once history_ would grow past 64 places, remember drops the oldest one from the front.
constexpr size_t k_max_history = 64;
// The anchorClicked handler acts only on URLs with this scheme and reads the URL path as an index
// into links_.
const char k_link_scheme[] = "help-link";

}  // namespace

HelpWindow::HelpWindow() {
    setObjectName("VessaroHelp");
    setWindowTitle("Vessaro Help");
    // The application ends with its main window, whether or not help is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(k_width, k_height);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText("Search Help");
    search_->setClearButtonEnabled(false);
    list_ = new QListWidget(this);
    list_->setUniformItemSizes(true);
    view_ = new QTextBrowser(this);
    view_->setReadOnly(true);
    // With both options off, the browser never follows a link itself, so every click reaches the
    // anchorClicked handler below.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    setTabOrder(search_, list_);
    setTabOrder(list_, view_);

    // Each edit of the search text rebuilds the list; the page changes only when a row is
    // selected.
    connect(search_, &QLineEdit::textChanged, this, [this] { fill_list(); });
    // filling_ is true while the list is rebuilt or a row is set from code, so only a user's
    // selection opens a page. Row -1 comes from a cleared list.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0) on_select(row);
    });
    // Other schemes are ignored; open_link tells names in the guide apart from outside URLs.
    connect(view_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == k_link_scheme) open_link(url.path().toInt());
    });

    // The fonts come first. Nothing is rendered yet, and with topic_ still -1, fill_list selects
    // no row.
    make_fonts();
    fill_list();
}

int HelpWindow::block_position(int block) const {
    // Rejects both negative and past-the-end blocks; block_pos_ belongs to the topic rendered
    // last.
    return block >= 0 && size_t(block) < block_pos_.size() ? block_pos_[size_t(block)] : -1;
}

// --- The list ----------------------------------------------------------------

void HelpWindow::fill_list() {
    // Text that is only whitespace counts as no search, so the topic list is shown.
    const QString text = search_->text().trimmed();
    // Stops the currentRowChanged signals from clear, addItem and setCurrentRow from reaching
    // on_select.
    filling_ = true;
    list_->clear();
    hits_.clear();
    // searching_ tells on_select whether a row is an index into hits_ or a topic number.
    searching_ = !text.isEmpty();
    if (!searching_) {
        // Row t is topic t here, which on_select and show_name rely on.
        for (int t = 0; t < adamhelp_topic_count(); ++t)
            list_->addItem(QString::fromUtf8(adamhelp_topic_at(t)->title));
        // Keeps the shown topic highlighted when a search is cleared.
        if (topic_ >= 0) list_->setCurrentRow(topic_);
    } else {
        // The vector is sized to its capacity so that adamhelp_search can write into it, then cut
        // down to the count it returns.
        hits_.resize(k_max_hits);
        const QByteArray query = text.toUtf8();
        hits_.resize(size_t(adamhelp_search(k_platform, query.constData(), hits_.data(), k_max_hits)));
        for (const adamhelp_result& r : hits_) {
            const adamhelp_topic* t = adamhelp_topic_at(r.topic);
            QString row = QString::fromUtf8(t->title);
            // A hit in a section reads "Heading · Title"; a block of -1 shows the title alone.
            if (r.block >= 0)
                row = QString::fromUtf8(adamhelp_heading(&t->blocks[r.block])) + QString::fromUtf8(" · ") + row;
            list_->addItem(row);
        }
        // This row has no entry in hits_, so the bounds check in on_select ignores it.
        if (hits_.empty()) list_->addItem("No matches");
    }
    filling_ = false;
}

// Sets the highlighted row without opening a page, for callers that have shown it already or call
// on_select themselves.
void HelpWindow::select_row_quietly(int row) {
    filling_ = true;
    list_->setCurrentRow(row);
    filling_ = false;
}

void HelpWindow::on_select(int row) {
    if (searching_) {
        // Turns away the "No matches" row, whose index 0 is past an empty hits_.
        if (size_t(row) >= hits_.size()) return;
        const adamhelp_result& r = hits_[size_t(row)];
        // The query is kept with the place, so history can rebuild the same result list later.
        go(r.topic, r.block, search_->text().trimmed());
    } else {
        go(row, -1, QString());
    }
}

// --- Pages -------------------------------------------------------------------

void HelpWindow::go(int topic, int block, const QString& query) {
    // An unknown topic falls back to the title of topic 0.
    if (!adamhelp_topic_at(topic)) {
        topic = 0;
        block = -1;
    }
    // With the same topic and query, the rendered page is reused and only scrolled to the block.
    const bool same_page = topic == topic_ && query == query_;
    topic_ = topic;
    block_ = block;
    query_ = query;
    if (!same_page) render();
    scroll_to_block();
    // Recorded after topic_, block_ and query_ are set, since remember reads them.
    remember();
}

void HelpWindow::show_name(const char* name) {
    // Null opens topic 0 only when nothing has been shown yet; otherwise the page stays as it is.
    if (!name) {
        if (topic_ < 0) go(0, -1, QString());
        return;
    }
    // For "?save tape", the box gets "save tape". textChanged runs fill_list, and the first hit is
    // then opened as if it had been picked.
    if (name[0] == '?') {
        search_->setText(QString::fromUtf8(name + 1));  // refills the list
        if (searching_ && !hits_.empty()) {
            select_row_quietly(0);
            on_select(0);
        }
        return;
    }
    int topic = 0, block = -1;
    // The code treats any nonzero result from adamhelp_find as "not found".
    if (adamhelp_find(name, &topic, &block) != 0) {
        topic = 0;
        block = -1;
    }
    // Clearing the box runs fill_list through textChanged, so the topic list is back before the
    // row is set.
    search_->clear();  // the topic list comes back
    go(topic, block, QString());
    // The row matches the topic number in the topic list; it is set quietly because go has already
    // shown the page.
    select_row_quietly(topic);
}

void HelpWindow::open_link(int index) {
    // The index comes from the URL path; a path that is not a number reads as 0 through toInt.
    if (index < 0 || size_t(index) >= links_.size()) return;
    // A copy is taken because show_name can render a new page.
    const std::string target = links_[size_t(index)].target;
    // A '#' target is passed to show_name with the '#' kept; anything else goes to the desktop's
    // URL handler.
    if (!target.empty() && target[0] == '#') {
        show_name(target.c_str());
    } else {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(target)));
    }
}

// --- History -------------------------------------------------------------------

void HelpWindow::remember() {
    const place here{topic_, block_, query_};
    // Showing the current place again adds nothing, for example a second click on the same
    // section.
    if (!history_.empty() && history_[history_at_] == here) return;
    // After going back, a new place drops every entry ahead of history_at_.
    if (!history_.empty()) history_.resize(history_at_ + 1);  // a new way forward
    history_.push_back(here);
    // The 65th entry pushes out the first. history_at_ is set to the end just below, so the shift
    // cannot leave it pointing wrongly.
    if (history_.size() > k_max_history) history_.erase(history_.begin());
    history_at_ = history_.size() - 1;
}

void HelpWindow::restore(const place& p) {
    // The list shows what it showed then: the search and its result, or the topics.
    const QSignalBlocker quiet(search_);
    search_->setText(p.query);
    fill_list();
    // Without a search, the row is the topic number. With one, it is the index of the matching
    // hit, or -1 when the new results no longer hold that place.
    int row = p.topic;
    if (searching_) {
        row = -1;
        for (size_t i = 0; i < hits_.size(); ++i)
            if (hits_[i].topic == p.topic && hits_[i].block == p.block) row = int(i);
    }
    // The same steps as go without remember, so moving through history adds no entries.
    const bool same_page = p.topic == topic_ && p.query == query_;
    topic_ = p.topic;
    block_ = p.block;
    query_ = p.query;
    if (!same_page) render();
    scroll_to_block();
    // A row of -1 clears the list's selection.
    select_row_quietly(row);
}

bool HelpWindow::back() {
    // history_at_ 0 is the oldest place.
    if (history_.empty() || history_at_ == 0) return false;
    restore(history_[--history_at_]);
    return true;
}

bool HelpWindow::forward() {
    // Also covers an empty history: 0 + 1 >= 0.
    if (history_at_ + 1 >= history_.size()) return false;
    restore(history_[++history_at_]);
    return true;
}

// --- Keys and window events ------------------------------------------------------

void HelpWindow::focus_search() {
    search_->setFocus(Qt::ShortcutFocusReason);
    // The old search is selected, so typing replaces it.
    search_->selectAll();
}

bool HelpWindow::handle_key(QKeyEvent* e) {
    // Meta is masked off, so Ctrl+Meta+F still counts as Ctrl+F.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = e->key();
    if (key == Qt::Key_F && mods == Qt::ControlModifier) {
        focus_search();
        return true;
    }
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        QWidget* order[] = {search_, list_, view_};
        int at = 0;
        // When the focus is in none of the three widgets, at stays 0, as if it were in the search
        // box.
        for (int i = 0; i < 3; ++i)
            if (order[i] == focusWidget()) at = i;
        const bool backward = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        // Adding 2 mod 3 steps back by one: from the list (1) going backward, (1 + 2) % 3 = 0 is
        // the search box.
        QWidget* next = order[(at + (backward ? 2 : 1)) % 3];
        next->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        if (next == search_) search_->selectAll();
        return true;
    }
    // Taken in all three widgets, even with no history to move through.
    if (mods == Qt::AltModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        if (key == Qt::Key_Left)
            back();
        else
            forward();
        return true;
    }
    // The keys below apply only in the search box; Shift alone does not count against them.
    if (focusWidget() != search_ || mods & (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (key) {
    case Qt::Key_Escape:
        // Clearing the box refills the topic list through textChanged.
        search_->clear();
        return true;
    case Qt::Key_Down:
        list_->setFocus(Qt::OtherFocusReason);
        // Row 0 is preselected quietly, so the page does not change until a row is chosen.
        if (list_->currentRow() < 0 && list_->count() > 0) select_row_quietly(0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is consumed even when there is nothing to open.
        if (searching_ && !hits_.empty()) {
            select_row_quietly(0);
            on_select(0);
        }
        return true;
    default: return false;
    }
}

void HelpWindow::closeEvent(QCloseEvent* e) {
    // Hidden, not destroyed: the next opening finds the same page and search.
    e->ignore();
    hide();
    // owner_ is a QPointer, so it is null once its window has been deleted.
    if (owner_) {
        owner_->raise();
        owner_->activateWindow();
    }
}

void HelpWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Notes which text is at the top before the page rewraps; a page scrolled to 0 simply stays at
    // the top.
    const int top_position = view_->cursorForPosition(QPoint(0, 0)).position();
    const int keep = view_->verticalScrollBar()->value() > 0 ? top_position : -1;
    search_->setGeometry(k_margin, k_margin, k_column - 12, k_box_height);
    // max(1, …) keeps the sizes positive when the window is shorter than the list's top plus the
    // margin.
    list_->setGeometry(k_margin, k_list_top, k_column - 12, std::max(1, height() - k_list_top - k_margin));
    view_->setGeometry(k_column + 4, 0, std::max(1, width() - k_column - 4), height());
    // Scrolls back so the same text stays at the top after the rewrap.
    if (keep >= 0) scroll_to_position(keep);
}

void HelpWindow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // These changes rebuild the fonts and render the page again with them; with topic_ -1 nothing
    // has been rendered yet.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange ||
        e->type() == QEvent::ApplicationFontChange || e->type() == QEvent::StyleChange) {
        make_fonts();
        if (topic_ >= 0) {
            render();
            scroll_to_block();
        }
    }
}
