// The socket layer on POSIX sockets.
#include "core/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A peer that stops reading would otherwise hold a send forever: give up on a
// socket that stays full this long and report a write error.
constexpr int k_send_stall_ms = 5000;

// Fails when either reading or setting the status flags fails; the flags already set are kept.
bool set_nonblocking(int sock) {
    const int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

// EAGAIN and EWOULDBLOCK may be different values, so both are tested.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

bool parse_host(const char* host, in_addr* out) {
    if (host == nullptr || *host == '\0' || std::strcmp(host, "localhost") == 0) {
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    return inet_pton(AF_INET, host, out) == 1;  // dotted quads only, no name lookup
}

}  // namespace

int net_listen(const char* host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (port < 0 || port > 65535 || !parse_host(host, &addr.sin_addr)) {
        errno = EINVAL;
        return -1;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // SOCK_CLOEXEC keeps the socket out of programs started with exec.
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    const int on = 1;
    // SO_REUSEADDR lets a restarted listener bind a port still held in TIME_WAIT.
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(sock, 1) != 0 ||
        !set_nonblocking(sock)) {
        const int err = errno;  // for the caller's message, past close()
        close(sock);
        errno = err;
        return -1;
    }
    return sock;
}

int net_local_port(int sock) {
    if (sock < 0) return -1;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return -1;
    return ntohs(addr.sin_port);
}

int net_accept(int listen_sock) {
    if (listen_sock < 0) return -1;
    int sock;
    do {
        // Retried only on EINTR; any other failure, including EAGAIN when nothing is pending,
        // gives -1.
        sock = accept4(listen_sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (sock < 0 && errno == EINTR);
    if (sock < 0) return -1;
    const int on = 1;
    // A failure to set TCP_NODELAY is ignored: the connection still works, only with small sends
    // possibly delayed.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return sock;
}

int net_read(int sock, uint8_t* buf, int size) {
    if (sock < 0) return -1;
    if (size <= 0) return 0;
    for (;;) {
        const ssize_t n = recv(sock, buf, static_cast<size_t>(size), 0);
        if (n > 0) return static_cast<int>(n);
        // recv returns 0 for an orderly shutdown; it becomes -1 so that 0 keeps meaning nothing
        // available.
        if (n == 0) return -1;  // the peer closed its end
        if (errno == EINTR) continue;
        return would_block(errno) ? 0 : -1;
    }
}

int net_write(int sock, const uint8_t* data, int len) {
    if (sock < 0 || len < 0) return -1;
    int sent = 0;
    uint64_t stalled_since = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal.
        const ssize_t n = send(sock, data + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            stalled_since = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !would_block(errno)) return -1;
        // The send buffer is full: try again as soon as it drains.
        const uint64_t now = net_now_ms();
        // The stall timer starts at the first full-buffer result and any progress clears it, so
        // the limit applies to one stall: a slow peer that keeps reading never times out.
        if (stalled_since == 0) stalled_since = now;
        if (now - stalled_since >= k_send_stall_ms) return -1;
        pollfd p{sock, POLLOUT, 0};
        // Waits at most 10 ms; the result is ignored because the next send tells what happened.
        poll(&p, 1, 10);
    }
    return len;
}

int net_wait_readable(int sock, int ms) {
    if (sock < 0) return -1;
    pollfd p{sock, POLLIN, 0};
    const int rc = poll(&p, 1, ms < 0 ? -1 : ms);
    // An interrupted poll is reported as a timeout, so the caller's bounded wait simply tries
    // again.
    if (rc < 0) return errno == EINTR ? 0 : -1;
    if (rc == 0) return 0;
    if (p.revents & POLLNVAL) return -1;
    return 1;  // data, end of stream or an error: a read will tell which
}

void net_sleep_ms(int ms) {
    if (ms <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep writes the time still left into ts, so an
    // interrupted sleep resumes for only the rest.
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void net_close(int sock) {
    if (sock >= 0) close(sock);
}

uint64_t net_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds scaled to milliseconds plus the nanoseconds truncated to whole milliseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
