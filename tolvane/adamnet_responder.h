// The peripheral's side of BoIP: takes the emulator's byte stream, answers as
// the AdamNet block drives D1-D4 (nodes 4-7) and TAPE (node 8) and as the
// character devices attached to it (the printer, node 2; the clock, node 3),
// and refuses every other node.
//
// Messages understood (N = node):
//   0x0N                      reset: forgets the node's block number; no answer
//   0x1N                      status: 0x8N 00 04 00 s4 check (see below)
//   0x6N 00 05 b0-b3 00 ck    block number: 0x9N when the block exists
//   0x4N                      receive request: 0x9N when a block is selected
//   0x3N                      clear to send: 0xBN 04 00, the block, its XOR
//   0x6N len(2) data ck       block data (length 1-1024, not 5): written to
//                             the selected block, then 0x9N
//   anything else (0xD3 keepalive included) is ignored one byte at a time.
// Every request that cannot be served is answered 0xCN: an unserved node, a
// drive without media, a block outside the image, a bad checksum, data or a
// transfer without a selected block, a read-only image, an I/O error.
//
// A character device node: status 0x8N with the device's four bytes; a
// receive request is acknowledged when the device has something to send, a
// clear to send gets 0xBN with its data; data sent to it are acknowledged
// once the device took them.
//
// Input is kept in a fixed buffer, so hostile input cannot grow memory. A
// message that stays incomplete for more than kStallMs is given up whole by
// expire_stalled(): a byte stream has no way back to a message boundary (the
// rest of the message, when it comes, looks like commands), so the responder
// reads nothing more until restart() and the connection is to be dropped; the
// emulator fails the request in progress and the guest tries it again on the
// next connection. One connection thread feeds it; feed(), restart() and
// expire_stalled() hold lock(), which whoever changes the drives' media (the
// web page, the emulator's window) takes too, so every message sees one
// medium from start to end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <mutex>

#include "block_drive.h"
#include "char_device.h"
#include "config.h"
#include "log_ring.h"

namespace tolvane {

// Where the responder's answers go (the socket, or a test's buffer).
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void send(const uint8_t* bytes, size_t count) = 0;
};

// Status byte 4 (the engine shows its low nibble to the guest): AdamNet's
// device status code.
constexpr uint8_t kStatusReady = 0x00;
constexpr uint8_t kStatusNoMedia = 0x03;

constexpr int kFirstDriveNode = 4;  // D1; TAPE is node 8
constexpr uint64_t kStallMs = 1000;

class AdamNetResponder {
public:
    AdamNetResponder(std::array<BlockDrive*, kDriveCount> drives, LogRing& log);

    // Serves `device` at `node` (not a drive's); null detaches it. Before
    // the connection starts.
    void attach(int node, CharDevice* device);
    std::mutex& lock() { return lock_; }
    // After a drive's medium changed (lock() held): its block is forgotten.
    void forget_selection(int drive_index) { selected_[static_cast<size_t>(drive_index)] = {}; }

    // A new connection: nothing buffered, no block selected, reading again.
    void restart();
    // Ignored after a stall until restart().
    void feed(const uint8_t* bytes, size_t count, uint64_t now_ms, ReplySink& out);
    // True when a message has been incomplete for more than kStallMs: it is
    // discarded and the connection must be dropped.
    bool expire_stalled(uint64_t now_ms);

    size_t buffered() const { return rx_count_; }

private:
    static constexpr size_t kMaxMessage = 3 + kBlockBytes + 1;

    struct Selection {
        bool valid = false;
        uint32_t block = 0;
    };

    void parse(uint64_t now_ms, ReplySink& out);
    size_t handle_one(const uint8_t* msg, size_t avail, ReplySink& out);  // bytes used, 0 = incomplete
    void on_status(int node, ReplySink& out);
    void on_receive(int node, ReplySink& out);
    void on_clear_to_send(int node, ReplySink& out);
    void on_data(int node, const uint8_t* data, size_t length, uint8_t check, ReplySink& out);
    void on_block_number(int node, const uint8_t* data, BlockDrive& drive, ReplySink& out);
    void on_block_data(int node, const uint8_t* data, size_t length, BlockDrive& drive, ReplySink& out);

    BlockDrive* drive_at(int node) const;
    CharDevice* char_device_at(int node) const { return char_devices_[static_cast<size_t>(node & 0x0F)]; }
    void on_char_data(int node, CharDevice& device, const uint8_t* data, size_t length, ReplySink& out);
    void reply(uint8_t byte, ReplySink& out);
    void refuse(int node, ReplySink& out, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
    void note(const char* line);  // logs unless it repeats the previous note

    std::array<BlockDrive*, kDriveCount> drives_;
    std::array<Selection, kDriveCount> selected_;
    std::array<CharDevice*, 16> char_devices_{};
    std::mutex lock_;
    LogRing& log_;

    uint8_t rx_[2 * kMaxMessage];
    size_t rx_count_ = 0;
    bool stalled_clock_ = false;
    uint64_t incomplete_since_ = 0;
    bool out_of_step_ = false;  // a message was given up: nothing more is read

    uint8_t tx_[kMaxMessage];
    char last_note_[LogRing::kLineChars] = {};
    uint64_t last_note_ms_ = 0;
    uint64_t now_ms_ = 0;
};

}  // namespace tolvane
