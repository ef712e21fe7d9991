// The BoIP engine fed by a hostile peripheral: random replies (mostly
// plausible, often malformed, truncated, for other devices or plain noise) to
// every message the engine sends, while guest requests of every kind are
// pending at random places in memory. Whatever arrives, the engine may only
// change a DCB's status, length and status-reply bytes and the DCB's own
// buffer window; nothing else in guest memory.
//
// Fixed seeds and a bounded number of rounds; the interleaving of the two
// threads varies from run to run, the rule checked does not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "boip_peer.h"

namespace {

using namespace boiptest;
using Clock = std::chrono::steady_clock;

struct Request {
    uint16_t dcb;
    uint8_t cmd;
    int device;
    uint16_t buffer;
    uint16_t length;
    uint32_t window;  // bytes the engine may write at the buffer address
};

uint16_t pick_length(std::mt19937& rng) {
    static const uint16_t k_lengths[] = {0, 1, 2, 5, 255, 256, 1023, 1024, 1025, 4096, 0xFFFF};
    if (rng() % 4 == 0) return static_cast<uint16_t>(rng());
    return k_lengths[rng() % std::size(k_lengths)];
}

uint16_t pick_address(std::mt19937& rng) {
    // Often right below the top of memory, so that blocks and buffers wrap.
    if (rng() % 3 == 0) return static_cast<uint16_t>(0xFFFF - rng() % 40);
    return static_cast<uint16_t>(rng());
}

bool overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
    for (uint32_t i = 0; i < a_len; ++i) {
        const uint32_t x = (a + i) & 0xFFFF;
        if (((x - b) & 0xFFFF) < b_len) return true;
    }
    return false;
}

// Up to three requests whose buffers do not reach into another request's DCB
// (a buffer may cover its own DCB).
std::vector<Request> make_requests(std::mt19937& rng) {
    std::vector<Request> reqs;
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int tries = 0; static_cast<int>(reqs.size()) < n && tries < 100; ++tries) {
        Request r;
        r.dcb = pick_address(rng);
        r.cmd = static_cast<uint8_t>(1 + rng() % 4);
        r.device = static_cast<int>(rng() % 16);
        if (rng() % 2) r.device = 4 + static_cast<int>(rng() % 5);  // block devices more often
        r.buffer = pick_address(rng);
        r.length = pick_length(rng);
        r.window = r.length == 0 ? BOIP_MAX_DATA : std::min<uint32_t>(r.length, BOIP_MAX_DATA);
        bool clash = false;
        for (const Request& o : reqs) {
            clash = clash || overlaps(r.dcb, 21, o.dcb, 21) || overlaps(r.buffer, r.window, o.dcb, 21) ||
                    overlaps(o.buffer, o.window, r.dcb, 21);
        }
        if (!clash) reqs.push_back(r);
    }
    return reqs;
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// A status reply, now and then cut short.
Bytes status_msg(uint8_t d, std::mt19937& rng) {
    Bytes m = {static_cast<uint8_t>(0x80 | d)};
    const Bytes rest = random_bytes(rng, rng() % 8 == 0 ? rng() % 5 : 5);
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

// One reply of the hostile peripheral to a message with header `h`.
Bytes hostile_reply(std::mt19937& rng, uint8_t h) {
    const int dev = (rng() % 10 == 0) ? static_cast<int>(rng() % 16) : (h & 0x0F);
    const uint8_t d = static_cast<uint8_t>(dev);
    auto data = [&](size_t len) {
        Bytes m = data_msg(dev, random_bytes(rng, len));
        if (len > 1024 || rng() % 6 == 0) {  // lie about the length, or spoil the checksum
            if (rng() % 2) m[1] = static_cast<uint8_t>(rng());
            else m.back() ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        if (rng() % 10 == 0) m.resize(rng() % m.size());  // cut short
        return m;
    };
    const size_t sizes[] = {0, 1, 3, 16, 255, 256, 1023, 1024, 1025, 1100};
    const unsigned kind = rng() % 16;
    if (kind < 9) {  // the plausible answer
        switch (h >> 4) {
        case 0x1: return status_msg(d, rng);
        case 0x3: return data(sizes[rng() % std::size(sizes)]);
        case 0x4:
        case 0x6: return {static_cast<uint8_t>(0x90 | d)};
        default: return {};
        }
    }
    switch (kind - 9) {
    case 0: return {static_cast<uint8_t>(0x90 | d)};
    case 1: return {static_cast<uint8_t>(0xC0 | d)};
    case 2: return status_msg(d, rng);
    case 3: return data(sizes[rng() % std::size(sizes)]);
    case 4: return {static_cast<uint8_t>(0xB0 | d), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    case 5: return random_bytes(rng, 1 + rng() % 24);
    default: return {};
    }
}

// Answers every message the engine sends until `budget` replies were sent,
// time runs out or the guest has nothing left to ask, then hangs up
// (sometimes in the middle of a message).
void hostile_peer(Peer& peer, uint32_t seed, int budget, int ms, const std::atomic<bool>& stop) {
    std::mt19937 rng(seed);
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (budget > 0 && Clock::now() < until && !stop) {
        const int h = peer.get(2);
        if (h == -2) return;
        if (h == k_keepalive) continue;
        if (h >= 0 && (h >> 4) == 0x6) {  // take in the rest of a data message
            const int hi = peer.get(50), lo = peer.get(50);
            if (hi < 0 || lo < 0) return;
            for (int i = 0; i <= (hi << 8 | lo); ++i)
                if (peer.get(50) < 0) return;
        }
        if (h < 0 && rng() % 8 != 0) continue;  // now and then speak unasked
        Bytes reply = hostile_reply(rng, static_cast<uint8_t>(h < 0 ? rng() : h));
        if (rng() % 4 == 0) {
            const Bytes more = hostile_reply(rng, static_cast<uint8_t>(rng()));
            reply.insert(reply.end(), more.begin(), more.end());
        }
        if (rng() % 3 == 0 && reply.size() > 1) {  // in two pieces
            const size_t cut = 1 + rng() % (reply.size() - 1);
            peer.send(Bytes(reply.begin(), reply.begin() + static_cast<long>(cut)));
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
            peer.send(Bytes(reply.begin() + static_cast<long>(cut), reply.end()));
        } else {
            peer.send(reply);
        }
        --budget;
    }
    if (rng() % 2) peer.send(hostile_reply(rng, static_cast<uint8_t>(rng())));
    peer.close_now();
}

void fuzz_rounds(uint32_t seed, int rounds) {
    std::mt19937 rng(seed);
    Link l;
    ASSERT_TRUE(l.e);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        for (auto& b : l.guest.m->int_ram) b = static_cast<uint8_t>(rng());
        const std::vector<Request> reqs = make_requests(rng);
        std::vector<std::pair<uint32_t, uint32_t>> allowed;
        for (const Request& r : reqs) {
            l.guest.write(r.dcb, random_bytes(rng, 21));
            const uint32_t block = rng() % 4;
            l.guest.dcb(r.dcb, r.cmd, r.buffer, r.length, r.device | (rng() % 2 ? 0x30 : 0), block);
            allowed.push_back({r.dcb, 1});
            allowed.push_back({r.dcb + 3u, 2});
            allowed.push_back({r.dcb + 17u, 4});
            allowed.push_back({r.buffer, r.window});
            // Engine history that reaches the deeper paths.
            if (rng() % 4 != 0) {
                l.e->primed[r.device] = 1;
                l.e->last_block[r.device] = rng() % 4 ? block : rng() % 4;
            }
            if (rng() % 4 == 0) {
                l.e->claim_dcb = r.dcb;
                l.e->claim_time = net_now_ms() - 4000;
            }
        }
        if (rng() % 2) l.e->last_status_time = net_now_ms();
        const Ram before = l.guest.m->int_ram;

        auto peer = l.connect();
        std::atomic<bool> stop{false};
        std::thread t(hostile_peer, std::ref(*peer), static_cast<uint32_t>(rng()), 1 + static_cast<int>(rng() % 60),
                      60, std::cref(stop));
        const auto until = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < until) {
            boip_poll(l.e);
            bool pending = false;
            for (const Request& r : reqs) {
                const uint8_t cmd = l.guest.at(r.dcb);
                if (cmd < 1 || cmd > 4) continue;
                pending = true;
                if (boip_connected(l.e)) boip_dispatch(l.e, l.guest.m.get(), r.dcb, cmd, l.guest.at(r.dcb + 16u) & 0x0F);
                else l.guest.at(r.dcb) = k_no_answer;
            }
            const bool sane = l.e->rx_count >= 0 && l.e->rx_count <= BOIP_RX_SIZE && l.e->state >= 0 && l.e->state <= 9;
            EXPECT_TRUE(sane) << "rx_count " << l.e->rx_count << ", state " << l.e->state;
            if (!sane) break;
            if (!pending && l.e->state == 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        stop = true;
        t.join();
        for (int i = 0; i < 20; ++i) boip_poll(l.e);  // take in the hang-up
        ASSERT_EQ(unexpected_changes(before, l.guest.m->int_ram, allowed), "");
        if (boip_connected(l.e)) boip_bus_reset(l.e);
    }
}

TEST(BoipFuzz, HostilePeerNeverWritesOutsideTheRequest) {
    // Drop messages for every hang-up would flood the log.
    testing::internal::CaptureStderr();
    for (uint32_t seed : {1u, 2u, 3u}) fuzz_rounds(seed, 60);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("adamcore boip: dropping connection"), std::string::npos);
}

}  // namespace
