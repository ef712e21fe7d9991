// Key-to-picture latency of the desktop application on a real X server:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./build/bench/latency_bench [--presses N] [--software]
//
// It starts build/desktop/vessaro with the fire cartridge (bench/carts/
// fire-cart.asm: the screen is white while controller 1's left fire button is
// held, black otherwise), in temporary settings and data folders and with the
// dummy sound driver. Once the window shows the black picture it presses the
// key bound by default to that button (keypad 0) through XTest N times
// (default 40, after 3 presses that are not counted), and for each press reads
// a small square in the middle of the picture every half millisecond until it
// is white: the time from the press (sent with XFlush) to the first white read is
// one figure. Then it releases the key, waits for black and waits a random
// 0-17 ms, so that the presses fall at every phase of the frame.
//
// Prints the median, the 90th percentile, the least and the greatest latency
// in milliseconds and the number of presses measured. --software runs the
// application with ADAM_RENDERER=software (the painter instead of OpenGL);
// --app and --cart name other files than the built ones.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int k_warmup_presses = 3;
constexpr int k_square = 8;                  // side of the square read, in pixels
constexpr int64_t k_poll_ns = 500000;        // between two reads
constexpr int64_t k_press_timeout_ns = 2000000000;
constexpr int64_t k_start_timeout_ns = 30000000000;
constexpr int64_t k_settle_ns = 500000000;   // black for this long before the first press

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

enum class shade { black, white, other };

struct target {
    Window window = 0;
    int x = 0, y = 0;  // the square's top-left corner on the root window
};

// The square's shade: white when every pixel is near white, black when every
// one is near black; anything else (a window not drawn yet) is "other".
shade read_square(Display* dpy, const target& t) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), t.x, t.y, k_square, k_square, AllPlanes, ZPixmap);
    if (!image) return shade::other;
    int white = 0, black = 0;
    for (int y = 0; y < k_square; ++y) {
        for (int x = 0; x < k_square; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r >= 0xC0 && g >= 0xC0 && b >= 0xC0) ++white;
            else if (r < 0x40 && g < 0x40 && b < 0x40) ++black;
        }
    }
    XDestroyImage(image);
    if (white == k_square * k_square) return shade::white;
    if (black == k_square * k_square) return shade::black;
    return shade::other;
}

// Polls until the square has the shade; the time it was first seen, or -1
// after the timeout.
int64_t wait_for(Display* dpy, const target& t, shade want, int64_t timeout_ns) {
    const int64_t start = now_ns();
    for (;;) {
        const shade s = read_square(dpy, t);
        const int64_t seen = now_ns();
        if (s == want) return seen;
        if (seen - start > timeout_ns) return -1;
        sleep_ns(k_poll_ns);
    }
}

unsigned long window_pid(Display* dpy, Window w) {
    static const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return pid;
}

// The largest viewable window of the process below the root (two levels
// deep: a window manager may frame them); 0 when there is none yet.
void find_window(Display* dpy, Window w, unsigned long pid, int depth, Window& best, long& best_area) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
        if (window_pid(dpy, children[i]) == pid) {
            const long area = long(a.width) * a.height;
            if (area > best_area) {
                best = children[i];
                best_area = area;
            }
        } else if (depth > 1) {
            find_window(dpy, children[i], pid, depth - 1, best, best_area);
        }
    }
    if (children) XFree(children);
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is looked at

struct child_process {
    pid_t pid = -1;
    ~child_process() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            sleep_ns(10000000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

double ms(int64_t ns) { return double(ns) / 1e6; }

// The nearest-rank percentile of sorted figures.
int64_t percentile(const std::vector<int64_t>& sorted, int pct) {
    size_t rank = (sorted.size() * size_t(pct) + 99) / 100;
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

// Starts the application with its output in `log_path`; -1 when it cannot.
pid_t start_app(const std::string& app, const std::string& cart, const std::filesystem::path& dir,
                const std::string& log_path, bool software) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (software) setenv("ADAM_RENDERER", "software", 1);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
        close(log);
    }
    execl(app.c_str(), app.c_str(), cart.c_str(), static_cast<char*>(nullptr));
    std::perror("latency_bench: exec");
    _exit(127);
}

// Waits for the application's window to show black in the square's place
// for a while; false (with a message) when it ends or never does.
bool wait_for_picture(Display* dpy, child_process& child, const std::string& log_path, target* t) {
    const int64_t start = now_ns();
    int64_t black_since = -1;
    for (;;) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            std::fprintf(stderr, "latency_bench: the application ended early; its output is in %s\n",
                         log_path.c_str());
            return false;
        }
        if (now_ns() - start > k_start_timeout_ns) {
            std::fprintf(stderr, "latency_bench: no black picture after %lld s; the application's output is in %s\n",
                         static_cast<long long>(k_start_timeout_ns / 1000000000), log_path.c_str());
            return false;
        }
        Window best = 0;
        long area = 0;
        find_window(dpy, DefaultRootWindow(dpy), static_cast<unsigned long>(child.pid), 2, best, area);
        XWindowAttributes a{};
        Window unused = 0;
        int rx = 0, ry = 0;
        if (best != 0 && XGetWindowAttributes(dpy, best, &a) &&
            XTranslateCoordinates(dpy, best, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &unused)) {
            // A little below the centre: the menu bar takes the top of the window.
            t->window = best;
            t->x = rx + a.width / 2 - k_square / 2;
            t->y = ry + a.height / 2 + a.height / 16;
            if (read_square(dpy, *t) == shade::black) {
                if (black_since < 0) black_since = now_ns();
                if (now_ns() - black_since >= k_settle_ns) return true;
            } else {
                black_since = -1;
            }
        }
        sleep_ns(20000000);
    }
}

// Presses and releases the key, measuring each press after the warm-up
// ones; false (with a message) when a press went unseen or the picture
// stayed white.
bool measure(Display* dpy, const target& t, KeyCode key, int presses, unsigned seed,
             std::vector<int64_t>* figures) {
    // Keyboard focus and pointer on the window, as a user's click would leave them.
    XTestFakeMotionEvent(dpy, -1, t.x + k_square / 2, t.y + k_square / 2, CurrentTime);
    XSetInputFocus(dpy, t.window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    sleep_ns(200000000);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> phase(0, 17000000);
    int unseen = 0;
    for (int i = 0; i < k_warmup_presses + presses; ++i) {
        // The clock starts as the press leaves for the server (XFlush), not
        // when the server answers (XSync): a server kept busy (by a software
        // rasteriser drawing the application's picture) delays the key event
        // too, and that delay is part of what a user waits for.
        XTestFakeKeyEvent(dpy, key, True, CurrentTime);
        XFlush(dpy);
        const int64_t pressed = now_ns();
        const int64_t white = wait_for(dpy, t, shade::white, k_press_timeout_ns);
        XTestFakeKeyEvent(dpy, key, False, CurrentTime);
        XSync(dpy, False);
        if (white < 0)
            ++unseen;
        else if (i >= k_warmup_presses)
            figures->push_back(white - pressed);
        if (wait_for(dpy, t, shade::black, k_press_timeout_ns) < 0) {
            std::fprintf(stderr, "latency_bench: the picture did not go black after a release\n");
            return false;
        }
        sleep_ns(phase(random));
    }
    if (unseen > 0) std::fprintf(stderr, "latency_bench: %d presses never turned the picture white\n", unseen);
    return unseen == 0;
}

int usage() {
    std::fprintf(stderr, "usage: latency_bench [--presses N] [--software] [--app PATH] [--cart PATH] [--seed N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int presses = 40;
    bool software = false;
    std::string app = VESSARO_APP;
    std::string cart = FIRE_CART;
    unsigned seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--presses") && more) presses = std::max(1, atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--software")) software = true;
        else if (!std::strcmp(argv[i], "--app") && more) app = argv[++i];
        else if (!std::strcmp(argv[i], "--cart") && more) cart = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && more) seed = unsigned(strtoul(argv[++i], nullptr, 10));
        else return usage();
    }

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "latency_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        std::fprintf(stderr, "latency_bench: the X server has no XTest extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    const KeyCode fire_key = XKeysymToKeycode(dpy, XK_KP_0);
    if (fire_key == 0) {
        std::fprintf(stderr, "latency_bench: no key carries keypad 0 in this keymap\n");
        return 1;
    }

    char templ[] = "/tmp/vessaro-latency-bench-XXXXXX";
    if (!mkdtemp(templ)) {
        std::perror("latency_bench: mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = templ;
    const std::string log_path = (dir / "vessaro.log").string();
    std::vector<int64_t> figures;
    bool ok = false;
    {
        child_process child;
        child.pid = start_app(app, cart, dir, log_path, software);
        if (child.pid < 0) {
            std::perror("latency_bench: fork");
            return 1;
        }
        target t;
        ok = wait_for_picture(dpy, child, log_path, &t) && measure(dpy, t, fire_key, presses, seed, &figures);
    }
    XCloseDisplay(dpy);
    if (!figures.empty()) {
        std::sort(figures.begin(), figures.end());
        const size_t n = figures.size();
        const int64_t median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
        std::printf("latency median ms: %.2f\n", ms(median));
        std::printf("latency p90 ms: %.2f\n", ms(percentile(figures, 90)));
        std::printf("latency min ms: %.2f\n", ms(figures.front()));
        std::printf("latency max ms: %.2f\n", ms(figures.back()));
        std::printf("latency count: %zu\n", n);
    }
    if (!ok) return 1;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
