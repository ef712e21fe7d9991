/*
 * Builds the single Input Settings dialog, held in g_prefs, and an application-wide key filter
 * that gives the dialog's Escape and Enter handling first say. The two check boxes write their
 * setting and flush it at once, marking dirty_. When the dialog finishes, the closed hook is
 * called once with dirty_ so the caller can restart the session. A gamepad's assignment and the
 * binding reset go straight to the session. A one-second timer compares the session's gamepad
 * generation with the one last shown and rebuilds the list when it differs;
 * adam_prefs_gamepads_changed does the same at once.
 */
#include "desktop/prefs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "desktop/controllers_window.h"
#include "desktop/help_window.h"
#include "session/bindings.h"
#include "session/gamepad_sdl.h"
#include "session/session.h"

namespace {

// k_top moves every widget down by this many pixels through the `at` helper in the constructor.
constexpr int k_width = 520, k_height = 352, k_top = 8;
// Also compared with the note's current text, so the reset only sets the text when it differs.
const char* const k_reset_note = "Every key and gamepad button is back to its default.";

class PrefsWindow : public QDialog {
public:
    PrefsWindow(QWidget* parent, adamsession* s, adam_prefs_hooks hooks);
    void refresh_pad_list();
    // Clearing the callback before closing means the finished handler finds nothing to call, so
    // changed check boxes are not applied.
    void abandon() {
        hooks_.closed = nullptr;
        close();
    }

    adamsession* session_;
    adam_prefs_hooks hooks_;
    bool dirty_ = false;
    // The session's gamepad generation at the last rebuild of the list; the timer rebuilds when
    // the two differ.
    uint64_t shown_generation_ = 0;
    QListWidget* pads_ = nullptr;
    QComboBox* choice_ = nullptr;
    QLabel* note_ = nullptr;

private:
    void check_changed(const char* key, bool on);
    void pad_choice(int choice);
};

// The window deletes itself on close, which nulls this pointer, so the next show builds a fresh
// window with fresh hooks.
QPointer<PrefsWindow> g_prefs;

class PrefsKeyFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Consumes the event only when adam_prefs_pretranslate handled it; otherwise it is passed
        // on as usual.
        return adam_prefs_pretranslate(watched, event) || QObject::eventFilter(watched, event);
    }
};

PrefsWindow::PrefsWindow(QWidget* parent, adamsession* s, adam_prefs_hooks hooks)
    : QDialog(parent), session_(s), hooks_(std::move(hooks)) {
    setObjectName("VessaroPrefs");
    setWindowTitle("Input Settings");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(k_width, k_height);

    auto at = [](QWidget* w, int x, int y, int width, int height) { w->setGeometry(x, y + k_top, width, height); };
    auto* title = new QLabel("Input", this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    at(title, 14, 6, 492, 18);

    auto* gamepads = new QCheckBox("Enable gamepads", this);
    // The defaults used here, 1 and 0, must match the ones in check_changed, or a box could look
    // changed when it is not.
    gamepads->setChecked(adamsession_get_int(s, "enable_gamepad", 1) != 0);
    at(gamepads, 14, 30, 340, 22);
    connect(gamepads, &QCheckBox::toggled, this, [this](bool on) { check_changed("enable_gamepad", on); });
    auto* swap = new QCheckBox("Swap controller buttons", this);
    swap->setChecked(adamsession_get_int(s, "swap_buttons", 0) != 0);
    at(swap, 14, 58, 340, 22);
    connect(swap, &QCheckBox::toggled, this, [this](bool on) { check_changed("swap_buttons", on); });

    at(new QLabel("Gamepads (select one, then choose the controller it drives):", this), 14, 94, 492, 18);
    pads_ = new QListWidget(this);
    at(pads_, 14, 118, 340, 84);
    choice_ = new QComboBox(this);
    choice_->addItems({"Automatic", "Controller 1", "Controller 2"});
    at(choice_, 364, 118, 142, 26);
    // The combo index is the assignment plus one: -1 (automatic) shows "Automatic", 0 shows
    // "Controller 1". The blocker keeps this from reaching pad_choice and reassigning the pad. The
    // range guard ignores rows such as the placeholder.
    connect(pads_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row >= adamsession_gamepad_count(session_)) return;
        const QSignalBlocker quiet(choice_);
        choice_->setCurrentIndex(adamsession_gamepad_assignment(session_, row) + 1);
    });
    connect(choice_, &QComboBox::currentIndexChanged, this, [this](int choice) { pad_choice(choice); });

    note_ = new QLabel("Keys and gamepad buttons are re-mapped in the Controllers window (F9).", this);
    note_->setWordWrap(true);
    at(note_, 14, 214, 492, 36);

    auto* reset = new QPushButton("Reset Controls", this);
    at(reset, 14, 258, 130, 28);
    connect(reset, &QPushButton::clicked, this, [this] {
        adamsession_bindings_reset(session_);
        adam_controllers_window_refresh();
        if (note_->text() != k_reset_note) note_->setText(k_reset_note);
    });
    auto* open = new QPushButton("Open Controllers", this);
    at(open, 154, 258, 150, 28);
    connect(open, &QPushButton::clicked, this, [this] { adam_controllers_window_show(parentWidget(), session_); });

    auto* applied = new QLabel("Applied by restarting the session when this window closes.", this);
    applied->setWordWrap(true);
    at(applied, 124, 302, 272, 30);
    auto* help = new QPushButton("Help", this);
    at(help, 14, 302, 100, 28);
    connect(help, &QPushButton::clicked, this, [this] { adam_help_for(this); });
    auto* close_button = new QPushButton("Close", this);
    close_button->setDefault(true);
    at(close_button, 406, 302, 100, 28);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);

    adam_help_set_context(this, "prefs/Input", 1);

    auto* timer = new QTimer(this);
    // Polling catches pads plugged in or removed while the window is open, without a call from
    // outside.
    connect(timer, &QTimer::timeout, this, [this] {
        if (adamsession_gamepad_generation(session_) != shown_generation_) refresh_pad_list();
    });
    timer->start(1000);

    // The callback is moved out and nulled before it runs, so it is called at most once even if
    // finished is emitted again.
    connect(this, &QDialog::finished, this, [this] {
        auto closed = std::move(hooks_.closed);
        hooks_.closed = nullptr;
        if (closed) closed(dirty_);
    });
    refresh_pad_list();
}

void PrefsWindow::check_changed(const char* key, bool on) {
    const int def = std::string_view(key) == "enable_gamepad" ? 1 : 0;
    // Nothing is written when the stored value already matches. Turning a box back to its first
    // state still writes, and dirty_ stays true.
    if ((adamsession_get_int(session_, key, def) != 0) == on) return;
    adamsession_set_int(session_, key, on ? 1 : 0);
    adamsession_settings_flush(session_);
    dirty_ = true;
}

void PrefsWindow::pad_choice(int choice) {
    const int row = pads_->currentRow();
    if (row < 0 || row >= adamsession_gamepad_count(session_)) return;
    // choice - 1 turns the combo index back into an assignment, so "Automatic" (index 0) becomes
    // -1.
    adamsession_gamepad_assign(session_, row, choice - 1);
    // The list is rebuilt because an assignment can change the effective port shown for other pads
    // too.
    refresh_pad_list();
    adam_controllers_window_refresh();
}

void PrefsWindow::refresh_pad_list() {
    // The selection is saved before clear() and restored afterwards. The blocker stops clearing
    // and reselecting from firing currentRowChanged.
    const int selected = pads_->currentRow();
    const QSignalBlocker quiet(pads_);
    pads_->clear();
    const int count = adamsession_gamepad_count(session_);
    // With no pads, the placeholder row is never reselected, since selected < count fails.
    if (count == 0) pads_->addItem("(no gamepads connected - plug one in)");
    for (int i = 0; i < count; ++i) {
        char name[128];
        adamsession_gamepad_name(session_, i, name, sizeof name);
        const int port = adamsession_gamepad_effective_port(session_, i);
        const bool automatic = adamsession_gamepad_assignment(session_, i) < 0;
        QString row = QString::fromUtf8(name);
        if (port < 0)
            row += "  [unused]";
        else
            row += QString("  [controller %1%2]").arg(port + 1).arg(automatic ? ", automatic" : "");
        pads_->addItem(row);
    }
    if (selected >= 0 && selected < count) {
        pads_->setCurrentRow(selected);
        const QSignalBlocker quiet_choice(choice_);
        choice_->setCurrentIndex(adamsession_gamepad_assignment(session_, selected) + 1);
    }
    shown_generation_ = adamsession_gamepad_generation(session_);
}

}  // namespace

void adam_prefs_show(QWidget* parent, adamsession* s, const adam_prefs_hooks& hooks) {
    if (!g_prefs) {
        // The filter is created once and parented to the application, so it outlives each dialog.
        static QPointer<PrefsKeyFilter> filter;
        if (!filter && qApp) {
            // Installed after the help filter, so it sees the window's keys first.
            filter = new PrefsKeyFilter();
            filter->setParent(qApp);
            qApp->installEventFilter(filter);
        }
        // While a window is open, the parent, session and hooks of later calls are ignored; the
        // existing window is only raised.
        g_prefs = new PrefsWindow(parent, s, hooks);
    }
    g_prefs->show();
    g_prefs->raise();
    g_prefs->activateWindow();
}

void adam_prefs_abandon() {
    if (g_prefs) g_prefs->abandon();
}

void adam_prefs_gamepads_changed() {
    if (g_prefs) g_prefs->refresh_pad_list();
}

bool adam_prefs_pretranslate(QObject* target, QEvent* event) {
    // Only key presses sent to widgets inside the settings window are handled.
    if (!g_prefs || event->type() != QEvent::KeyPress || !target->isWidgetType()) return false;
    if (static_cast<QWidget*>(target)->window() != g_prefs) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1 || (key->modifiers() & Qt::ControlModifier)) return false;
    if (key->key() == Qt::Key_Escape) {
        g_prefs->close();
        return true;
    }
    // Enter on a push button is left to that button. Elsewhere it closes the window, as the
    // default Close button would.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !qobject_cast<QPushButton*>(static_cast<QWidget*>(target))) {
        g_prefs->close();  // the default button
        return true;
    }
    return false;
}

QDialog* adam_prefs_window() { return g_prefs; }
