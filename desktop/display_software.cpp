#include "desktop/display_software.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "desktop/display_convert.h"
#include "desktop/display_geometry.h"
#include "desktop/display_overlay.h"
#include "desktop/display_pacing.h"
#include "desktop/display_state.h"
#include "session/session.h"

namespace {

// The last converted frame, written by the loop and read by the painter,
// each holding the lock for one copy or one paint.
std::mutex g_frame_lock;
uint32_t g_frame[DISPLAY_FRAME_W * DISPLAY_FRAME_H];
bool g_frame_have = false;
// Raised by the loop for each new frame, lowered by the window thread's timer.
std::atomic<int> g_frame_dirty{0};
// Set while the loop's call to the window thread waits in its queue, so that
// a window thread that is busy gets one call, not one per frame.
std::atomic<bool> g_wake_queued{false};

// How often the window thread looks for a new frame: well inside a refresh.
constexpr int k_frame_check_ms = 4;

}  // namespace

void display_software_reset() {
    std::lock_guard<std::mutex> lock(g_frame_lock);
    g_frame_have = false;
    g_frame_dirty = 0;
    g_wake_queued = false;  // a call to a widget that has gone was dropped with it
}

void display_software_loop(int run, display_widget* widget) {
    static uint16_t raw[DISPLAY_FRAME_W * DISPLAY_FRAME_H];
    static uint32_t pixels[DISPLAY_FRAME_W * DISPLAY_FRAME_H];
    display_fps_report fps;
    display_pacer pacer;
    uint64_t seq = 0;
    while (g_display.running == run) {
        pacer.wait_next(g_display.refresh_ns);
        // The newest frame is taken before the refresh is reported (whether or
        // not the window can be seen): the frame the report sets off then
        // always lands before the next pass, never racing this one.
        const int64_t refresh_ns = display_now_ns();
        const bool fresh = adamsession_copy_frame(g_display.session, raw, &seq) != 0;
        adamsession_notify_vsync(g_display.session, refresh_ns);
        if (fresh) {
            display_convert(raw, pixels, DISPLAY_FRAME_W * DISPLAY_FRAME_H);
            {
                std::lock_guard<std::mutex> lock(g_frame_lock);
                std::memcpy(g_frame, pixels, sizeof g_frame);
                g_frame_have = true;
            }
            g_frame_dirty = 1;
            if (!g_wake_queued.exchange(true)) {
                QMetaObject::invokeMethod(
                    widget,
                    [widget] {
                        g_wake_queued = false;
                        widget->repaint_if_new_frame();
                    },
                    Qt::QueuedConnection);
            }
            display_stats_new_frame();
            fps.new_frame();
        }
        fps.tick(true);
    }
}

display_widget::display_widget(QWidget* parent)
    : QWidget(parent),
      frame_image_(reinterpret_cast<const uchar*>(g_frame), DISPLAY_FRAME_W, DISPLAY_FRAME_H,
                   DISPLAY_FRAME_W * 4, QImage::Format_RGB32) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumSize(1, 1);
    frame_timer_.setTimerType(Qt::PreciseTimer);
    frame_timer_.setInterval(k_frame_check_ms);
    connect(&frame_timer_, &QTimer::timeout, this, [this] { repaint_if_new_frame(); });
    watch_top_level();
    note_refresh_rate();
}

display_widget::~display_widget() { display_forget_widget(this); }

void display_widget::set_gl_container(QWidget* container) {
    container_ = container;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(container);
}

void display_widget::start_software() {
    if (container_) {
        delete container_;  // the OpenGL window goes with it; the render thread has let go of it
        container_ = nullptr;
    }
    frame_timer_.start();
    update();
}

void display_widget::switch_to_software() {
    QMetaObject::invokeMethod(this, [this] { start_software(); }, Qt::QueuedConnection);
}

void display_widget::options_changed() {
    display_widget_note_picture_size(this);
    if (g_display.mode == DISPLAY_MODE_SOFTWARE) update();
}

void display_widget_note_picture_size(QWidget* widget) {
    const double dpr = widget->devicePixelRatioF();
    const display_rect r = picture_rect(int(std::lround(widget->width() * dpr)),
                                        int(std::lround(widget->height() * dpr)), g_display.aspect.load());
    display_overlay_resize(std::max(0, r.width()), std::max(0, r.height()));
}

void display_widget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    display_widget_note_picture_size(this);
}

QRectF display_widget::picture_target() const {
    const double dpr = devicePixelRatioF();
    const display_rect r = picture_rect(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)),
                                        g_display.aspect.load());
    return QRectF(r.left / dpr, r.top / dpr, r.width() / dpr, r.height() / dpr);
}

void display_widget::repaint_if_new_frame() {
    const bool overlay = display_overlay_take(&overlay_generation_, &overlay_image_);
    if ((!g_frame_dirty.exchange(0) && !overlay) || !isVisible()) return;
    update(picture_target().toAlignedRect());
}

void display_widget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF all = rect();
    if (g_display.mode != DISPLAY_MODE_SOFTWARE) {
        painter.fillRect(all, Qt::black);  // covered by the OpenGL window
        return;
    }
    const QRectF pic = picture_target();
    std::lock_guard<std::mutex> lock(g_frame_lock);
    if (!g_frame_have || pic.isEmpty()) {
        painter.fillRect(all, Qt::black);
        return;
    }
    // Black bands above, below, left and right of the picture.
    painter.fillRect(QRectF(0, 0, all.width(), pic.top()), Qt::black);
    painter.fillRect(QRectF(0, pic.bottom(), all.width(), all.height() - pic.bottom()), Qt::black);
    painter.fillRect(QRectF(0, pic.top(), pic.left(), pic.height()), Qt::black);
    painter.fillRect(QRectF(pic.right(), pic.top(), all.width() - pic.right(), pic.height()), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, g_display.smooth != 0);
    painter.drawImage(pic, frame_image_);
    if (!overlay_image_.isNull()) painter.drawImage(pic, overlay_image_);
    display_stats_present(display_now_ns(), true);
}

void display_widget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    note_refresh_rate();
    note_visibility();
}

bool display_widget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watch_top_level();
        break;
    case QEvent::WindowStateChange:  // when the widget is its own top level
    case QEvent::Hide:
        note_visibility();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool display_widget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == top_level_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            note_visibility();
            break;
        default:
            break;
        }
    }
    return false;
}

void display_widget::watch_top_level() {
    QWidget* top = window();
    if (top == top_level_) return;
    if (top_level_) top_level_->removeEventFilter(this);
    top_level_ = top;
    if (top != this) top->installEventFilter(this);
    note_visibility();
}

void display_widget::note_visibility() {
    // Only the OpenGL loop heeds this; the software loop reports regardless.
    const QWidget* top = window();
    g_display.minimised = (top->isMinimized() || !top->isVisible()) ? 1 : 0;
}

void display_widget::note_refresh_rate() {
    const QScreen* screen = this->screen();
    double hz = screen ? screen->refreshRate() : 0.0;
    if (!(hz >= 20.0 && hz <= 1000.0)) hz = 60.0;  // unknown or implausible
    g_display.refresh_ns = int64_t(1e9 / hz);
}
