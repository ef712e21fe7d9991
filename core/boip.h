// The BoIP engine: AdamNet device requests carried over one TCP connection.
//
// The machine listens; the peripheral connects. Every message starts with a
// header byte, type in the high nibble and AdamNet device in the low nibble:
//   machine -> peripheral: 0x0N reset, 0x1N status, 0x3N clear to send,
//     0x4N receive request, 0x6N len_hi len_lo data... xor (1-1024 bytes;
//     a block number goes as 5 data bytes b0 b1 b2 b3 00), 0xD3 keepalive;
//   peripheral -> machine: 0x8N s1 s2 s3 s4 check (status), 0x9N acknowledge,
//     0xBN len_hi len_lo data... xor (0-1024 bytes), 0xCN refusal.
//
// Driving it: boip_dispatch starts one guest request (a DCB of the AdamNet
// bridge) and waits a bounded time for it (250 ms for block devices 4-8,
// 12 ms for character devices, never for devices 9-14); boip_poll, once per
// scan line, accepts connections, sends keepalives and advances a request
// that is still running. Results go straight into the machine's internal
// RAM: the DCB's status, length and status-reply bytes and the DCB's buffer.
// The peripheral's bytes are untrusted: malformed or foreign messages are
// skipped, never trusted for a length beyond the DCB's own.
//
// Emulation thread only. Not emulated: the timing of the real AdamNet bus.
// Deliberate: a read of a block number other than the drive's last one fails
// at once; the guest's retry of the same block is the one sent to the
// peripheral.
#pragma once

#include <cstdint>

struct adamcore;

using boip_trace_fn = void (*)(void* user, int direction, const uint8_t* bytes, int length);

constexpr int BOIP_RX_SIZE = 1100;
constexpr int BOIP_MAX_DATA = 1024;
constexpr int BOIP_DEVICES = 16;

// Request states: what the engine waits for.
enum boip_state : int {
    BOIP_IDLE = 0,
    BOIP_STATUS = 1,           // status reply
    BOIP_BLK_READ_NUMBER = 2,  // acknowledge of the block number
    BOIP_BLK_READ_RECV = 3,    // acknowledge of the receive request
    BOIP_BLK_READ_DATA = 4,    // data, after clear to send
    BOIP_BLK_WRITE_NUMBER = 5, // acknowledge of the block number
    BOIP_BLK_WRITE_DATA = 6,   // acknowledge of the data
    BOIP_CHR_READ_RECV = 7,    // acknowledge of the receive request
    BOIP_CHR_READ_DATA = 8,    // data, after clear to send
    BOIP_CHR_WRITE_DATA = 9,   // acknowledge of the data
};

struct boip_engine {
    int listen_sock;
    int conn_sock;  // -1 = no peripheral connected

    // The request in progress.
    adamcore* machine;
    uint16_t dcb;
    int device;
    int state;
    uint64_t req_time;
    uint64_t last_tx_time;
    int read_retries;
    int status_retries;

    uint8_t rx[BOIP_RX_SIZE];
    int rx_count;

    // Block devices: a read of a block number is only sent to the peripheral
    // on the guest's second attempt at the same block.
    uint8_t primed[BOIP_DEVICES];
    uint32_t last_block[BOIP_DEVICES];

    // Character reads: the DCB last answered "nothing yet" and the read being
    // waited for. DCB addresses, or -1 for none.
    int empty_dcb;
    uint64_t empty_time;
    int claim_dcb;
    uint64_t claim_time;
    uint64_t clr_time;

    uint64_t last_status_time;  // 0 = no status reply yet
    uint64_t keepalive_time;
    uint64_t done_time;

    int ever_connected;
    int first_connect_pending;

    boip_trace_fn trace;
    void* trace_user;
};

// A new engine listening on host:port (see net_listen), or null when the
// socket cannot be opened.
boip_engine* boip_create(const char* host, int port);
// A new engine on a socket that already listens; the engine owns the socket
// (closed here when the engine cannot be made).
boip_engine* boip_adopt(int listen_sock);
void boip_destroy(boip_engine* e);

int boip_connected(const boip_engine* e);
// `callback(user, direction, bytes, length)`: direction 0 for each chunk
// received, 1 for each message sent (keepalive and reset bytes included).
void boip_set_trace(boip_engine* e, boip_trace_fn callback, void* user);
// 1 once, after the first connection this engine ever accepted.
int boip_take_first_connect(boip_engine* e);

// An AdamNet reset: abandons the request and resets every device.
void boip_bus_reset(boip_engine* e);
// Once per scan line: accept, keepalive, advance the request in progress.
void boip_poll(boip_engine* e);
// True while a request's exchange is running (boip_poll moves it on).
inline bool boip_busy(const boip_engine* e) { return e != nullptr && e->state != BOIP_IDLE; }
// Starts the guest request in the DCB at `dcb` (command 1 status, 2 reset,
// 3 write, 4 read) for `device`. Does nothing while another request runs:
// the DCB keeps its command and is offered again.
void boip_dispatch(boip_engine* e, adamcore* machine, uint16_t dcb, int command, int device);

// A save state is being loaded: the request in progress (if any) is dropped
// without touching its DCB (the guest RAM it is in is being replaced), and
// its device is sent an AdamNet reset so that the peripheral drops the
// exchange it had begun (a block write never gets its data, so no block is
// half-written). The connection stays. Character-read bookkeeping is
// forgotten.
void boip_abandon_request(boip_engine* e);
