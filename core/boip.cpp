// The BoIP engine: one guest request at a time turned into AdamNet messages.
#include "core/boip.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/guest_ram.h"
#include "core/machine.h"
#include "core/net.h"

namespace {

// Message types (high nibble of the header byte).
enum : uint8_t {
    // The header byte sent is one of these types OR the device number in the low nibble, as
    // send_header builds it.
    MSG_RESET = 0x00,
    MSG_STATUS = 0x10,
    MSG_CLEAR_TO_SEND = 0x30,
    MSG_RECEIVE = 0x40,
    MSG_DATA_OUT = 0x60,
};
// Incoming types are compared with the header byte's high nibble; the low nibble is the device,
// which advance checks.
enum : int { TYPE_STATUS_REPLY = 0x8, TYPE_ACK = 0x9, TYPE_DATA_IN = 0xB, TYPE_REFUSAL = 0xC };
enum : int { CMD_STATUS = 1, CMD_RESET = 2, CMD_WRITE = 3, CMD_READ = 4 };

// boip_poll sends this byte on an idle connection once more than 299 ms have passed since the last
// one.
constexpr uint8_t k_keepalive = 0xD3;
// A status reply is a header, three reply bytes, a byte whose low nibble is used, and a sixth byte
// that is consumed but not read.
constexpr int k_status_reply_size = 6;
// How long dispatch keeps the emulation waiting in bounded_wait for a block or a character
// request. After that the exchange goes on in boip_poll on later scans.
constexpr int k_block_wait_ms = 250;
constexpr int k_char_wait_ms = 12;
// The limit for a whole transfer, counted from req_time; status requests follow their own retry
// rules in advance_waiting.
constexpr int64_t k_request_timeout_ms = 5000;
// How long one DCB may stay claimed by character reads that get nothing before the guest is told
// to give up.
constexpr int64_t k_claim_give_up_ms = 3000;
// Applies only to block reads; other checksum mismatches fail at once.
constexpr int k_max_checksum_retries = 3;
// Devices reset by an AdamNet bus reset: the printer and the drives and
// network devices; the keyboard (1) is the machine's own.
constexpr uint8_t k_reset_devices[] = {0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                       0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

bool is_block_device(int device) { return device >= 4 && device <= 8; }
// Network devices answer in their own time; the emulation never blocks on them.
bool never_waited(int device) { return device >= 9 && device <= 14; }

// The unsigned difference cast to signed stays correct across wraparound and gives a negative
// value when `then` is later: now 100 and then 105 give -5.
int64_t since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

// Tracing switches, read once on first use.
bool env_flag(std::atomic<int>& cache, const char* name) {
    // -1 means the variable has not been looked up yet.
    int v = cache.load(std::memory_order_relaxed);
    if (v < 0) {
        v = std::getenv(name) != nullptr ? 1 : 0;
        cache.store(v, std::memory_order_relaxed);
    }
    return v != 0;
}
std::atomic<int> s_boip_trace{-1};
std::atomic<int> s_blk_trace{-1};
bool boip_trace_on() { return env_flag(s_boip_trace, "ADAMCORE_BOIP_TRACE"); }
bool blk_trace_on() { return env_flag(s_blk_trace, "ADAMCORE_BLK_TRACE"); }

// At most the first 16 bytes are printed, three characters each, with "..." when 17 or more
// arrived.
void text_trace(const char* direction, const uint8_t* bytes, int n) {
    if (!boip_trace_on()) return;
    char line[160];
    int p = std::snprintf(line, sizeof line, "[%8llu] %s %d:", static_cast<unsigned long long>(net_now_ms()),
                          direction, n);
    for (int i = 0; i < n && i < 16; ++i) p += std::snprintf(line + p, sizeof line - p, " %02X", bytes[i]);
    std::snprintf(line + p, sizeof line - p, "%s", n >= 17 ? " ...\n" : "\n");
    std::fputs(line, stderr);
}


// DCB fields.
constexpr uint32_t DCB_BUFFER = 1, DCB_LENGTH = 3, DCB_BLOCK = 5, DCB_STATUS_REPLY = 17;

void set_dcb_status(boip_engine* e, uint8_t status) {
    // The machine is null until the first dispatch, so a drop before then writes nothing to guest
    // RAM.
    if (e->machine != nullptr) guest_poke8(e->machine, e->dcb, status);
}

// done_time feeds the spacing between transfers in boip_dispatch.
void finish(boip_engine* e, uint8_t status) {
    set_dcb_status(e, status);
    e->state = BOIP_IDLE;
    e->rx_count = 0;
    e->done_time = net_now_ms();
}
void complete(boip_engine* e) { finish(e, ADAMNET_DONE); }
void fail(boip_engine* e) { finish(e, ADAMNET_NO_ANSWER); }

// Only the connection is closed; the listening socket stays open so boip_poll can accept a new
// peer.
void drop_connection(boip_engine* e, const char* reason) {
    std::fprintf(stderr, "adamcore boip: dropping connection (%s, state=%d)\n", reason, e->state);
    net_close(e->conn_sock);
    e->conn_sock = -1;
    e->rx_count = 0;
    if (e->state != BOIP_IDLE) set_dcb_status(e, ADAMNET_NO_ANSWER);
    e->state = BOIP_IDLE;
}

// Direction 0 is received bytes, 1 is sent bytes.
void emit(boip_engine* e, int direction, const uint8_t* bytes, int n) {
    if (e->trace != nullptr) e->trace(e->trace_user, direction, bytes, n);
}

// Reads whatever has arrived, up to a full receive buffer.
void read_arrived(boip_engine* e) {
    // As handled here, a read of 0 means nothing more for now and a negative one ends the
    // connection. A full buffer stops the loop and leaves the rest in the socket.
    while (e->conn_sock >= 0 && e->rx_count < BOIP_RX_SIZE) {
        uint8_t* at = e->rx + e->rx_count;
        const int n = net_read(e->conn_sock, at, BOIP_RX_SIZE - e->rx_count);
        if (n == 0) return;
        if (n < 0) {
            drop_connection(e, "read-eof-or-error");
            return;
        }
        text_trace("RX", at, n);
        emit(e, 0, at, n);
        e->rx_count += n;
    }
}

void read_and_discard(boip_engine* e) {
    read_arrived(e);
    e->rx_count = 0;
}

// The count is clamped to what is buffered; the remaining bytes move to the front.
void consume(boip_engine* e, int n) {
    n = std::min(n, e->rx_count);
    std::memmove(e->rx, e->rx + n, static_cast<size_t>(e->rx_count - n));
    e->rx_count -= n;
}

void send(boip_engine* e, const uint8_t* bytes, int n) {
    // After a drop, sends do nothing; advance then returns early because there is no socket.
    if (e->conn_sock < 0) return;
    const int rc = net_write(e->conn_sock, bytes, n);
    // Stamped even when the write fails; advance_waiting times its resends from this.
    e->last_tx_time = net_now_ms();
    if (rc < 0) {
        drop_connection(e, "tx-write");
        return;
    }
    text_trace("TX", bytes, n);
    emit(e, 1, bytes, n);
}

void send_header(boip_engine* e, uint8_t type) {
    // Example: MSG_STATUS with device 4 sends 0x14.
    const uint8_t b = static_cast<uint8_t>(type | e->device);
    send(e, &b, 1);
}

// The DCB's block number as a 5-byte data message.
void send_block_number(boip_engine* e) {
    // The message is a header, length 0x0005 big-endian, the four block bytes low first, a 0 byte
    // and the XOR of the block bytes. Block 0x0102 gives 02 01 00 00 and checksum 03.
    const uint32_t block = guest_peek32(e->machine, e->dcb + DCB_BLOCK);
    uint8_t msg[9] = {static_cast<uint8_t>(MSG_DATA_OUT | e->device), 0x00, 0x05};
    uint8_t ck = 0;
    for (int i = 0; i < 4; ++i) {
        msg[3 + i] = static_cast<uint8_t>(block >> (8 * i));
        ck ^= msg[3 + i];
    }
    msg[7] = 0x00;
    msg[8] = ck;
    send(e, msg, sizeof msg);
}

// The DCB's buffer as a data message; a length of 0 or above 1024 sends 1024.
void send_data(boip_engine* e) {
    // Room for the header, two big-endian length bytes, up to BOIP_MAX_DATA data bytes and the XOR
    // checksum.
    uint8_t msg[BOIP_MAX_DATA + 4];
    int len = guest_peek16(e->machine, e->dcb + DCB_LENGTH);
    if (len == 0 || len > BOIP_MAX_DATA) len = BOIP_MAX_DATA;
    const uint16_t buf = guest_peek16(e->machine, e->dcb + DCB_BUFFER);
    msg[0] = static_cast<uint8_t>(MSG_DATA_OUT | e->device);
    msg[1] = static_cast<uint8_t>(len >> 8);
    msg[2] = static_cast<uint8_t>(len);
    uint8_t ck = 0;
    for (int i = 0; i < len; ++i) {
        msg[3 + i] = guest_peek8(e->machine, static_cast<uint32_t>(buf) + i);
        ck ^= msg[3 + i];
    }
    msg[3 + len] = ck;
    send(e, msg, len + 4);
}

void retry_status(boip_engine* e) {
    // The retry restarts `elapsed`, and the buffer is emptied so no old partial reply is read as
    // the answer.
    ++e->status_retries;
    e->req_time = net_now_ms();
    e->rx_count = 0;
    send_header(e, MSG_STATUS);
}

// A character device has nothing to give: the read stays pending, unless the
// same DCB has been waiting for so long that the guest is told to give up.
void nothing_yet(boip_engine* e) {
    const uint64_t now = net_now_ms();
    if (boip_trace_on()) {
        std::fprintf(stderr, "[%8llu] CRD-EMPTY dcb=%04X chain=%04X age=%llu\n", static_cast<unsigned long long>(now),
                     static_cast<unsigned>(e->dcb), static_cast<unsigned>(e->claim_dcb) & 0xFFFFu,
                     static_cast<unsigned long long>(now - e->claim_time));
    }
    // Only the claimed DCB can give up, and only once more than 3000 ms have passed since its
    // first claim. Its length is set to 0. Any other DCB is remembered as just emptied so
    // start_read skips it for 9 ms.
    if (e->dcb == e->claim_dcb && since(now, e->claim_time) > k_claim_give_up_ms) {
        e->claim_dcb = -1;
        guest_poke16(e->machine, e->dcb + DCB_LENGTH, 0);
        set_dcb_status(e, ADAMNET_CHAR_GIVEN_UP);
    } else {
        e->empty_dcb = e->dcb;
        e->empty_time = now;
    }
    e->state = BOIP_IDLE;
    e->rx_count = 0;
    e->done_time = now;
}

// Skips one message that is not the answer being waited for: a status reply
// or a well-formed data message as a whole, anything else one byte at a time.
void drop_stray(boip_engine* e) {
    const int type = e->rx[0] >> 4;
    int take = 1;
    if (type == TYPE_STATUS_REPLY) {
        // With a message incomplete, nothing is consumed; the next pass sees more bytes.
        if (e->rx_count < k_status_reply_size) return;
        take = k_status_reply_size;
    } else if (type == TYPE_DATA_IN) {
        if (e->rx_count < 3) return;
        const int len = e->rx[1] << 8 | e->rx[2];
        // A data length over the maximum cannot be trusted, so such a header is skipped one byte
        // at a time.
        if (len <= BOIP_MAX_DATA) {
            if (e->rx_count < len + 4) return;
            take = len + 4;
        }
    }
    consume(e, take);
}

void status_reply(boip_engine* e) {
    if (e->rx_count < k_status_reply_size) return;
    adamcore* m = e->machine;
    guest_poke8(m, e->dcb + DCB_STATUS_REPLY, e->rx[1]);
    guest_poke8(m, e->dcb + DCB_STATUS_REPLY + 1, e->rx[2]);
    guest_poke8(m, e->dcb + DCB_STATUS_REPLY + 2, e->rx[3]);
    // The low nibble is copied into both nibbles: 0x03 becomes 0x33.
    guest_poke8(m, e->dcb + DCB_STATUS_REPLY + 3, static_cast<uint8_t>((e->rx[4] & 0x0F) * 0x11));
    // A recent answer lets advance_waiting use the short retry rule for the next status request.
    e->last_status_time = net_now_ms();
    complete(e);
}

void data_reply(boip_engine* e) {
    if (e->rx_count < 3) return;
    const int len = e->rx[1] << 8 | e->rx[2];
    if (len > BOIP_MAX_DATA) {
        fail(e);
        return;
    }
    if (e->rx_count < len + 4) return;
    // For a character read, a zero-length data message means nothing is available, not a finished
    // read.
    if (e->state == BOIP_CHR_READ_DATA && len == 0) {
        nothing_yet(e);
        return;
    }
    const uint8_t* data = e->rx + 3;
    uint8_t ck = 0;
    for (int i = 0; i < len; ++i) ck ^= data[i];
    if (ck != data[len]) {
        // A block read asks again with clear-to-send up to three times; the fourth mismatch fails
        // the DCB.
        if (e->state == BOIP_BLK_READ_DATA && e->read_retries < k_max_checksum_retries) {
            ++e->read_retries;
            e->rx_count = 0;
            send_header(e, MSG_CLEAR_TO_SEND);
            return;
        }
        std::fprintf(stderr, "adamcore boip: checksum mismatch dev %u (failing the DCB so the guest can retry)\n",
                     static_cast<unsigned>(e->device));
        fail(e);
        return;
    }

    adamcore* m = e->machine;
    int n = len;
    const int dcb_len = guest_peek16(m, e->dcb + DCB_LENGTH);
    // A DCB length of 0 puts no limit on the copy. Example: 1024 bytes received with a DCB length
    // of 512 copies 512 and writes 512 back.
    if (dcb_len != 0 && dcb_len < n) n = dcb_len;
    const uint16_t buf = guest_peek16(m, e->dcb + DCB_BUFFER);
    uint8_t copied_ck = 0;
    for (int i = 0; i < n; ++i) {
        guest_poke8(m, static_cast<uint32_t>(buf) + i, data[i]);
        copied_ck ^= data[i];
    }
    if (e->state == BOIP_BLK_READ_DATA && blk_trace_on()) {
        std::fprintf(stderr, "BLK dev=%u blk=%lu len=%u ck=%02X\n", static_cast<unsigned>(e->device),
                     static_cast<unsigned long>(guest_peek32(m, e->dcb + DCB_BLOCK)), static_cast<unsigned>(n), copied_ck);
    }
    guest_poke16(m, e->dcb + DCB_LENGTH, static_cast<uint16_t>(n));
    // A finished read ends the claim, so the next read of this DCB starts a new give-up window.
    e->claim_dcb = -1;
    complete(e);
}

// Nothing received yet: time out, or repeat the message being answered.
void advance_waiting(boip_engine* e, uint64_t now, int64_t elapsed) {
    if (e->state == BOIP_STATUS) {
        // A status answer within the last 999 ms picks the short rule below.
        const bool answered_recently = e->last_status_time != 0 && since(now, e->last_status_time) <= 999;
        if (answered_recently) {
            // A device that answers at all answers quickly; one retry covers a
            // request that raced a keepalive.
            if (elapsed <= 25) return;
            // After 25 ms the DCB fails if this request began more than 28 ms after the last
            // keepalive or was already retried once; otherwise it is retried once.
            if (since(e->req_time, e->keepalive_time) > 28 || e->status_retries > 0) fail(e);
            else retry_status(e);
        } else {
            if (elapsed <= 120) return;
            // With no recent answer, retries come every 120 ms; the sixth timeout, after five
            // retries, fails the DCB.
            if (e->status_retries > 4) fail(e);
            else retry_status(e);
        }
        return;
    }
    // Every non-status state fails once the whole request is older than 5000 ms.
    if (elapsed > k_request_timeout_ms) {
        fail(e);
        return;
    }
    const int64_t since_tx = since(now, e->last_tx_time);
    switch (e->state) {
    case BOIP_BLK_READ_RECV:
    case BOIP_CHR_READ_RECV:
        // Resend intervals: receive after more than 1 ms, block clear-to-send after 60 ms, block
        // number after 250 ms. A character read gives up after 250 ms of clear-to-send and resends
        // that every 3 ms until then.
        if (since_tx > 1) send_header(e, MSG_RECEIVE);
        break;
    case BOIP_BLK_READ_DATA:
        if (since_tx > 59) send_header(e, MSG_CLEAR_TO_SEND);
        break;
    case BOIP_CHR_READ_DATA:
        if (since(now, e->clr_time) > 249) nothing_yet(e);
        else if (since_tx > 2) send_header(e, MSG_CLEAR_TO_SEND);
        break;
    case BOIP_BLK_READ_NUMBER:
        if (since_tx > 249) send_block_number(e);
        break;
    default: break;  // writes wait for their acknowledge
    }
}

// The first buffered message is for this device: act on it by state.
void advance_received(boip_engine* e, uint64_t now) {
    const int type = e->rx[0] >> 4;
    if (type == TYPE_REFUSAL) {
        // A refusal during a character read is treated as "nothing yet"; in any other state it
        // fails the DCB.
        if (e->state == BOIP_CHR_READ_RECV || e->state == BOIP_CHR_READ_DATA) nothing_yet(e);
        else fail(e);
        return;
    }
    switch (e->state) {
    case BOIP_STATUS:
        if (type == TYPE_STATUS_REPLY) status_reply(e);
        else drop_stray(e);
        return;
    case BOIP_BLK_READ_DATA:
    case BOIP_CHR_READ_DATA:
        if (type == TYPE_DATA_IN) data_reply(e);
        else drop_stray(e);
        return;
    default: break;
    }
    // Every remaining state waits for an acknowledge and treats anything else as stray.
    if (type != TYPE_ACK) {
        drop_stray(e);
        return;
    }
    // Each acknowledge moves one step: block read goes number, receive, clear-to-send, data; block
    // write goes number, data; a character write ends on its acknowledge; a character read goes
    // receive, clear-to-send, data.
    switch (e->state) {
    case BOIP_BLK_READ_NUMBER:
        e->rx_count = 0;
        e->state = BOIP_BLK_READ_RECV;
        send_header(e, MSG_RECEIVE);
        break;
    case BOIP_BLK_READ_RECV:
        e->rx_count = 0;
        e->state = BOIP_BLK_READ_DATA;
        e->read_retries = 0;
        send_header(e, MSG_CLEAR_TO_SEND);
        break;
    case BOIP_BLK_WRITE_NUMBER:
        e->rx_count = 0;
        e->state = BOIP_BLK_WRITE_DATA;
        send_data(e);
        break;
    case BOIP_BLK_WRITE_DATA:
    case BOIP_CHR_WRITE_DATA: complete(e); break;
    case BOIP_CHR_READ_RECV:
        e->rx_count = 0;
        e->state = BOIP_CHR_READ_DATA;
        e->read_retries = 0;
        e->clr_time = now;
        send_header(e, MSG_CLEAR_TO_SEND);
        break;
    default: drop_stray(e); break;
    }
}

// One step of the exchange in progress.
void advance(boip_engine* e) {
    if (e->state == BOIP_IDLE) return;
    read_arrived(e);
    // read_arrived may have dropped the connection, which has already failed the DCB.
    if (e->conn_sock < 0) return;
    const uint64_t now = net_now_ms();
    const int64_t elapsed = since(now, e->req_time);
    if (e->rx_count == 0) {
        advance_waiting(e, now, elapsed);
        return;
    }
    // Buffered bytes that keep arriving cannot hold a request open past the overall limit.
    if (elapsed > k_request_timeout_ms) {
        fail(e);
        return;
    }
    // A message for another device is discarded. advance handles at most one message per call, so
    // callers call it repeatedly.
    if ((e->rx[0] & 0x0F) != e->device) {
        drop_stray(e);
        return;
    }
    advance_received(e, now);
}

// Advances the request until it ends or `budget_ms` has passed.
void bounded_wait(boip_engine* e, int budget_ms) {
    // Example: with a 12 ms budget the loop returns once 12 ms are spent, sooner if the request
    // ends or the connection is lost.
    const uint64_t start = net_now_ms();
    for (;;) {
        advance(e);
        if (e->state == BOIP_IDLE || e->conn_sock < 0) return;
        const int64_t spent = since(net_now_ms(), start);
        if (spent > budget_ms - 1) return;
        // Waits at most 2 ms for data, or less when less of the budget remains.
        net_wait_readable(e->conn_sock, static_cast<int>(std::min<int64_t>(2, budget_ms - spent)));
    }
}

void start_write(boip_engine* e) {
    if (is_block_device(e->device)) {
        // Any block write clears primed, so the next read on this device fails once before being
        // sent.
        e->primed[e->device] = 0;
        e->state = BOIP_BLK_WRITE_NUMBER;
        send_block_number(e);
        bounded_wait(e, k_block_wait_ms);
        return;
    }
    e->state = BOIP_CHR_WRITE_DATA;
    e->req_time = net_now_ms();
    send_data(e);
    // Network devices are never waited for; their exchange goes on through boip_poll.
    if (!never_waited(e->device)) bounded_wait(e, k_char_wait_ms);
}

void start_read(boip_engine* e, uint64_t now) {
    const int d = e->device;
    if (is_block_device(d)) {
        // The first read of a block number fails at once; the guest's retry of
        // the same block is the one sent to the peripheral.
        const uint32_t block = guest_peek32(e->machine, e->dcb + DCB_BLOCK);
        // Example: a first read of block 7 fails and records 7; the retry of block 7 is sent. A
        // following read of block 8 fails first, because the last block recorded is 7.
        if (e->primed[d] && e->last_block[d] == block) {
            e->state = BOIP_BLK_READ_NUMBER;
            send_block_number(e);
            bounded_wait(e, k_block_wait_ms);
        } else {
            e->primed[d] = 1;
            e->last_block[d] = block;
            fail(e);
        }
        return;
    }
    // The DCB is left pending with the engine idle, so the bridge offers it again on a later scan.
    if (e->dcb == e->empty_dcb && since(now, e->empty_time) <= 9) return;  // answered "nothing" just now
    // The claim time is kept while the same DCB keeps reading, so the 3000 ms give-up counts from
    // its first read.
    if (e->dcb != e->claim_dcb) {
        e->claim_dcb = e->dcb;
        e->claim_time = now;
    }
    if (boip_trace_on()) {
        std::fprintf(stderr, "[%8llu] CRD-CLAIM dcb=%04X\n", static_cast<unsigned long long>(now),
                     static_cast<unsigned>(e->dcb));
    }
    e->state = BOIP_CHR_READ_RECV;
    send_header(e, MSG_RECEIVE);
    if (!never_waited(d)) bounded_wait(e, k_char_wait_ms);
}

}  // namespace

boip_engine* boip_create(const char* host, int port) {
    // A listening socket that cannot open gives null, and the bridge then has no peripheral.
    const int sock = net_listen(host, port);
    return sock < 0 ? nullptr : boip_adopt(sock);
}

boip_engine* boip_adopt(int listen_sock) {
    if (listen_sock < 0) return nullptr;
    // If allocation fails, the adopted socket is closed too. conn_sock uses -1 for no connection;
    // the DCB markers use -1 because 0 could be a real DCB address.
    boip_engine* e = new (std::nothrow) boip_engine{};
    if (e == nullptr) {
        net_close(listen_sock);
        return nullptr;
    }
    e->listen_sock = listen_sock;
    e->conn_sock = -1;
    e->empty_dcb = -1;
    e->claim_dcb = -1;
    return e;
}

void boip_destroy(boip_engine* e) {
    if (e == nullptr) return;
    net_close(e->conn_sock);
    net_close(e->listen_sock);
    delete e;
}

int boip_connected(const boip_engine* e) { return e != nullptr && e->conn_sock >= 0 ? 1 : 0; }

void boip_set_trace(boip_engine* e, boip_trace_fn callback, void* user) {
    if (e == nullptr) return;
    e->trace = callback;
    e->trace_user = user;
}

// Returns 1 once, after the first connection this engine ever accepts; later calls and reconnects
// return 0.
int boip_take_first_connect(boip_engine* e) {
    if (e == nullptr || !e->first_connect_pending) return 0;
    e->first_connect_pending = 0;
    return 1;
}

void boip_bus_reset(boip_engine* e) {
    // Without a connection nothing happens. Otherwise the running request is abandoned without
    // writing its DCB, every primed flag is cleared and one reset byte goes to each listed device,
    // stopping at the first failed write.
    if (e == nullptr || e->conn_sock < 0) return;
    e->state = BOIP_IDLE;
    e->rx_count = 0;
    std::memset(e->primed, 0, sizeof e->primed);
    for (uint8_t byte : k_reset_devices) {
        const uint8_t msg = static_cast<uint8_t>(MSG_RESET | byte);
        if (net_write(e->conn_sock, &msg, 1) < 0) {
            drop_connection(e, "bus-reset-write");
            return;
        }
        emit(e, 1, &msg, 1);
    }
}

void boip_poll(boip_engine* e) {
    if (e == nullptr) return;
    const int incoming = net_accept(e->listen_sock);
    if (incoming >= 0) {
        const bool replacing = e->conn_sock >= 0;
        // A new peer replaces the old one, and the drop fails any request in progress.
        if (replacing) drop_connection(e, "new-accept");  // fails the request in progress
        e->conn_sock = incoming;
        e->rx_count = 0;
        if (!e->ever_connected) {
            e->ever_connected = 1;
            e->first_connect_pending = 1;
        }
        if (!replacing && e->state != BOIP_IDLE) {
            advance(e);
            return;
        }
    } else {
        if (e->conn_sock < 0) return;
        // While an exchange runs, each poll gives it one step; keepalives and discarding happen
        // only when idle.
        if (e->state != BOIP_IDLE) {
            advance(e);
            return;
        }
    }

    const uint64_t now = net_now_ms();
    // Keepalives go out every 300 ms. done_time is stamped too, so a transfer dispatched right
    // after a keepalive waits its few milliseconds.
    if (since(now, e->keepalive_time) > 299) {
        e->keepalive_time = now;
        e->done_time = now;
        if (net_write(e->conn_sock, &k_keepalive, 1) < 0) {
            drop_connection(e, "keepalive-write");
            return;
        }
        emit(e, 1, &k_keepalive, 1);
    }
    // On an idle link, unsolicited bytes are read and thrown away.
    if (e->conn_sock >= 0) read_and_discard(e);
}

void boip_dispatch(boip_engine* e, adamcore* machine, uint16_t dcb, int command, int device) {
    // One request at a time: while the engine is busy, a new DCB is ignored and stays pending for
    // a later scan.
    if (e == nullptr || machine == nullptr || e->state != BOIP_IDLE) return;
    device &= 0x0F;
    const bool transfer = command == CMD_WRITE || command == CMD_READ;
    const int64_t since_done = since(net_now_ms(), e->done_time);
    if (since_done <= 3) {
        // Give the peripheral a moment between two transfers; anything else is
        // simply offered again on a later scan line.
        if (!transfer || never_waited(device)) return;
        // Example: 1 ms after the last request ended, a transfer sleeps 3 ms so that 4 ms separate
        // the two. Status, reset and network requests return instead.
        net_sleep_ms(static_cast<int>(4 - std::max<int64_t>(since_done, 0)));
    }

    e->machine = machine;
    e->dcb = dcb;
    e->device = device;
    const uint64_t now = net_now_ms();
    e->req_time = now;
    // Stale bytes are discarded before sending, so the first reply read belongs to this request.
    read_and_discard(e);
    if (e->conn_sock < 0) return;

    switch (command) {
    case CMD_STATUS:
        e->state = BOIP_STATUS;
        e->status_retries = 0;
        send_header(e, MSG_STATUS);
        break;
    case CMD_RESET:
        send_header(e, MSG_RESET);
        // A reset is sent and completed without waiting for a reply.
        complete(e);
        break;
    case CMD_WRITE: start_write(e); break;
    case CMD_READ: start_read(e, now); break;
    default: break;
    }
}

// Clears both DCB markers. If a request is running, a reset header goes to its device and the
// engine goes idle without writing the DCB; the caller decides the DCB's status.
void boip_abandon_request(boip_engine* e) {
    if (e == nullptr) return;
    e->empty_dcb = -1;
    e->claim_dcb = -1;
    if (e->state == BOIP_IDLE) return;
    e->state = BOIP_IDLE;
    e->rx_count = 0;
    send_header(e, MSG_RESET);
    e->done_time = net_now_ms();
}
