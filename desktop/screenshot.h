// Screenshots: the published picture as a PNG file.
//
// The picture is saved at 1:1 (256 x 212, exactly the published frame's
// colours as the display shows them) or as shown: scaled to the size of the
// picture rectangle in the window, nearest-pixel or smooth like the display.
// Files are named "vessaro-YYYYMMDD-HHMMSS.png" (then "-2", "-3"... when a
// name is taken) and written to a temporary file that is renamed into place,
// so a half-written screenshot never appears.
//
// The folder: the setting "screenshot_folder" when it is not empty, else the
// user's pictures folder as `xdg-user-dir PICTURES` names it (an existing
// folder other than the home folder, which the command gives when none is
// set up), else the data folder. Window thread only.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

struct adamsession;

// The 256 x 212 frame as a 32-bit image.
QImage screenshot_frame_image(const uint16_t* frame);
// The frame scaled to `shown` (the picture rectangle's size in pixels).
QImage screenshot_as_shown(const QImage& frame, QSize shown, bool smooth);
QString screenshot_folder(adamsession* s);
// A file name in `folder` that does not exist yet.
QString screenshot_unique_path(const QString& folder, const QDateTime& when);
// Writes the PNG atomically; false with the reason in `error`.
bool screenshot_write(const QImage& image, const QString& path, QString* error);
