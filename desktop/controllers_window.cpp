// The controllers window's behaviour: mouse, keys, buttons, remapping and
// its timers. The drawing is in controllers_paint.cpp.
#include "desktop/controllers_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "desktop/help_window.h"
#include "desktop/keys.h"
#include "session/bindings.h"
#include "session/controls.h"
#include "session/gamepad_sdl.h"
#include "session/hid_keys.h"
#include "session/input.h"
#include "session/input_map.h"
#include "session/session.h"

namespace {

// The window's map_state_ is k_normal (-2) when mouse presses drive the controls, and k_map_mode
// (-1) while waiting for a control to be clicked. Any value of 0 or more is the target being
// captured, so `map_state_ < 0` means "not capturing".
constexpr int k_normal = -2, k_map_mode = -1;
// Timer periods in milliseconds: 40 for the live redraw check, 250 for the gamepad-list poll and
// 50 for the gamepad-capture poll.
constexpr int k_live_ms = 40, k_pads_ms = 250, k_capture_ms = 50;

// The single window; QPointer becomes null if Qt deletes the widget, and then the module functions
// below create a new one.
QPointer<ControllersWindow> g_window;

// Asks the session to write the keysym's name into a fixed 64-byte buffer, then decodes it as
// UTF-8.
QString key_name(uint32_t keysym) {
    char buf[64];
    adamsession_keysym_name(keysym, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Tries each setting key in turn; the first one whose value is not the -1 default decides, nonzero
// meaning shown. With none set, bindings start hidden. The toggle button writes only the first
// key.
bool show_bindings_setting(adamsession* s) {
    for (const char* key : {"controllers_show_bindings", "controllers_bindings", "controllers_key_names",
                            "show_bindings"}) {
        const int v = adamsession_get_int(s, key, -1);
        if (v >= 0) return v != 0;
    }
    return false;
}

}  // namespace

// Mouse tracking lets hover hints follow the pointer with no button down, and StrongFocus lets key
// events reach this window so they can drive the machine or remapping.
ControllersWindow::ControllersWindow(QWidget* owner, adamsession* s) : QWidget(owner, Qt::Tool), session_(s) {
    setObjectName("VessaroControllers");
    setWindowTitle("Controllers");
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    show_bindings_ = show_bindings_setting(s);

    // Each button is a child of the window, never takes focus, and runs its action on click.
    auto make = [this](const char* text, auto&& action) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFocusPolicy(Qt::NoFocus);  // keys stay with the window (and the machine)
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    reset_computer_ = make("Reset Computer", [this] { reset_button(ADAM_SYSACTION_RESET_COMPUTER); });
    reset_game_ = make("Reset Game", [this] { reset_button(ADAM_SYSACTION_RESET_GAME); });
    keyboard_ = make("Keyboard", [this] { keyboard_toggle(); });
    map_ = make("Map", [this] { toggle_map(); });
    // Clear acts only while capturing: it removes both the key and the gamepad button of the
    // target being captured. The window stays in capture, so the next key or button binds it
    // again.
    clear_ = make("Clear", [this] {
        if (map_state_ < 0) return;
        adamsession_binding_set_key(session_, map_state_, 0, nullptr, 0);
        adamsession_binding_set_button(session_, map_state_, ADAM_PAD_BUTTON_NONE, nullptr, 0);
        set_hint("Cleared. Press a key or a gamepad button to bind it again");
        update();
    });
    defaults_ = make("Defaults", [this] {
        adamsession_bindings_reset(session_);
        set_hint("Every key and button is back to its default");
        update();
    });
    show_bindings_button_ = make("Show bindings", [this] {
        show_bindings_ = !show_bindings_;
        adamsession_set_int(session_, "controllers_show_bindings", show_bindings_ ? 1 : 0);
        update();
    });
    help_ = make("Help", [this] { adam_help_show(this, "controllers"); });
    // Three gamepad rows of three choices each; choice c is passed as assignment c - 1, so
    // Automatic is -1, Controller 1 is 0 and Controller 2 is 1.
    static const char* k_choices[3] = {"Automatic", "Controller 1", "Controller 2"};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            QPushButton* b = make(k_choices[c], [this, r, c] {
                adamsession_gamepad_assign(session_, r, c - 1);
                refresh_pads();
            });
            b->setObjectName("segment");
            segments_[r][c] = b;
        }
    }

    // The timers are created stopped: showEvent starts the live and pads timers, and start_capture
    // starts the capture timer.
    live_timer_ = new QTimer(this);
    connect(live_timer_, &QTimer::timeout, this, [this] { tick_live(); });
    pads_timer_ = new QTimer(this);
    // Rebuilds the rows only when the generation, the count, or any row's assignment or effective
    // port differs from what refresh_pads last recorded; the loop stops at the first difference.
    connect(pads_timer_, &QTimer::timeout, this, [this] {
        const uint64_t gen = adamsession_gamepad_generation(session_);
        bool changed = gen != drawn_generation_ || adamsession_gamepad_count(session_) != drawn_count_;
        for (int r = 0; r < 3 && !changed; ++r)
            changed = adamsession_gamepad_assignment(session_, r) != drawn_assign_[r] ||
                      adamsession_gamepad_effective_port(session_, r) != drawn_port_[r];
        if (changed) refresh_pads();
    });
    capture_timer_ = new QTimer(this);
    connect(capture_timer_, &QTimer::timeout, this, [this] { poll_capture(); });

    // Layout runs before refresh_pads so the segment buttons have their geometry before their
    // visibility is set.
    adam_help_set_context(this, "controllers", 0);
    relayout();
    refresh_pads();
    set_hint(state_hint());
}

// Finds a push button by its text, skipping the segment buttons, whose texts repeat on every row.
// Returns null when none matches.
QPushButton* ControllersWindow::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->objectName() != "segment") return b;
    return nullptr;
}

// Rows 0 to 2 give "name|port", for example "Pad|drives controller 1"; any other row, such as -1
// or 3, gives the heading.
QString ControllersWindow::row_text(int row) const {
    if (row < 0 || row >= 3) return pads_heading_;
    return row_names_[row] + "|" + row_ports_[row];
}

void ControllersWindow::relayout() {
    // The layout depends on the stored keyboard setting, and the window is fixed to its size
    // rounded up so a fractional width does not clip the last column.
    layout_ = controllers_layout_make(adamsession_get_int(session_, "controllers_keyboard", 0) != 0);
    auto place = [](QPushButton* b, const QRectF& r) { b->setGeometry(r.toAlignedRect()); };
    place(reset_computer_, layout_.reset_computer);
    place(reset_game_, layout_.reset_game);
    place(keyboard_, layout_.keyboard_button);
    place(map_, layout_.map);
    place(clear_, layout_.clear);
    place(defaults_, layout_.defaults);
    place(show_bindings_button_, layout_.show_bindings);
    place(help_, layout_.help);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) place(segments_[r][c], layout_.segments[r][c]);
    setFixedSize(int(std::ceil(layout_.client_width)), int(std::ceil(layout_.client_height)));
    update();
}

// --- States and hints ------------------------------------------------------

QString ControllersWindow::state_hint() const {
    // The hint for each of the three kinds of state; a capture hint names the target being
    // captured.
    if (map_state_ == k_normal)
        return "Press a key or a button to hold it, drag the stick to tilt it. Map rebinds.";
    if (map_state_ == k_map_mode) return "Click a control to remap. Esc finishes.";
    return QString("Press a key or a gamepad button for %1. Esc cancels.")
        .arg(QString::fromUtf8(adam_target_name(map_state_)));
}

// Only called with a control whose target is 0 or more. A keysym of 0 or a button below 0 means
// that binding is empty and is shown as "none".
QString ControllersWindow::hover_hint(int control) const {
    const adam_control* c = adamsession_controls_layout(nullptr, nullptr, nullptr);
    const int target = c[control].target;
    const uint32_t keysym = bindings_keysym_of(target);
    const int button = bindings_button_of(target);
    const QString name = QString::fromUtf8(adam_target_name(target));
    const QString key = keysym ? key_name(keysym) : "none";
    const QString pad = button >= 0 ? QString::fromUtf8(adam_pad_button_name(button)) : "none";
    return QString("%1   Key: %2   Gamepad: %3").arg(name, key, pad);
}

void ControllersWindow::set_hint(const QString& text) {
    // Keeps at most 299 characters and repaints only the hint strip.
    hint_ = text.left(299);
    update(layout_.hint.toAlignedRect());
}

// Moving from capturing to a negative state cancels the gamepad capture. The capture timer stops
// only at normal: in map mode it keeps ticking, but poll_capture returns at once because
// map_state_ is below 0.
void ControllersWindow::set_state(int state) {
    const bool was_capturing = map_state_ >= 0;
    map_state_ = state;
    if (was_capturing && state < 0) adamsession_gamepad_capture_cancel(session_);
    if (state == k_normal) capture_timer_->stop();
    map_->setText(state == k_normal ? "Map" : "Done");
    set_hint(state_hint());
    update();
}

void ControllersWindow::toggle_map() { set_state(map_state_ == k_normal ? k_map_mode : k_normal); }

// Out-of-range targets are ignored. Anything the mouse holds is released first. A capture already
// running for another target is cancelled before the new one begins, so clicking a second control
// switches to it. set_state then sees a capture state going to a capture state and cancels
// nothing.
void ControllersWindow::start_capture(int target) {
    if (target < 0 || target >= ADAM_TARGET_COUNT) return;
    let_go();
    if (map_state_ >= 0) adamsession_gamepad_capture_cancel(session_);
    adamsession_gamepad_capture_begin(session_);
    capture_timer_->start(k_capture_ms);
    set_state(target);
}

// Returning to map mode ends the gamepad capture before the hint is replaced. stolen names the
// target that lost this binding; null or empty means none lost it.
void ControllersWindow::bound(const QString& what, const char* stolen) {
    set_state(k_map_mode);
    if (stolen && *stolen)
        set_hint(QString("Bound %1 (it was %2's)").arg(what, QString::fromUtf8(stolen)));
    else
        set_hint(QString("Bound %1").arg(what));
}

// Runs every 50 ms while capturing; when the session reports a pressed pad button, that button is
// bound to the target and its name is shown.
void ControllersWindow::poll_capture() {
    int code = -1;
    if (map_state_ < 0 || !adamsession_gamepad_capture_poll(session_, &code)) return;
    char stolen[256];
    adamsession_binding_set_button(session_, map_state_, code, stolen, sizeof stolen);
    bound(QString::fromUtf8(adam_pad_button_name(code)), stolen);
}

// --- The mouse ------------------------------------------------------------------

void ControllersWindow::let_go() {
    // Releases whatever the mouse holds: a pressed control or stick clears its port's pointer
    // mask, and a drawn key is released. Then tick_live redraws if the held state changed.
    switch (grab_) {
    case held_by::control:
    case held_by::stick:
        adamsession_pointer_set(session_, grab_port_, 0);
        pointer_mask_[grab_port_] = 0;
        break;
    case held_by::key: adamsession_keyboard_press(session_, grab_control_, 0); break;
    case held_by::none: break;
    }
    grab_ = held_by::none;
    grab_control_ = -1;
    tick_live();
}

// Turns the vector from the stick disc's centre to the pointer into a direction mask, using the
// disc's outer radius scaled to pixels. The mask is sent to the session only when it changes, so
// small drags inside one direction cost nothing.
void ControllersWindow::stick_to(QPointF px) {
    const adam_round_shape* r = adamsession_controls_round(grab_control_);
    if (!r) return;
    const QPointF centre = layout_.to_pixels(r->cx, r->cy);
    const float radius = r->outer * controllers_layout::k_control_scale;
    const uint32_t mask =
        adamsession_stick_from_vector(float(px.x() - centre.x()), float(px.y() - centre.y()), radius);
    if (mask != pointer_mask_[grab_port_]) {
        pointer_mask_[grab_port_] = mask;
        adamsession_pointer_set(session_, grab_port_, mask);
        tick_live();
    }
}

// Outside normal state, a click on any control with a target starts capture for it and other
// clicks do nothing. In normal state the previous hold is released first, so only one thing is
// ever held. Keys and fire buttons hold their own mask. The stick or a wedge holds the port's disc
// record (index 2 of that controller's controls), so stick_to can find the round shape. Otherwise
// a drawn keyboard key, if any, is pressed.
void ControllersWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPointF pos = e->position();
    const QPointF u = layout_.to_units(pos);
    const int hit = adamsession_controls_hit(float(u.x()), float(u.y()));
    const adam_control* c = adamsession_controls_layout(nullptr, nullptr, nullptr);
    if (map_state_ != k_normal) {
        if (hit >= 0 && c[hit].target >= 0) start_capture(c[hit].target);
        return;
    }
    let_go();
    if (hit >= 0 && (c[hit].kind == ADAM_CTL_KEY || c[hit].kind == ADAM_CTL_FIRE)) {
        grab_ = held_by::control;
        grab_control_ = hit;
        grab_port_ = c[hit].port;
        pointer_mask_[grab_port_] = c[hit].mask;
        adamsession_pointer_set(session_, grab_port_, c[hit].mask);
        tick_live();
    } else if (hit >= 0 && (c[hit].kind == ADAM_CTL_STICK || c[hit].kind == ADAM_CTL_WEDGE)) {
        grab_ = held_by::stick;
        grab_port_ = c[hit].port;
        grab_control_ = c[hit].port * ADAM_CONTROLS_PER_CONTROLLER + 2;  // the disc: the stick's centre
        stick_to(pos);
    } else if (const int key = controllers_layout_key_at(layout_, pos); key >= 0) {
        grab_ = held_by::key;
        grab_control_ = key;
        adamsession_keyboard_press(session_, key, 1);
        tick_live();
    }
}

// While holding, moving off a control or key releases it, and the stick follows the pointer. With
// nothing held, hover is tracked only over controls with a target. The hint changes only when not
// capturing, so the capture prompt stays.
void ControllersWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    const QPointF u = layout_.to_units(pos);
    const int hit = adamsession_controls_hit(float(u.x()), float(u.y()));
    switch (grab_) {
    case held_by::control:
        if (hit != grab_control_) let_go();
        return;
    case held_by::stick: stick_to(pos); return;
    case held_by::key:
        if (controllers_layout_key_at(layout_, pos) != grab_control_) let_go();
        return;
    case held_by::none: break;
    }
    const adam_control* c = adamsession_controls_layout(nullptr, nullptr, nullptr);
    const int hover = hit >= 0 && c[hit].target >= 0 ? hit : -1;
    if (hover == hover_) return;
    hover_ = hover;
    if (map_state_ < 0) set_hint(hover >= 0 ? hover_hint(hover) : state_hint());
    update();
}

void ControllersWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) let_go();
    QWidget::mouseReleaseEvent(e);
}

// Leaving the window clears the hover and puts the state hint back, unless a capture prompt is
// showing.
void ControllersWindow::leaveEvent(QEvent* e) {
    if (hover_ >= 0) {
        hover_ = -1;
        if (map_state_ < 0) set_hint(state_hint());
        update();
    }
    QWidget::leaveEvent(e);
}

// --- Buttons --------------------------------------------------------------------

void ControllersWindow::reset_button(int action) {
    // In normal state the reset buttons post their action. In map mode or capture they choose the
    // matching reset target for capture instead.
    if (map_state_ == k_normal)
        adamsession_sysaction_post(session_, action);
    else
        start_capture(action == ADAM_SYSACTION_RESET_GAME ? ADAM_TARGET_RESET_GAME : ADAM_TARGET_RESET_COMPUTER);
}

// Ignored outside normal state. Releasing the mouse hold and every keyboard key first keeps a key
// from staying down once its drawing disappears. Then the setting is flipped and the window
// relaid.
void ControllersWindow::keyboard_toggle() {
    if (map_state_ != k_normal) return;
    let_go();
    adamsession_keyboard_release(session_);
    adamsession_set_int(session_, "controllers_keyboard", layout_.keyboard ? 0 : 1);
    relayout();
}

// Records the generation, count, assignments and ports that the pads timer compares against. For
// example, a count of 0 adds the plug-in message, and a count of 5 adds "2 more not shown". Rows
// past the count are hidden.
void ControllersWindow::refresh_pads() {
    const int count = adamsession_gamepad_count(session_);
    drawn_generation_ = adamsession_gamepad_generation(session_);
    drawn_count_ = count;
    pads_heading_ = "Gamepads";
    if (count == 0) pads_heading_ += "    No gamepads connected - plug one in";
    if (count > 3) pads_heading_ += QString("    %1 more not shown").arg(count - 3);
    for (int r = 0; r < 3; ++r) {
        const bool present = r < count;
        char name[128];
        adamsession_gamepad_name(session_, r, name, sizeof name);
        drawn_assign_[r] = adamsession_gamepad_assignment(session_, r);
        drawn_port_[r] = adamsession_gamepad_effective_port(session_, r);
        row_names_[r] = present ? QString::fromUtf8(name) : QString();
        // A port of 0 reads "drives controller 1"; a negative port reads "drives nothing".
        row_ports_[r] = !present             ? QString()
                        : drawn_port_[r] >= 0 ? QString("drives controller %1").arg(drawn_port_[r] + 1)
                                              : QString("drives nothing");
        for (int c = 0; c < 3; ++c) {
            QPushButton* b = segments_[r][c];
            b->setVisible(present);
            // The highlighted segment is the one whose choice minus one equals the row's
            // assignment.
            const bool selected = present && drawn_assign_[r] == c - 1;
            b->setProperty("selected", selected);
            b->setStyleSheet(selected ? "QPushButton { background: rgb(141, 132, 229); color: white;"
                                        " border: 1px solid rgb(70, 62, 150); border-radius: 3px; }"
                                      : QString());
        }
    }
    update();
}

// Skipped in map mode or capture unless the mouse holds something. Compares the held buttons of
// both ports, and the keyboard keys when the keyboard is shown, against the drawn_ arrays, and
// repaints on any difference.
void ControllersWindow::tick_live() {
    if (map_state_ != k_normal && grab_ == held_by::none) return;
    bool changed = false;
    for (int port = 0; port < 2; ++port) {
        const uint32_t held = adamsession_buttons_held(session_, port);
        changed |= held != drawn_held_[port];
    }
    if (layout_.keyboard) {
        for (int i = 0; i < ADAM_KEYCAP_COUNT && !changed; ++i)
            changed = adamsession_keyboard_held(session_, i) != drawn_keys_[i];
    }
    if (changed) update();
}

// --- Keys -----------------------------------------------------------------------

bool ControllersWindow::map_key(QKeyEvent* e) {
    // After a key has been bound, its repeats and release are eaten until its first non-repeat
    // release, so the bound key never reaches the machine.
    if (swallow_key_ != 0 && e->key() == swallow_key_) {
        if (e->type() == QEvent::KeyRelease && !e->isAutoRepeat()) swallow_key_ = 0;
        return true;
    }
    // While mapping, F9 to F12 and Alt+F4 still pass through. Releases and auto-repeats are eaten,
    // and Esc steps back from capture to map mode, or from map mode to normal.
    if (map_state_ == k_normal || !isActiveWindow()) return false;
    const int key = e->key();
    if (key >= Qt::Key_F9 && key <= Qt::Key_F12) return false;
    if (key == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) return false;
    if (e->type() != QEvent::KeyPress || e->isAutoRepeat()) return true;
    if (key == Qt::Key_Escape) {
        set_state(map_state_ >= 0 ? k_map_mode : k_normal);
        return true;
    }
    if (map_state_ < 0) return true;
    const QByteArray text = e->text().toUtf8();
    const adam_key_event ev{1, 0, e->nativeScanCode(), key, text.constData(),
                            static_cast<unsigned>(e->modifiers().toInt())};
    const uint32_t keysym = adam_qt_event_keysym(ev);
    // A key with no keysym is eaten but leaves the capture running.
    if (keysym == 0) return true;
    char stolen[256];
    adamsession_binding_set_key(session_, map_state_, keysym, stolen, sizeof stolen);
    swallow_key_ = key;
    // The key is named by its folded keysym.
    bound(key_name(bindings_fold(keysym)), stolen);
    return true;
}

// F9 hides on its first press. F11 and F12 are passed to the owner window. F10 is left unhandled
// for QWidget. Every other key goes to the machine, and is consumed only if the session takes it.
bool ControllersWindow::handle_key(QKeyEvent* e) {
    if (map_key(e)) return true;
    const bool down = e->type() == QEvent::KeyPress;
    switch (e->key()) {
    case Qt::Key_F9:
        if (down && !e->isAutoRepeat()) hide_window();
        return true;
    case Qt::Key_F11:
    case Qt::Key_F12:
        if (QWidget* owner = parentWidget()) QApplication::sendEvent(owner, e);
        return true;
    case Qt::Key_F10: return false;
    default: break;
    }
    const QByteArray text = e->text().toUtf8();
    const adam_key_event ev{down ? 1 : 0, e->isAutoRepeat() ? 1 : 0, e->nativeScanCode(), e->key(),
                            text.constData(), static_cast<unsigned>(e->modifiers().toInt())};
    return adam_qt_key_event(session_, ev) != 0;
}

bool ControllersWindow::event(QEvent* e) {
    // Before QWidget::event, which would take Tab for focus changes.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        if (handle_key(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void ControllersWindow::changeEvent(QEvent* e) {
    // On losing activation the mouse hold is released even if another window of this application
    // is now active.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
        let_go();
        // Another application took the focus: the keys held here will never be released to us.
        if (QApplication::activeWindow() == nullptr) adamsession_release_all(session_);
    }
    QWidget::changeEvent(e);
}

// set_state(k_normal) comes first: it cancels any capture and stops the capture timer before the
// live and pads timers stop.
void ControllersWindow::hide_window() {
    set_state(k_normal);
    let_go();
    adamsession_keyboard_release(session_);
    live_timer_->stop();
    pads_timer_->stop();
    hide();
}

void ControllersWindow::closeEvent(QCloseEvent* e) {
    // Ignoring the close keeps the widget alive; it is only hidden.
    e->ignore();
    hide_window();
}

// --- The module's functions -------------------------------------------------------

void ControllersWindow::showEvent(QShowEvent* e) {
    // The timers run only while shown; hide_window stops them.
    live_timer_->start(k_live_ms);
    pads_timer_->start(k_pads_ms);
    QWidget::showEvent(e);
}

// Reuses the window when it exists, switching it to the given session and moving it to a new
// non-null owner. Pads are refreshed only when it was hidden, since the pads timer keeps a visible
// window current.
void adam_controllers_window_show(QWidget* owner, adamsession* s) {
    if (!g_window) {
        g_window = new ControllersWindow(owner, s);
    } else {
        g_window->set_session(s);
        if (owner && g_window->parentWidget() != owner) g_window->setParent(owner, Qt::Tool);
    }
    if (!g_window->isVisible()) g_window->refresh_pads();
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
}

void adam_controllers_window_toggle(QWidget* owner, adamsession* s) {
    if (g_window && g_window->isVisible())
        g_window->hide_window();
    else
        adam_controllers_window_show(owner, s);
}

bool adam_controllers_window_visible() { return g_window && g_window->isVisible(); }

// Does nothing while the window is hidden.
void adam_controllers_window_refresh() {
    if (!adam_controllers_window_visible()) return;
    g_window->refresh_pads();
    g_window->update();
}

// False when there is no window or no event.
bool adam_controllers_map_key(QKeyEvent* e) { return g_window && e && g_window->map_key(e); }

ControllersWindow* adam_controllers_window() { return g_window; }
