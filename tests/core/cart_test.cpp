// Tests of cartridge loading (how an image smaller than the 32 KiB window is
// padded and repeated, from a file or from memory, and the failures) and of
// the optional cartridge handler that bank-switching hardware would use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "machine_fixture.h"

namespace {

using namespace mtest;

// Each byte comes from rom_byte with seed 0x44 and its own offset, so a byte seen in the window
// can be checked against the byte that belongs at that offset. A size of 0 gives an empty vector.
std::vector<uint8_t> image_of(int size) {
    std::vector<uint8_t> img(static_cast<size_t>(size));
    for (int k = 0; k < size; ++k) img[static_cast<size_t>(k)] = rom_byte(0x44, static_cast<uint32_t>(k));
    return img;
}

// What the window shows: the image, padded with 0xFF to the next power of two
// (at least 2), repeated through 32 KiB.
std::vector<uint8_t> window_of(const std::vector<uint8_t>& img) {
    // Sizes above 32 KiB are clamped, so only the first 32 KiB of such an image is modelled.
    const int size = std::min<int>(static_cast<int>(img.size()), 32768);
    // The period p starts at 2 and doubles until it reaches the size. For 1523 bytes it goes 2, 4,
    // …, 1024, 2048 and stops, so offsets 1523..2047 of each 2 KiB show 0xFF. For 1 byte it stays
    // at 2.
    int p = 2;
    while (p < size) p <<= 1;
    std::vector<uint8_t> w(32768);
    for (int j = 0; j < 32768; ++j) {
        // The offset o lies within one period. For 12288 bytes p is 16384: j = 20000 gives o =
        // 3616, which shows img[3616]. j = 13000 gives o = 13000, which is at least 12288 and so
        // shows 0xFF.
        const int o = j % p;
        w[static_cast<size_t>(j)] = o < size ? img[static_cast<size_t>(o)] : 0xFF;
    }
    return w;
}

// Checks every address from 0x8000 to 0xFFFF through adamcore_peek. The ASSERT stops at the first
// mismatch, so one bad window reports a single offset rather than thousands. It returns only from
// this helper, and the calling test goes on.
void expect_window(adamcore* m, const std::vector<uint8_t>& want, const std::string& what) {
    // 0x8000 + 32767 is 0xFFFF, so the cast to uint16_t never wraps.
    for (uint32_t j = 0; j < 32768; ++j)
        ASSERT_EQ(adamcore_peek(m, static_cast<uint16_t>(0x8000 + j)), want[j]) << what << ": offset " << std::hex << j;
}

// One image size for the mirroring test, with a trace label saying what the window should look
// like.
struct SizeCase {
    int size;
    const char* what;
};

// These sizes sit around the padding rules: exact powers of two, one byte over a power (16385),
// and sizes that pad up to the next power.
const SizeCase k_sizes[] = {
    {1, "1 byte: the byte, then 0xFF, alternating"},
    {2, "2 bytes"},
    {3, "3 bytes: padded to 4"},
    {1523, "an odd size: padded to 2 KiB"},
    {8192, "8 KiB: seen four times"},
    {12288, "12 KiB: padded to 16 KiB, seen twice"},
    {16385, "16 KiB + 1: padded to 32 KiB"},
    {24576, "24 KiB: padded to 32 KiB"},
    {32768, "32 KiB: the whole window"},
};

// Each image is loaded two ways: inserted into a running machine, and named by path when a second
// machine is created. Both windows must equal window_of's prediction.
TEST(CartLoad, MirroringFromMemoryAndFromFile) {
    const Images im = quiet_images();
    for (const SizeCase& c : k_sizes) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> img = image_of(c.size);
        const std::vector<uint8_t> want = window_of(img);
        // For 1 byte, this checks the model itself. p is 2, so even offsets such as 0 and 32766
        // show the byte, and odd offsets show 0xFF.
        if (c.size == 1) {
            ASSERT_EQ(want[0], img[0]);
            ASSERT_EQ(want[1], 0xFF);
            ASSERT_EQ(want[32766], img[0]);
        }

        MachinePtr m = create(rom_opts(im, 1));
        ASSERT_TRUE(m);
        // A successful insert returns the number of bytes taken, here the whole image.
        EXPECT_EQ(adamcore_cart_insert(m.get(), img.data(), c.size), c.size);
        expect_window(m.get(), want, "inserted");

        // The file exists only while `file` lives, which covers the create call that reads it.
        TempFile file("cart", img);
        adamcore_opts o = rom_opts(im, 1);
        o.cart_path = file.path();
        MachinePtr f = create(o);
        ASSERT_TRUE(f);
        expect_window(f.get(), want, "from file");
    }
}

// The later insert must rebuild the whole window. The 5-byte image pads to 8 and repeats, so any
// byte left over from the 32 KiB image would break the match with window_of(small).
TEST(CartLoad, SmallerCartridgeReplacesALargerOne) {
    const Images im = quiet_images();
    MachinePtr m = create(rom_opts(im, 1));
    ASSERT_TRUE(m);
    const std::vector<uint8_t> big = image_of(32768);
    std::vector<uint8_t> small(5, 0x3C);
    ASSERT_EQ(adamcore_cart_insert(m.get(), big.data(), 32768), 32768);
    ASSERT_EQ(adamcore_cart_insert(m.get(), small.data(), 5), 5);
    expect_window(m.get(), window_of(small), "nothing of the first cartridge is left");
}

// Reads go through Probe, so the check covers the CPU's view of the window and not only peek's.
TEST(CartLoad, CpuSeesTheWindowOnBothMachines) {
    const Images im = quiet_images();
    const std::vector<uint8_t> img = image_of(8192);
    {
        SCOPED_TRACE("ADAM, mem_ctl 0x0C");
        MachinePtr m = create(rom_opts(im, 0));
        ASSERT_TRUE(m);
        ASSERT_EQ(adamcore_cart_insert(m.get(), img.data(), 8192), 8192);
        Probe p(m.get(), k_adam_probe);
        // Sets mem_ctl to 0x0C through port 0x7F, the value the trace names for this case.
        p.out(0x7F, 0x0C);
        // An 8 KiB image repeats four times, so address a shows img[a & 0x1FFF]. For example,
        // 0xC123 shows img[0x0123].
        for (uint16_t a : {0x8000, 0x9FFF, 0xA000, 0xC123, 0xFFFF}) EXPECT_EQ(p.read(a), img[a & 0x1FFF]) << std::hex << a;
    }
    {
        SCOPED_TRACE("ColecoVision without a cartridge: open bus");
        // Nothing is inserted here. The step of 0x777 samples 18 addresses across the upper half,
        // and each must read 0xFF.
        Images none = quiet_images();
        MachinePtr m = create(rom_opts(none, 1));
        ASSERT_TRUE(m);
        for (uint32_t a = 0x8000; a < 0x10000; a += 0x777) EXPECT_EQ(adamcore_peek(m.get(), static_cast<uint16_t>(a)), 0xFF);
    }
}

// A working 4 KiB cartridge goes in first, so the refused inserts that follow can be seen to leave
// it in place.
TEST(CartLoad, Failures) {
    const Images im = quiet_images();
    MachinePtr m = create(rom_opts(im, 1));
    ASSERT_TRUE(m);
    const std::vector<uint8_t> img = image_of(4096);
    ASSERT_EQ(adamcore_cart_insert(m.get(), img.data(), 4096), 4096);
    const std::vector<uint8_t> big = image_of(32769);
    // One byte over the 32 KiB window is refused with -1, and so are zero and negative sizes.
    EXPECT_EQ(adamcore_cart_insert(m.get(), big.data(), 32769), -1);
    EXPECT_EQ(adamcore_cart_insert(m.get(), img.data(), 0), -1);
    EXPECT_EQ(adamcore_cart_insert(m.get(), img.data(), -5), -1);
    expect_window(m.get(), window_of(img), "a refused insert leaves the cartridge alone");

    {
        SCOPED_TRACE("missing file");
        adamcore_opts o = rom_opts(im, 1);
        // The test never creates this path, so creation must fail.
        const std::string missing = (std::filesystem::temp_directory_path() / "vessaro_no_such_cart.rom").string();
        o.cart_path = missing.c_str();
        EXPECT_FALSE(create(o));
    }
    {
        SCOPED_TRACE("empty file");
        TempFile empty("empty_cart", {});
        adamcore_opts o = rom_opts(im, 1);
        o.cart_path = empty.path();
        EXPECT_FALSE(create(o));
    }
    {
        SCOPED_TRACE("a file longer than 32 KiB that is no bank-switched size is refused");
        // Each length here is over 32 KiB, and creation must fail for every one of them.
        for (int size : {40000, 32769, 48 * 1024, 2 * 1024 * 1024}) {
            TempFile file("long_cart", image_of(size));
            adamcore_opts o = rom_opts(im, 1);
            o.cart_path = file.path();
            EXPECT_FALSE(create(o)) << size;
        }
    }
    {
        SCOPED_TRACE("a 64 KiB file is a bank-switched cartridge: its last bank, then bank 0");
        const std::vector<uint8_t> mega = image_of(65536);
        TempFile file("mega_cart", mega);
        adamcore_opts o = rom_opts(im, 1);
        o.cart_path = file.path();
        MachinePtr f = create(o);
        ASSERT_TRUE(f);
        // The window holds the last 16 KiB bank, bytes 49152..65535, at 0x8000-0xBFFF, followed by
        // bank 0 at 0xC000-0xFFFF.
        std::vector<uint8_t> seen(mega.begin() + 3 * 16384, mega.end());
        seen.insert(seen.end(), mega.begin(), mega.begin() + 16384);
        expect_window(f.get(), seen, "last bank and bank 0");
    }
    {
        SCOPED_TRACE("an empty path means no cartridge");
        adamcore_opts o = rom_opts(im, 1);
        // An empty string is taken as no cartridge rather than as a missing file. Creation
        // succeeds, and 0x8000 reads 0xFF.
        o.cart_path = "";
        MachinePtr f = create(o);
        ASSERT_TRUE(f);
        EXPECT_EQ(adamcore_peek(f.get(), 0x8000), 0xFF);
    }
}

// What cannot be a cartridge is refused with its reason, and never opened in
// a way that blocks: a FIFO named as the cartridge would otherwise hold the
// machine's creation (the emulation thread) in open() for ever.
TEST(CartLoad, FilesThatCannotBeCartridgesSayWhy) {
    // The process id in the directory name keeps separate test processes from sharing a FIFO.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vessaro_cart_kinds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "game.rom").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TempFile empty("empty_kind", {});
    TempFile good("good_kind", image_of(100));
    // Each case pairs a path with the reason text that adamcore_cart_check must write, or with
    // null when the path must load.
    const struct {
        std::string path;
        const char* why;  // null: loads
    } cases[] = {
        {(dir / "missing.rom").string(), "not found"},
        {(dir / "missing.rom" / "below").string(), "not found"},
        {dir.string(), "not a regular file"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {empty.path(), "the file is empty"},
        {good.path(), nullptr},
    };
    const Images im = quiet_images();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Run where a blocked open can be released: a writer on the FIFO ends it.
        auto done = std::async(std::launch::async, [&] {
            // The buffer starts as "unchanged", so a check that never writes it fails. The
            // expected text is always either a reason or the empty string.
            char why[128] = "unchanged";
            const int rc = adamcore_cart_check(c.path.c_str(), why, sizeof why);
            adamcore_opts o = rom_opts(im, 1);
            o.cart_path = c.path.c_str();
            const bool created = static_cast<bool>(create(o));
            return std::make_tuple(rc, std::string(why), created);
        });
        // After 5 seconds the case counts as blocked. Opening the FIFO for writing lets a reader
        // stuck in open() return. done.wait() must finish before the loop moves on, because the
        // lambda refers to c and im by reference.
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked";
            const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            done.wait();
            ::close(w);
            continue;
        }
        const auto [rc, why, created] = done.get();
        // A refusal gives -1 with its reason. A loadable file gives 0, an empty reason and a
        // created machine.
        EXPECT_EQ(rc, c.why ? -1 : 0);
        EXPECT_EQ(why, c.why ? c.why : "");
        EXPECT_EQ(created, c.why == nullptr);
    }
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The cartridge handler

struct Handler {
    // Records every call in order: 'r' with the offset and cpu_access, or 'w' with the offset and
    // the value written.
    std::vector<std::tuple<char, uint16_t, int>> calls;  // 'r' offset cpu_access / 'w' offset value
    int attached = 0;
    void* attach_ctx = nullptr;

    // Returns offset ^ 0xA5, so a test can tell a handler read from a window byte and see which
    // offset the handler was given.
    static uint8_t read(void* ctx, uint16_t offset, int cpu_access) {
        static_cast<Handler*>(ctx)->calls.emplace_back('r', offset, cpu_access);
        return static_cast<uint8_t>(offset ^ 0xA5);
    }
    static void write(void* ctx, uint16_t offset, uint8_t value) {
        static_cast<Handler*>(ctx)->calls.emplace_back('w', offset, value);
    }
    // Counts attach calls and keeps the context received, so a test can check that attach ran once
    // with the pointer passed to adamcore_set_cart_ops.
    static void attach(void* ctx) {
        static_cast<Handler*>(ctx)->attached++;
        static_cast<Handler*>(ctx)->attach_ctx = ctx;
    }
    // Returns the calls so far and clears the log, so each check sees only the accesses since the
    // previous take.
    std::vector<std::tuple<char, uint16_t, int>> take() {
        auto out = calls;
        calls.clear();
        return out;
    }
};

using Calls = std::vector<std::tuple<char, uint16_t, int>>;

// ADAM with the probe in internal RAM below, so the upper half is free to be
// anything.
struct HandlerRig {
    // Members are initialized in declaration order, so im exists before the constructor body
    // creates m. The Probe starts empty because m does not exist yet when p is initialized.
    Images im = quiet_images();
    MachinePtr m;
    Probe p{nullptr, 0};
    HandlerRig() {
        m = create(rom_opts(im, 0));
        const std::vector<uint8_t> img = image_of(32768);
        // A full 32 KiB image fills the window. Once the handler is removed, 0x8123 must read
        // rom_byte(0x44, 0x123).
        adamcore_cart_insert(m.get(), img.data(), 32768);
        p = Probe(m.get(), k_adam_probe);
        // mem_ctl 0x01 is selected before k_probe is copied to k_adam_probe, so the probe program
        // is present at that address under the map the later probe calls use.
        p.out(0x7F, 0x01);
        for (uint16_t k = 0; k < k_probe_size; ++k) adamcore_poke(m.get(), k_adam_probe + k, k_probe[k]);
    }
};

// Installing the ops calls attach once with the given context. From then on, reads and writes to
// the cartridge half reach the handler with the offset measured from 0x8000.
TEST(CartHandler, ReadsWritesAndAttach) {
    HandlerRig r;
    Handler h;
    const adamcore_cart_ops ops{Handler::read, Handler::write, Handler::attach};
    adamcore_set_cart_ops(r.m.get(), &ops, &h);
    EXPECT_EQ(h.attached, 1);
    EXPECT_EQ(h.attach_ctx, &h);

    r.p.out(0x7F, 0x0D);  // upper half: cartridge
    EXPECT_EQ(r.p.read(0x8123), static_cast<uint8_t>(0x0123 ^ 0xA5));
    r.p.write(0xF234, 0x55);
    // The offsets are relative to 0x8000: 0x8123 becomes 0x0123, and 0xF234 becomes 0x7234. A CPU
    // read passes cpu_access 1.
    EXPECT_EQ(h.take(), (Calls{{'r', 0x0123, 1}, {'w', 0x7234, 0x55}}));

    EXPECT_EQ(adamcore_peek(r.m.get(), 0x9000), static_cast<uint8_t>(0x1000 ^ 0xA5));
    adamcore_poke(r.m.get(), 0x9000, 0x11);
    // peek goes through the handler with cpu_access 0; poke does not reach it at all.
    EXPECT_EQ(h.take(), (Calls{{'r', 0x1000, 0}})) << "peek reads with cpu_access 0; poke never reaches the handler";

    r.p.out(0x7F, 0x05);  // upper half: empty expansion ROM socket
    EXPECT_EQ(r.p.read(0xA000), 0xFF);
    r.p.write(0xA001, 0x66);
    // In the socket map, the read returned 0xFF with no call, while the write arrived at offset
    // 0xA001 - 0x8000 = 0x2001.
    EXPECT_EQ(h.take(), (Calls{{'w', 0x2001, 0x66}})) << "the socket's writes go to the handler, reads do not";
    adamcore_poke(r.m.get(), 0xA001, 0x67);
    EXPECT_TRUE(h.take().empty());

    for (uint8_t ctl : {0x01, 0x09}) {  // internal or expansion RAM: the handler is not involved
        r.p.out(0x7F, ctl);
        r.p.write(0xB000, 0x42);
        EXPECT_EQ(r.p.read(0xB000), 0x42);
        EXPECT_TRUE(h.take().empty()) << "mem_ctl " << +ctl;
    }

    // Null ops remove the handler without a second attach call, and the 32 KiB image shows again.
    // A CPU write to it changes nothing.
    adamcore_set_cart_ops(r.m.get(), nullptr, nullptr);
    r.p.out(0x7F, 0x0D);
    EXPECT_EQ(r.p.read(0x8123), rom_byte(0x44, 0x123)) << "removed: the window shows again";
    r.p.write(0x8123, 0x00);
    EXPECT_EQ(r.p.read(0x8123), rom_byte(0x44, 0x123));
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.attached, 1);
}

// A null callback is simply not used. Because attach is null here, installing these ops leaves
// attached at 0.
TEST(CartHandler, PartialHandlers) {
    HandlerRig r;
    Handler h;
    r.p.out(0x7F, 0x0D);
    {
        SCOPED_TRACE("write only: reads come from the window");
        const adamcore_cart_ops ops{nullptr, Handler::write, nullptr};
        adamcore_set_cart_ops(r.m.get(), &ops, &h);
        EXPECT_EQ(r.p.read(0x8010), rom_byte(0x44, 0x10));
        r.p.write(0x8010, 0x99);
        EXPECT_EQ(h.take(), (Calls{{'w', 0x0010, 0x99}}));
        EXPECT_EQ(h.attached, 0);
    }
    {
        SCOPED_TRACE("read only: writes are dropped");
        const adamcore_cart_ops ops{Handler::read, nullptr, nullptr};
        adamcore_set_cart_ops(r.m.get(), &ops, &h);
        r.p.write(0x8010, 0x99);
        // 0x10 ^ 0xA5 is the handler's value, and the log holds no 'w' entry, so the write was
        // dropped.
        EXPECT_EQ(r.p.read(0x8010), 0x10 ^ 0xA5);
        EXPECT_EQ(h.take(), (Calls{{'r', 0x0010, 1}}));
    }
}

}  // namespace
