// Top-level X windows by title, through Xlib loaded at run time (as XTest
// is), for tests that look at another process's windows.
#pragma once

#include <dlfcn.h>

#include <QGuiApplication>
#include <QRect>
#include <cstring>
#include <string>

class x_windows {
public:
    // False when Xlib or an X display is missing.
    bool load() {
        // dlopen with RTLD_LOCAL keeps Xlib's symbols out of the global namespace. The handle is
        // never closed, so the function pointers taken from it stay usable for the object's life.
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* app = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !app || !app->display()) return false;
        // The display is Qt's own X connection, so the lookups go to the same server the test
        // application uses.
        dpy_ = app->display();
        root_ = reinterpret_cast<root_window>(dlsym(x11, "XDefaultRootWindow"));
        query_tree_ = reinterpret_cast<query_tree>(dlsym(x11, "XQueryTree"));
        fetch_name_ = reinterpret_cast<fetch_name>(dlsym(x11, "XFetchName"));
        free_ = reinterpret_cast<x_free>(dlsym(x11, "XFree"));
        geometry_ = reinterpret_cast<get_geometry>(dlsym(x11, "XGetGeometry"));
        translate_ = reinterpret_cast<translate>(dlsym(x11, "XTranslateCoordinates"));
        // Returns true only when all six symbols resolved. Every other member calls these pointers
        // without checking them, so load must have returned true before find is called.
        return root_ && query_tree_ && fetch_name_ && free_ && geometry_ && translate_;
    }
    // The screen rectangle of the first window titled `title` below the root
    // (searched two levels deep: a window manager may frame them); empty when none.
    QRect find(const char* title) {
        // The search starts at the root with a depth of 2, which covers the root's children and
        // their children. A client window reparented into a window manager frame is found at that
        // second level.
        const unsigned long root = root_(dpy_);
        QRect found;
        walk(root, root, title, 2, found);
        return found;
    }

private:
    // A depth-first search that stops as soon as found is non-empty, so found also serves as the
    // "done" flag. A titled window whose rectangle comes back empty (geometry failed or zero size)
    // therefore does not end the search.
    void walk(unsigned long root, unsigned long w, const char* title, int depth, QRect& found) {
        unsigned long r = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // If XQueryTree fails, nothing was allocated and found stays as it was.
        if (!query_tree_(dpy_, w, &r, &parent, &children, &n)) return;
        for (unsigned i = 0; i < n && found.isEmpty(); ++i) {
            char* name = nullptr;
            // XFetchName can succeed and still leave name null for an untitled window, so both are
            // checked before strcmp. Every non-null name is released with XFree.
            if (fetch_name_(dpy_, children[i], &name) && name) {
                if (std::strcmp(name, title) == 0) found = rect_of(root, children[i]);
                free_(name);
            }
            // Recurses into this child only while nothing has been found and a level remains. With
            // a depth of 2, the grandchildren are searched at depth 1 and the search goes no
            // deeper.
            if (found.isEmpty() && depth > 1) walk(root, children[i], title, depth - 1, found);
        }
        // The children array belongs to Xlib and goes back through XFree. It may be null when n is
        // zero.
        if (children) free_(children);
    }
    QRect rect_of(unsigned long root, unsigned long w) {
        unsigned long r = 0, child = 0;
        int x = 0, y = 0, gx = 0, gy = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // Only the width and height are kept. XGetGeometry's x and y are relative to the parent,
        // not global.
        if (!geometry_(dpy_, w, &r, &x, &y, &width, &height, &border, &depth)) return {};
        // Translating the window's own origin (0,0) into root coordinates gives its global
        // top-left corner, including any offset added by a frame.
        if (!translate_(dpy_, w, root, 0, 0, &gx, &gy, &child)) return {};
        return QRect(gx, gy, int(width), int(height));
    }

    using root_window = unsigned long (*)(void*);
    using query_tree = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*);
    using fetch_name = int (*)(void*, unsigned long, char**);
    using x_free = int (*)(void*);
    using get_geometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                                 unsigned*);
    using translate = int (*)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    // The display is borrowed from Qt and not owned. All pointers stay null until load succeeds.
    void* dpy_ = nullptr;
    root_window root_ = nullptr;
    query_tree query_tree_ = nullptr;
    fetch_name fetch_name_ = nullptr;
    x_free free_ = nullptr;
    get_geometry geometry_ = nullptr;
    translate translate_ = nullptr;
};
