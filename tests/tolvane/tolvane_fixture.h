// Helpers shared by the Tolvane tests: a temporary folder with image files,
// and a scripted BoIP server on 127.0.0.1 that plays the emulator's side.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tolvane_test {

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tolvane-test-XXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i of block b: distinct per block so a wrong offset shows.
inline uint8_t pattern(uint32_t block, size_t i) { return static_cast<uint8_t>(block * 37 + i * 11 + (i >> 8)); }

inline void write_image(const std::string& path, uint32_t blocks, size_t extra_bytes = 0) {
    Bytes data(blocks * 1024 + extra_bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = pattern(static_cast<uint32_t>(i / 1024), i % 1024);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

inline Bytes block_of(uint32_t block) {
    Bytes b(1024);
    for (size_t i = 0; i < b.size(); ++i) b[i] = pattern(block, i);
    return b;
}

inline uint8_t xor_of(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    uint8_t x = 0;
    for (size_t i = from; i < b.size() && i < to; ++i) x ^= b[i];
    return x;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The emulator's messages of the BoIP exchanges.
inline Bytes block_number_msg(int node, uint32_t block) {
    const uint8_t b0 = block & 0xFF, b1 = (block >> 8) & 0xFF, b2 = (block >> 16) & 0xFF, b3 = block >> 24;
    return {static_cast<uint8_t>(0x60 | node), 0x00, 0x05, b0, b1, b2, b3, 0x00,
            static_cast<uint8_t>(b0 ^ b1 ^ b2 ^ b3)};
}

inline Bytes data_msg(int node, const Bytes& data) {
    Bytes m{static_cast<uint8_t>(0x60 | node), static_cast<uint8_t>(data.size() >> 8),
            static_cast<uint8_t>(data.size() & 0xFF)};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(xor_of(data));
    return m;
}

// What a drive sends for a block: 0xBN 04 00, the data, their XOR.
inline Bytes block_reply(int node, const Bytes& block) {
    Bytes m{static_cast<uint8_t>(0xB0 | node), 0x04, 0x00};
    m.insert(m.end(), block.begin(), block.end());
    m.push_back(xor_of(block));
    return m;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Listens on 127.0.0.1 at a port the system picks; accepts one peripheral at
// a time. Every wait is bounded.
class ScriptedServer {
public:
    explicit ScriptedServer(bool listen_now = true) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (listen_now) start_listening();
    }
    ~ScriptedServer() {
        close_peer();
        if (listen_fd_ >= 0) ::close(listen_fd_);
    }

    int port() const { return port_; }
    void start_listening() { ::listen(listen_fd_, 4); }

    bool accept_peer(int timeout_ms = 5000) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return false;
        close_peer();
        peer_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(peer_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return peer_fd_ >= 0;
    }
    void close_peer() {
        if (peer_fd_ >= 0) ::close(peer_fd_);
        peer_fd_ = -1;
    }

    bool send(const Bytes& bytes) {
        return ::send(peer_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Up to `count` bytes, fewer when nothing more came within `timeout_ms`.
    Bytes receive(size_t count, int timeout_ms = 3000) {
        Bytes out;
        uint8_t buf[2048];
        while (out.size() < count) {
            pollfd p{peer_fd_, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) != 1) break;
            const size_t want = std::min(sizeof buf, count - out.size());
            const ssize_t n = ::recv(peer_fd_, buf, want, 0);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Sends a message and collects the expected number of reply bytes.
    Bytes exchange(const Bytes& msg, size_t reply_bytes) {
        if (!send(msg)) return {};
        return receive(reply_bytes);
    }

    // True when the peer closed its end (EOF) within `timeout_ms`.
    bool peer_closed(int timeout_ms) {
        uint8_t b;
        pollfd p{peer_fd_, POLLIN, 0};
        while (::poll(&p, 1, timeout_ms) == 1) {
            const ssize_t n = ::recv(peer_fd_, &b, 1, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    int listen_fd_ = -1;
    int peer_fd_ = -1;
    int port_ = 0;
};

}  // namespace tolvane_test
