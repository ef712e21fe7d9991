// tolvane-run: the Tolvane runtime as a program of its own, the "external"
// peripheral of an emulator that listens for one. Runs until SIGINT or
// SIGTERM; the log goes to the standard error stream.
//
//   tolvane-run --config FILE [--sd DIR] [--data DIR] [--web-port N]
//
// The SD and data folders default to "SD" and "data" beside the
// configuration file. The web page is served on 127.0.0.1 at --web-port
// (65214 when not given; 0 serves no page). --webui-port is the older
// spelling of --web-port.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log_ring.h"
#include "tolvane_desktop.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tolvane-run --config FILE [--sd DIR] [--data DIR] [--web-port N]\n");
    return 2;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    std::string config, sd, data;
    int webui_port = 65214;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = (i + 1 < argc) ? argv[i + 1] : nullptr;
        if (value == nullptr) return usage();
        if (std::strcmp(arg, "--config") == 0) config = value;
        else if (std::strcmp(arg, "--sd") == 0) sd = value;
        else if (std::strcmp(arg, "--data") == 0) data = value;
        else if (std::strcmp(arg, "--web-port") == 0 || std::strcmp(arg, "--webui-port") == 0) {
            char* end = nullptr;
            const long port = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) return usage();
            webui_port = static_cast<int>(port);
        }
        else return usage();
        ++i;
    }
    if (config.empty()) return usage();
    const std::string dir = folder_of(config);
    if (sd.empty()) sd = dir + "/SD";
    if (data.empty()) data = dir + "/data";

    // Block the stop signals before any thread exists, so that every thread
    // inherits the mask and only sigwait() below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    tolvane::runtime_log().set_echo(stderr);
    if (!tolvane_desktop_start_runtime(dir.c_str(), config.c_str(), sd.c_str(), data.c_str(), webui_port)) {
        std::fprintf(stderr, "tolvane-run: %s\n", tolvane_desktop_last_error_message());
        return 1;
    }
    int sig = 0;
    sigwait(&stop_signals, &sig);
    tolvane_desktop_stop_runtime();
    return 0;
}
