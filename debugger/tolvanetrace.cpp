// The AdamNet packet decoder behind the peripheral packet trace: reassembly
// per direction, one decoded line per packet, the repeat filter that
// collapses polling into counted groups, the line ring and the counters.
#include "debugger/tolvanetrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "debugger/text_out.h"

namespace {

constexpr int k_buffer = 1028;  // the longest packet: 3 + 1024 + 1
// Only the keys and directions of the first four lines are kept; a fifth line clears
// group_repeats.
constexpr int k_group_keys = 4;  // a group longer than this cannot repeat
// Seed and multiplier of line_key.
constexpr uint64_t k_key_seed = 0x14650fb0739d0383ULL;
constexpr uint64_t k_key_prime = 0x100000001b3ULL;
constexpr const char* k_times = " \xC3\x97";  // " ×", the repeat suffix

// Indexed by the low nibble of a packet's first byte; nodes 9 to 14 all show as NET.
const char* const dev_names[16] = {"MASTER", "KBD", "PRN", "CLK", "D1",  "D2",  "D3",  "D4",
                                   "TAPE",   "NET", "NET", "NET", "NET", "NET", "NET", "Tolvane"};

// Names of ADAM-to-device packet types, indexed by the high nibble of the first byte; null entries
// print as "?".
const char* const k_to_device_types[16] = {"RESET", "STATUS", "ACK", "CLR", "RECEIVE", "CANCEL", "SEND", "NACK",
                                           nullptr, nullptr,  nullptr, nullptr, nullptr, "READY", nullptr, nullptr};

struct command_name {
    uint8_t code;
    const char* name;
};

// Searched linearly by adamtolvane_command_name, so the first entry with a code wins.
const command_name tolvane_command_names[] = {
    {0x00, "DEVICE READY"},
    {0x01, "SEND RESPONSE"},
    {0x02, "SEND ERROR"},
    {0x06, "ACK"},
    {0x15, "NAK"},
    {0x21, "FORMAT"},
    {0x3F, "HSIO INDEX"},
    {0x43, "CLOSE"},
    {0x4F, "OPEN"},
    {0x50, "PUT"},
    {0x52, "READ"},
    {0x53, "STATUS"},
    {0x57, "WRITE"},
    {0x90, "UPDATE FIRMWARE"},
    {0xA0, "GET DEVICE1 FULLPATH"},
    {0xA1, "GET DEVICE2 FULLPATH"},
    {0xA2, "GET DEVICE3 FULLPATH"},
    {0xA3, "GET DEVICE4 FULLPATH"},
    {0xA4, "GET DEVICE5 FULLPATH"},
    {0xA5, "GET DEVICE6 FULLPATH"},
    {0xA6, "GET DEVICE7 FULLPATH"},
    {0xA7, "GET DEVICE8 FULLPATH"},
    {0xA8, "GET DEVICE9 FULLPATH"},
    {0xA9, "GET DEVICE10 FULLPATH"},
    {0xBB, "GENERATE GUID"},
    {0xBC, "QRCODE INPUT"},
    {0xBD, "QRCODE ENCODE"},
    {0xBE, "QRCODE LENGTH"},
    {0xBF, "QRCODE OUTPUT"},
    {0xC1, "GET HEAP"},
    {0xC2, "HASH CLEAR"},
    {0xC3, "HASH COMPUTE NO CLEAR"},
    {0xC4, "GET ADAPTERCONFIG EXTENDED"},
    {0xC5, "HASH OUTPUT"},
    {0xC6, "HASH LENGTH"},
    {0xC7, "HASH COMPUTE"},
    {0xC8, "HASH INPUT"},
    {0xC9, "BASE64 DECODE OUTPUT"},
    {0xCA, "BASE64 DECODE LENGTH"},
    {0xCB, "BASE64 DECODE COMPUTE"},
    {0xCC, "BASE64 DECODE INPUT"},
    {0xCD, "BASE64 ENCODE OUTPUT"},
    {0xCE, "BASE64 ENCODE LENGTH"},
    {0xCF, "BASE64 ENCODE COMPUTE"},
    {0xD0, "BASE64 ENCODE INPUT"},
    {0xD1, "DEVICE ENABLE STATUS"},
    {0xD2, "GET TIME"},
    {0xD3, "RANDOM NUMBER"},
    {0xD4, "DISABLE DEVICE"},
    {0xD5, "ENABLE DEVICE"},
    {0xD6, "SET BOOT MODE"},
    {0xD7, "MOUNT ALL"},
    {0xD8, "COPY FILE"},
    {0xD9, "CONFIG BOOT"},
    {0xDA, "GET DEVICE FULLPATH"},
    {0xDB, "CLOSE APPKEY"},
    {0xDC, "OPEN APPKEY"},
    {0xDD, "READ APPKEY"},
    {0xDE, "WRITE APPKEY"},
    {0xDF, "SET SIO EXTERNAL CLOCK"},
    {0xE0, "GET HOST PREFIX"},
    {0xE1, "SET HOST PREFIX"},
    {0xE2, "SET DEVICE FULLPATH"},
    {0xE3, "SET HSIO INDEX"},
    {0xE4, "SET DIRECTORY POSITION"},
    {0xE5, "GET DIRECTORY POSITION"},
    {0xE6, "UNMOUNT HOST"},
    {0xE7, "NEW DISK"},
    {0xE8, "GET ADAPTERCONFIG"},
    {0xE9, "UNMOUNT IMAGE"},
    {0xEA, "GET WIFI ENABLED"},
    {0xEB, "SET BAUDRATE"},
    {0xF0, "ENABLE UDPSTREAM"},
    {0xF1, "WRITE DEVICE SLOTS"},
    {0xF2, "READ DEVICE SLOTS"},
    {0xF3, "WRITE HOST SLOTS"},
    {0xF4, "READ HOST SLOTS"},
    {0xF5, "CLOSE DIRECTORY"},
    {0xF6, "READ DIR ENTRY"},
    {0xF7, "OPEN DIRECTORY"},
    {0xF8, "MOUNT IMAGE"},
    {0xF9, "MOUNT HOST"},
    {0xFA, "GET WIFISTATUS"},
    {0xFB, "SET SSID"},
    {0xFC, "GET SCAN RESULT"},
    {0xFD, "SCAN NETWORKS"},
    {0xFE, "GET SSID"},
    {0xFF, "RESET"},
};
// The build fails if entries are added or removed without changing this count.
static_assert(std::size(tolvane_command_names) == 88);

// A held line keeps its key so it can join the group's keys if it is later written.
struct keyed_line {
    adamtolvane_line line;
    uint64_t key;
};

}  // namespace

// Two reassembly buffers, one per direction, each filled to `fill`. pending_command holds, per
// node, the last command sent to a node 9 or above, or -1; that node's next framed reply takes it.
struct adamtolvane {
    uint8_t buffer[2][k_buffer];
    int fill[2];
    int pending_command[16];

    // A ring: line number `written` goes to slot written % ADAMTOLVANE_LINES, so the oldest line
    // is overwritten once the ring is full.
    adamtolvane_line lines[ADAMTOLVANE_LINES];
    uint64_t written;     // lines written since creation
    uint64_t clear_mark;  // `written` at the last clear
    // Each write or recount stamps a fresh serial, so a line whose repeat count changed gets a new
    // one.
    uint64_t serial;

    // The current group: the lines of the exchange in progress.
    uint64_t group_first;
    // Counts every line of the group, including any past the four with stored keys.
    int group_lines;
    int group_repeats;  // the group can still repeat
    uint64_t group_keys[k_group_keys];
    int group_dirs[k_group_keys];

    // A repetition of the group being matched, not yet written.
    keyed_line held[k_group_keys];
    // held_count lines of the next repetition have matched so far; holding is set while a match is
    // in progress.
    int held_count;
    int holding;
    int counted;  // the held repetition is complete and counted

    // Indexed by direction; format_state reports index 0 as sent and 1 as received.
    uint32_t packets[2];
    uint64_t bytes[2];
    uint32_t bad_checksums, not_packets, cut_off;

    struct node_state {
        uint32_t sent, answered;
        int status_seen;
        uint16_t max_length;
        uint8_t type, status;
    } nodes[16];
};

namespace {

// Hashes direction, bytes and length, so identical packets in the same direction share a key.
// Repeat matching compares only these keys.
uint64_t line_key(int direction, const uint8_t* bytes, int length) {
    uint64_t h = k_key_seed ^ static_cast<uint64_t>(direction);
    for (int k = 0; k < length; ++k) h = (h ^ bytes[k]) * k_key_prime;
    return (h ^ static_cast<uint64_t>(length)) * k_key_prime;
}

// Cuts a text at the last whole UTF-8 character that fits `limit` bytes.
void cut_text(char* text, size_t limit) {
    size_t n = std::strlen(text);
    if (n <= limit) return;
    n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text[n] = '\0';
}

void set_repeat(adamtolvane* t, adamtolvane_line& line, unsigned count) {
    // Strips any earlier suffix first, so a recount replaces it; a count of 1 leaves the plain
    // text.
    if (char* mark = std::strstr(line.text, k_times)) *mark = '\0';
    if (count >= 2) {
        const size_t n = std::strlen(line.text);
        std::snprintf(line.text + n, sizeof line.text - n, "%s%u", k_times, count);
        cut_text(line.text, sizeof line.text - 1);
    }
    line.repeat = static_cast<int>(count);
    line.serial = ++t->serial;
}

adamtolvane_line& ring_at(adamtolvane* t, uint64_t position) { return t->lines[position % ADAMTOLVANE_LINES]; }

void write_line(adamtolvane* t, const adamtolvane_line& line) {
    // Overwrites the slot of the line ADAMTOLVANE_LINES positions back once the ring has wrapped.
    adamtolvane_line& slot = ring_at(t, t->written);
    slot = line;
    slot.serial = ++t->serial;
    ++t->written;
}

void recount_group(adamtolvane* t, unsigned count) {
    for (int k = 0; k < t->group_lines; ++k) {
        const uint64_t position = t->group_first + static_cast<uint64_t>(k);
        // Skips positions not yet written and those already overwritten by the ring.
        if (position >= t->written || t->written - position > ADAMTOLVANE_LINES) continue;
        set_repeat(t, ring_at(t, position), count);
    }
}

// The group's first line carries the current count. Example: a group shown once has repeat 1, and
// one complete matching repetition relabels every line ×2. The repetition itself is never written.
void count_repetition(adamtolvane* t) {
    const unsigned count = static_cast<unsigned>(ring_at(t, t->group_first).repeat) + 1;
    recount_group(t, count);
    t->counted = 1;
}

void add_to_group(adamtolvane* t, uint64_t key, int direction) {
    if (t->group_lines < k_group_keys) {
        t->group_keys[t->group_lines] = key;
        t->group_dirs[t->group_lines] = direction;
    } else {
        t->group_repeats = 0;
    }
    ++t->group_lines;
}

// The group starts at the next line to be written.
void start_group(adamtolvane* t) {
    t->group_first = t->written;
    t->group_lines = 0;
    t->group_repeats = 1;
}

void flush_held(adamtolvane* t) {
    // A counted repetition is taken back by one, down to at least 1. Example: a one-line group A
    // is repeated and counted ×2; a reply then arrives, so the second A starts a new group and the
    // first drops back to ×1.
    if (t->counted) {
        const unsigned count = static_cast<unsigned>(ring_at(t, t->group_first).repeat);
        recount_group(t, count > 1 ? count - 1 : 1);
    }
    t->holding = 0;
    t->counted = 0;
    start_group(t);
    // Lines held for a match that failed are written as the start of a new group.
    for (int k = 0; k < t->held_count; ++k) {
        write_line(t, t->held[k].line);
        add_to_group(t, t->held[k].key, t->held[k].line.direction);
    }
    t->held_count = 0;
}

void emit(adamtolvane* t, const adamtolvane_line& line, uint64_t key) {
    if (line.direction == ADAMTOLVANE_TO_DEVICE) {
        if (t->holding) {
            // A complete, counted repetition is dropped, since the count already shows it;
            // otherwise the partial match is written out.
            if (t->counted && t->held_count == t->group_lines) {
                t->held_count = 0;
                t->holding = 0;
                t->counted = 0;
            } else {
                flush_held(t);
            }
        }
        // Only a line equal to the group's first to-device line starts a match; anything else
        // opens a new group.
        if (t->group_lines == 0 || !t->group_repeats || t->group_dirs[0] != ADAMTOLVANE_TO_DEVICE ||
            t->group_keys[0] != key) {
            start_group(t);
            write_line(t, line);
            add_to_group(t, key, line.direction);
            return;
        }
        t->held[0] = keyed_line{line, key};
        t->held_count = 1;
        t->holding = 1;
        t->counted = 0;
        // A one-line group is complete as soon as its first line matches, so it is counted here.
        if (t->group_lines == 1) count_repetition(t);
        return;
    }
    if (t->holding) {
        const int at = t->held_count;
        // The reply must match the group line at the same position, both in direction and in key.
        // The k_group_keys bound keeps the index inside the stored keys.
        if (at < t->group_lines && at < k_group_keys && t->group_dirs[at] == ADAMTOLVANE_TO_ADAM &&
            t->group_keys[at] == key) {
            t->held[at] = keyed_line{line, key};
            ++t->held_count;
            if (t->held_count == t->group_lines) count_repetition(t);
            return;
        }
        flush_held(t);
    }
    // A reply with no group open, at the start or after a clear, opens one.
    if (t->group_lines == 0) start_group(t);
    write_line(t, line);
    add_to_group(t, key, line.direction);
}

// command and payload_length stay -1 unless decoding sets them. Up to 64 raw bytes are kept, while
// `length` records the full size.
adamtolvane_line new_line(int direction, int node, const uint8_t* bytes, int length) {
    adamtolvane_line line{};
    line.direction = direction;
    line.node = node;
    line.command = -1;
    line.payload_length = -1;
    line.length = length;
    line.repeat = 1;
    std::memcpy(line.bytes, bytes, static_cast<size_t>(std::min(length, 64)));
    return line;
}

void line_head(text_out& out, int direction, uint8_t first) {
    const char* device = dev_names[first & 15];
    if (direction == ADAMTOLVANE_TO_DEVICE) out.add("ADAM \xE2\x86\x92 %s", device);
    else out.add("%s \xE2\x86\x92 ADAM", device);
    const char* type = nullptr;
    // ADAM-to-device types come from the table; replies know only nibbles 8, 9, 11 and 12, and
    // others print "?".
    if (direction == ADAMTOLVANE_TO_DEVICE) type = k_to_device_types[first >> 4];
    else if ((first >> 4) == 8) type = "STATUS";
    else if ((first >> 4) == 9) type = "ACK";
    else if ((first >> 4) == 11) type = "DATA";
    else if ((first >> 4) == 12) type = "NAK";
    out.add(" %02X %s", first, type ? type : "?");
}

void add_command(text_out& out, int command) {
    const char* name = adamtolvane_command_name(command);
    out.add(" %02X%s%s", command, name ? " " : "", name ? name : "");
}

const char* status_type(uint8_t type) { return type == 0 ? "char" : type == 1 ? "block" : "type ?"; }

// Packet length decided from the head of the buffer: > 0 the length, 0 not
// complete yet, -1 a byte that is not a packet.
int packet_length(int direction, const uint8_t* b, int fill) {
    const int type = b[0] >> 4;
    // Framed packets, type 6 from the ADAM and 11 from a device, carry a big-endian length in
    // bytes 1–2, then the payload and one checksum byte: n + 4 bytes in all. Example: a length of
    // 5 needs 9 bytes buffered.
    const bool framed = direction == ADAMTOLVANE_TO_DEVICE ? type == 6 : type == 11;
    if (framed) {
        if (fill < 3) return 0;
        const int n = b[1] << 8 | b[2];
        // An oversized length marks the first byte as not a packet; the caller drops it and scans
        // on from the next byte.
        if (n > ADAMTOLVANE_MAX_DATA) return -1;
        return fill > n + 3 ? n + 4 : 0;
    }
    if (direction == ADAMTOLVANE_TO_DEVICE) return 1;
    // A status reply is 6 bytes; acks and naks are single bytes, as is every unframed packet from
    // the ADAM.
    if (type == 8) return fill >= 6 ? 6 : 0;
    if (type == 9 || type == 12) return 1;
    return -1;
}

void decode_packet(adamtolvane* t, int direction, const uint8_t* b, int length) {
    const int node = b[0] & 15;
    const int type = b[0] >> 4;
    adamtolvane_line line = new_line(direction, node, b, length);
    text_out out(line.text, sizeof line.text);
    line_head(out, direction, b[0]);
    ++t->packets[direction];
    t->bytes[direction] += static_cast<uint64_t>(length);
    if (direction == ADAMTOLVANE_TO_DEVICE) ++t->nodes[node].sent;
    else ++t->nodes[node].answered;

    if (direction == ADAMTOLVANE_TO_ADAM && type == 8) {
        // The status reply's maximum length is little-endian in bytes 1–2, followed by type and
        // status; its checksum is the XOR of bytes 1–4 and must equal byte 5.
        const uint16_t max = static_cast<uint16_t>(b[1] | b[2] << 8);
        const bool ok = (b[1] ^ b[2] ^ b[3] ^ b[4]) == b[5];
        if (!ok) ++t->bad_checksums;
        out.add(" %s, max %u, status %02X, ck %s", status_type(b[3]), max, b[4], ok ? "ok" : "BAD");
        auto& n = t->nodes[node];
        n.status_seen = 1;
        n.max_length = max;
        n.type = b[3];
        n.status = b[4];
    } else if (length >= 4 && ((direction == ADAMTOLVANE_TO_DEVICE && type == 6) ||
                               (direction == ADAMTOLVANE_TO_ADAM && type == 11))) {
        const int n = b[1] << 8 | b[2];
        const uint8_t* payload = b + 3;
        uint8_t sum = 0;
        // The checksum is the XOR of the payload, compared with the byte after it.
        for (int k = 0; k < n; ++k) sum ^= payload[k];
        const bool ok = sum == payload[n];
        if (!ok) ++t->bad_checksums;
        line.payload_length = n;
        if (direction == ADAMTOLVANE_TO_DEVICE) {
            // For nodes 9 and above, the first payload byte is the command; it is remembered so
            // the node's next framed reply can be labelled with it.
            if (node >= 9 && n > 0) {
                line.command = payload[0];
                t->pending_command[node] = payload[0];
                add_command(out, payload[0]);
            } else if (node >= 4 && node <= 8 && n == 5) {
                // A 5-byte payload to nodes 4–8 prints its first four bytes as a little-endian
                // block number.
                const unsigned long block = static_cast<unsigned long>(payload[0]) | payload[1] << 8 |
                                            payload[2] << 16 | static_cast<unsigned long>(payload[3]) << 24;
                out.add(" block %lu", block);
            }
        } else if (t->pending_command[node] >= 0) {
            line.command = t->pending_command[node];
            t->pending_command[node] = -1;
            add_command(out, line.command);
        }
        out.add(" (%d B, ck %s)", n, ok ? "ok" : "BAD");
    }
    // Keeps the text to 95 bytes of whole characters; the repeat key is built from the raw bytes,
    // not the text.
    cut_text(line.text, 95);
    emit(t, line, line_key(direction, b, length));
}

void decode_stray_byte(adamtolvane* t, int direction, uint8_t byte) {
    // Node -1 marks a byte with no device. It counts as a packet and a byte, and as one more
    // non-packet.
    adamtolvane_line line = new_line(direction, -1, &byte, 1);
    std::snprintf(line.text, sizeof line.text, "%s %02X, not a packet",
                  direction == ADAMTOLVANE_TO_DEVICE ? "ADAM \xE2\x86\x92 ?" : "? \xE2\x86\x92 ADAM", byte);
    ++t->packets[direction];
    ++t->bytes[direction];
    ++t->not_packets;
    emit(t, line, line_key(direction, &byte, 1));
}

// The peripheral's last message ended before it was complete.
void decode_cut_off(adamtolvane* t) {
    const int direction = ADAMTOLVANE_TO_ADAM;
    const uint8_t* b = t->buffer[direction];
    const int length = t->fill[direction];
    adamtolvane_line line = new_line(direction, b[0] & 15, b, length);
    text_out out(line.text, sizeof line.text);
    line_head(out, direction, b[0]);
    out.add(" (%d B, cut off)", length);
    cut_text(line.text, 95);
    ++t->packets[direction];
    t->bytes[direction] += static_cast<uint64_t>(length);
    ++t->cut_off;
    ++t->nodes[b[0] & 15].answered;
    t->fill[direction] = 0;
    emit(t, line, line_key(direction, b, length));
}

void decode_buffer(adamtolvane* t, int direction) {
    uint8_t* b = t->buffer[direction];
    int& fill = t->fill[direction];
    int used = 0;
    while (used < fill) {
        const int length = packet_length(direction, b + used, fill - used);
        // An incomplete packet waits for more data. Consumed bytes are then shifted to the front
        // so the remainder starts at index 0.
        if (length == 0) break;
        if (length < 0) {
            decode_stray_byte(t, direction, b[used]);
            used += 1;
        } else {
            decode_packet(t, direction, b + used, length);
            used += length;
        }
    }
    if (used > 0) {
        std::memmove(b, b + used, static_cast<size_t>(fill - used));
        fill -= used;
    }
}

}  // namespace

adamtolvane* adamtolvane_create() {
    // nothrow new gives null on allocation failure; only a real object is initialised.
    adamtolvane* t = new (std::nothrow) adamtolvane;
    if (t) adamtolvane_init(t);
    return t;
}

void adamtolvane_destroy(adamtolvane* t) { delete t; }

void adamtolvane_init(adamtolvane* t) {
    if (t == nullptr) return;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    // Zeroing sets every counter and flag; pending commands then need an explicit -1, because 0 is
    // a real command code.
    std::fill(std::begin(t->pending_command), std::end(t->pending_command), -1);
}

void adamtolvane_feed(adamtolvane* t, int direction, const uint8_t* data, int length) {
    if (t == nullptr || data == nullptr || length <= 0) return;
    // Any non-zero direction means toward the ADAM.
    direction = direction ? ADAMTOLVANE_TO_ADAM : ADAMTOLVANE_TO_DEVICE;
    // A device reply still partly buffered when the ADAM sends is reported as cut off before the
    // new bytes are handled.
    if (direction == ADAMTOLVANE_TO_DEVICE && t->fill[ADAMTOLVANE_TO_ADAM] > 0) decode_cut_off(t);
    while (length > 0) {
        int& fill = t->fill[direction];
        // Copies no more than the free room, decoding after each piece to make space for the next.
        const int piece = std::min(length, k_buffer - fill);
        std::memcpy(t->buffer[direction] + fill, data, static_cast<size_t>(piece));
        fill += piece;
        data += piece;
        length -= piece;
        decode_buffer(t, direction);
    }
}

int adamtolvane_read(const adamtolvane* t, adamtolvane_line* out, int capacity) {
    if (t == nullptr || out == nullptr || capacity <= 0) return 0;
    const uint64_t visible = std::min<uint64_t>(t->written - t->clear_mark, ADAMTOLVANE_LINES);
    const int n = static_cast<int>(std::min<uint64_t>(visible, static_cast<uint64_t>(capacity)));
    const uint64_t first = t->written - static_cast<uint64_t>(n);
    for (int k = 0; k < n; ++k) out[k] = t->lines[(first + static_cast<uint64_t>(k)) % ADAMTOLVANE_LINES];
    return n;
}

void adamtolvane_clear(adamtolvane* t) {
    if (t == nullptr) return;
    // Hides older lines behind the mark instead of erasing them, and resets grouping so new lines
    // never count against hidden ones. Counters, buffers and pending commands stay.
    t->clear_mark = t->written;
    t->group_lines = 0;
    t->group_repeats = 0;
    t->held_count = 0;
    t->holding = 0;
    t->counted = 0;
}

int adamtolvane_format_state(const adamtolvane* t, char* buf, size_t size) {
    text_out out(buf, size);
    if (t == nullptr) return 0;
    out.add("Sent     %lu packets, %llu B\n", static_cast<unsigned long>(t->packets[0]),
            static_cast<unsigned long long>(t->bytes[0]));
    out.add("Received %lu packets, %llu B\n", static_cast<unsigned long>(t->packets[1]),
            static_cast<unsigned long long>(t->bytes[1]));
    out.add("Bad checksums %lu\n", static_cast<unsigned long>(t->bad_checksums));
    // Non-packets and cut-offs are listed only when non-zero; nodes with no traffic are skipped.
    if (t->not_packets) out.add("Not packets   %lu\n", static_cast<unsigned long>(t->not_packets));
    if (t->cut_off) out.add("Cut off       %lu\n", static_cast<unsigned long>(t->cut_off));
    out.add("\nAddress           Sent  Answered\n");
    bool any = false;
    for (int node = 0; node < 16; ++node) {
        const auto& n = t->nodes[node];
        if (n.sent == 0 && n.answered == 0) continue;
        any = true;
        out.add(" %X %-10s %8lu  %8lu\n", node, dev_names[node], static_cast<unsigned long>(n.sent),
                static_cast<unsigned long>(n.answered));
        if (n.status_seen) out.add("   %s, max %u, status %02X\n", status_type(n.type), n.max_length, n.status);
    }
    if (!any) out.add(" (none yet)\n");
    return out.length();
}

void adamtolvane_packets(const adamtolvane* t, uint32_t out[2]) {
    out[0] = t ? t->packets[0] : 0;
    out[1] = t ? t->packets[1] : 0;
}

// Masking keeps any int inside the table; -1 maps to node 15.
const char* adamtolvane_device_name(int node) { return dev_names[node & 15]; }

// Null for codes not in the table, including -1.
const char* adamtolvane_command_name(int command) {
    for (const command_name& c : tolvane_command_names)
        if (c.code == command) return c.name;
    return nullptr;
}
