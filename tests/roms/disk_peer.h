// A disk drive at the far end of the machine's BoIP listener, written from
// the wire format alone, with the faults of a real peripheral: every reply
// late (a peripheral across a network), the first transfer of each block
// corrupted, or the first selection of each block refused.
//
// One thread reads and decodes the machine's messages and queues the answers
// with the time they are due; a second thread sends them, in order, when due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/core/boip_peer.h"

namespace adamtest {

struct PeerFaults {
    const char* name = "";
    int delay_ms = 0;                     // every reply this late; -1: 10-400 ms, varying
    bool corrupt_first_transfer = false;  // data of a block's first selection has a bad checksum
    bool refuse_first_selection = false;  // a block's first block-number message is refused
};

class DiskPeer {
public:
    using Bytes = boiptest::Bytes;
    using Clock = std::chrono::steady_clock;
    // The only device number answered; a message for any other device gets the one-byte refusal
    // 0xC0 | device, and this check runs before the lock is taken.
    static constexpr int kDevice = 4;
    static constexpr size_t kBlockBytes = 1024;

    // Both threads start in the body, after every other member is built, because reader_ and
    // sender_ are declared last and begin empty.
    DiskPeer(int port, std::vector<uint8_t> image, PeerFaults faults)
        : peer_(port), image_(std::move(image)), faults_(faults) {
        reader_ = std::thread([this] { read_loop(); });
        sender_ = std::thread([this] { send_loop(); });
    }
    // The flag is set under the lock so the sender, which tests it under the same lock, cannot
    // miss the wake-up. The reader sees it only between reads, so joining it can wait out a
    // pending 20 ms get or, mid-message, up to 2 s per byte.
    ~DiskPeer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        reader_.join();
        sender_.join();
    }
    DiskPeer(const DiskPeer&) = delete;
    DiskPeer& operator=(const DiskPeer&) = delete;

    bool connected() const { return peer_.ok(); }
    // Returns a copy taken under the lock, so each block written by a data message is seen whole.
    std::vector<uint8_t> image() {
        std::lock_guard<std::mutex> lock(mutex_);
        return image_;
    }
    // Counts each refusal and each corruption the faults actually played.
    int faults_played() {
        std::lock_guard<std::mutex> lock(mutex_);
        return faults_played_;
    }

private:
    void read_loop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return;
            }
            // A 20 ms wait keeps the stop flag checked often; -1 is the timeout, and any other
            // negative value ends the reader for good.
            const int h = peer_.get(20);
            if (h == -1) continue;
            if (h < 0) return;
            // Timed at the header, so the delay runs from when the message began, not from its
            // last byte.
            const Clock::time_point arrived = Clock::now();
            Bytes msg{static_cast<uint8_t>(h)};
            // A header whose high nibble is 6 carries data: a big-endian length in two bytes, then
            // that many bytes and one checksum byte. A length of 0x0400 reads 1027 more bytes in
            // all.
            if ((h >> 4) == 0x6) {
                if (!read_more(msg, 2)) return;
                if (!read_more(msg, static_cast<size_t>(msg[1] << 8 | msg[2]) + 1)) return;
            }
            const Bytes reply = answer(msg);
            if (reply.empty()) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // One stream: a reply never overtakes the one before it.
                Clock::time_point due = arrived + std::chrono::milliseconds(delay());
                // With delays of 300 ms and then 50 ms, the second reply is due with the first,
                // not 250 ms before it.
                if (!queue_.empty()) due = std::max(due, queue_.back().due);
                queue_.push_back({due, reply});
            }
            wake_.notify_all();
        }
    }
    // Returns the fixed delay, or else takes a linear congruential step from the seed 1, so the
    // varying delays repeat from run to run. (rng_ >> 8) % 391 is 0 to 390, which gives 10 to 400
    // ms. It is called under the lock.
    int delay() {
        if (faults_.delay_ms >= 0) return faults_.delay_ms;
        rng_ = rng_ * 1103515245u + 12345u;
        return 10 + static_cast<int>((rng_ >> 8) % 391);
    }
    // Each byte waits up to 2 s; a timeout or error returns false, and read_loop then stops
    // reading altogether.
    bool read_more(Bytes& msg, size_t n) {
        while (n-- > 0) {
            const int b = peer_.get(2000);
            if (b < 0) return false;
            msg.push_back(static_cast<uint8_t>(b));
        }
        return true;
    }

    // The lock is held except while sending. After every wait the loop starts over, since the stop
    // flag or the queue's front may have changed.
    void send_loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_) return;
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < queue_.front().due) {
                wake_.wait_until(lock, queue_.front().due);
                continue;
            }
            // Copied out before the pop, then sent unlocked so the reader can queue more replies
            // meanwhile.
            const Bytes reply = queue_.front().bytes;
            queue_.pop_front();
            lock.unlock();
            peer_.send(reply);
            lock.lock();
        }
    }

    // Runs on the reader thread; an empty result means no reply is queued.
    Bytes answer(const Bytes& msg) {
        const int type = msg[0] >> 4, device = msg[0] & 0x0F;
        const uint8_t ack = static_cast<uint8_t>(0x90 | device), refuse = static_cast<uint8_t>(0xC0 | device);
        if (msg[0] == boiptest::k_keepalive || type == 0x0) {
            if (device == kDevice) selected_ = -1;
            return {};
        }
        if (device != kDevice) return {refuse};
        // Held to the end, since image_, selections_ and faults_played_ are also read by image()
        // and faults_played().
        std::lock_guard<std::mutex> lock(mutex_);
        // Bytes past the last whole 1024-byte block are never addressed.
        const long blocks = static_cast<long>(image_.size() / kBlockBytes);
        switch (type) {
        case 0x1: return {0x84, 0x00, 0x04, 0x00, 0x00, 0x04};
        case 0x6: {
            const size_t len = static_cast<size_t>(msg[1] << 8 | msg[2]);
            // The checksum is the XOR of the payload, compared with the byte after it.
            if (boiptest::xor_of(msg, 3, 3 + len) != msg[3 + len]) return {refuse};
            if (len == 5) {  // block number
                // Four bytes, low byte first: 03 01 00 00 selects block 259. The fifth payload
                // byte is not read.
                const long block = static_cast<long>(msg[3] | msg[4] << 8 | msg[5] << 16 | msg[6] << 24);
                // Cleared first, so a refused number leaves no block selected for later reads or
                // writes.
                selected_ = -1;
                if (block < 0 || block >= blocks) return {refuse};
                // Both branches count every valid block-number message. With the fault on, count 1
                // is refused and the retry at count 2 is taken.
                if (faults_.refuse_first_selection && ++selections_[block] == 1) {
                    ++faults_played_;
                    return {refuse};
                }
                if (!faults_.refuse_first_selection) ++selections_[block];
                selected_ = block;
                return {ack};
            }
            // A write must be exactly one block into the selected one; it lands at selected_ *
            // 1024.
            if (selected_ < 0 || len != kBlockBytes) return {refuse};
            std::copy(msg.begin() + 3, msg.begin() + 3 + static_cast<long>(len),
                      image_.begin() + selected_ * static_cast<long>(kBlockBytes));
            return {ack};
        }
        case 0x4: return {selected_ >= 0 ? ack : refuse};
        case 0x3: {
            if (selected_ < 0) return {refuse};
            const auto from = image_.begin() + selected_ * static_cast<long>(kBlockBytes);
            Bytes reply(3 + kBlockBytes + 1);
            reply[0] = 0xB0 | kDevice;
            reply[1] = kBlockBytes >> 8;
            reply[2] = kBlockBytes & 0xFF;
            std::copy(from, from + static_cast<long>(kBlockBytes), reply.begin() + 3);
            reply.back() = boiptest::xor_of(reply, 3, 3 + kBlockBytes);
            // The count stays 1 until the block is selected again, so every read during that first
            // selection is corrupted and counted. With both faults on, count 1 is always refused,
            // so no read is ever corrupted.
            if (faults_.corrupt_first_transfer && selections_[selected_] == 1) {
                reply.back() ^= 0x5A;
                ++faults_played_;
            }
            return reply;
        }
        default: return {refuse};
        }
    }

    // A reply and the earliest time it may be sent.
    struct Due {
        Clock::time_point due;
        Bytes bytes;
    };

    boiptest::Peer peer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::deque<Due> queue_;
    std::vector<uint8_t> image_;
    const PeerFaults faults_;
    long selected_ = -1;                // touched by the reader only
    std::map<long, int> selections_;   // block -> block-number messages seen
    int faults_played_ = 0;
    uint32_t rng_ = 1;
    std::thread reader_, sender_;
};

}  // namespace adamtest
