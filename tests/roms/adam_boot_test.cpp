// Start-up of the ADAM from the built-in ROMs: EOS copied into RAM with its
// PCB where the bus looks, block 0 booted from the first device that has one,
// the word processor when none answers; and the boot disk's own program.
#include <algorithm>

#include "tests/roms/adam_machine.h"

using namespace adamtest;

namespace {

// Devices 1, 2, 4-7, 8 and 15, in the order of the DCBs after the PCB.
constexpr int kDcbDevices[] = {1, 2, 4, 5, 6, 7, 8, 15, 3};

TEST(AdamBoot, StartsTheWordProcessorWithoutPeripheral) {
    AdamMachine a;
    ASSERT_NE(a.m(), nullptr);
    const int frames = boot_to_word_processor(a);
    ASSERT_GT(frames, 0) << "no word processor within 120 frames";

    // EOS runs from E000h: its code and jump table are the ROM image.
    std::vector<uint8_t> ram(0xFD5F - 0xE000);
    adamcore_peek_block(a.m(), 0xE000, ram.data(), static_cast<int>(ram.size()));
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), adam_rom_eos));

    // The PCB at FEC0h lists the devices the machine has.
    EXPECT_EQ(a.peek16(kEosPcbPointer), kPcb);
    EXPECT_EQ(a.peek16(kPcb + 1), kPcb);
    ASSERT_EQ(a.peek(kPcb + 3), std::size(kDcbDevices));
    for (size_t i = 0; i < std::size(kDcbDevices); ++i)
        EXPECT_EQ(a.peek(static_cast<uint16_t>(kPcb + 4 + kDcbSize * i + 16)), kDcbDevices[i]) << "DCB " << i;

    // The word processor's map: its ROM below, RAM above, the EOS ROM hidden.
    uint8_t mem = 0xFF, an = 0xFF;
    int game = 1;
    adamcore_get_machine_state(a.m(), &mem, &an, &game);
    EXPECT_EQ(mem, 0);
    EXPECT_EQ(an & 2, 0);
    EXPECT_EQ(game, 0);

    // The picture shows the inverse title bar: text-colour pixels on its rows.
    a.frame();
    int w = 0, h = 0;
    const uint16_t* fb = adamcore_framebuffer(a.m(), &w, &h);
    const uint16_t white = adamcore_palette565(a.m())[15];
    const int title_pixels = static_cast<int>(
        std::count(fb + ADAMCORE_BORDER_LINES * w, fb + (ADAMCORE_BORDER_LINES + 8) * w, white));
    EXPECT_GT(title_pixels, 40 * 6 * 8 / 2);
    EXPECT_NE(a.row(0).find("WORD PROCESSOR"), std::string::npos);
}

TEST(AdamBoot, KeysTypedDuringAGameNeverReachTheWordProcessor) {
    // A ColecoVision, and an ADAM running its cartridge slot after Reset
    // Game: the game reads no keyboard, so what the user typed meanwhile
    // stays queued until Reset Computer starts the word processor.
    for (const int coleco : {1, 0}) {
        SCOPED_TRACE(coleco ? "ColecoVision" : "ADAM");
        AdamMachine a(coleco);
        if (!coleco) {
            ASSERT_GT(boot_to_word_processor(a), 0);
            adamcore_request_reset(a.m(), 1);
        }
        a.run(60);
        for (const char c : std::string("zzz")) adamcore_inject_key(a.m(), c);
        a.run(60);
        adamcore_request_reset(a.m(), 0);
        ASSERT_GT(boot_to_word_processor(a), 0) << "Reset Computer starts the word processor";
        a.run(30);
        EXPECT_EQ(a.row_trimmed(1), "");
        a.type_text("ok");
        EXPECT_EQ(a.row_trimmed(1), "ok");
    }
}

enum class Disk { None, Blank, Program };

struct BootCase {
    const char* name;
    Disk disk;       // what disk drive 1 holds
    bool data_pack;  // the boot disk image in the data-pack drive
    int expected_device;
};
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }


class AdamBootFromDevice : public ::testing::TestWithParam<BootCase> {};

TEST_P(AdamBootFromDevice, RunsBlockZeroOfTheFirstDeviceWithAProgram) {
    const BootCase& c = GetParam();
    const std::vector<uint8_t> disk = read_test_disk();
    ASSERT_EQ(disk.size(), static_cast<size_t>(kDiskBytes)) << "boot disk image " << VESSARO_TESTDISK;

    AdamMachine a;
    if (c.disk != Disk::None)
        a.attach_block_device(4, c.disk == Disk::Program ? disk : std::vector<uint8_t>(kDiskBytes, 0));
    if (c.data_pack) a.attach_block_device(8, disk);
    const int frames = a.run_until([&] { return a.screen_contains("TYPE ON THE KEYBOARD:"); }, 120);
    ASSERT_GT(frames, 0) << a.row(0);

    EXPECT_EQ(a.row_trimmed(0), "VESSARO BOOT DISK OK");
    EXPECT_EQ(a.row_trimmed(1), "LOADED FROM DEVICE " + std::to_string(c.expected_device));
    EXPECT_EQ(a.mem_ctl(), 1) << "internal RAM in both halves";
    // The first read of block 0 is refused by the link; the retry brings it.
    EXPECT_EQ(a.block_reads(c.expected_device), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(a.peek(0x0066), 0xED) << "a harmless NMI vector in the lower RAM";
}

INSTANTIATE_TEST_SUITE_P(, AdamBootFromDevice,
                         ::testing::Values(BootCase{"DiskDrive1", Disk::Program, true, 4},
                                           BootCase{"DataPack", Disk::None, true, 8},
                                           BootCase{"BlankDiskSkipped", Disk::Blank, true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// The boot disk's program, placed at C800h by hand and started the way EOS
// starts a boot block.
TEST(AdamBoot, BootDiskProgramShowsItselfAndEchoesKeys) {
    const std::vector<uint8_t> disk = read_test_disk();
    ASSERT_GE(disk.size(), static_cast<size_t>(kBlock)) << "boot disk image " << VESSARO_TESTDISK;
    AdamMachine a;
    ASSERT_GT(boot_to_word_processor(a), 0);

    a.poke_block(0xC800, disk.data(), kBlock);
    const uint8_t start[] = {0x3E, 0x01, 0xD3, 0x7F,  // ld a,1 / out (7Fh),a: RAM everywhere
                             0x06, 0x04,              // ld b,4: loaded from disk drive 1
                             0xC3, 0x00, 0xC8};       // jp C800h
    a.poke_block(0xC700, start, sizeof start);
    a.jump(0xC700, 0xFEC0);
    ASSERT_GT(a.run_until([&] { return a.screen_contains("TYPE ON THE KEYBOARD:"); }, 60), 0);
    EXPECT_EQ(a.row_trimmed(0), "VESSARO BOOT DISK OK");
    EXPECT_EQ(a.row_trimmed(1), "LOADED FROM DEVICE 4");
    // The character set is loaded: a letter has a pattern, the space none.
    const tms9928a& v = a.vdp();
    const int patterns = (v.regs[4] & 7) * 0x800;
    EXPECT_NE(std::count(v.vram + patterns + 'A' * 8, v.vram + patterns + 'A' * 8 + 8, 0), 8);
    EXPECT_EQ(std::count(v.vram + patterns + ' ' * 8, v.vram + patterns + ' ' * 8 + 8, 0), 8);

    a.type(join({keys("Hello"), {kReturn}, keys("ab"), {kBackSpace, 'c'}}));
    EXPECT_EQ(a.row_trimmed(3), "Hello");
    EXPECT_EQ(a.row_trimmed(4), "ac");

    // At the bottom the console scrolls: the first line leaves the screen.
    a.type(std::vector<int>(22, kReturn));
    EXPECT_EQ(a.row_trimmed(0), "Hello");
    EXPECT_EQ(a.row_trimmed(1), "ac");
}

}  // namespace
