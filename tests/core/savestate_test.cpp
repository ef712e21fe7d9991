// Save states of whole machines: the round trip on real programs with every
// chip at work, and the refusal of damaged and foreign states.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/roms_embedded.h"
#include "core/savestate.h"
#include "tests/core/testdata_path.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int k_rate = 44100;

struct MachineDeleter {
    void operator()(adamcore* m) const { adamcore_destroy(m); }
};
using MachinePtr = std::unique_ptr<adamcore, MachineDeleter>;

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A machine with the built-in system ROMs and an optional cartridge, and the
// sound it has made so far, rendered after every frame up to the processor's
// time as the headless front end does.
struct Machine {
    MachinePtr m;
    std::vector<int16_t> sound;
    uint64_t rendered = 0;

    Machine(int coleco, int sgm, const Bytes& cart) {
        adamcore_opts o{};
        o.os7_rom = adam_rom_os7;
        o.eos_rom = adam_rom_eos;
        o.wp_rom = adam_rom_wp;
        o.coleco = coleco;
        o.sgm = sgm;
        m.reset(adamcore_create(&o));
        if (m && !cart.empty()) {
            EXPECT_EQ(adamcore_cart_insert(m.get(), cart.data(), static_cast<int>(cart.size())),
                      static_cast<int>(cart.size()));
        }
        rendered = due();
    }
    uint64_t due() {
        adamcore_regs r{};
        adamcore_get_regs(m.get(), &r);
        return r.cycles * k_rate / ADAMCORE_CPU_HZ;
    }
    void frame() {
        adamcore_run_frame(m.get());
        const uint64_t d = due();
        const size_t at = sound.size();
        sound.resize(at + (d - rendered));
        adamcore_render_audio(m.get(), sound.data() + at, static_cast<int>(d - rendered));
        rendered = d;
    }
    Bytes save(int flags = 0) {
        Bytes b(static_cast<size_t>(adamcore_state_max_size()));
        char why[200] = "";
        const int n = adamcore_state_save(m.get(), "test", 1234, flags, b.data(), static_cast<int>(b.size()), why,
                                          sizeof why);
        EXPECT_GT(n, 0) << why;
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    Bytes picture() {
        const uint16_t* f = adamcore_framebuffer(m.get(), nullptr, nullptr);
        const auto* p = reinterpret_cast<const uint8_t*>(f);
        return Bytes(p, p + ADAMCORE_FRAME_WIDTH * ADAMCORE_FRAME_HEIGHT * 2);
    }
};

// The part of a state that depends on the machine only (not on the header's
// time and program version, nor the checksum over them).
Bytes body_of(const Bytes& state) {
    return Bytes(state.begin() + ADAMCORE_STATE_HEADER_SIZE, state.end() - 4);
}

void fix_checksum(Bytes& state) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, state.data(), static_cast<uInt>(state.size() - 4)));
    for (int i = 0; i < 4; ++i) state[state.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// The offset of a chunk's payload in a state, or 0.
size_t chunk_at(const Bytes& state, const char* tag) {
    size_t at = ADAMCORE_STATE_HEADER_SIZE;
    while (at + 8 <= state.size() - 4) {
        const uint32_t len = state[at + 4] | state[at + 5] << 8 | state[at + 6] << 16 | uint32_t(state[at + 7]) << 24;
        if (std::memcmp(&state[at], tag, 4) == 0) return at + 8;
        at += 8 + len;
    }
    return 0;
}

struct Program {
    const char* name;
    int coleco;
    int sgm;
    const char* cart;  // under the test data's cartridges/, or null
    int before;        // frames before the save
    int after;         // frames after it
    bool sounds;       // the program is heard in those frames
    // Inputs before frame f.
    std::function<void(adamcore*, int)> input;
};

void hold(adamcore* m, int f, int from, int to, uint16_t word) {
    adamcore_set_joystick(m, 0, (f >= from && f <= to) ? word : ADAMCORE_JOY_IDLE);
}

const Program k_programs[] = {
    // Sprites, music on the SN76489, the joystick.
    {"bunny", 1, 0, "homebrew/pvcollib/examples/bunny/bunny.rom", 300, 200, true,
     [](adamcore* m, int f) { hold(m, f, 200, 400, 0x7D7F); }},
    // The Super Game Module's RAM and AY-3-8910.
    {"sgmtest", 1, 1, "homebrew/pvcollib/examples/sgmtest/sgmtest.rom", 240, 120, false, nullptr},
    // A bank-switched cartridge in the middle of its banks.
    {"megacart", 1, 0, "homebrew/cvbasic/bank.rom", 200, 120, false, nullptr},
    // Sound effects started with the joystick, one before the save and one
    // after it.
    {"simplesound", 1, 0, "homebrew/pvcollib/examples/simplesound/simplesound.rom", 200, 150, true,
     [](adamcore* m, int f) {
         hold(m, f, 190, 194, 0x7D7F);
         if (f > 194) hold(m, f, 240, 244, 0x77FF & 0x7F7F);
     }},
    // The ADAM's word processor with typed keys still queued at the save.
    {"ADAM word processor", 0, 0, nullptr, 240, 200, false,
     [](adamcore* m, int f) {
         if (f == 236)
             for (char c : std::string("The quick brown fox jumps over the lazy dog. 0123456789\r"))
                 adamcore_inject_key(m, c);
     }},
};

class StateRoundTrip : public ::testing::TestWithParam<Program> {};

// A machine that ran N frames, saved, and a new machine that loaded the
// state then run M frames on like the first: same picture, sound, registers
// and state.
TEST_P(StateRoundTrip, NewMachineContinuesExactly) {
    const Program& p = GetParam();
    Bytes cart;
    if (p.cart) {
        const std::string path = vessaro_testdata_dir() + "/cartridges/" + p.cart;
        cart = read_file(path);
        if (cart.empty()) GTEST_SKIP() << path << " is absent (third-party test data)";
    }
    Machine a(p.coleco, p.sgm, cart);
    ASSERT_TRUE(a.m);
    for (int f = 0; f < p.before; ++f) {
        if (p.input) p.input(a.m.get(), f);
        a.frame();
    }
    const Bytes state = a.save();
    ASSERT_FALSE(state.empty());
    adamcore_state_info info{};
    ASSERT_EQ(adamcore_state_peek(state.data(), static_cast<int>(state.size()), &info, nullptr, 0), 0);
    EXPECT_EQ(info.machine_kind, p.coleco ? ADAMCORE_KIND_COLECOVISION : ADAMCORE_KIND_ADAM);
    EXPECT_EQ(info.frame, static_cast<uint64_t>(p.before));
    EXPECT_EQ(info.cart_size, cart.size());

    Machine b(p.coleco, p.sgm, cart);
    ASSERT_TRUE(b.m);
    char why[200] = "";
    ASSERT_EQ(adamcore_state_load(b.m.get(), state.data(), static_cast<int>(state.size()), why, sizeof why), 0) << why;
    b.rendered = b.due();
    EXPECT_EQ(b.picture(), a.picture()) << "the saved picture comes back";
    const size_t sound_before = a.sound.size();
    for (int f = p.before; f < p.before + p.after; ++f) {
        if (p.input) {
            p.input(a.m.get(), f);
            p.input(b.m.get(), f);
        }
        a.frame();
        b.frame();
    }
    EXPECT_EQ(b.picture(), a.picture());
    const std::vector<int16_t> a_after(a.sound.begin() + static_cast<long>(sound_before), a.sound.end());
    EXPECT_EQ(b.sound, a_after);
    bool audible = false;
    for (int16_t v : a.sound) audible = audible || v != a.sound.front();
    if (p.sounds) {
        EXPECT_TRUE(audible) << "the program made sound";
    }
    adamcore_regs ra{}, rb{};
    adamcore_get_regs(a.m.get(), &ra);
    adamcore_get_regs(b.m.get(), &rb);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    EXPECT_EQ(body_of(b.save()), body_of(a.save()));
}

INSTANTIATE_TEST_SUITE_P(Programs, StateRoundTrip, ::testing::ValuesIn(k_programs),
                         [](const ::testing::TestParamInfo<Program>& i) {
                             std::string n;
                             for (const char* c = i.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                             return n;
                         });

TEST(StateRoundTrip, KeysQueuedAtTheSaveAreInTheState) {
    Machine a(0, 0, {});
    for (int f = 0; f < 240; ++f) a.frame();
    for (char c : std::string("queued")) adamcore_inject_key(a.m.get(), c);
    const Bytes state = a.save();
    const size_t keys = chunk_at(state, "KEYS");
    ASSERT_NE(keys, 0u);
    EXPECT_EQ(Bytes(state.begin() + keys, state.begin() + keys + 7), (Bytes{6, 'q', 'u', 'e', 'u', 'e', 'd'}));
}

// Each damage or mismatch is refused with its reason, and the machine it was
// meant for runs on exactly as before.
TEST(StateRefusal, DamagedAndForeignStatesChangeNothing) {
    const std::string cart_path = vessaro_testdata_dir() + "/cartridges/homebrew/pvcollib/examples/bunny/bunny.rom";
    const std::string other_path = vessaro_testdata_dir() + "/cartridges/cvbasic-example.rom";
    const Bytes cart = read_file(cart_path), other = read_file(other_path);
    if (cart.empty() || other.empty()) GTEST_SKIP() << "third-party test cartridges are absent";

    Machine source(1, 0, cart);
    for (int f = 0; f < 120; ++f) source.frame();
    const Bytes good = source.save();
    Machine adam(0, 0, {});
    adam.frame();
    const Bytes adam_state = adam.save();

    struct Case {
        const char* name;
        std::function<Bytes()> make;
        int target_coleco;
        const Bytes* target_cart;
        const char* reason;
    };
    const Case cases[] = {
        {"one byte flipped", [&] { Bytes b = good; b[5000] ^= 1; return b; }, 1, &cart, "damaged"},
        {"cut short", [&] { return Bytes(good.begin(), good.begin() + 3000); }, 1, &cart, "damaged"},
        {"empty", [] { return Bytes(); }, 1, &cart, "not a Vessaro save state"},
        {"not a state", [] { return Bytes(200, 'x'); }, 1, &cart, "not a Vessaro save state"},
        {"newer format", [&] { Bytes b = good; b[8] = 2; fix_checksum(b); return b; }, 1, &cart, "format 2"},
        {"another cartridge", [&] { return good; }, 1, &other, "another cartridge"},
        {"no cartridge now", [&] { return good; }, 1, nullptr, "none is inserted"},
        {"another machine", [&] { return adam_state; }, 1, &cart, "is of an ADAM"},
        {"a value no processor holds",
         [&] { Bytes b = good; b[chunk_at(b, "Z80 ") + 16 + 10 + 4] = 7; fix_checksum(b); return b; }, 1, &cart,
         "\"Z80 \" section is not valid"},
        {"a section missing",
         [&] { Bytes b = good; std::memcpy(&b[chunk_at(b, "JOY ") - 8], "XXXX", 4); fix_checksum(b); return b; },
         1, &cart, "\"JOY \" section is missing"},
        {"a rewind state without a checksum", [&] { return source.save(ADAMCORE_STATE_NO_CHECKSUM); }, 1, &cart,
         "damaged"},
        {"a section too long",
         [&] { Bytes b = good; b[chunk_at(b, "SND ") - 2] = 0x7F; fix_checksum(b); return b; }, 1, &cart,
         "runs past its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine target(c.target_coleco, 0, c.target_cart ? *c.target_cart : Bytes());
        for (int f = 0; f < 30; ++f) target.frame();
        const Bytes before = target.save();
        const Bytes picture = target.picture();
        const Bytes bad = c.make();
        char why[200] = "";
        EXPECT_EQ(adamcore_state_load(target.m.get(), bad.data(), static_cast<int>(bad.size()), why, sizeof why), -1);
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
        EXPECT_EQ(body_of(target.save()), body_of(before)) << "the machine changed";
        EXPECT_EQ(target.picture(), picture);
    }
}

}  // namespace
