// EOS's video and controller group is OS7's own code: the character set
// entries as the C library for the ADAM uses them (FD17h loads the set,
// FD38h writes chosen characters), CALC_OFFSET, the sprite attributes
// through an order table and POLLER's ten bytes.
#include <cstring>
#include <vector>

#include "core/roms_embedded.h"
#include "tests/roms/adam_machine.h"

extern const unsigned char guest_eos_video[];
extern const unsigned guest_eos_video_size;

using namespace adamtest;

namespace {

// The OS7 ROM's glyph of a character (the same font.inc).
std::vector<uint8_t> glyph(int ch) {
    const int a = adam_rom_os7[0x6A] | adam_rom_os7[0x6B] << 8;
    const uint8_t* g = &adam_rom_os7[a + (ch - 0x41) * 8];
    return std::vector<uint8_t>(g, g + 8);
}

TEST(AdamEosVideo, SharedRoutinesAsProgramsCallThem) {
    AdamMachine a;
    ASSERT_GT(boot_to_word_processor(a), 0);
    adamcore_set_joystick(a.m(), 0, 0x3F75);  // controller 1: left fire, key 5
    adamcore_set_joystick(a.m(), 1, 0x7D7F);  // controller 2: right
    a.poke_block(0x9000, guest_eos_video, guest_eos_video_size);
    a.jump(0x9000, 0x9700);
    ASSERT_GT(a.run_until([&] { return a.peek(0x98FF) == 0x5A; }, 60), 0);
    const tms9928a& v = a.vdp();
    for (int ch : {0x20, 0x41, 0x5A, 0x7E})
        EXPECT_EQ(std::vector<uint8_t>(v.vram + ch * 8, v.vram + ch * 8 + 8), glyph(ch)) << "FD17h loads " << ch;
    EXPECT_EQ(std::vector<uint8_t>(v.vram + 0x400, v.vram + 0x408), glyph('A')) << "FD38h";
    EXPECT_EQ(std::vector<uint8_t>(v.vram + 0x408, v.vram + 0x410), glyph('B'));
    EXPECT_EQ(a.peek16(0x9800), 3 * 32 + 7);
    // Local entry 0 to sprite 1, entry 1 to sprite 0, then the terminator.
    EXPECT_EQ(std::vector<uint8_t>(v.vram + 0x1B00, v.vram + 0x1B09),
              (std::vector<uint8_t>{30, 40, 0x42, 0x06, 10, 20, 0x41, 0x0F, 0xD0}));
    std::vector<uint8_t> pads(10), one(10);
    for (int i = 0; i < 10; ++i) pads[i] = a.peek(static_cast<uint16_t>(0x9810 + i));
    for (int i = 0; i < 10; ++i) one[i] = a.peek(static_cast<uint16_t>(0x9820 + i));
    EXPECT_EQ(pads, (std::vector<uint8_t>{0x02, 0, 0, 0x0F, 0, 0, 0x40, 0, 5, 0})) << "controller 2, then 1";
    EXPECT_EQ(std::vector<uint8_t>(one.begin() + 5, one.end()), (std::vector<uint8_t>{0, 0x40, 0, 5, 0}));
    EXPECT_EQ(a.peek16(0x9830), 0x1234);
    EXPECT_EQ(a.peek16(0x9832), 0x5678);
    EXPECT_EQ(a.peek16(0x9834), 0x9ABC);
}

}  // namespace
