/*
 * Draws the video tab's picture in a scrollable viewport and turns pointer input into calls on the
 * owning VideoPage. The page pushes a new image with set_picture and the hover and pin boxes with
 * set_marks. Pointer positions are shifted by the scroll offset, so the page always receives
 * picture coordinates. SwatchPanel shows up to 16 colour swatches in a grid four wide, with a
 * caption for the hovered or selected one.
 */
#include "desktop/debugger_video_picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "desktop/debugger_video_page.h"

namespace {

const QColor k_background(18, 18, 24);
const QColor k_message(140, 140, 148);
const QColor k_accent(141, 132, 229);

}  // namespace

VideoPicture::VideoPicture(VideoPage* page) : QAbstractScrollArea(page), page_(page) {
    // Mouse tracking is on so hover events arrive without a button held.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setSingleStep(16);
}

QPoint VideoPicture::scroll_offset() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void VideoPicture::set_picture(const QImage& image, const QString& message) {
    image_ = image;
    message_ = message;
    update_ranges();
    viewport()->update();
}

void VideoPicture::set_marks(int bits, const adamvid_box& hover, const adamvid_box& pin) {
    marks_ = bits;
    hover_ = hover;
    pin_ = pin;
    viewport()->update();
}

void VideoPicture::reset_scroll() {
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// The offsets never scroll the picture past its end.
void VideoPicture::update_ranges() {
    // An 800 by 600 image in a 300 by 200 view gives ranges of 0 to 500 and 0 to 400; an image
    // smaller than the view gives 0 to 0.
    const QSize view = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, image_.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, image_.height() - view.height()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
}

void VideoPicture::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    update_ranges();
    // After a resize, the page resends the viewport size to the tab.
    page_->picture_resized();
}

void VideoPicture::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), k_background);
    // Without an image, the message (or a default) is drawn centred inside 10-pixel margins.
    if (image_.isNull()) {
        p.setPen(k_message);
        const QRect area = viewport()->rect().adjusted(10, 10, -10, -10);
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, message_.isEmpty() ? QString("Nothing to show") : message_);
        return;
    }
    // Drawing at minus the scroll offset puts the visible part in the viewport; the mark boxes are
    // shifted the same way.
    const QPoint origin = -scroll_offset();
    p.drawImage(origin, image_);
    p.setBrush(Qt::NoBrush);
    // Mark bit 1 draws the hover box as a white ring inside a black one, and bit 2 draws the pin
    // box as a 2-pixel accent ring inside a wider black one, so each stays visible on light or
    // dark pixels.
    if (marks_ & 1) {
        const QRect box(origin.x() + hover_.x, origin.y() + hover_.y, hover_.w, hover_.h);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(box.adjusted(-2, -2, 1, 1));
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(box.adjusted(-1, -1, 0, 0));
    }
    if (marks_ & 2) {
        const QRect box(origin.x() + pin_.x, origin.y() + pin_.y, pin_.w, pin_.h);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(box.adjusted(-3, -3, 2, 2));
        QPen accent(k_accent, 2);
        accent.setJoinStyle(Qt::MiterJoin);
        p.setPen(accent);
        p.drawRect(QRectF(box).adjusted(-1.0, -1.0, 1.0, 1.0));
    }
}

void VideoPicture::mouseMoveEvent(QMouseEvent* e) {
    // Adding the scroll offset converts viewport to picture coordinates: a pointer at (10, 20)
    // with the picture scrolled 100 to the right gives (110, 20).
    const QPoint at = e->position().toPoint() + scroll_offset();
    page_->hover(at.x(), at.y());
}

void VideoPicture::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint at = e->position().toPoint() + scroll_offset();
    // The pointer is reported as a hover before the pin, so the page sees both at the same picture
    // point.
    page_->hover(at.x(), at.y());
    page_->pin(at.x(), at.y());
}

void VideoPicture::mouseDoubleClickEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint() + scroll_offset();
    // The hover sent first gives break_on_writes the point under the pointer.
    page_->hover(at.x(), at.y());
    page_->break_on_writes();
}

void VideoPicture::leaveEvent(QEvent* e) {
    QAbstractScrollArea::leaveEvent(e);
    // Leaving the picture reports (-1, -1) as the pointer position.
    page_->hover(-1, -1);
}

void VideoPicture::wheelEvent(QWheelEvent* e) {
    // One standard wheel notch of 120 scrolls 40 pixels.
    verticalScrollBar()->setValue(verticalScrollBar()->value() - e->angleDelta().y() / 3);
    e->accept();
}

// --- Swatches ------------------------------------------------------------------

SwatchPanel::SwatchPanel(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void SwatchPanel::set_swatches(const adamvid_swatch* swatches, int count) {
    // The count is clamped to 0 through 16, and only that many entries are copied.
    count_ = std::clamp(count, 0, 16);
    for (int k = 0; k < count_; ++k) swatches_[k] = swatches[k];
    update();
}

int SwatchPanel::side() const {
    // A 300 by 400 panel gives min(69, 74) = 69, clamped to 64; a small panel never goes below 12.
    const int s = std::min(width() / 4 - 6, (height() - 80) / 4 - 6);
    return std::clamp(s, 12, 64);
}

QRect SwatchPanel::swatch_rect(int index) const {
    const int s = side();
    // Swatches sit four per row at a pitch of side plus 6 from a 3-pixel margin; with side 64,
    // index 5 lands at (73, 73).
    return QRect(3 + (index % 4) * (s + 6), 3 + (index / 4) * (s + 6), s, s);
}

int SwatchPanel::swatch_at(QPoint p) const {
    for (int k = 0; k < count_; ++k)
        if (swatch_rect(k).contains(p)) return k;
    return -1;
}

QString SwatchPanel::caption() const {
    // The hovered swatch wins; otherwise the last selected one is described, and with neither a
    // general hint is returned.
    int shown = hover_;
    if (shown < 0)
        for (int k = 0; k < count_; ++k)
            if (swatches_[k].selected) shown = k;
    if (shown < 0 || shown >= count_) return "The VDP's 16 colours. Hover a swatch for its use count and role.";
    const adamvid_swatch& s = swatches_[shown];
    QString text = QString::asprintf("%s: #%06X  %ld pixels of the finished frame", s.label, s.argb & 0xFFFFFF, s.count);
    if (s.role[0]) text += QString("\nUsed as: %1").arg(QString::fromUtf8(s.role));
    if (s.selected) text += "\nThe inspected pixel has it.";
    return text;
}

void SwatchPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < count_; ++k) {
        const QRect r = swatch_rect(k);
        p.fillRect(r, QColor::fromRgb(swatches_[k].argb));
        if (swatches_[k].selected) {
            p.setPen(QPen(k_accent, 2));
            p.drawRect(r.adjusted(1, 1, -1, -1));
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(r.adjusted(3, 3, -4, -4));
        }
        if (k == hover_) {
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(r.adjusted(-2, -2, 1, 1));
        }
    }
    // The caption starts below the fourth row (the box of index 12) however many swatches are set,
    // so it does not move as the count changes.
    const int top = swatch_rect(12).bottom() + 10;
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(3, top, width() - 6, height() - top), Qt::TextWordWrap, caption());
}

void SwatchPanel::mouseMoveEvent(QMouseEvent* e) {
    const int at = swatch_at(e->position().toPoint());
    // Repaints only when the swatch under the pointer changes; -1 means none.
    if (at == hover_) return;
    hover_ = at;
    update();
}

void SwatchPanel::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (hover_ < 0) return;
    hover_ = -1;
    update();
}
