// "Controllers": both hand controllers drawn on the ADAM's cream case, and
// optionally the ADAM keyboard under them, live: whatever holds a control
// (a key, a gamepad, the mouse) lights it. The mouse presses keys, fire
// buttons, the stick (dragged) and the resets, types on the drawn keyboard
// and assigns gamepads to controllers; Map rebinds any control by clicking
// it and then pressing a key or a gamepad button.
//
// One window per process, a fixed-size tool window owned by the main window;
// closing it hides it. F9 (or View > Controllers) toggles it. Window thread
// only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "desktop/controllers_layout.h"
#include "session/keyboard.h"

class QKeyEvent;
class QPushButton;
class QTimer;
struct adamsession;

class ControllersWindow : public QWidget {
    Q_OBJECT
public:
    ControllersWindow(QWidget* owner, adamsession* s);

    // -2 normal, -1 map mode (waiting for a control), 0-37 capturing for that target.
    int map_state() const { return map_state_; }
    const QString& hint() const { return hint_; }
    bool keyboard_shown() const { return layout_.keyboard; }
    bool bindings_shown() const { return show_bindings_; }
    const controllers_layout& layout() const { return layout_; }
    QPushButton* button(const QString& text) const;
    QPushButton* segment(int row, int choice) const { return segments_[row][choice]; }
    QString row_text(int row) const;

    void set_session(adamsession* s) { session_ = s; }
    void hide_window();      // back to normal, let go of everything, hide
    void refresh_pads();     // the gamepad rows from the pad manager
    bool map_key(QKeyEvent* e);
    void toggle_map();       // the Map / Done button
    void start_capture(int target);
    void poll_capture();     // the 50 ms capture timer's work

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    enum class held_by { none, control, stick, key };

    void relayout();
    void set_state(int state);
    void set_hint(const QString& text);
    QString state_hint() const;
    QString hover_hint(int control) const;
    void let_go();
    void stick_to(QPointF px);
    void keyboard_toggle();
    void reset_button(int action);
    void bound(const QString& what, const char* stolen);
    void tick_live();
    bool handle_key(QKeyEvent* e);

    // Drawing (controllers_paint.cpp).
    void paint_case(class QPainter& p);
    void paint_controller(QPainter& p, int port, uint32_t held);
    void paint_keyboard(QPainter& p);
    void paint_rows(QPainter& p);

    adamsession* session_;
    controllers_layout layout_;
    int map_state_ = -2;
    int hover_ = -1;
    QString hint_;
    bool show_bindings_ = false;

    held_by grab_ = held_by::none;
    int grab_control_ = -1;  // control record or keyboard key
    int grab_port_ = 0;
    uint32_t pointer_mask_[2] = {0, 0};

    uint32_t drawn_held_[2] = {0, 0};
    int drawn_keys_[ADAM_KEYCAP_COUNT] = {};
    uint64_t drawn_generation_ = ~0ull;
    int drawn_count_ = -1;
    int drawn_assign_[3] = {}, drawn_port_[3] = {};

    int swallow_key_ = 0;  // the Qt key of a captured key until its release

    QPushButton* reset_computer_ = nullptr;
    QPushButton* reset_game_ = nullptr;
    QPushButton* keyboard_ = nullptr;
    QPushButton* map_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* defaults_ = nullptr;
    QPushButton* show_bindings_button_ = nullptr;
    QPushButton* help_ = nullptr;
    QPushButton* segments_[3][3] = {};
    QString row_names_[3];
    QString row_ports_[3];
    QString pads_heading_;
    QTimer* live_timer_ = nullptr;
    QTimer* pads_timer_ = nullptr;
    QTimer* capture_timer_ = nullptr;
};

// Creates the window if needed, shows it (refreshing the gamepad rows) and
// brings it to the front. A null owner keeps the previous one.
void adam_controllers_window_show(QWidget* owner, adamsession* s);
// Shows it when hidden; hides it (letting go of everything) when visible.
void adam_controllers_window_toggle(QWidget* owner, adamsession* s);
bool adam_controllers_window_visible();
// When visible: the gamepad rows again and a redraw.
void adam_controllers_window_refresh();
// Whether a key event was taken for remapping (also swallows the rest of a
// captured key). Called by the main window before its own key handling.
bool adam_controllers_map_key(QKeyEvent* e);
// The window, or null before the first show.
ControllersWindow* adam_controllers_window();
