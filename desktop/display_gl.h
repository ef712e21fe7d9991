// The OpenGL renderer: a window embedded in the display widget, a context of
// its own driven from the render thread, a 256 x 212 texture and a shader
// that scales it into the picture rectangle.
//
// The context and its objects are made on the window thread before the render
// thread starts (so that a machine without usable OpenGL falls back to the
// software painter at once), then handed to the render thread, which alone
// uses, loses and re-creates them afterwards.
#pragma once

#include <QWindow>

#include <cstdint>

class QOpenGLContext;
class display_widget;

// The native window the picture is drawn into. It takes no input: mouse and
// keys pass through to the main window beneath.
class display_gl_window : public QWindow {
public:
    display_gl_window();

protected:
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The objects of one context.
struct display_gl_objects {
    unsigned program = 0, texture = 0, vbo = 0, vao = 0;
    int loc_sizes = -1, loc_tex_wh = -1, loc_frame = -1;
    // The overlay's texts (display_overlay.h), blended over the picture.
    unsigned overlay_program = 0, overlay_texture = 0;
    int loc_overlay = -1;
};

// What the window thread prepared for the render loop.
struct display_gl_setup {
    display_gl_window* window = nullptr;  // owned by its container
    QOpenGLContext* context = nullptr;    // not current; moved to the render thread
    display_gl_objects objects;
};

// Creates the context and its objects, and on success the window and its
// container inside `widget`. On failure nothing is left behind.
bool display_gl_prepare(display_widget* widget, display_gl_setup* out);

// The render loop (render thread) of run number `run`. Returns when the
// display is stopped; if
// context is lost and cannot be made again it hands the display to the
// software painter and runs the software loop instead.
void display_gl_loop(display_gl_setup setup, display_widget* widget, int run);
