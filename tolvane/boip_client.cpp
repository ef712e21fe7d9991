/*
 * Runs the emulator connection on its own thread. run() connects through open_connection(),
 * restarts the responder and hands the socket to serve(). serve() polls the socket, feeds received
 * bytes to the responder, and lets a SocketSink write answers back through send_all(). Every wait
 * also polls the eventfd wake_fd_, so a write to it from stop() ends a connect, a read loop, a
 * blocked send or the retry pause. stop() then joins the thread.
 */
#include "boip_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tolvane {

uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // A monotonic clock keeps stall timing unaffected by wall-clock changes; 2 s and 500,000,000
    // ns give 2500 ms.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Sends the responder's answers; after the first failure it drops the rest
// and tells serve() to close the connection.
class BoipClient::SocketSink final : public ReplySink {
public:
    SocketSink(BoipClient& client, int sock) : client_(client), sock_(sock) {}
    void send(const uint8_t* bytes, size_t count) override {
        // Once broken, later answers are dropped so nothing follows a half-sent reply; serve()
        // checks broken() after each feed.
        if (!broken_ && !client_.send_all(sock_, bytes, count)) broken_ = true;
    }
    bool broken() const { return broken_; }

private:
    BoipClient& client_;
    int sock_;
    bool broken_ = false;
};

BoipClient::BoipClient(std::string host, int port, AdamNetResponder& responder, LogRing& log)
    : host_(std::move(host)), port_(port), responder_(responder), log_(log) {}

BoipClient::~BoipClient() { stop(); }

bool BoipClient::start(std::string& error) {
    // The counter is never drained, so once stop() writes to it, the eventfd stays readable and
    // every later poll returns at once.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        error = std::string("cannot create the wake-up event: ") + std::strerror(errno);
        return false;
    }
    // Cleared before the thread starts, so a start() after stop() does not end the new thread
    // immediately.
    stopping_ = false;
    try {
        thread_ = std::thread(&BoipClient::run, this);
    } catch (const std::system_error& e) {
        ::close(wake_fd_);
        wake_fd_ = -1;
        error = std::string("cannot start the BoIP thread: ") + e.what();
        return false;
    }
    return true;
}

void BoipClient::stop() {
    if (thread_.joinable()) {
        // Set before the wake-up, so the thread finds stopping_ true when it sees the eventfd
        // readable.
        stopping_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
}

bool BoipClient::wait_for_stop(int ms) {
    pollfd p{wake_fd_, POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
    return stopping_.load();
}

void BoipClient::run() {
    bool failure_reported = false;
    while (!stopping_) {
        std::string why;
        const int sock = open_connection(why);
        if (sock < 0) {
            if (stopping_) break;
            // Once per outage: the emulator may simply not be listening yet.
            if (!failure_reported)
                log_.add("cannot connect to %s:%d (%s); retrying every %d ms", host_.c_str(), port_, why.c_str(),
                         kRetryMs);
            failure_reported = true;
            wait_for_stop(kRetryMs);
            continue;
        }
        failure_reported = false;
        ++connections_;
        connected_ = true;
        log_.add("connected to %s:%d", host_.c_str(), port_);
        // Clears the buffer and the out-of-step state a stalled message left on the previous
        // connection, before any new byte is fed.
        responder_.restart();
        serve(sock);
        connected_ = false;
        ::close(sock);
        if (stopping_) break;
        wait_for_stop(kRetryMs);
    }
}

int BoipClient::open_connection(std::string& why) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) {
        why = "bad address";
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        why = std::strerror(errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // single-byte messages

    // The socket is nonblocking, so connect normally yields EINPROGRESS. Completion is awaited
    // with POLLOUT for up to kConnectTimeoutMs, and SO_ERROR then tells whether it succeeded.
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            why = std::strerror(errno);
            ::close(sock);
            return -1;
        }
        pollfd p[2] = {{sock, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        int ready;
        while ((ready = ::poll(p, 2, kConnectTimeoutMs)) < 0 && errno == EINTR) {
        }
        int err = 0;
        socklen_t len = sizeof err;
        // A poll error, a timeout and a wake-up all abandon the attempt; the reason reads "timed
        // out" only when poll returned 0.
        if (ready <= 0 || (p[1].revents & POLLIN) || stopping_) {
            why = ready == 0 ? "timed out" : "stopped";
            ::close(sock);
            return -1;
        }
        if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            why = std::strerror(err ? err : errno);
            ::close(sock);
            return -1;
        }
    }
    return sock;
}

void BoipClient::serve(int sock) {
    uint8_t chunk[4096];
    SocketSink sink(*this, sock);
    const char* reason = nullptr;
    while (!stopping_ && reason == nullptr) {
        pollfd p[2] = {{sock, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // The 250 ms timeout makes expire_stalled() run even when nothing arrives, so a stall is
        // noticed within about kStallMs plus 250 ms.
        const int ready = ::poll(p, 2, 250);
        if (ready < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            break;
        }
        if (p[1].revents & POLLIN) break;  // stop
        // POLLHUP and POLLERR also go to recv, which then returns 0 or an error and so sets the
        // reason.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
            if (n == 0) {
                reason = "closed by the emulator";
            } else if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) reason = std::strerror(errno);
            } else {
                responder_.feed(chunk, static_cast<size_t>(n), monotonic_ms(), sink);
            }
        }
        if (reason == nullptr && responder_.expire_stalled(monotonic_ms())) reason = "a message stalled";
        if (sink.broken() && reason == nullptr) reason = "send failed";
    }
    if (reason) log_.add("connection to %s:%d lost (%s); reconnecting", host_.c_str(), port_, reason);
    else log_.add("disconnected from %s:%d", host_.c_str(), port_);
}

bool BoipClient::send_all(int sock, const uint8_t* bytes, size_t count) {
    const uint64_t deadline = monotonic_ms() + kSendTimeoutMs;
    while (count > 0) {
        const ssize_t n = ::send(sock, bytes, count, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // The emulator is not reading: wait a little, but never past stop.
        const uint64_t now = monotonic_ms();
        // The deadline counts from the start of this call: a reply the emulator does not take
        // within kSendTimeoutMs (2000 ms) fails and breaks the sink.
        if (now >= deadline || stopping_) return false;
        // Waits only for the time left; a wake-up returns early, and the stopping_ check on the
        // next pass ends the send.
        pollfd p[2] = {{sock, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        ::poll(p, 2, static_cast<int>(deadline - now));
    }
    return true;
}

}  // namespace tolvane
