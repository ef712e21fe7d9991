// Test entry point: the windows under test need a QApplication for the whole run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#if defined(__SANITIZE_THREAD__)
// Qt runs threads of its own (the X event reader, the D-Bus
// connection of its accessibility bridge) whose locks live in Qt and glib,
// which are not built for ThreadSanitizer; their calls into the sanitizer's
// interceptors would be reported as races it cannot see the order of. Our
// own code is instrumented and still checked.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv) {
#ifndef VESSARO_REAL_DISPLAY
    // Widget tests need no X server: Qt's offscreen platform, unless asked otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
