// The ADAM and its peripheral end to end: the session starts the real
// peripheral library (or the same peripheral runs as a separate program), the
// peripheral connects to the machine over TCP, and the ADAM boots from a disk
// image served through it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/debug.h"
#include "core/tms9928a.h"
#include "debugger/tolvanetrace.h"
#include "session/session.h"
#include "tolvane/eos_format.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_wait_ms = 15000;  // bound on every wait for the guest

// The name table read as text, as the built-in ROMs draw characters.
std::string screen_text(const tms9928a* vdp) {
    // Bit 0x10 of register 1 selects the 40-column text mode; otherwise the table is read as 32
    // columns.
    const bool text_mode = (vdp->regs[1] & 0x10) != 0;
    const int columns = text_mode ? 40 : 32;
    // The low four bits of register 2 give the name table base in 1 KiB steps. For example, a
    // value of 6 puts it at 6 << 10 = 0x1800.
    const unsigned names = (vdp->regs[2] & 0x0Fu) << 10;
    std::string out;
    for (int k = 0; k < 24 * columns; ++k) {
        // Bit 7 selects the reversed copy of a character.
        const unsigned char ch = vdp->vram[(names + static_cast<unsigned>(k)) & 0x3FFF] & 0x7F;
        // Non-printable bytes become spaces, so each row keeps its width.
        out += (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : ' ';
        // A newline ends each row, so a phrase split across two rows does not match.
        if (k % columns == columns - 1) out += '\n';
    }
    return out;
}

// Screen text and frame count, taken on the emulation thread after each
// changed frame.
struct Watch {
    // Set in open_session before the callback is registered.
    adamsession* s = nullptr;
    // Guards the three fields that watch_frame writes on the emulation thread and the test thread
    // reads.
    std::mutex lock;
    std::string text;
    uint64_t frames = 0;
    std::vector<uint8_t> memory;  // 9000h-9010h, where guest programs leave results
};

// Registered as the session's frame callback with the Watch as user data. It gathers the readings
// without the lock and takes the lock only to move them in, so the test thread is never kept
// waiting during the VRAM and memory reads.
void watch_frame(void* user) {
    auto* w = static_cast<Watch*>(user);
    adamcore* m = adamsession_callback_machine(w->s);
    // With no machine, the previous readings are left as they were.
    if (!m) return;
    uint64_t frames = 0;
    // Only the frame count is wanted, so the first out-pointer is null.
    adamcore_debug_beam(m, nullptr, &frames);
    std::string text = screen_text(adamcore_vdp_vram(m));
    std::vector<uint8_t> memory(17);
    // 17 bytes from 0x9000 cover 9000h through 9010h inclusive.
    adamcore_peek_block(m, 0x9000, memory.data(), static_cast<int>(memory.size()));
    std::lock_guard<std::mutex> lock(w->lock);
    w->text = std::move(text);
    w->frames = frames;
    w->memory = std::move(memory);
}

// Each test gets a fresh temporary root and at most one session. TearDown stops the session and
// clears the frame callback before freeing it, so watch_frame cannot run against a freed session
// or a destroyed Watch.
class PeripheralE2E : public ::testing::Test {
protected:
    fs::path root;
    adamsession* s = nullptr;
    Watch watch;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable local
        // array.
        char templ[] = "/tmp/vessaro-e2e-XXXXXX";
        root = mkdtemp(templ);
    }
    void TearDown() override {
        if (s) {
            adamsession_stop(s);
            adamsession_set_frame_callback(s, nullptr, nullptr);
            adamsession_free(s);
        }
        // Removes the settings, data, disk copies and configurations written under the root.
        fs::remove_all(root);
    }

    // A peripheral data source: configuration with drive 1 holding `disk`
    // (empty: no media) and the BoIP port.
    fs::path make_source(const std::string& disk, int port) {
        // Disk images go in the source's SD folder, next to the configuration that names them.
        const fs::path src = root / "source";
        fs::create_directories(src / "SD");
        // Any named disk is a copy of the same test image, stored under whatever name the test
        // passes.
        if (!disk.empty()) fs::copy_file(VESSARO_TESTDISK, src / "SD" / disk);
        // With an empty disk the line reads "D1 = " and drive 1 has no media.
        // start_with_blank_disk later looks for that text in the session's copy of the
        // configuration.
        std::ofstream(src / "tolvaneconfig.ini")
            << "[BOIP]\nhost = 127.0.0.1\nport = " << port << "\n[DRIVES]\nD1 = " << disk << "\n";
        return src;
    }

    void open_session(const fs::path& source, bool with_library) {
        // The c_str pointers of these locals go into p, and the strings are alive when
        // adamsession_new runs.
        const std::string cfg = (root / "config").string(), data = (root / "data").string();
        const std::string src = source.string();
        adamsession_paths p{};
        p.settings_dir = cfg.c_str();
        p.data_dir = data.c_str();
        // An empty library path means the session does not start the peripheral itself, as the
        // separate-program test needs.
        p.tolvane_lib = with_library ? VESSARO_TOLVANE_LIB : "";
        p.tolvane_data_source = src.c_str();
        s = adamsession_new(&p);
        ASSERT_NE(s, nullptr);
        watch.s = s;
        // Registered only after watch.s is set, since watch_frame reads it.
        adamsession_set_frame_callback(s, watch_frame, &watch);
    }

    // Machine 0, with audio and gamepad off, so the tests need no sound or input devices.
    adamsession_opts adam() {
        adamsession_opts o{};
        adamsession_default_opts(s, &o);
        o.machine = 0;
        o.start_audio = 0;
        o.enable_gamepad = 0;
        return o;
    }

    // The session started with a blank disk in drive 1, formatted as Tolvane
    // makes them, and the word processor on screen; the image's path, or
    // empty on failure.
    fs::path start_with_blank_disk() {
        // The first start runs with an empty drive until the word processor appears. It leaves the
        // session's SD folder and its tolvane configuration in place for the edits below.
        open_session(make_source("", 65216), true);
        adamsession_opts o = adam();
        if (adamsession_start(s, &o) != 0 || wait_for_text("WORD PROCESSOR") == 0) return {};
        const fs::path sd = adamsession_sd_path(s);
        // The machine stays stopped while the image is written and the configuration edited, and
        // starts again afterwards.
        adamsession_stop(s);
        const fs::path image = sd / "blank.dsk";
        {
            // 160 blocks of 1 KiB, the 163840-byte size the tests check later. The other arguments
            // are passed as they stand.
            const std::vector<uint8_t> blank = tolvane::eos_blank_medium(160, "BLANK", {125, 6, 1});
            std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(blank.data()),
                                                         static_cast<std::streamsize>(blank.size()));
        }
        {
            std::ifstream in(root / "data" / "tolvane" / "tolvaneconfig.ini");
            std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Replaces the first five-character "D1 = " with "D1 = blank.dsk", so the drive that
            // had no image now names the blank disk.
            cfg.replace(cfg.find("D1 = "), 5, "D1 = blank.dsk");
            std::ofstream(root / "data" / "tolvane" / "tolvaneconfig.ini") << cfg;
        }
        if (adamsession_start(s, &o) != 0) return {};
        // The peripheral's first connection resets the ADAM: type only after it.
        for (int ms = 0; ms < k_wait_ms && !adamsession_tolvane_link(s); ms += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Gives up with an empty path if the link never came up.
        if (!adamsession_tolvane_link(s)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The word processor must be back on screen after the reset before anyone types.
        if (wait_for_text("WORD PROCESSOR") == 0) return {};
        return image;
    }
    void keys(const std::vector<int>& codes) {
        for (size_t k = 0; k < codes.size(); ++k) {
            adamsession_key(s, codes[k]);
            // After every 32 keys the sender waits 60 ms, so the guest can drain its keyboard
            // queue, which holds 255 keys.
            if (k % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    void type(const std::string& text) { keys(std::vector<int>(text.begin(), text.end())); }

    // Waits until the screen shows `what`; the frame count when it did, or 0.
    uint64_t wait_for_text(const std::string& what) {
        // Polls every 10 ms for up to k_wait_ms. The lock is held only for the check and never
        // across the sleep.
        for (int ms = 0; ms < k_wait_ms; ms += 10) {
            {
                std::lock_guard<std::mutex> lock(watch.lock);
                // Returns the count of the frame that showed the text, so callers can use 0 to
                // mean not found.
                if (watch.text.find(what) != std::string::npos) return watch.frames;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    std::string screen() {
        std::lock_guard<std::mutex> lock(watch.lock);
        return watch.text;
    }
};

TEST_F(PeripheralE2E, BootsFromTheDiskInDriveOneAndEchoesKeys) {
    open_session(make_source("boot.dsk", 65216), true);
    adamsession_opts o = adam();
    // Taken before start, so the wall time includes launching the peripheral.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    // With the library path given, the peripheral must be running as soon as start returns. The
    // last error explains a failure.
    ASSERT_TRUE(adamsession_tolvane_running(s)) << adamsession_last_error(s);

    const uint64_t frames = wait_for_text("VESSARO BOOT DISK OK");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_GT(frames, 0u) << screen();
    EXPECT_TRUE(adamsession_tolvane_link(s));
    // Dividing the frame count by 59.9227 gives the emulated seconds printed beside it.
    std::printf("disk program on screen after %llu frames (%.2f emulated s), %.2f s wall\n",
                static_cast<unsigned long long>(frames), frames / 59.9227, wall);
    // Puts the boot frame count into the test report.
    RecordProperty("boot_frames", static_cast<int>(frames));

    EXPECT_NE(wait_for_text("TYPE ON THE KEYBOARD:"), 0u) << screen();
    // Each character is sent as its own key code.
    for (char ch : std::string("ECHO42")) adamsession_key(s, ch);
    EXPECT_NE(wait_for_text("ECHO42"), 0u) << screen();
}

TEST_F(PeripheralE2E, EmptyDriveFallsThroughToTheWordProcessor) {
    open_session(make_source("", 65216), true);
    adamsession_opts o = adam();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    ASSERT_TRUE(adamsession_tolvane_running(s)) << adamsession_last_error(s);
    EXPECT_NE(wait_for_text("WORD PROCESSOR"), 0u) << screen();
    // With no media in drive 1, the boot disk's message must never appear.
    EXPECT_EQ(screen().find("VESSARO BOOT DISK"), std::string::npos);
}

TEST_F(PeripheralE2E, StoppingDuringADiskWriteLeavesTheImageWhole) {
    const fs::path image = start_with_blank_disk();
    ASSERT_FALSE(image.empty());

    // Typed in small bursts: the keyboard queue holds 255 keys.
    std::string text;
    int lines = 0;
    // Lines are added until the text reaches 2200 bytes, so the document spans more than two 1 KiB
    // blocks. Each line ends with a carriage return.
    for (; text.size() < 2200; ++lines) text += "line " + std::to_string(lines) + " of the stored document\r";
    for (size_t k = 0; k < text.size(); ++k) {
        // Cast through unsigned char so each key code is in 0–255.
        adamsession_key(s, static_cast<unsigned char>(text[k]));
        if (k % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Waits for the last line, so all keys were taken before the store begins.
    ASSERT_NE(wait_for_text("line " + std::to_string(lines - 1) + " of"), 0u) << screen();
    for (int key : {0x85, int{'D'}, int{'O'}, int{'C'}, 0x0D}) adamsession_key(s, key);  // smart key V: store as DOC

    // Stop as soon as the first block reaches the image.
    const auto before = fs::last_write_time(image);
    // Polls every millisecond until the image's modification time changes from its value before
    // the store.
    for (int ms = 0; ms < k_wait_ms && fs::last_write_time(image) == before; ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    adamsession_stop(s);

    // 160 × 1024 = 163840: the interrupted store must neither truncate nor grow the image.
    ASSERT_EQ(fs::file_size(image), 163840u);
    std::ifstream in(image, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The directory is whole (the first block written is the directory with
    // the new file), and every other block is either untouched (zeros) or
    // holds whole document text: 1 KiB slices of what was typed. Only the
    // document's last block may end early.
    tolvane::EosDirectory dir;
    std::string why;
    // Feeds eos_read_directory 1 KiB blocks from the saved bytes.
    const auto reader = [&](uint32_t block, uint8_t* out) {
        std::copy_n(bytes.begin() + block * 1024, 1024, out);
        return block < 160;
    };
    ASSERT_TRUE(tolvane::eos_read_directory(160, reader, dir, why)) << why;
    // The only names allowed are "~STORING~" and the final DOC.
    for (const tolvane::EosEntry& e : dir.entries) EXPECT_TRUE(e.name == "~STORING~" || e.name == "DOC") << e.name;
    int written = 0;
    int last_text_block = -1;
    for (int block = 0; block < 160; ++block) {
        const char* b = bytes.data() + block * 1024;
        // All-zero blocks count as untouched and are skipped.
        if (std::all_of(b, b + 1024, [](char c) { return c == 0; })) continue;
        // Non-zero blocks 1 to 3 are counted as written but not compared with the text. A non-zero
        // block 0 fails the ASSERT below.
        if (block >= 1 && block <= 3) {
            ++written;
            continue;
        }
        ASSERT_GE(block, 4);
        // strnlen stops at the first zero byte or at 1024, so the slice ends where the block's
        // padding starts. Finding it anywhere in the typed text shows the block holds document
        // text.
        const std::string slice(b, strnlen(b, 1024));
        EXPECT_NE(text.find(slice), std::string::npos) << "block " << block << " is not whole document text";
        // A block shorter than 1024 bytes is allowed only once; a second one fails the check
        // above.
        if (slice.size() < 1024) {
            EXPECT_EQ(last_text_block, -1) << "block " << block << " ends early but is not the last";
            last_text_block = block;
        }
    }
    // At least one block from 1 to 3 must have changed, showing the store reached the image before
    // the stop.
    EXPECT_GT(written, 0);
}

TEST_F(PeripheralE2E, WordProcessorStoresTwoNamedDocumentsAndGetsEitherBack) {
    const fs::path image = start_with_blank_disk();
    ASSERT_FALSE(image.empty()) << screen();
    // V, VI and II are key codes 0x85, 0x86 and 0x82; the previous test names 0x85 as smart key V.
    // BS is backspace and RET is carriage return.
    constexpr int V = 0x85, VI = 0x86, II = 0x82, BS = 0x08, RET = 0x0D;
    type("First letter");
    keys({V});
    type("ONE\r");
    ASSERT_NE(wait_for_text("STORED ONE ON DISK DRIVE 1"), 0u) << screen();
    keys({II, II});
    type("Second letter");
    // The debugger's packet trace records the second store as the ADAM and
    // the real peripheral exchanged it.
    adamdebug* d = adamsession_debugger(s);
    ASSERT_NE(d, nullptr);
    // Cleared here, so the trace holds only the packets of the second store.
    adamdebug_tolvane_trace_clear(d);
    keys({V, BS, BS, BS});
    type("TWO\r");
    ASSERT_NE(wait_for_text("STORED TWO ON DISK DRIVE 1"), 0u) << screen();
    {
        std::vector<adamtolvane_line> lines(ADAMTOLVANE_LINES);
        // The trace call returns how many lines it filled, and the vector is shrunk to that count.
        lines.resize(static_cast<size_t>(adamdebug_tolvane_trace(d, lines.data(), ADAMTOLVANE_LINES)));
        int block_writes = 0, block_reads = 0, commands = 0;
        for (const adamtolvane_line& l : lines) {
            const std::string text = l.text;
            // No packet in the second store may show a bad checksum.
            EXPECT_EQ(text.find("ck BAD"), std::string::npos) << text;
            if (text == "ADAM \u2192 D1 64 SEND (1024 B, ck ok)") ++block_writes;
            if (text == "D1 \u2192 ADAM B4 DATA (1024 B, ck ok)") ++block_reads;
            if (text.rfind("ADAM \u2192 D1 64 SEND block ", 0) == 0) ++commands;
        }
        // The directory is read, the file's block and the directory entry written.
        std::printf("second store: %d block reads, %d block writes, %d block commands\n", block_reads, block_writes, commands);
        EXPECT_GE(block_reads, 1);
        EXPECT_GE(block_writes, 2);
        // The test requires at least as many block commands as block transfers.
        EXPECT_GE(commands, block_reads + block_writes);
        char state[2048];
        // A positive return means the state report was written into the buffer.
        ASSERT_GT(adamdebug_tolvane_state(d, state, sizeof state), 0);
        EXPECT_NE(std::string(state).find("Bad checksums 0\n"), std::string::npos) << state;
        EXPECT_NE(std::string(state).find(" 4 D1 "), std::string::npos) << state;
    }

    keys({VI, BS, BS, BS});
    type("one\r");
    // The name is typed in lower case, and the message must show it as typed.
    ASSERT_NE(wait_for_text("GOT one FROM DISK DRIVE 1"), 0u) << screen();
    EXPECT_NE(screen().find("First letter"), std::string::npos) << screen();
    // The second letter must be gone from the screen, so the retrieved document replaced it.
    EXPECT_EQ(screen().find("Second letter"), std::string::npos) << screen();
    keys({VI, BS, BS, BS});
    type("TWO");
    keys({RET});
    ASSERT_NE(wait_for_text("GOT TWO FROM DISK DRIVE 1"), 0u) << screen();
    EXPECT_NE(screen().find("Second letter"), std::string::npos) << screen();
    adamsession_stop(s);

    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 163840u);
    tolvane::EosDirectory dir;
    std::string why;
    const auto reader = [&](uint32_t block, uint8_t* out) {
        std::copy_n(bytes.begin() + block * 1024, 1024, out);
        return block < 160;
    };
    ASSERT_TRUE(tolvane::eos_read_directory(160, reader, dir, why)) << why;
    std::vector<std::string> files;
    for (const tolvane::EosEntry& e : dir.entries) {
        // Entries marked deleted are skipped, so only live files are compared.
        if (e.attributes & tolvane::kEosDeleted) continue;
        // e.start is a block number and becomes a byte offset by multiplying by 1024.
        // eos_file_bytes gives the length of the file's contents.
        const auto from = bytes.begin() + static_cast<long>(e.start) * 1024;
        files.push_back(e.name + "=" + std::string(from, from + tolvane::eos_file_bytes(e)));
    }
    // The directory must hold exactly these two documents, in this order, with their text.
    EXPECT_EQ(files, (std::vector<std::string>{"ONE=First letter", "TWO=Second letter"}));
}

// Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back. The
// socket is closed before the port is returned.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    // The port comes back in network byte order and is converted with ntohs.
    return ntohs(a.sin_port);
}

TEST_F(PeripheralE2E, SeparatePeripheralProgramServesTheDisk) {
    const int port = free_port();
    const fs::path src = make_source("boot.dsk", port);
    // Without the library, the session does not start the peripheral; the forked program serves
    // the disk instead.
    open_session(src, false);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, execl replaces the process with the peripheral program, using the same
    // configuration. _exit(127) runs only if exec fails, skipping the parent's test teardown.
    if (child == 0) {
        const std::string config = (src / "tolvaneconfig.ini").string();
        execl(VESSARO_TOLVANE_RUN, VESSARO_TOLVANE_RUN, "--config", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    adamsession_opts o = adam();
    // External mode points the session at the address where the forked program listens.
    o.tolvane_external = 1;
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    o.tolvane_external_addr = addr.c_str();
    ASSERT_EQ(adamsession_start(s, &o), 0);
    // The reported BoIP endpoint must equal the address given.
    EXPECT_STREQ(adamsession_boip_endpoint(s), addr.c_str());
    EXPECT_NE(wait_for_text("VESSARO BOOT DISK OK"), 0u) << screen();
    adamsession_stop(s);

    // After SIGTERM the peripheral program must exit normally with status 0 for the test to pass.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// The guest boot program's bytes and their count, copied to the start of the disk image below.
extern const unsigned char guest_date_print_boot[];
extern const unsigned guest_date_print_boot_size;

// EOS's GET_DATE, SET_DATE and PR_BUFF through the session and the real
// peripheral: the date is the host's, a date set by EOS comes back, and what
// EOS prints lands in the peripheral's printer file, line end and page break
// included.
TEST_F(PeripheralE2E, EosGetsTheHostsDateAndPrintsThroughThePeripheral) {
    const fs::path src = make_source("", 65216);
    // A zeroed 160 KiB image with the guest program at its start, saved as dates.dsk.
    std::vector<char> disk(160 * 1024, 0);
    std::copy(guest_date_print_boot, guest_date_print_boot + guest_date_print_boot_size, disk.begin());
    std::ofstream(src / "SD" / "dates.dsk", std::ios::binary).write(disk.data(), static_cast<std::streamsize>(disk.size()));
    // Replaces the configuration make_source wrote, so drive 1 names dates.dsk.
    std::ofstream(src / "tolvaneconfig.ini") << "[BOIP]\nhost = 127.0.0.1\nport = 65216\n[DRIVES]\nD1 = dates.dsk\n";
    open_session(src, true);
    // The times before and after the run bracket it, so the guest's date must match one of them.
    const std::time_t before = std::time(nullptr);
    adamsession_opts o = adam();
    ASSERT_EQ(adamsession_start(s, &o), 0) << adamsession_last_error(s);

    std::vector<uint8_t> results(17, 0);
    bool done = false;
    // Polls in 20 ms steps. results is copied under the lock only once byte 16 reads 0x5A; until
    // then it keeps its zeros.
    for (int ms = 0; ms < k_wait_ms && !done; ms += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(watch.lock);
        done = watch.memory.size() == 17 && watch.memory[16] == 0x5A;
        if (done) results = watch.memory;
    }
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(done) << screen();

    // The first GET_DATE: today, as the host's clock says (either side of a midnight).
    auto date_of = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        // Day, 1-based month and tm_year, which counts years since 1900, each cast to one byte.
        return std::vector<uint8_t>{static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_mon + 1),
                                    static_cast<uint8_t>(tm.tm_year)};
    };
    const std::vector<uint8_t> got(results.begin(), results.begin() + 3);
    EXPECT_TRUE(got == date_of(before) || got == date_of(after))
        << int(got[0]) << "/" << int(got[1]) << "/" << int(got[2]);
    EXPECT_EQ(results[3], 0) << "GET_DATE's A";
    EXPECT_EQ(results[4] & 0x01, 0) << "no carry";
    EXPECT_EQ(results[5], 0) << "SET_DATE's A";
    // Bytes 7 to 9 hold the date set through SET_DATE and read back, in the same day, month, year
    // order as bytes 0 to 2.
    EXPECT_EQ((std::vector<uint8_t>(results.begin() + 7, results.begin() + 10)), (std::vector<uint8_t>{15, 6, 99}));
    EXPECT_EQ(results[10], 0);
    EXPECT_EQ(results[12], 0) << "PR_BUFF's A";
    EXPECT_EQ(results[13] & 0x01, 0);

    // The printer file lives under the session data folder's tolvane/data. The guest's text must
    // arrive byte for byte, with CR LF and a form feed.
    std::ifstream in(root / "data" / "tolvane" / "data" / "printer.txt", std::ios::binary);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(printed, "PRINTED BY EOS\r\n\f");
}
