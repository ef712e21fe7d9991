// The BoIP connection to the emulator: one thread that connects as a TCP
// client to host:port, feeds whatever arrives to the AdamNet responder and
// sends its answers back. When the connection is refused or drops, it tries
// again every kRetryMs until stopped. stop() wakes the thread through an
// eventfd, so it returns at once even in the middle of a connection attempt
// or a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "adamnet_responder.h"
#include "log_ring.h"

namespace tolvane {

class BoipClient {
public:
    static constexpr int kRetryMs = 300;
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kSendTimeoutMs = 2000;

    BoipClient(std::string host, int port, AdamNetResponder& responder, LogRing& log);
    ~BoipClient();
    BoipClient(const BoipClient&) = delete;
    BoipClient& operator=(const BoipClient&) = delete;

    bool start(std::string& error);
    void stop();
    bool connected() const { return connected_.load(); }
    uint64_t connection_count() const { return connections_.load(); }

private:
    void run();
    int open_connection(std::string& why);  // socket or -1
    void serve(int sock);                   // until the connection ends or stop
    bool wait_for_stop(int ms);             // true when stop was asked for
    bool send_all(int sock, const uint8_t* bytes, size_t count);

    class SocketSink;

    const std::string host_;
    const int port_;
    AdamNetResponder& responder_;
    LogRing& log_;
    int wake_fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> connections_{0};
};

uint64_t monotonic_ms();

}  // namespace tolvane
