// The BoIP link a start sets up: the listening socket the machine will
// serve, and the built-in peripheral pointed at it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/net.h"
#include "session/session_internal.h"
#include "session/tolvane_runtime.h"

namespace {

// Opens the listener for the built-in peripheral and starts the runtime
// pointed at it; the listening socket, or -1 when the machine runs without
// a peripheral (with a warning when the user should know why). When the
// usual port is taken (another window, another program) and the runtime can
// be told another, a free loopback port is used instead; a runtime that
// cannot be told is not started at all, since it would connect to whatever
// holds the usual port and serve somebody else's machine.
int open_builtin_link(adamsession* s) {
    std::string why;
    if (tolvane_load(s, &why) != 0) {
        if (!why.empty()) session_warn(s, "The built-in Tolvane did not start: %s", why.c_str());
        return -1;
    }
    const int wanted = s->builtin_boip_port;
    int sock = net_listen("127.0.0.1", wanted);
    int port = wanted;
    if (sock < 0) {
        const int err = errno;
        if (!tolvane_can_take_endpoint()) {
            session_warn(s,
                         "Cannot listen on 127.0.0.1:%d for the built-in Tolvane (%s); is another Vessaro running? "
                         "The built-in Tolvane was not started, so that it cannot connect to another program's "
                         "machine.",
                         wanted, std::strerror(err));
            return -1;
        }
        sock = net_listen("127.0.0.1", 0);
        port = net_local_port(sock);
        if (sock < 0 || port <= 0) {
            net_close(sock);
            session_warn(s, "Cannot listen on 127.0.0.1 for the built-in Tolvane (%s): it was not started.",
                         std::strerror(errno));
            return -1;
        }
        std::fprintf(stderr, "adamsession: 127.0.0.1:%d is in use (%s); the built-in Tolvane links on 127.0.0.1:%d\n",
                     wanted, std::strerror(err), port);
    }
    s->boip_endpoint = "127.0.0.1:" + std::to_string(port);
    if (tolvane_start(s, port, &why) != 0) {
        net_close(sock);
        s->boip_endpoint = "127.0.0.1:" + std::to_string(ADAMSESSION_BOIP_PORT);
        if (!why.empty()) session_warn(s, "The built-in Tolvane did not start: %s", why.c_str());
        return -1;
    }
    return sock;
}

}  // namespace

int session_open_link(adamsession* s, bool start_builtin) {
    if (s->external) {
        const int sock = net_listen(s->external_host.c_str(), s->external_port);
        if (sock < 0)
            session_warn(s, "Cannot listen on %s for the external Tolvane (%s): the machine runs without a peripheral.",
                         s->boip_endpoint.c_str(), std::strerror(errno));
        return sock;
    }
    return start_builtin ? open_builtin_link(s) : -1;
}
