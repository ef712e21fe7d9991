// Texts drawn over the picture: the current notice at the bottom left and,
// when switched on, the frame rate at the top right, each white on a
// translucent black box, in a font that grows with the picture.
//
// The window thread sets the texts (the main window shows a notice here and
// in the title for 4 s) and composes them into one transparent image the size
// of the picture rectangle; each new image gets a new generation. The render
// thread takes the image when its generation moved and draws it over the
// picture (OpenGL: a second texture blended over the picture; software: the
// painter draws it after the frame), in a window and in fullscreen alike.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

// Window thread: the notice ("" hides it) and the frame-rate text ("" hides it).
void adam_display_overlay_notice(const QString& text);
void adam_display_overlay_frame_rate(const QString& text);
// The texts showing now (for the tests and the fullscreen check).
QString adam_display_overlay_text();

// Composes the overlay for a picture of `width` x `height` pixels: a null
// image when there is nothing to show.
QImage display_overlay_compose(const QString& notice, const QString& frame_rate, int width, int height);
// Recomposes for a new picture size (window thread; the display calls it).
void display_overlay_resize(int width, int height);
// Any thread: when the overlay's generation differs from `*generation`,
// copies the image (null: nothing to draw), updates the generation and
// returns true.
bool display_overlay_take(uint64_t* generation, QImage* image);
