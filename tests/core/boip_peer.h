// Helpers shared by the BoIP engine tests: guest memory, a peripheral on the
// other end of a loopback connection, and a driver that offers DCBs to the
// engine the way the AdamNet bridge does on every scan line.
//
// The engine runs on the test's own thread, as it runs on the emulation
// thread; a peripheral that must answer while the engine waits runs its
// script on a thread of its own and touches only its socket.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/boip.h"
#include "core/machine.h"
#include "core/net.h"

namespace boiptest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t k_done = 0x80, k_no_answer = 0x9B, k_given_up = 0x8C;
constexpr uint8_t k_keepalive = 0xD3;

inline uint8_t xor_of(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    uint8_t x = 0;
    for (size_t i = from; i < b.size() && i < to; ++i) x ^= b[i];
    return x;
}

inline std::string hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 24) return s + " ...";
        std::snprintf(t, sizeof t, "%s%02X", i ? " " : "", b[i]);
        s += t;
    }
    return s;
}

// A data message from the peripheral for `device`, with a good checksum.
inline Bytes data_msg(int device, const Bytes& data) {
    Bytes m = {static_cast<uint8_t>(0xB0 | device), static_cast<uint8_t>(data.size() >> 8),
               static_cast<uint8_t>(data.size())};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(xor_of(data));
    return m;
}

// The block-number message the machine sends for `device`.
inline Bytes block_number_msg(int device, uint32_t block) {
    Bytes m = {static_cast<uint8_t>(0x60 | device), 0x00, 0x05};
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(block >> (8 * i)));
    m.push_back(0x00);
    m.push_back(xor_of(m, 3, 7));
    return m;
}

inline Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

// A machine record with only its internal RAM in use: all the engine touches.
struct Guest {
    std::unique_ptr<adamcore> m{new adamcore{}};

    Guest() {
        for (size_t a = 0; a < m->int_ram.size(); ++a) m->int_ram[a] = static_cast<uint8_t>(0xA5 ^ (a * 13));
    }
    uint8_t& at(uint32_t a) { return m->int_ram[a & 0xFFFF]; }
    uint16_t word(uint32_t a) { return static_cast<uint16_t>(at(a) | at(a + 1) << 8); }
    void set_word(uint32_t a, uint16_t v) {
        at(a) = static_cast<uint8_t>(v);
        at(a + 1) = static_cast<uint8_t>(v >> 8);
    }
    void dcb(uint16_t d, uint8_t cmd, uint16_t buf, uint16_t len, int device, uint32_t block = 0) {
        for (int k = 0; k < 21; ++k) at(d + k) = 0;
        at(d) = cmd;
        set_word(d + 1u, buf);
        set_word(d + 3u, len);
        for (int k = 0; k < 4; ++k) at(d + 5u + k) = static_cast<uint8_t>(block >> (8 * k));
        at(d + 16u) = static_cast<uint8_t>(device);
    }
    uint8_t status(uint16_t d) { return at(d); }
    uint16_t length(uint16_t d) { return word(d + 3u); }
    Bytes read(uint32_t a, size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = at(a + i);
        return b;
    }
    void write(uint32_t a, const Bytes& b) {
        for (size_t i = 0; i < b.size(); ++i) at(a + i) = b[i];
    }
};

// The port a listening socket was bound to.
inline int bound_port(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
}

// A port that was free a moment ago.
inline int free_port() {
    const int s = net_listen("127.0.0.1", 0);
    const int port = s >= 0 ? bound_port(s) : -1;
    net_close(s);
    return port;
}

// The peripheral's end of a loopback connection, with blocking reads bounded
// by timeouts.
class Peer {
public:
    explicit Peer(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close_now();
        const int on = 1;
        if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Peer() { close_now(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return fd_ >= 0; }
    void close_now() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const Bytes& b) {
        return fd_ >= 0 && (b.empty() || ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()));
    }
    // One byte, or -1 on timeout, -2 on end of stream.
    int get(int timeout_ms) {
        if (fd_ < 0) return -2;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return -1;
        uint8_t b;
        const ssize_t n = recv(fd_, &b, 1, 0);
        if (n <= 0) return -2;
        received.push_back(b);
        return b;
    }
    // A message of `n` bytes; header bytes in `skip` (and keepalives) before
    // it are passed over. Empty on timeout or end of stream.
    Bytes expect(size_t n, const Bytes& skip = {}, int timeout_ms = 2000) {
        Bytes msg;
        for (;;) {
            const int b = get(timeout_ms);
            if (b < 0) return {};
            if (b == k_keepalive || std::find(skip.begin(), skip.end(), static_cast<uint8_t>(b)) != skip.end())
                continue;
            msg.push_back(static_cast<uint8_t>(b));
            break;
        }
        while (msg.size() < n) {
            const int b = get(timeout_ms);
            if (b < 0) return {};
            msg.push_back(static_cast<uint8_t>(b));
        }
        return msg;
    }
    // Everything that arrives until `quiet_ms` pass without a byte.
    Bytes drain(int quiet_ms) {
        Bytes got;
        int b;
        while ((b = get(quiet_ms)) >= 0) got.push_back(static_cast<uint8_t>(b));
        return got;
    }
    // True once the engine has closed its end.
    bool closed_by_engine(int timeout_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            if (get(20) == -2) return true;
        }
        return false;
    }

    Bytes received;  // every byte read from the engine, in order

private:
    int fd_ = -1;
};

// One step of a scripted peripheral: wait for `expect` (keepalives and the
// header bytes in `skip` may come first), then send `reply`.
struct Step {
    Bytes expect;
    Bytes reply;
    Bytes skip = {};
};

// Plays a script on its own thread; join() returns what went wrong.
class Script {
public:
    Script(Peer& peer, std::vector<Step> steps)
        : thread_([this, &peer, steps = std::move(steps)] {
              for (size_t i = 0; i < steps.size(); ++i) {
                  const Bytes got = peer.expect(steps[i].expect.size(), steps[i].skip);
                  if (got != steps[i].expect) {
                      errors_ += "step " + std::to_string(i) + ": expected [" + hex(steps[i].expect) + "], got [" +
                                 hex(got) + "]\n";
                      return;
                  }
                  peer.send(steps[i].reply);
              }
          }) {}
    ~Script() {
        if (thread_.joinable()) thread_.join();
    }
    std::string join() {
        thread_.join();
        return errors_;
    }

private:
    std::string errors_;
    std::thread thread_;
};

// A well-behaved peripheral on its own thread: every device answers a status
// request, acknowledges what it is sent, and a read delivers 1 024 bytes of
// block_data(the block number last sent to that device).
class FakeDrive {
public:
    explicit FakeDrive(Peer& peer) : peer_(peer), thread_([this] { serve(); }) {}
    ~FakeDrive() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    static Bytes block_data(uint32_t block) { return pattern(1024, static_cast<uint8_t>(block * 37 + 1)); }
    static constexpr uint8_t k_status[5] = {0x01, 0x00, 0x04, 0x02, 0x00};
    // Every message received so far, keepalives left out.
    std::vector<Bytes> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }

private:
    void serve() {
        uint32_t block[16] = {};
        bool after_number[16] = {};
        while (!stop_) {
            const int h = peer_.get(10);
            if (h == -1) continue;
            if (h < 0) return;
            const int type = h >> 4, dev = h & 0x0F;
            if (h == k_keepalive) continue;
            Bytes msg = {static_cast<uint8_t>(h)};
            if (type == 0x6) {
                for (int i = 0; i < 2; ++i) msg.push_back(static_cast<uint8_t>(peer_.get(1000)));
                const size_t len = static_cast<size_t>(msg[1] << 8 | msg[2]);
                for (size_t i = 0; i <= len; ++i) msg.push_back(static_cast<uint8_t>(peer_.get(1000)));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(msg);
            }
            const uint8_t ack = static_cast<uint8_t>(0x90 | dev);
            switch (type) {
            case 0x1: {
                Bytes reply = {static_cast<uint8_t>(0x80 | dev)};
                reply.insert(reply.end(), k_status, k_status + 5);
                peer_.send(reply);
                break;
            }
            case 0x3: peer_.send(data_msg(dev, block_data(block[dev]))); break;
            case 0x4:
                after_number[dev] = false;
                peer_.send({ack});
                break;
            case 0x6:
                if (!after_number[dev] && msg.size() == 9) {
                    block[dev] = static_cast<uint32_t>(msg[3] | msg[4] << 8 | msg[5] << 16) | static_cast<uint32_t>(msg[6]) << 24;
                    after_number[dev] = true;
                } else {
                    after_number[dev] = false;
                }
                peer_.send({ack});
                break;
            default: break;  // resets need no answer
            }
        }
    }

    Peer& peer_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> messages_;
    std::thread thread_;
};

using Ram = std::array<uint8_t, 65536>;

// Addresses that changed between two RAM images outside the allowed
// (start, count) windows, which wrap at 64 KiB; empty when there are none.
inline std::string unexpected_changes(const Ram& before, const Ram& after,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& allowed) {
    std::vector<bool> ok(65536, false);
    for (const auto& [start, count] : allowed)
        for (uint32_t i = 0; i < count; ++i) ok[(start + i) & 0xFFFF] = true;
    std::string out;
    int shown = 0;
    for (uint32_t a = 0; a < 65536; ++a) {
        if (before[a] == after[a] || ok[a]) continue;
        if (shown++ < 8) {
            char t[32];
            std::snprintf(t, sizeof t, "%04X:%02X->%02X ", a, before[a], after[a]);
            out += t;
        }
    }
    if (shown > 8) out += "(" + std::to_string(shown) + " in all)";
    return out;
}

// Every call of the trace callback.
struct TraceLog {
    std::vector<std::pair<int, Bytes>> calls;
    static void record(void* user, int direction, const uint8_t* bytes, int length) {
        static_cast<TraceLog*>(user)->calls.emplace_back(direction, Bytes(bytes, bytes + length));
    }
    Bytes joined(int direction) const {
        Bytes all;
        for (const auto& [d, b] : calls)
            if (d == direction) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
};

struct EngineDeleter {
    void operator()(boip_engine* e) const { boip_destroy(e); }
};

// An engine on a free loopback port, guest memory, and the bridge's part.
struct Link {
    std::unique_ptr<boip_engine, EngineDeleter> engine{boip_create("127.0.0.1", 0)};
    boip_engine* e = engine.get();
    Guest guest;
    int port = e ? bound_port(e->listen_sock) : -1;

    // A peer connected and taken by the engine.
    std::unique_ptr<Peer> connect() {
        auto p = std::make_unique<Peer>(port);
        EXPECT_TRUE(p->ok());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        const int before = e->conn_sock;
        while (std::chrono::steady_clock::now() < until && (e->conn_sock < 0 || e->conn_sock == before)) {
            boip_poll(e);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(boip_connected(e));
        return p;
    }

    // One scan line of the bridge over these DCBs.
    void scan(std::initializer_list<uint16_t> dcbs) {
        boip_poll(e);
        for (uint16_t d : dcbs) {
            const uint8_t cmd = guest.at(d);
            if (cmd < 1 || cmd > 4) continue;
            if (boip_connected(e)) boip_dispatch(e, guest.m.get(), d, cmd, guest.at(d + 16u) & 0x0F);
            else guest.at(d) = k_no_answer;
        }
    }
    // Scan lines until the DCB is no longer pending; false on timeout.
    bool run(uint16_t d, int timeout_ms = 3000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            scan({d});
            const uint8_t s = guest.at(d);
            if (s < 1 || s > 4) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Scan lines until the engine has taken the request (or ended it at once).
    bool start(uint16_t d, int timeout_ms = 1000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            scan({d});
            const uint8_t s = guest.at(d);
            if (e->state != 0 || s < 1 || s > 4) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Scan lines until the engine has nothing in progress.
    bool settle(int timeout_ms = 3000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (e->state != 0 && std::chrono::steady_clock::now() < until) {
            boip_poll(e);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return e->state == 0;
    }
};

}  // namespace boiptest
