// Tests of the socket layer: listening addresses, accept, reads and writes on
// loopback connections, end of stream and the readiness wait.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/net.h"

namespace {

// Returns the port the socket is bound to, in host byte order, or -1 if getsockname fails; the
// tests bind to port 0 and read back the port the system picked.
int port_of(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

int connect_local(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The listening socket takes a pending connection within a second.
int accept_soon(int listen_sock) {
    // Polls for up to about a second, because net_accept returns -1 at once when no connection is
    // pending, as the next test checks.
    for (int i = 0; i < 1000; ++i) {
        const int s = net_accept(listen_sock);
        if (s >= 0) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Only null, empty, "localhost" and dotted IPv4 addresses are accepted. A plain name, a trailing
// dot, an octet above 255, a port suffix and an IPv6 literal are refused. Port 0 lets each
// accepted case bind without colliding with the others.
TEST(NetListen, AddressRules) {
    const struct {
        const char* host;
        bool ok;
    } cases[] = {
        {nullptr, true},         {"", true},           {"localhost", true},    {"127.0.0.1", true},
        {"0.0.0.0", true},       {"my-host", false},   {"localhost.", false},  {"256.0.0.1", false},
        {"127.0.0.1:80", false}, {"::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host ? std::string("\"") + c.host + "\"" : "null");
        const int s = net_listen(c.host, 0);
        EXPECT_EQ(s >= 0, c.ok);
        // Called with -1 as well for refused hosts, as the last test does directly.
        net_close(s);
    }
}

TEST(NetListen, LocalhostListenerAcceptsLoopbackConnections) {
    const int ls = net_listen("localhost", 0);
    ASSERT_GE(ls, 0);
    // The listener never blocks: with no client yet, net_accept reports -1 instead of waiting.
    EXPECT_EQ(net_accept(ls), -1) << "nothing pending";
    const int client = connect_local(port_of(ls));
    ASSERT_GE(client, 0);
    const int conn = accept_soon(ls);
    EXPECT_GE(conn, 0);
    net_close(conn);
    close(client);
    net_close(ls);
}

TEST(NetListen, SecondListenerOnTheSamePortFails) {
    const int first = net_listen("127.0.0.1", 0);
    ASSERT_GE(first, 0);
    const int port = port_of(first);
    // net_local_port must agree with what getsockname reports.
    EXPECT_EQ(net_local_port(first), port);
    errno = 0;
    EXPECT_EQ(net_listen("127.0.0.1", port), -1);
    EXPECT_EQ(errno, EADDRINUSE) << "the caller tells the user why";
    // "localhost" binds the same loopback address, so it clashes with the first listener too.
    EXPECT_EQ(net_listen("localhost", port), -1);
    errno = 0;
    // An unaccepted host name fails with EINVAL, not EADDRINUSE, even though the port is also
    // taken.
    EXPECT_EQ(net_listen("my-host", port), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(net_local_port(-1), -1);
    net_close(first);
    // Freed again once the first one is closed.
    const int again = net_listen("127.0.0.1", port);
    EXPECT_GE(again, 0);
    net_close(again);
}

TEST(NetConnection, ReadWriteEndOfStreamAndWaits) {
    const int ls = net_listen(nullptr, 0);
    ASSERT_GE(ls, 0);
    const int client = connect_local(port_of(ls));
    ASSERT_GE(client, 0);
    const int conn = accept_soon(ls);
    ASSERT_GE(conn, 0);

    uint8_t buf[16];
    // Zero means "no data yet"; end of stream is reported as -1 instead (see below), so callers
    // can tell the two apart.
    EXPECT_EQ(net_read(conn, buf, sizeof buf), 0) << "nothing available";
    // net_wait_readable returns 0 on timeout and 1 when the socket is readable.
    EXPECT_EQ(net_wait_readable(conn, 20), 0) << "times out";

    const uint8_t hello[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(send(client, hello, sizeof hello, 0), 5);
    EXPECT_EQ(net_wait_readable(conn, 1000), 1);
    EXPECT_EQ(net_read(conn, buf, sizeof buf), 5);
    EXPECT_EQ(buf[4], 5);

    // A large write goes out whole while the other end reads it.
    std::vector<uint8_t> big(1 << 20, 0x5A);
    size_t got = 0;
    std::thread reader([&] {
        std::vector<uint8_t> in(65536);
        ssize_t n;
        while (got < big.size() && (n = recv(client, in.data(), in.size(), 0)) > 0) got += static_cast<size_t>(n);
    });
    EXPECT_EQ(net_write(conn, big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    reader.join();
    EXPECT_EQ(got, big.size());

    // The peer closes: readable, then end of stream, not "nothing yet".
    close(client);
    EXPECT_EQ(net_wait_readable(conn, 1000), 1);
    EXPECT_EQ(net_read(conn, buf, sizeof buf), -1);
    // Writing to a closed peer fails instead of raising SIGPIPE.
    int rc = 0;
    // The first writes after the peer closes can still be accepted locally, so up to 100 writes
    // are tried until one reports -1.
    for (int i = 0; i < 100 && rc >= 0; ++i) rc = net_write(conn, hello, sizeof hello);
    EXPECT_EQ(rc, -1);

    net_close(conn);
    net_close(ls);
}

TEST(NetConnection, InvalidSocketsAndClock) {
    uint8_t b = 0;
    // Every call on descriptor -1 fails with -1 instead of touching a real socket.
    EXPECT_EQ(net_read(-1, &b, 1), -1);
    EXPECT_EQ(net_write(-1, &b, 1), -1);
    EXPECT_EQ(net_wait_readable(-1, 0), -1);
    EXPECT_EQ(net_accept(-1), -1);
    net_close(-1);
    const uint64_t t0 = net_now_ms();
    // net_now_ms must advance by at least the 5 ms slept.
    net_sleep_ms(5);
    EXPECT_GE(net_now_ms(), t0 + 5);
}

}  // namespace
