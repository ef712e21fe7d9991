// Runs the Qt event loop until a condition holds, for tests of windows.
#pragma once

#include <QElapsedTimer>
#include <QTest>

// True once `done()` holds; false after `ms` milliseconds without it.
template <class Pred>
bool qt_wait_until(Pred done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}
