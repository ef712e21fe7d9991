/*
 * Keeps the overlay texts and the picture size on the window thread, redraws them into one image
 * only when one of them actually changes, and publishes that image with a new generation under the
 * mutex. The render thread passes in the generation it last saw and copies the image only when it
 * differs. The generation starts at 1 and only grows, so a reader starting from 0 takes the first
 * image.
 */
#include "desktop/display_overlay.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <mutex>

namespace {

// The texts and the size belong to the window thread; the composed image
// and its generation are shared with the render thread under the lock.
QString g_notice;
QString g_frame_rate;
int g_width = 0, g_height = 0;

std::mutex g_lock;
QImage g_image;
uint64_t g_generation = 1;

// The image is painted before the lock is taken, so the render thread only ever waits for the
// swap, never for the painting.
void recompose() {
    QImage image = display_overlay_compose(g_notice, g_frame_rate, g_width, g_height);
    std::lock_guard<std::mutex> lock(g_lock);
    g_image = std::move(image);
    ++g_generation;
}

// One text in its box; `right` aligns the box to the right edge.
void draw_box(QPainter& p, const QString& text, int width, int height, int px, bool bottom, bool right) {
    const QFontMetrics fm(p.font());
    // Padding and margin grow with the font size, with floors of 2 and 4 pixels; for example, px
    // 24 gives pad 8 and margin 12.
    const int pad = std::max(2, px / 3), margin = std::max(4, px / 2);
    // Text wider than the picture less both margins and paddings is cut with an ellipsis; the
    // width is clamped at 0 for tiny pictures.
    const QString shown = fm.elidedText(text, Qt::ElideRight, std::max(0, width - 2 * (margin + pad)));
    const int w = fm.horizontalAdvance(shown) + 2 * pad, h = fm.height() + 2 * pad;
    const int x = right ? width - margin - w : margin;
    const int y = bottom ? height - margin - h : margin;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawRoundedRect(QRect(x, y, w, h), pad, pad);
    p.setPen(Qt::white);
    p.drawText(QRect(x + pad, y + pad, w - 2 * pad, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

}  // namespace

QImage display_overlay_compose(const QString& notice, const QString& frame_rate, int width, int height) {
    // A null image stands for nothing to draw: both texts are empty, or the picture has no area.
    if ((notice.isEmpty() && frame_rate.isEmpty()) || width < 1 || height < 1) return {};
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = p.font();
    // For example, a height of 520 gives 20 px, 200 gives 7 (raised to 11), and 1300 gives 50
    // (held at 40).
    const int px = std::clamp(height / 26, 11, 40);  // small, but readable on any window
    font.setPixelSize(px);
    p.setFont(font);
    if (!notice.isEmpty()) draw_box(p, notice, width, height, px, true, false);
    if (!frame_rate.isEmpty()) draw_box(p, frame_rate, width, height, px, false, true);
    return image;
}

void adam_display_overlay_notice(const QString& text) {
    // Unchanged text returns early, so a repeated call does not bump the generation and make the
    // render thread take the same image again.
    if (text == g_notice) return;
    g_notice = text;
    recompose();
}

void adam_display_overlay_frame_rate(const QString& text) {
    if (text == g_frame_rate) return;
    g_frame_rate = text;
    recompose();
}

QString adam_display_overlay_text() {
    if (g_frame_rate.isEmpty()) return g_notice;
    if (g_notice.isEmpty()) return g_frame_rate;
    return g_notice + "\n" + g_frame_rate;
}

void display_overlay_resize(int width, int height) {
    if (width == g_width && height == g_height) return;
    g_width = width;
    g_height = height;
    recompose();
}

bool display_overlay_take(uint64_t* generation, QImage* image) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (*generation == g_generation) return false;
    *generation = g_generation;
    *image = g_image;  // shared, never changed after it was made
    return true;
}
