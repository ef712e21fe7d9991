// The Video page's two drawn widgets: the picture (the video tab's scaled
// picture, scrollable, with the hover and pin marks) and the swatch panel
// of the 16 colours. Both paint from copies the page hands them.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <QWidget>

#include "debugger/vidtab.h"

class VideoPage;

class VideoPicture : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit VideoPicture(VideoPage* page);
    // A new picture (null image: none, with the message to show instead).
    void set_picture(const QImage& image, const QString& message);
    void set_marks(int bits, const adamvid_box& hover, const adamvid_box& pin);
    void reset_scroll();
    QPoint scroll_offset() const;
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void update_ranges();

    VideoPage* page_;
    QImage image_;
    QString message_;
    int marks_ = 0;
    adamvid_box hover_{}, pin_{};
};

class SwatchPanel : public QWidget {
    Q_OBJECT
public:
    explicit SwatchPanel(QWidget* parent);
    void set_swatches(const adamvid_swatch* swatches, int count);
    int swatch_at(QPoint p) const;
    QString caption() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int side() const;
    QRect swatch_rect(int index) const;

    adamvid_swatch swatches_[16] = {};
    int count_ = 0;
    int hover_ = -1;
};
