// EOS block reads and writes over the real peripheral link, against a disk
// drive with the faults a real peripheral has: the machine listens on a
// loopback port, the scripted drive connects, and the ADAM boots a disk or
// stores and gets a document through it. The link itself fails the first read
// of every new block; EOS must not take that, or one more transient failure,
// for a missing drive.
#include "tests/roms/adam_machine.h"
#include "tests/roms/disk_peer.h"
#include "tolvane/eos_format.h"

using namespace adamtest;

namespace {

constexpr int kStatusRow = 21;  // the word processor's message line

const PeerFaults kFaults[] = {
    {"CorruptsFirstTransfer", 0, true, false},
    {"RefusesOnce", 0, false, true},
    {"Late10ms", 10, false, false},
    {"Late100ms", 100, false, false},
    {"Late400ms", 400, false, false},
    {"Late10To400ms", -1, false, false},
};

class AdamOverTheLink : public ::testing::TestWithParam<PeerFaults> {
protected:
    void SetUp() override {
        port_ = boiptest::free_port();
        ASSERT_GT(port_, 0);
    }
    // A machine listening on the port, paced in real time, with the drive
    // connected to it holding `image`.
    void start(std::vector<uint8_t> image) {
        a_ = std::make_unique<AdamMachine>(0, port_);
        ASSERT_NE(a_->m(), nullptr) << "no listener on port " << port_;
        a_->pace_in_real_time();
        drive_ = std::make_unique<DiskPeer>(port_, std::move(image), GetParam());
        ASSERT_TRUE(drive_->connected());
    }
    std::string status() {
        const std::string s = a_->row_trimmed(kStatusRow);
        return s.empty() ? s : s.substr(s.find_first_not_of(' '));
    }

    int port_ = 0;
    std::unique_ptr<AdamMachine> a_;
    std::unique_ptr<DiskPeer> drive_;
};

TEST_P(AdamOverTheLink, BootsTheDisk) {
    const std::vector<uint8_t> disk = read_test_disk();
    ASSERT_EQ(disk.size(), static_cast<size_t>(kDiskBytes)) << "boot disk image " << VESSARO_TESTDISK;
    start(disk);
    AdamMachine& a = *a_;
    const int frames = a.run_until([&] { return a.screen_contains("TYPE ON THE KEYBOARD:"); }, 30 * 60);
    ASSERT_GT(frames, 0) << "not booted; screen row 0: " << a.row(0) << ", status: " << status();
    EXPECT_EQ(a.row_trimmed(0), "VESSARO BOOT DISK OK");
    EXPECT_EQ(a.row_trimmed(1), "LOADED FROM DEVICE 4");
    if (GetParam().delay_ms == 0) {
        EXPECT_GT(drive_->faults_played(), 0) << "the fault was never played";
    }
}

TEST_P(AdamOverTheLink, GetsAndStoresADocument) {
    // A blank disk as Tolvane makes it (the word processor starts) with a
    // document stored the earlier way in its free space: the header block
    // 128, the text from block 129.
    std::vector<uint8_t> disk = tolvane::eos_blank_medium(160, "LINK", {124, 2, 3});
    const std::string magic = "VWPTEXT1", text = "Stored\rEarlier";
    std::copy(magic.begin(), magic.end(), disk.begin() + 128 * kBlock);
    disk[128 * kBlock + 8] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), disk.begin() + 129 * kBlock);
    start(disk);
    AdamMachine& a = *a_;
    ASSERT_GT(boot_to_word_processor(a, 30 * 60), 0) << a.row(0);

    a.type(join({{kSmartVI}, keys("OLD"), {kReturn}}));
    ASSERT_EQ(status(), "GOT THE TEXT FROM DISK DRIVE 1");
    EXPECT_EQ(a.row_trimmed(1), "Stored");
    EXPECT_EQ(a.row_trimmed(2), "Earlier");
    if (GetParam().delay_ms == 0) {
        EXPECT_GT(drive_->faults_played(), 0) << "the fault was never played";
    }

    a.type(join({keys("Hello"), {kReturn}}));
    a.type(join({{kSmartV}, {kBackSpace, kBackSpace, kBackSpace}, keys("LETTER"), {kReturn}}));
    ASSERT_EQ(status(), "STORED LETTER ON DISK DRIVE 1");
    disk = drive_->image();
    // The file manager's directory: LETTER in the first free block.
    const tolvane::EosEntry letter = tolvane::eos_read_entry(disk.data() + kBlock + 26);
    EXPECT_EQ(letter.name, "LETTER");
    EXPECT_EQ(tolvane::eos_file_bytes(letter), 20u);
    EXPECT_EQ(std::string(disk.begin() + letter.start * kBlock, disk.begin() + letter.start * kBlock + 20),
              "Hello\rStored\rEarlier");
}

INSTANTIATE_TEST_SUITE_P(, AdamOverTheLink, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
