#include "desktop/app_icon.h"

#include <QString>

// The resources are compiled into this static library, where nothing refers
// to them by symbol: unless they are registered from code that is linked in,
// the linker leaves them out of the program.
static void register_resources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(vessaro);
        return true;
    }();
    (void)done;
}

QIcon vessaro_app_icon() {
    register_resources();
    QIcon icon;
    for (int size : {32, 64, 256}) icon.addFile(QString(":/vessaro/vessaro-%1.png").arg(size), QSize(size, size));
    return icon;
}
