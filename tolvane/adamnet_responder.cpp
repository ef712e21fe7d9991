/*
 * Answers AdamNet messages arriving as a byte stream on behalf of block drives and character
 * devices, each reached by a node number. feed appends bytes to a receive buffer under a mutex,
 * and parse cuts complete messages out of it for handle_one. handle_one dispatches on the header's
 * high nibble, and the low nibble is the node. The handlers reply through the ReplySink with a
 * status, an acknowledgement, data or a refusal. A 5-byte data message selects a drive's block,
 * which later clear-to-send messages read and other data messages write. An incomplete message
 * that waits too long is given up by expire_stalled, after which input is ignored until restart.
 */
#include "adamnet_responder.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

// Message types, taken from the header's high nibble.
constexpr uint8_t kReset = 0x0, kStatus = 0x1, kClearToSend = 0x3, kReceive = 0x4, kData = 0x6;
// Reply codes, ORed with the node in the low nibble. For example, kAck | 5 gives 0x95.
constexpr uint8_t kStatusReply = 0x80, kAck = 0x90, kDataReply = 0xB0, kRefuse = 0xC0;
// A drive data message of exactly this length selects a block, and only its first four bytes are
// read as the number.
constexpr size_t kBlockNumberLength = 5;
constexpr uint64_t kRepeatQuietMs = 5000;  // identical refusal lines within this are not logged again

// The checksum is the XOR of the payload, and an empty payload gives 0.
uint8_t xor_of(const uint8_t* data, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x ^= data[i];
    return x;
}

}  // namespace

AdamNetResponder::AdamNetResponder(std::array<BlockDrive*, kDriveCount> drives, LogRing& log)
    : drives_(drives), log_(log) {}

void AdamNetResponder::attach(int node, CharDevice* device) {
    // A node outside 0-15, or one already served by a drive, is ignored without a message, so no
    // node has both.
    if (node >= 0 && node < 16 && drive_at(node) == nullptr) char_devices_[static_cast<size_t>(node)] = device;
}

// Clears the buffer, the stall clock, the out-of-step state, every selection and the repeat
// suppression, so input is accepted again after expire_stalled.
void AdamNetResponder::restart() {
    std::lock_guard<std::mutex> guard(lock_);
    rx_count_ = 0;
    stalled_clock_ = false;
    out_of_step_ = false;
    selected_ = {};
    last_note_[0] = '\0';
}

void AdamNetResponder::feed(const uint8_t* bytes, size_t count, uint64_t now_ms, ReplySink& out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (out_of_step_) return;
    while (count > 0) {
        // parse() leaves less than one message behind, so there is always room.
        const size_t room = sizeof rx_ - rx_count_;
        // Copies only what fits. parse then consumes complete messages and frees room, so input
        // larger than rx_ goes through in several passes.
        const size_t take = count < room ? count : room;
        std::memcpy(rx_ + rx_count_, bytes, take);
        rx_count_ += take;
        bytes += take;
        count -= take;
        // parse runs after every chunk, so replies go out in the order the messages arrived.
        parse(now_ms, out);
    }
}

bool AdamNetResponder::expire_stalled(uint64_t now_ms) {
    std::lock_guard<std::mutex> guard(lock_);
    // Gives up only when a non-empty buffer has had its stall clock running for more than
    // kStallMs.
    if (out_of_step_ || rx_count_ == 0 || !stalled_clock_ || now_ms - incomplete_since_ <= kStallMs) return false;
    log_.add("giving up an incomplete message (%zu bytes, header %02X) after %llu ms; dropping the connection",
             rx_count_, rx_[0], static_cast<unsigned long long>(now_ms - incomplete_since_));
    rx_count_ = 0;
    stalled_clock_ = false;
    // From now on feed drops every byte until restart.
    out_of_step_ = true;
    return true;
}

void AdamNetResponder::parse(uint64_t now_ms, ReplySink& out) {
    // Kept for note, whose repeat suppression needs the time.
    now_ms_ = now_ms;
    size_t head = 0;
    while (head < rx_count_) {
        const size_t used = handle_one(rx_ + head, rx_count_ - head, out);
        // 0 means the message at head is not complete yet, so the rest waits for more bytes.
        if (used == 0) break;
        head += used;
    }
    if (head > 0) {
        // Moves the unconsumed tail to the front of the buffer.
        std::memmove(rx_, rx_ + head, rx_count_ - head);
        rx_count_ -= head;
    }
    if (rx_count_ == 0) {
        stalled_clock_ = false;
    } else if (head > 0 || !stalled_clock_) {
        stalled_clock_ = true;  // a new incomplete message starts waiting now
        incomplete_since_ = now_ms;
    }
}

size_t AdamNetResponder::handle_one(const uint8_t* msg, size_t avail, ReplySink& out) {
    const int type = msg[0] >> 4;
    const int node = msg[0] & 0x0F;
    switch (type) {
    case kReset:
        // A reset drops the drive's block selection, so the next read or write needs a new block
        // number.
        if (drive_at(node)) selected_[node - kFirstDriveNode] = {};
        if (CharDevice* device = char_device_at(node)) device->reset();
        // Every type except data is a single header byte.
        return 1;
    case kStatus: on_status(node, out); return 1;
    case kReceive: on_receive(node, out); return 1;
    case kClearToSend: on_clear_to_send(node, out); return 1;
    case kData: {
        // Layout: header, big-endian two-byte length, payload, one XOR byte. A 1024-byte payload
        // makes 1028 bytes.
        if (avail < 3) return 0;
        const size_t length = (static_cast<size_t>(msg[1]) << 8) | msg[2];
        if (length == 0 || length > kBlockBytes) {
            // No such message exists; resynchronise on the next byte.
            char line[64];
            std::snprintf(line, sizeof line, "node %d: data message of impossible length ignored", node);
            note(line);
            // Consuming only the header byte lets the next byte be tried as a header.
            return 1;
        }
        // Waits until the payload and its checksum have both arrived.
        if (avail < length + 4) return 0;
        on_data(node, msg + 3, length, msg[3 + length], out);
        return length + 4;
    }
    default: return 1;  // keepalive and anything unknown
    }
}

BlockDrive* AdamNetResponder::drive_at(int node) const {
    const int index = node - kFirstDriveNode;
    // Drives take nodes from kFirstDriveNode on, and any other node gives null.
    return (index >= 0 && index < kDriveCount) ? drives_[index] : nullptr;
}

void AdamNetResponder::reply(uint8_t byte, ReplySink& out) { out.send(&byte, 1); }

void AdamNetResponder::refuse(int node, ReplySink& out, const char* fmt, ...) {
    // The buffer holds one log line: the prefix, then the formatted text, cut short by vsnprintf
    // if too long.
    char line[LogRing::kLineChars] = "refused: ";
    const size_t prefix = std::strlen(line);
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line + prefix, sizeof line - prefix, fmt, args);
    va_end(args);
    note(line);
    // The refusal byte carries the node. For example, node 4 gets 0xC4.
    reply(static_cast<uint8_t>(kRefuse | node), out);
}

void AdamNetResponder::note(const char* line) {
    // A guest that polls a missing device, or a peer sending garbage, would
    // otherwise fill the log with one line.
    if (std::strcmp(line, last_note_) == 0 && now_ms_ - last_note_ms_ <= kRepeatQuietMs) return;
    // Only logged lines update the remembered line and time. A line repeated every second is
    // therefore logged at 0 s, again at 6 s, and so on.
    log_.add("%s", line);
    std::snprintf(last_note_, sizeof last_note_, "%s", line);
    last_note_ms_ = now_ms_;
}

void AdamNetResponder::on_status(int node, ReplySink& out) {
    const BlockDrive* drive = drive_at(node);
    if (CharDevice* device = char_device_at(node)) {
        // Layout: header, four status bytes from the device, XOR of those four.
        tx_[0] = static_cast<uint8_t>(kStatusReply | node);
        device->status(tx_ + 1);
        tx_[5] = xor_of(tx_ + 1, 4);
        out.send(tx_, 6);
        return;
    }
    if (drive == nullptr) return refuse(node, out, "status of node %d (not served)", node);
    // Maximum message length 1024 (low byte first), device type 0 = block
    // device, then the drive's status code.
    uint8_t* m = tx_;
    m[0] = static_cast<uint8_t>(kStatusReply | node);
    // 1024 low byte first, giving 0x00 then 0x04.
    m[1] = kBlockBytes & 0xFF;
    m[2] = kBlockBytes >> 8;
    m[3] = 0x00;
    m[4] = drive->has_media() ? kStatusReady : kStatusNoMedia;
    m[5] = xor_of(m + 1, 4);
    out.send(m, 6);
}

void AdamNetResponder::on_receive(int node, ReplySink& out) {
    if (CharDevice* device = char_device_at(node)) {
        // Nothing to send is the usual answer of a printer: no log line.
        reply(static_cast<uint8_t>((device->can_send() ? kAck : kRefuse) | node), out);
        return;
    }
    const BlockDrive* drive = drive_at(node);
    if (drive == nullptr) return refuse(node, out, "receive request for node %d (not served)", node);
    if (!drive->has_media()) return refuse(node, out, "%s: read without media", drive->label());
    // Receive only acknowledges a selected block. The block itself goes out on clear to send.
    if (!selected_[node - kFirstDriveNode].valid)
        return refuse(node, out, "%s: receive request without a block number", drive->label());
    reply(static_cast<uint8_t>(kAck | node), out);
}

void AdamNetResponder::on_clear_to_send(int node, ReplySink& out) {
    if (CharDevice* device = char_device_at(node)) {
        // The device fills at most kBlockBytes. The length goes high byte first, and n = 0 gives a
        // header, 00 00, and a checksum of 0.
        const size_t n = device->send(tx_ + 3, kBlockBytes);
        tx_[0] = static_cast<uint8_t>(kDataReply | node);
        tx_[1] = static_cast<uint8_t>(n >> 8);
        tx_[2] = static_cast<uint8_t>(n & 0xFF);
        tx_[3 + n] = xor_of(tx_ + 3, n);
        out.send(tx_, n + 4);
        return;
    }
    const BlockDrive* drive = drive_at(node);
    if (drive == nullptr) return refuse(node, out, "clear to send for node %d (not served)", node);
    if (!drive->has_media()) return refuse(node, out, "%s: read without media", drive->label());
    // The selection is not cleared by a read, so a later clear to send sends the same block again.
    const Selection sel = selected_[node - kFirstDriveNode];
    if (!sel.valid) return refuse(node, out, "%s: clear to send without a block number", drive->label());
    uint8_t* m = tx_;
    if (!drive->read_block(sel.block, m + 3))
        return refuse(node, out, "%s: reading block %u of %s failed: %s", drive->label(), sel.block,
                      drive->image().c_str(), std::strerror(errno));
    m[0] = static_cast<uint8_t>(kDataReply | node);
    // Unlike the status reply, the length goes high byte first here: 0x04 then 0x00.
    m[1] = kBlockBytes >> 8;
    m[2] = kBlockBytes & 0xFF;
    m[3 + kBlockBytes] = xor_of(m + 3, kBlockBytes);
    out.send(m, kBlockBytes + 4);
}

void AdamNetResponder::on_data(int node, const uint8_t* data, size_t length, uint8_t check, ReplySink& out) {
    if (CharDevice* device = char_device_at(node)) {
        if (xor_of(data, length) != check)
            return refuse(node, out, "%s: checksum mismatch in a %zu-byte message", device->label(), length);
        return on_char_data(node, *device, data, length, out);
    }
    BlockDrive* drive = drive_at(node);
    if (drive == nullptr) return refuse(node, out, "data for node %d (not served)", node);
    if (xor_of(data, length) != check) {
        // A bad checksum drops the drive's selection, so a garbled block number cannot leave an
        // older one in effect.
        selected_[node - kFirstDriveNode] = {};
        return refuse(node, out, "%s: checksum mismatch in a %zu-byte message", drive->label(), length);
    }
    // Any other length counts as block data.
    if (length == kBlockNumberLength) return on_block_number(node, data, *drive, out);
    on_block_data(node, data, length, *drive, out);
}

void AdamNetResponder::on_char_data(int node, CharDevice& device, const uint8_t* data, size_t length,
                                    ReplySink& out) {
    if (!device.write(data, length)) return refuse(node, out, "%s: %zu bytes not taken", device.label(), length);
    reply(static_cast<uint8_t>(kAck | node), out);
}

void AdamNetResponder::on_block_number(int node, const uint8_t* data, BlockDrive& drive, ReplySink& out) {
    Selection& sel = selected_[node - kFirstDriveNode];
    // The selection is cleared first, so every refusal below leaves the drive with none.
    sel = {};
    // The block number is little-endian. For example, bytes 01 02 00 00 select block 0x0201 = 513,
    // and the fifth byte goes unused.
    const uint32_t block = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    if (!drive.has_media()) return refuse(node, out, "%s: block %u requested without media", drive.label(), block);
    if (block >= drive.block_count())
        return refuse(node, out, "%s: block %u is outside %s (%u blocks)", drive.label(), block,
                      drive.image().c_str(), drive.block_count());
    sel.valid = true;
    sel.block = block;
    reply(static_cast<uint8_t>(kAck | node), out);
}

void AdamNetResponder::on_block_data(int node, const uint8_t* data, size_t length, BlockDrive& drive,
                                     ReplySink& out) {
    // The selection stays after a write, so further data messages go to the same block.
    const Selection sel = selected_[node - kFirstDriveNode];
    if (!drive.has_media()) return refuse(node, out, "%s: write without media", drive.label());
    if (!sel.valid) return refuse(node, out, "%s: data without a block number", drive.label());
    // A read-only image is refused before write_block is tried.
    if (drive.read_only()) return refuse(node, out, "%s: %s is read-only", drive.label(), drive.image().c_str());
    if (!drive.write_block(sel.block, data, length))
        return refuse(node, out, "%s: writing block %u of %s failed: %s", drive.label(), sel.block,
                      drive.image().c_str(), std::strerror(errno));
    reply(static_cast<uint8_t>(kAck | node), out);
}

}  // namespace tolvane
