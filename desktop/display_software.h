// The display widget and the software painter.
//
// The widget is what the main window shows: with OpenGL it only holds the
// OpenGL window's container, which covers it; with the software renderer it
// paints the last converted frame itself, scaled into the picture rectangle
// (nearest pixel, or smooth when smooth scaling is on), with black around.
// It takes neither mouse events nor keyboard focus, so both reach the main
// window.
//
// The software loop runs on the render thread: at the screen's refresh rate
// it reports the refresh to the session and, when the session has a new
// frame, converts it into the shared frame, raises a flag and wakes the
// window thread with a queued call (at most one waits in its queue), which
// repaints the picture rectangle at once: the frame is on the screen within
// the refresh that took it. A timer on the window thread also looks at the
// flag and the overlay every 4 ms.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class display_widget : public QWidget {
public:
    explicit display_widget(QWidget* parent);
    ~display_widget() override;

    // Places the OpenGL window's container over the whole widget.
    void set_gl_container(QWidget* container);
    // Starts painting from the software frame (window thread).
    void start_software();
    // The same from any thread: the change is queued to the window thread.
    void switch_to_software();
    // Repaints with new options (software painter only).
    void options_changed();
    // Repaints the picture rectangle when the loop has converted a new frame
    // or the overlay changed (window thread).
    void repaint_if_new_frame();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch_top_level();
    void note_visibility();
    void note_refresh_rate();
    QRectF picture_target() const;

    QWidget* container_ = nullptr;
    QPointer<QWidget> top_level_;
    QTimer frame_timer_;
    QImage frame_image_;  // wraps the shared frame, made once
    QImage overlay_image_;  // the overlay's texts (software painter)
    uint64_t overlay_generation_ = 0;
};

// Tells the overlay the picture's size in pixels (the window's size changed,
// or the aspect mode).
void display_widget_note_picture_size(QWidget* widget);

// Clears the shared frame before a new display starts.
void display_software_reset();
// The software renderer's loop of run number `run`, painting through
// `widget`; returns when the display is stopped.
void display_software_loop(int run, display_widget* widget);
