// The display: the emulated picture in a child of the main window.
//
// A render thread takes the newest frame the session has published (256 x 212
// RGB565), converts it to 32-bit pixels, scales it into the picture rectangle
// (display_geometry.h) and reports every screen refresh to the session
// (adamsession_notify_vsync) so that the emulation can lock its frame rate to
// the display.
//
// Renderers, tried in this order at creation:
//   "OpenGL"             OpenGL on the graphics hardware, rendered from the
//                        render thread with its own context, swap interval 1
//   "OpenGL (software)"  the same on a software rasteriser (llvmpipe, softpipe,
//                        swrast)
//   "Software"           a widget painted by QPainter from the last converted
//                        frame; selected directly by ADAM_RENDERER=gdi or
//                        ADAM_RENDERER=software (any case)
// Sharp scaling keeps every emulated pixel a solid block of the integer
// scale and blends only across the one-pixel seam between blocks; smooth
// scaling is plain bilinear filtering.
//
// When the swap does not wait for the vertical blank (no vsync, as under
// Xvfb) the loop paces itself to the screen's refresh rate instead of
// spinning. ADAM_FPS set to anything prints once a second to the standard
// error stream: "display: <renderer>, <n> presents/s, <m> new frames/s".
//
// One display per process. Every function runs on the window thread.
#pragma once

#include <cstdint>

class QWidget;
struct adamsession;

// Creates the display as a child of `parent` and starts the render thread;
// null when the child cannot be created (the application then runs without
// a picture). The widget fills its parent through the parent's layout.
QWidget* adam_display_create(QWidget* parent, adamsession* s);
// Stops the render thread (waiting at most 3 s) and forgets the display. Does
// nothing when no display exists.
void adam_display_destroy();
// Aspect mode 0 square pixels, 1 TV 4:3, 2 integer scale; smooth: any
// non-zero value turns bilinear scaling on.
void adam_display_set_options(int aspect, int smooth);
// The renderer in use: "OpenGL", "OpenGL (software)" or "Software".
const char* adam_display_renderer();

// Counters of the running display, for the start-up and pacing figures.
struct adam_display_stats {
    uint64_t presents;          // pictures put on the screen
    uint64_t new_frames;        // frames taken from the session and converted
    int64_t first_picture_ns;   // monotonic time of the first present with a picture, 0 before
    int64_t last_present_ns;    // monotonic time of the latest present
};
void adam_display_get_stats(adam_display_stats* out);
// Copies the monotonic times of up to `max` most recent presents (the last
// 1024 are kept), oldest first, and returns how many were copied.
int adam_display_present_times(int64_t* out, int max);
