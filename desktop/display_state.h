// The display's module-wide state (one display per process), its counters and
// the once-a-second ADAM_FPS line.
//
// The window thread writes the sizes, options and visibility; the render
// thread reads them on every pass. Each is a single atomic word, so no lock
// guards them. The counters sit under one small lock taken once per present.
#pragma once

#include <atomic>
#include <cstdint>

class QWidget;
struct adamsession;

enum display_mode : int { DISPLAY_MODE_GL = 1, DISPLAY_MODE_SOFTWARE = 2 };

struct display_state {
    adamsession* session = nullptr;       // set before the render thread starts
    std::atomic<int> mode{DISPLAY_MODE_SOFTWARE};
    std::atomic<int> gl_software{0};      // the OpenGL driver is a software rasteriser
    std::atomic<int> aspect{0};
    std::atomic<int> smooth{0};
    std::atomic<int> width{0};            // the OpenGL window's size in device pixels
    std::atomic<int> height{0};
    std::atomic<int> exposed{0};          // the OpenGL window can be seen
    std::atomic<unsigned> exposures{0};   // counts its exposures and resizes: what the
                                          // window system may have drawn over
    std::atomic<int> minimised{0};        // its top-level window is minimised or hidden
    std::atomic<int> running{0};          // the run number of the render thread that is to keep
                                          // running, 0 for none (a thread that outlived its stop
                                          // never resumes under a newer display)
    std::atomic<int64_t> refresh_ns{16666667};  // the screen's refresh period
    std::atomic<int> lose_context{0};     // test hook: 1 lose it once, 2 lose it for good
};

extern display_state g_display;

// Called by the display widget as it goes: stops the render thread first if
// the widget is the live display, so that nothing draws into a dead window.
void display_forget_widget(QWidget* widget);

// True when ADAM_RENDERER asks for the software painter: "gdi" or
// "software" in any case.
bool display_software_requested(const char* adam_renderer);

// Counters behind adam_display_get_stats and adam_display_present_times.
void display_stats_reset();
void display_stats_present(int64_t now_ns, bool with_picture);
void display_stats_new_frame();

// The ADAM_FPS report: counts presents and new frames and prints a line once
// a second while ADAM_FPS is set (read when the loop starts).
class display_fps_report {
public:
    display_fps_report();
    void present() { ++presents_; }
    void new_frame() { ++new_frames_; }
    // Prints when a second or more has passed; `frames_only` prints the new
    // frame rate in both places (the software painter paints once per frame).
    void tick(bool frames_only);

private:
    bool enabled_;
    int64_t start_ms_;
    unsigned presents_ = 0;
    unsigned new_frames_ = 0;
};
