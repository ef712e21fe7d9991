/*
 * Turns a published frame into a QImage, optionally scales it to the size shown, picks a folder
 * and an unused file name, and writes a PNG in one step through QSaveFile. The folder is the
 * "screenshot_folder" setting when it is not blank. Otherwise it is the desktop's pictures folder
 * reported by xdg-user-dir, and failing that the session's data path.
 */
#include "desktop/screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include "desktop/display_convert.h"
#include "desktop/display_geometry.h"
#include "session/session.h"

namespace {

constexpr int k_xdg_timeout_ms = 2000;

// The pictures folder the desktop has set up, or "".
QString pictures_folder() {
    QProcess xdg;
    xdg.start("xdg-user-dir", {"PICTURES"});
    // A timeout, a crash or a nonzero exit all mean no folder. The process is killed and briefly
    // waited for, so it is not left running.
    if (!xdg.waitForFinished(k_xdg_timeout_ms) || xdg.exitStatus() != QProcess::NormalExit || xdg.exitCode() != 0) {
        xdg.kill();
        xdg.waitForFinished(100);
        return {};
    }
    const QString dir = QString::fromLocal8Bit(xdg.readAllStandardOutput()).trimmed();
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return {};
    // Without a pictures folder of its own the command names the home folder.
    if (QDir(dir) == QDir::home()) return {};
    return dir;
}

}  // namespace

QImage screenshot_frame_image(const uint16_t* frame) {
    // Converted row by row: each row of DISPLAY_FRAME_W 16-bit pixels is written into the matching
    // 32-bit scan line.
    QImage image(DISPLAY_FRAME_W, DISPLAY_FRAME_H, QImage::Format_RGB32);
    for (int y = 0; y < DISPLAY_FRAME_H; ++y)
        display_convert_plain(frame + y * DISPLAY_FRAME_W, reinterpret_cast<uint32_t*>(image.scanLine(y)),
                              DISPLAY_FRAME_W);
    return image;
}

QImage screenshot_as_shown(const QImage& frame, QSize shown, bool smooth) {
    // An empty shown size returns the 1:1 frame unchanged.
    if (shown.isEmpty()) return frame;
    // IgnoreAspectRatio stretches the frame to exactly the shown size, matching what the window
    // displays.
    return frame.scaled(shown, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

QString screenshot_folder(adamsession* s) {
    const QString chosen = QString::fromUtf8(adamsession_get_str(s, "screenshot_folder", "")).trimmed();
    if (!chosen.isEmpty()) return chosen;
    const QString pictures = pictures_folder();
    return pictures.isEmpty() ? QString::fromUtf8(adamsession_data_path(s)) : pictures;
}

QString screenshot_unique_path(const QString& folder, const QDateTime& when) {
    const QString stem = QDir(folder).filePath("vessaro-" + when.toString("yyyyMMdd-HHmmss"));
    QString path = stem + ".png";
    // When stem.png exists, the loop tries stem-2.png, then stem-3.png, and so on until a name is
    // free.
    for (int n = 2; QFileInfo::exists(path); ++n) path = QString("%1-%2.png").arg(stem).arg(n);
    return path;
}

bool screenshot_write(const QImage& image, const QString& path, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also creates any missing parent folders.
    if (!QDir().mkpath(folder)) {
        if (error) *error = QString("Cannot create the folder %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QString("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // QSaveFile writes to a temporary file, and only commit puts it in place. cancelWriting on
    // failure leaves no partial PNG at the path.
    if (!image.save(&file, "PNG") || !file.commit()) {
        if (error) *error = QString("Cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
