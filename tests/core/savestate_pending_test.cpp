// A save state taken while a disk request is in progress: loading it fails
// that request as a lost connection would, and loading any state while a
// request runs drops it with a device reset, so the peripheral never gets
// half a block.
#include <chrono>
#include <thread>

#include "core/savestate.h"
#include "tests/core/boip_peer.h"
#include "tests/core/machine_fixture.h"

namespace {

using namespace boiptest;

constexpr uint16_t k_dcb = 0xFEC4;

struct Adam {
    mtest::Images im = mtest::quiet_images();
    mtest::MachinePtr mp;
    adamcore* m = nullptr;

    explicit Adam(int port) {
        adamcore_opts o = mtest::rom_opts(im, 0);
        o.boip_port = port;
        o.boip_host = "127.0.0.1";
        mp = mtest::create(o);
        m = mp.get();
    }
    // A block write of 1 KiB from 0x4000 to block 5 of drive 4 (device 4) in
    // the one DCB of the request block.
    void block_write() {
        uint8_t* ram = m->int_ram.data();
        ram[0xFEC0] = 0;
        ram[0xFEC3] = 1;
        for (int k = 0; k < 21; ++k) ram[k_dcb + k] = 0;
        ram[k_dcb] = 3;
        ram[k_dcb + 1] = 0x00;
        ram[k_dcb + 2] = 0x40;
        ram[k_dcb + 4] = 0x04;
        ram[k_dcb + 5] = 5;
        ram[k_dcb + 16] = 4;
    }
    Bytes save() {
        Bytes b(static_cast<size_t>(adamcore_state_max_size()));
        const int n = adamcore_state_save(m, "test", 0, 0, b.data(), static_cast<int>(b.size()), nullptr, 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    int load(const Bytes& state) {
        char why[200] = "";
        const int rc = adamcore_state_load(m, state.data(), static_cast<int>(state.size()), why, sizeof why);
        EXPECT_EQ(rc, 0) << why;
        return rc;
    }
};

TEST(StatePendingRequest, FailsLikeALostConnectionAndNeverHalfWritesABlock) {
    const int port = free_port();
    ASSERT_GT(port, 0);
    Adam a(port);
    ASSERT_TRUE(a.m && a.m->an.boip);
    Peer p(port);
    ASSERT_TRUE(p.ok());
    for (int k = 0; k < 2000 && !adamcore_boip_connected(a.m); ++k) {
        adamnet_scan(&a.m->an);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(adamcore_boip_connected(a.m), 1);

    // The engine sends the block number and waits for an acknowledge that
    // never comes: the write is in progress.
    a.block_write();
    adamnet_scan(&a.m->an);
    EXPECT_EQ(p.expect(9), block_number_msg(4, 5));
    ASSERT_NE(a.m->an.boip->state, BOIP_IDLE);
    const Bytes state = a.save();
    ASSERT_FALSE(state.empty());

    // Loaded into the same machine: the running write is dropped and drive 4
    // reset; the state's own request answers "no answer".
    ASSERT_EQ(a.load(state), 0);
    EXPECT_EQ(a.m->an.boip->state, BOIP_IDLE);
    EXPECT_EQ(a.m->int_ram[k_dcb], k_no_answer);
    EXPECT_EQ(p.expect(1), Bytes{0x04});
    // The acknowledge arriving late starts nothing: no data follows.
    p.send({0x94});
    for (int k = 0; k < 50; ++k) {
        adamnet_scan(&a.m->an);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (uint8_t b : p.drain(100)) EXPECT_NE(b, 0x64) << "a data message reached the peripheral";

    // Loaded into a machine without a peripheral: the request fails the same way.
    Adam b(0);
    ASSERT_TRUE(b.m);
    ASSERT_EQ(b.load(state), 0);
    EXPECT_EQ(b.m->int_ram[k_dcb], k_no_answer);
}

}  // namespace
