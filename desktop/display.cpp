// The display's public functions: choosing the renderer, starting and
// stopping the render thread, and the options.
#include "desktop/display.h"

#include <stdlib.h>

#include <QDeadlineTimer>
#include <QOpenGLContext>
#include <QThread>

#include "desktop/display_gl.h"
#include "desktop/display_pacing.h"
#include "desktop/display_software.h"
#include "desktop/display_state.h"

namespace {

// The one display and its render thread. Both are null when no display exists, and
// adam_display_destroy returns at once in that case.
display_widget* g_widget = nullptr;
QThread* g_thread = nullptr;
int g_last_run = 0;

// The join waits in slices of 100 ms, up to 30 slices, 3 s in all.
constexpr int k_join_total_ms = 3000;
constexpr int k_join_slice_ms = 100;

}  // namespace

QWidget* adam_display_create(QWidget* parent, adamsession* s) {
    if (!s) return nullptr;
    // The old render thread is stopped before the shared g_display fields below are overwritten.
    adam_display_destroy();  // one display per process

    display_stats_reset();
    display_software_reset();
    g_display.session = s;
    g_display.running = 0;
    g_display.exposed = 0;
    g_display.gl_software = 0;
    g_display.lose_context = 0;
    g_display.width = 0;
    g_display.height = 0;

    auto* widget = new display_widget(parent);
    display_gl_setup gl;
    // OpenGL is used only when ADAM_RENDERER does not ask for software and display_gl_prepare
    // builds a context. Otherwise the software painter is used.
    const bool use_gl = !display_software_requested(getenv("ADAM_RENDERER")) && display_gl_prepare(widget, &gl);
    g_display.mode = use_gl ? DISPLAY_MODE_GL : DISPLAY_MODE_SOFTWARE;

    const int run = ++g_last_run;
    g_display.running = run;
    // The setup is captured by value, so the thread works on its own copy of the context, window
    // and object names.
    QThread* thread = QThread::create([use_gl, gl, widget, run] {
        display_raise_priority();
        if (use_gl)
            display_gl_loop(gl, widget, run);
        else
            display_software_loop(run, widget);
    });
    // The render loop makes this context current on the new thread, so the context is handed to
    // that thread before it starts.
    if (use_gl) gl.context->moveToThread(thread);
    g_widget = widget;
    g_thread = thread;
    thread->start();
    if (!use_gl) widget->start_software();
    return widget;
}

void adam_display_destroy() {
    if (!g_thread) return;
    g_display.running = 0;
    bool ended = false;
    for (int waited = 0; !ended && waited < k_join_total_ms; waited += k_join_slice_ms)
        ended = g_thread->wait(QDeadlineTimer(k_join_slice_ms));
    // A thread that will not end is left to itself; deleting a running
    // QThread would abort the program.
    if (ended) delete g_thread;
    g_thread = nullptr;
    g_widget = nullptr;
}

void display_forget_widget(QWidget* widget) {
    // Only the current display's widget stops the thread, so tearing down an older widget leaves a
    // newer display running.
    if (widget == g_widget) adam_display_destroy();
}

void adam_display_set_options(int aspect, int smooth) {
    g_display.aspect = aspect;
    // Any non-zero value is stored as 1.
    g_display.smooth = smooth != 0 ? 1 : 0;
    if (g_widget) g_widget->options_changed();
}

const char* adam_display_renderer() {
    if (g_display.mode == DISPLAY_MODE_GL) return g_display.gl_software ? "OpenGL (software)" : "OpenGL";
    return "Software";
}
