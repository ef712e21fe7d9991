/*
 * Runs the display's OpenGL renderer. The window thread builds a context and its shader programs,
 * frame texture and triangle on an offscreen surface, then embeds a native GL window in the
 * display widget. The render thread then loops: it takes the session's newest frame, reports the
 * refresh, converts and uploads the frame, draws it into the picture rectangle with an optional
 * premultiplied overlay, and swaps. The window's expose and resize events feed the shared
 * g_display flags that the loop reads. A lost context is rebuilt; if that fails, the loop hands
 * over to the software painter.
 */
#include "desktop/display_gl.h"

#include <QExposeEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWidget>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "desktop/display_convert.h"
#include "desktop/display_geometry.h"
#include "desktop/display_overlay.h"
#include "desktop/display_pacing.h"
#include "desktop/display_software.h"
#include "desktop/display_state.h"
#include "session/session.h"

// Input passes through this window and it takes no focus, so mouse and keys go to the widgets
// beneath it.
display_gl_window::display_gl_window() {
    setSurfaceType(QSurface::OpenGLSurface);
    setFlags(flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
}

// The loop shows nothing while exposed is 0. Each exposure bumps the counter, which makes the loop
// present black again while no frame has arrived.
void display_gl_window::exposeEvent(QExposeEvent*) {
    g_display.exposed = isExposed() ? 1 : 0;
    if (isExposed()) ++g_display.exposures;
}

// Sizes are kept in physical pixels. For example, 800 x 600 at a ratio of 1.5 becomes 1200 x 900.
// A resize counts as an exposure, so the black picture is redrawn at the new size.
void display_gl_window::resizeEvent(QResizeEvent* event) {
    const double dpr = devicePixelRatio();
    g_display.width = int(std::lround(event->size().width() * dpr));
    g_display.height = int(std::lround(event->size().height() * dpr));
    ++g_display.exposures;
}

namespace {

// The shaders, written once for GLSL 3.30 core, 1.20 and ES 1.00; the
// prologue of each version maps the few words that differ.
const char* const k_vertex_body = R"(
ATTRIBUTE vec2 corner;
VARYING_OUT vec2 uv;
void main() {
    // The corners (0,0), (2,0), (0,2): one triangle covers the viewport, and
    // uv runs 0..1 across it with v = 0 at the top row of the frame.
    uv = corner;
    gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
)";

// A worked example of sharp scaling at scale 3: range is 0.5 - 1/6 = 0.333. For d = 0.2, the
// sample stays at the texel centre. For d = 0.45, (0.45 - 0.333) * 3 = 0.35, so p = floor + 0.85,
// 35% of the way to the next centre. At d = 0.5 it reaches floor + 1.0, halfway, which is where
// the next block's d = -0.5 begins.
const char* const k_fragment_body = R"(
uniform vec4 sizes;   // frame width, frame height, viewport width, viewport height
uniform vec4 tex_wh;  // texture width, texture height, smooth flag, 0
uniform sampler2D frame;
VARYING_IN vec2 uv;
void main() {
    vec2 texel = uv * sizes.xy;
    vec2 p = texel;
    if (tex_wh.z < 0.5) {
        // Sharp scaling: inside each block of the integer scale the sample
        // stays on the texel's centre; only the one-pixel seam between two
        // blocks moves across, where the bilinear filter blends them.
        vec2 scale = max(floor(sizes.zw / sizes.xy), vec2(1.0));
        vec2 d = fract(texel) - 0.5;
        vec2 range = 0.5 - 0.5 / scale;
        p = floor(texel) + (d - clamp(d, -range, range)) * scale + 0.5;
    }
    // Never blend in a row or column outside the frame.
    p = clamp(p, vec2(0.5), sizes.xy - 0.5);
    // The texture holds the bytes B, G, R, A of each converted pixel.
    FRAG_COLOUR = vec4(TEXTURE(frame, p / tex_wh.xy).bgr, 1.0);
}
)";

// The overlay: an image the size of the picture rectangle, premultiplied.
const char* const k_overlay_body = R"(
uniform sampler2D overlay;
VARYING_IN vec2 uv;
void main() {
    FRAG_COLOUR = TEXTURE(overlay, uv);
}
)";

// GLSL 3.30 core needs a declared output variable in place of gl_FragColor. ES 1.00 needs a float
// precision, and highp is used only where the fragment stage supports it.
const char* const k_prologue_330_vs = "#version 330 core\n#define ATTRIBUTE in\n#define VARYING_OUT out\n";
const char* const k_prologue_330_ps =
    "#version 330 core\n#define VARYING_IN in\nout vec4 frag_colour;\n"
    "#define FRAG_COLOUR frag_colour\n#define TEXTURE texture\n";
const char* const k_prologue_120_vs = "#version 120\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
const char* const k_prologue_120_ps =
    "#version 120\n#define VARYING_IN varying\n#define FRAG_COLOUR gl_FragColor\n#define TEXTURE texture2D\n";
const char* const k_prologue_100_vs = "#version 100\n#define ATTRIBUTE attribute\n#define VARYING_OUT varying\n";
const char* const k_prologue_100_ps =
    "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n"
    "#endif\n#define VARYING_IN varying\n#define FRAG_COLOUR gl_FragColor\n#define TEXTURE texture2D\n";

// These are the three corners of one oversized triangle. Clipping to the viewport leaves exactly
// the viewport rectangle.
const float k_corners[6] = {0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 2.0f};

// A vertex array object is used on desktop GL 3 and above, since a core profile draws only with
// one bound. ES 2 and 2.1 contexts use the buffer directly.
bool uses_vao(QOpenGLContext* c) { return !c->isOpenGLES() && c->format().majorVersion() >= 3; }

// A GLES module gets ES 2.0. Otherwise the full format is 3.3 core and the modest one is 2.1 with
// no profile. ResetNotification lets isValid turn false after a graphics reset, which the loop
// checks after each swap.
QSurfaceFormat gl_format(bool modest) {
    QSurfaceFormat f;
    f.setDepthBufferSize(0);
    f.setStencilBufferSize(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(1);
    f.setOption(QSurfaceFormat::ResetNotification);
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES) {
        f.setRenderableType(QSurfaceFormat::OpenGLES);
        f.setVersion(2, 0);
    } else if (!modest) {
        f.setRenderableType(QSurfaceFormat::OpenGL);
        f.setVersion(3, 3);
        f.setProfile(QSurfaceFormat::CoreProfile);
    } else {
        f.setRenderableType(QSurfaceFormat::OpenGL);
        f.setVersion(2, 1);
        f.setProfile(QSurfaceFormat::NoProfile);
    }
    return f;
}

// Returns the compiled shader, or 0 after printing the log under the entry label and deleting the
// shader.
GLuint compile(QOpenGLFunctions* f, GLenum kind, const char* entry, const char* prologue, const char* body) {
    const GLuint shader = f->glCreateShader(kind);
    if (!shader) return 0;
    const char* parts[2] = {prologue, body};
    f->glShaderSource(shader, 2, parts, nullptr);
    f->glCompileShader(shader);
    GLint ok = 0;
    f->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        f->glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "display: %s: %s\n", entry, log);
        f->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A program of the two shaders, with the corner attribute at 0; 0 when it
// does not link (the log goes to the standard error stream).
GLuint link(QOpenGLFunctions* f, GLuint vs, GLuint ps) {
    const GLuint program = f->glCreateProgram();
    if (!program) return 0;
    f->glAttachShader(program, vs);
    f->glAttachShader(program, ps);
    // Attribute bindings take effect only at link time. Index 0 is the one the vertex pointer and
    // the VAO set up.
    f->glBindAttribLocation(program, 0, "corner");
    f->glLinkProgram(program);
    GLint linked = 0;
    f->glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = "";
        f->glGetProgramInfoLog(program, sizeof log, nullptr, log);
        fprintf(stderr, "display: %s: %s\n", "program", log);
        f->glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Only non-zero names are deleted, so a context without a VAO never touches extraFunctions. This
// needs the context to be current. The struct is then zeroed.
void free_objects(QOpenGLContext* c, display_gl_objects* o) {
    QOpenGLFunctions* f = c->functions();
    if (o->vao) c->extraFunctions()->glDeleteVertexArrays(1, &o->vao);
    if (o->vbo) f->glDeleteBuffers(1, &o->vbo);
    if (o->texture) f->glDeleteTextures(1, &o->texture);
    if (o->overlay_texture) f->glDeleteTextures(1, &o->overlay_texture);
    if (o->program) f->glDeleteProgram(o->program);
    if (o->overlay_program) f->glDeleteProgram(o->overlay_program);
    *o = {};
}

// Builds the program, the frame texture and the triangle on the current context.
bool make_objects(QOpenGLContext* c, display_gl_objects* o) {
    QOpenGLFunctions* f = c->functions();
    if (!f->hasOpenGLFeature(QOpenGLFunctions::Shaders)) return false;
    // ES gets the 1.00 prologue, desktop 3.3 or above gets 3.30, and anything else, such as the
    // modest 2.1 context, gets 1.20.
    const char *pro_vs = k_prologue_120_vs, *pro_ps = k_prologue_120_ps;
    if (c->isOpenGLES()) {
        pro_vs = k_prologue_100_vs;
        pro_ps = k_prologue_100_ps;
    } else if (c->format().version() >= qMakePair(3, 3)) {
        pro_vs = k_prologue_330_vs;
        pro_ps = k_prologue_330_ps;
    }
    const GLuint vs = compile(f, GL_VERTEX_SHADER, "vs", pro_vs, k_vertex_body);
    // Each stage runs only if the one before it succeeded, so a failure leaves the later names at
    // 0.
    const GLuint ps = vs ? compile(f, GL_FRAGMENT_SHADER, "ps", pro_ps, k_fragment_body) : 0;
    const GLuint ops = ps ? compile(f, GL_FRAGMENT_SHADER, "overlay ps", pro_ps, k_overlay_body) : 0;
    if (ops) {
        o->program = link(f, vs, ps);
        o->overlay_program = o->program ? link(f, vs, ops) : 0;
    }
    // The linked programs keep the compiled code, so the shader objects are deleted here in both
    // the success and failure cases.
    for (const GLuint shader : {vs, ps, ops})
        if (shader) f->glDeleteShader(shader);
    if (!o->program || !o->overlay_program) {
        free_objects(c, o);
        return false;
    }
    o->loc_sizes = f->glGetUniformLocation(o->program, "sizes");
    o->loc_tex_wh = f->glGetUniformLocation(o->program, "tex_wh");
    o->loc_frame = f->glGetUniformLocation(o->program, "frame");
    // A sampler uniform can only be set on the program in use. Both samplers read unit 0, the unit
    // draw binds its textures to.
    f->glUseProgram(o->program);
    f->glUniform1i(o->loc_frame, 0);
    o->loc_overlay = f->glGetUniformLocation(o->overlay_program, "overlay");
    f->glUseProgram(o->overlay_program);
    f->glUniform1i(o->loc_overlay, 0);

    // Bilinear filtering and edge clamping: the shader picks the sample points.
    f->glGenTextures(1, &o->texture);
    f->glBindTexture(GL_TEXTURE_2D, o->texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of 256 four-byte pixels are 1024 bytes, a multiple of 4.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated once with no data, and each frame replaces it through glTexSubImage2D.
    // ES 2 wants the internal format to equal the format, hence GL_RGBA there, while desktop GL
    // gets the sized GL_RGBA8.
    f->glTexImage2D(GL_TEXTURE_2D, 0, c->isOpenGLES() ? GL_RGBA : GL_RGBA8, DISPLAY_FRAME_W, DISPLAY_FRAME_H, 0,
                    GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    f->glGenTextures(1, &o->overlay_texture);
    f->glBindTexture(GL_TEXTURE_2D, o->overlay_texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // The VAO is bound before the buffer and attribute setup, so it records both, and draw then
    // only has to bind it.
    if (uses_vao(c)) {
        c->extraFunctions()->glGenVertexArrays(1, &o->vao);
        c->extraFunctions()->glBindVertexArray(o->vao);
    }
    f->glGenBuffers(1, &o->vbo);
    f->glBindBuffer(GL_ARRAY_BUFFER, o->vbo);
    f->glBufferData(GL_ARRAY_BUFFER, sizeof k_corners, k_corners, GL_STATIC_DRAW);
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // Any error raised anywhere during setup fails the whole attempt.
    if (f->glGetError() != GL_NO_ERROR) {
        free_objects(c, o);
        return false;
    }
    return true;
}

// The renderer name is lower-cased into a 256-byte buffer, cut short if longer, and searched for
// the three software rasteriser names.
bool renderer_is_software(QOpenGLContext* c) {
    const char* name = reinterpret_cast<const char*>(c->functions()->glGetString(GL_RENDERER));
    if (!name) return false;
    char lower[256];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof lower; ++i) lower[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    lower[i] = 0;
    return strstr(lower, "llvmpipe") || strstr(lower, "softpipe") || strstr(lower, "swrast");
}

// A context with its objects, current on `surface`: first the full format,
// then the modest one. Null when neither works.
QOpenGLContext* make_context(QSurface* surface, display_gl_objects* o) {
    // First the full format, then the modest one. A context that fails to create, become current
    // or build its objects is deleted before the next try.
    for (const bool modest : {false, true}) {
        auto* c = new QOpenGLContext;
        c->setFormat(gl_format(modest));
        if (c->create() && c->makeCurrent(surface)) {
            if (make_objects(c, o)) {
                g_display.gl_software = renderer_is_software(c) ? 1 : 0;
                return c;
            }
            c->doneCurrent();
        }
        delete c;
    }
    return nullptr;
}

// Objects are freed only when the context is still valid and can be made current. Otherwise their
// names are only forgotten before the context is deleted.
void release_context(QOpenGLContext* c, display_gl_objects* o, QSurface* surface) {
    if (!c) return;
    if (c->isValid() && c->makeCurrent(surface)) {
        free_objects(c, o);
        c->doneCurrent();
    }
    *o = {};
    delete c;
}

// The context's default framebuffer object is bound explicitly, since it may be non-zero. The
// whole window is cleared, not just the picture.
void clear_to_black(QOpenGLContext* c, int width, int height) {
    QOpenGLFunctions* f = c->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, c->defaultFramebufferObject());
    f->glViewport(0, 0, width, height);
    f->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

// Takes a new overlay image when there is one: uploads it into the overlay
// texture and returns whether there is anything to draw.
bool take_overlay(QOpenGLContext* c, const display_gl_objects& o, uint64_t* generation, bool had) {
    QImage image;
    if (!display_overlay_take(generation, &image)) return had;
    if (image.isNull()) return false;
    QOpenGLFunctions* f = c->functions();
    f->glBindTexture(GL_TEXTURE_2D, o.overlay_texture);
    f->glTexImage2D(GL_TEXTURE_2D, 0, c->isOpenGLES() ? GL_RGBA : GL_RGBA8, image.width(), image.height(), 0,
                    GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    return true;
}

void draw(QOpenGLContext* c, const display_gl_objects& o, int width, int height, bool overlay) {
    QOpenGLFunctions* f = c->functions();
    clear_to_black(c, width, height);
    // For example, 800 x 600 at aspect 0: the ratio is 256/212 = 1.208, below 1.333, so the
    // picture is 600 high and 724.53 wide, running from 37 to 761.
    const display_rect r = picture_rect(width, height, g_display.aspect.load());
    if (r.empty()) return;
    // GL counts rows from the bottom.
    f->glViewport(r.left, height - r.bottom, r.width(), r.height());
    f->glUseProgram(o.program);
    f->glUniform4f(o.loc_sizes, float(DISPLAY_FRAME_W), float(DISPLAY_FRAME_H), float(r.width()),
                   float(r.height()));
    f->glUniform4f(o.loc_tex_wh, float(DISPLAY_FRAME_W), float(DISPLAY_FRAME_H), g_display.smooth ? 1.0f : 0.0f,
                   0.0f);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, o.texture);
    // Without a VAO, the buffer and attribute 0 are specified again on every draw.
    if (o.vao) {
        c->extraFunctions()->glBindVertexArray(o.vao);
    } else {
        f->glBindBuffer(GL_ARRAY_BUFFER, o.vbo);
        f->glEnableVertexAttribArray(0);
        f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    f->glDrawArrays(GL_TRIANGLES, 0, 3);
    // The overlay uses the same triangle and viewport, so its image covers exactly the picture
    // rectangle.
    if (!overlay) return;
    // Premultiplied: the texts' boxes darken what is under them.
    f->glEnable(GL_BLEND);
    // This is the blend for premultiplied colour: the source is added as is, and the destination
    // is scaled by one minus the source alpha.
    f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    f->glUseProgram(o.overlay_program);
    f->glBindTexture(GL_TEXTURE_2D, o.overlay_texture);
    f->glDrawArrays(GL_TRIANGLES, 0, 3);
    f->glDisable(GL_BLEND);
}

}  // namespace

bool display_gl_prepare(display_widget* widget, display_gl_setup* out) {
    // The context and objects are built on an offscreen surface, before the GL window exists, so
    // that a failure leaves the widget untouched and the caller falls back to software.
    QOffscreenSurface probe;
    probe.setFormat(gl_format(false));
    probe.create();
    if (!probe.isValid()) return false;
    QOpenGLContext* c = make_context(&probe, &out->objects);
    if (!c) return false;
    // The context is released on the window thread so that it can be moved to the render thread.
    c->doneCurrent();

    auto* window = new display_gl_window;
    // The window takes the format the context actually got, so that makeCurrent on it matches.
    window->setFormat(c->format());
    QWidget* container = QWidget::createWindowContainer(window, widget);
    container->setFocusPolicy(Qt::NoFocus);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->set_gl_container(container);
    out->window = window;
    out->context = c;
    return true;
}

void display_gl_loop(display_gl_setup setup, display_widget* widget, int run) {
    // Working buffers of this loop; nothing is allocated per frame.
    static uint16_t raw[DISPLAY_FRAME_W * DISPLAY_FRAME_H];
    static uint32_t pixels[DISPLAY_FRAME_W * DISPLAY_FRAME_H];
    QOpenGLContext* c = setup.context;
    display_gl_window* window = setup.window;
    display_gl_objects objects = setup.objects;
    display_fps_report fps;
    display_pacer pacer;
    uint64_t seq = 0;
    bool have_picture = false;
    uint64_t overlay_generation = 0;  // never the overlay's: the first pass takes it
    bool overlay = false;
    // The exposure last answered with a black picture. Until the first frame
    // the window is black, as the software painter's is: on X without a
    // compositor whatever was drawn over it (a menu, a dialog) would stay
    // there, since a window that draws with OpenGL has no background of its own.
    unsigned blanked = g_display.exposures.load() - 1;

    while (g_display.running == run) {
        if (!g_display.exposed || g_display.minimised) {
            // Nothing can be seen: no refresh reports, so the session paces
            // itself on its own timer.
            display_sleep_ms(30);
            pacer.reset();
            fps.tick(false);
            continue;
        }
        // A non-zero request forces the lost path without touching the context. The value 2 also
        // skips rebuilding it, which leads straight to the software painter.
        const int simulated = g_display.lose_context.exchange(0);
        bool lost = simulated != 0;
        if (!lost && !c->makeCurrent(window)) {
            // A window without its native side for a moment (while it is
            // moved between parents) is not a lost context.
            lost = !c->isValid();
            if (!lost) {
                display_sleep_ms(30);
                pacer.reset();
                continue;
            }
        }
        // The newest frame is taken before the refresh is reported: the frame
        // the report sets off then always lands before the next pass instead
        // of racing this one (which would show some frames twice and skip
        // others).
        const int64_t refresh_ns = display_now_ns();
        // The frame is taken only while the context is usable. seq is passed by address, and is
        // set back to 0 after a rebuild so that the next frame is uploaded into the new texture.
        const bool fresh = !lost && adamsession_copy_frame(g_display.session, raw, &seq) != 0;
        // The refresh is reported on every visible pass, even when the context has just been lost.
        adamsession_notify_vsync(g_display.session, refresh_ns);
        if (!lost) {
            if (fresh) {
                display_convert(raw, pixels, DISPLAY_FRAME_W * DISPLAY_FRAME_H);
                QOpenGLFunctions* f = c->functions();
                f->glBindTexture(GL_TEXTURE_2D, objects.texture);
                f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, DISPLAY_FRAME_W, DISPLAY_FRAME_H, GL_RGBA,
                                   GL_UNSIGNED_BYTE, pixels);
                have_picture = true;
                fps.new_frame();
                display_stats_new_frame();
            }
            if (!have_picture) {
                // Nothing to show yet: black, presented once for each time
                // the window is exposed or resized, and nothing in between.
                if (const unsigned now = g_display.exposures.load(); now != blanked) {
                    blanked = now;
                    clear_to_black(c, g_display.width, g_display.height);
                    c->swapBuffers(window);
                    display_stats_present(display_now_ns(), false);
                    fps.present();
                    lost = !c->isValid();
                }
                if (!lost) {
                    // While waiting for the first frame, the loop polls every 8 ms without
                    // presenting.
                    display_sleep_ms(8);
                    fps.tick(false);
                    continue;
                }
            } else {
                overlay = take_overlay(c, objects, &overlay_generation, overlay);
                draw(c, objects, g_display.width, g_display.height, overlay);
                c->swapBuffers(window);
                display_stats_present(display_now_ns(), true);
                fps.present();
                // A swap can fail when a graphics reset invalidates the context. That is caught
                // here and handled below.
                lost = !c->isValid();
            }
        }
        if (lost) {
            // Make the context again; the frame is uploaded afresh into the
            // new texture. If that fails, the software painter takes over for
            // the rest of the run.
            release_context(c, &objects, window);
            // If the context cannot be rebuilt, the rest of the run is painted by
            // display_software_loop on this same thread with the same run number. The return then
            // skips the release below, since c is null.
            c = simulated == 2 ? nullptr : make_context(window, &objects);
            if (!c) {
                g_display.mode = DISPLAY_MODE_SOFTWARE;
                widget->switch_to_software();
                display_software_loop(run, widget);
                return;
            }
            seq = 0;
            have_picture = false;
            overlay_generation = 0;  // into the new texture too
            overlay = false;
            blanked = g_display.exposures.load() - 1;
            pacer.reset();
            continue;
        }
        // Pacing happens only after a real present. The paths that continue early reset or skip
        // it.
        pacer.after_present(g_display.refresh_ns);
        fps.tick(false);
    }
    // The objects are freed on the render thread, where the context is current, once the run
    // number changes.
    release_context(c, &objects, window);
}
