// The application's icon (resources/vessaro.qrc, built into the program), for
// every window and the About box.
#pragma once

#include <QIcon>

// The icon in its three sizes; registers the built-in resources first.
QIcon vessaro_app_icon();
