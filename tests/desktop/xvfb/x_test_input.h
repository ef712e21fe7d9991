// Real X input through the XTest extension, loaded at run time so that the
// tests build without its development files and skip where it is missing.
#pragma once

#include <dlfcn.h>

#include <QGuiApplication>
#include <QPoint>

class x_test_input {
public:
    // False when the libraries, the functions or an Xlib display are missing.
    bool load() {
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* app = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!xtst || !x11 || !app || !app->display()) return false;
        dpy_ = app->display();
        motion_ = reinterpret_cast<fake_motion>(dlsym(xtst, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<fake_button>(dlsym(xtst, "XTestFakeButtonEvent"));
        key_ = reinterpret_cast<fake_key>(dlsym(xtst, "XTestFakeKeyEvent"));
        keycode_ = reinterpret_cast<keysym_to_keycode>(dlsym(x11, "XKeysymToKeycode"));
        sync_ = reinterpret_cast<x_sync>(dlsym(x11, "XSync"));
        return motion_ && button_ && key_ && keycode_ && sync_;
    }
    // A left click at a global position.
    void click(QPoint at) {
        motion_(dpy_, -1, at.x(), at.y(), 0);
        button_(dpy_, 1, 1, 0);
        button_(dpy_, 1, 0, 0);
        sync_(dpy_, 0);
    }
    // The pointer moved to a global position; the left button going down or up.
    void move(QPoint at) {
        motion_(dpy_, -1, at.x(), at.y(), 0);
        sync_(dpy_, 0);
    }
    void left_button(bool down) {
        button_(dpy_, 1, down ? 1 : 0, 0);
        sync_(dpy_, 0);
    }
    // The key that carries an X keysym going down or up.
    void key(unsigned long keysym, bool down) {
        key_(dpy_, keycode_(dpy_, keysym), down ? 1 : 0, 0);
        sync_(dpy_, 0);
    }
    void tap(unsigned long keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    // The X keycode of the key that carries a keysym in the keymap as it was
    // first read (a later layout change gives the same keys other keysyms).
    unsigned keycode(unsigned long keysym) { return keycode_(dpy_, keysym); }
    void key_code(unsigned code, bool down) {
        key_(dpy_, code, down ? 1 : 0, 0);
        sync_(dpy_, 0);
    }

private:
    using fake_motion = int (*)(void*, int, int, int, unsigned long);
    using fake_button = int (*)(void*, unsigned, int, unsigned long);
    using fake_key = int (*)(void*, unsigned, int, unsigned long);
    using keysym_to_keycode = unsigned char (*)(void*, unsigned long);
    using x_sync = int (*)(void*, int);
    void* dpy_ = nullptr;
    fake_motion motion_ = nullptr;
    fake_button button_ = nullptr;
    fake_key key_ = nullptr;
    keysym_to_keycode keycode_ = nullptr;
    x_sync sync_ = nullptr;
};
