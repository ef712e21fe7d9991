// A whole ADAM made from the built-in ROM images, for the tests of EOS, the
// word processor and the boot disk: it runs frames, reads the 40-column text
// screen, types keys, and can stand in for AdamNet devices (disk drives, data
// pack, printer) the way the peripheral link would.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/roms_embedded.h"
#include "core/tms9928a.h"

namespace adamtest {

constexpr uint16_t kPcb = 0xFEC0;         // where the bus looks after a reset
constexpr uint16_t kEosPcbPointer = 0xFD70;
constexpr int kDcbSize = 21;
constexpr int kCols = 40;
constexpr int kBlock = 1024;
constexpr int kDiskBytes = 160 * kBlock;

// ADAM key codes used by the tests.
enum : int {
    kBackSpace = 0x08,
    kTab = 0x09,
    kReturn = 0x0D,
    kSmartI = 0x81,
    kSmartII = 0x82,
    kSmartV = 0x85,
    kSmartVI = 0x86,
    kInsert = 0x94,
    kDelete = 0x97,
    kUp = 0xA0,
    kRight = 0xA1,
    kDown = 0xA2,
    kLeft = 0xA3,
    kHome = 0xA8,
};

inline std::vector<int> keys(const std::string& text) { return {text.begin(), text.end()}; }
inline std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::vector<uint8_t> read_test_disk() {
    std::ifstream f(VESSARO_TESTDISK, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class AdamMachine {
public:
    // An ADAM, or with `coleco` 1 a ColecoVision (whose Reset Computer still
    // starts the word processor). With a port, the machine listens for a
    // peripheral on 127.0.0.1 there.
    explicit AdamMachine(int coleco = 0, int boip_port = 0) {
        adamcore_opts o{};
        o.os7_rom = adam_rom_os7;
        o.eos_rom = adam_rom_eos;
        o.wp_rom = adam_rom_wp;
        o.coleco = coleco;
        o.boip_port = boip_port;
        o.boip_host = "127.0.0.1";
        m_ = adamcore_create(&o);
    }
    ~AdamMachine() { adamcore_destroy(m_); }
    AdamMachine(const AdamMachine&) = delete;
    AdamMachine& operator=(const AdamMachine&) = delete;

    adamcore* m() { return m_; }

    // --- devices served in place of the peripheral --------------------------

    // A block device (4-8) holding `image`. Like the peripheral link, the
    // first read of a block number not read before fails with 9Bh and the
    // retry transfers it; a write makes the next read fail once again.
    void attach_block_device(int device, std::vector<uint8_t> image) {
        install_hooks();
        blocks_[device].image = std::move(image);
    }
    void attach_printer() {
        install_hooks();
        printer_ = true;
    }
    // The clock (device 3) giving this date (year - 1900, month, day).
    void attach_clock(uint8_t year, uint8_t month, uint8_t day) {
        install_hooks();
        clock_ = {year, month, day, 12, 0, 0, 0, static_cast<uint8_t>((1900 + year) & 0xFF),
                  static_cast<uint8_t>((1900 + year) >> 8)};
        has_clock_ = true;
    }
    // Counts the requests the guest writes into its DCBs, without serving them.
    void watch_requests() { install_hooks(); }

    std::vector<uint8_t>& image(int device) { return blocks_[device].image; }
    const std::vector<uint32_t>& block_reads(int device) { return blocks_[device].reads; }
    const std::string& printed() const { return printed_; }
    int requests(int device, int command) const {
        auto it = requests_.find(device * 16 + command);
        return it == requests_.end() ? 0 : it->second;
    }

    // --- running -------------------------------------------------------------

    // Frames at the NTSC rate of the host clock instead of as fast as they
    // run: a real peripheral answers in host time, EOS waits in machine time.
    void pace_in_real_time() {
        real_time_ = true;
        next_frame_ = std::chrono::steady_clock::now();
    }

    void frame() {
        if (real_time_) {
            next_frame_ += std::chrono::microseconds(16688);
            const auto now = std::chrono::steady_clock::now();
            if (next_frame_ > now) std::this_thread::sleep_until(next_frame_);
            else next_frame_ = now;  // behind (a long bounded wait): do not race to catch up
        }
        if (!hooked_) {
            adamcore_run_frame(m_);
            return;
        }
        int changed = 0;
        while (adamcore_debug_run(m_, 0, 0, &changed) != ADAMCORE_RUN_FRAME_DONE) {
        }
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) frame();
    }
    // Frames run until `done` holds (checked after each), or -1 after `limit`.
    int run_until(const std::function<bool()>& done, int limit) {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (done()) return i;
        }
        return -1;
    }

    // Starts a program placed in RAM: PC and SP set, the rest as it is.
    void jump(uint16_t pc, uint16_t sp) {
        adamcore_regs r{};
        adamcore_get_regs(m_, &r);
        r.pc = pc;
        r.sp = sp;
        r.halted = 0;
        adamcore_set_regs(m_, &r);
    }
    void poke_block(uint16_t addr, const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) adamcore_poke(m_, static_cast<uint16_t>(addr + i), bytes[i]);
    }
    uint8_t peek(uint16_t addr) { return adamcore_peek(m_, addr); }
    uint16_t peek16(uint16_t addr) {
        return static_cast<uint16_t>(peek(addr) | peek(static_cast<uint16_t>(addr + 1)) << 8);
    }
    uint8_t mem_ctl() {
        uint8_t mem = 0, an = 0;
        int game = 0;
        adamcore_get_machine_state(m_, &mem, &an, &game);
        return mem;
    }

    // --- the text screen ----------------------------------------------------

    const tms9928a& vdp() { return *adamcore_vdp_vram(m_); }
    bool text_mode_on() { return (vdp().regs[1] & 0x50) == 0x50; }
    uint8_t cell(int row, int col) {
        const int names = (vdp().regs[2] & 0x0F) * 0x400;
        return vdp().vram[(names + row * kCols + col) & 0x3FFF];
    }
    // One row of 40 characters with the inverse-video bit taken off.
    std::string row(int r) {
        std::string s;
        for (int c = 0; c < kCols; ++c) s += static_cast<char>(cell(r, c) & 0x7F);
        return s;
    }
    std::string row_trimmed(int r) {
        std::string s = row(r);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    bool screen_contains(const std::string& text) {
        for (int r = 0; r < 24; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
    // The first cell shown in inverse video in rows first..last, as row*40+col.
    int inverse_cell(int first, int last) {
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < kCols; ++c)
                if (cell(r, c) & 0x80) return r * kCols + c;
        return -1;
    }

    // --- keys ---------------------------------------------------------------

    // The keyboard DCB's status byte: 4 while a read waits for a key.
    uint8_t keyboard_dcb_status() {
        const uint16_t pcb = peek16(kEosPcbPointer);
        const int n = peek(static_cast<uint16_t>(pcb + 3));
        for (int i = 0; i < n && i < 32; ++i) {
            const uint16_t dcb = static_cast<uint16_t>(pcb + 4 + kDcbSize * i);
            if ((peek(static_cast<uint16_t>(dcb + 16)) & 0x0F) == 1) return peek(dcb);
        }
        return 0;
    }
    // Types the keys and runs until the guest has read them all and waits for
    // the next one (a read pending at the end of a frame means the key ring is
    // empty), then half a second more for the screen to catch up: redrawing
    // after a key in a very long line takes the word processor several frames.
    void type(const std::vector<int>& codes, int limit = 3000) {
        for (size_t i = 0; i < codes.size(); i += 200) {
            for (size_t k = i; k < codes.size() && k < i + 200; ++k) adamcore_inject_key(m_, codes[k]);
            frame();
            const int frames = run_until([&] { return keyboard_dcb_status() == 4; }, limit);
            ASSERT_GT(frames, 0) << "the keys were not all read";
        }
        run(30);
    }
    void type_text(const std::string& text) { type(keys(text)); }

private:
    struct BlockDevice {
        std::vector<uint8_t> image;
        bool primed = false;
        uint32_t last_block = 0;
        std::vector<uint32_t> reads;  // every block read request, failed or not
    };
    struct Request {
        uint16_t dcb;
        uint8_t command;
    };

    void install_hooks() {
        if (hooked_) return;
        hooked_ = true;
        adamcore_set_bus_hook(m_, &AdamMachine::bus_hook, this);
        adamcore_set_exec_hook(m_, &AdamMachine::exec_hook, this);
    }

    // A command written into a DCB is noted here (the write has not happened
    // yet) and served before the next instruction runs, ahead of the bus.
    static void bus_hook(void* user, int kind, uint16_t addr, uint8_t value) {
        auto* self = static_cast<AdamMachine*>(user);
        if (kind != ADAMCORE_BUS_MEM_WRITE || value < 1 || value > 4) return;
        const uint16_t pcb = self->peek16(kEosPcbPointer);
        const int n = self->peek(static_cast<uint16_t>(pcb + 3));
        const int offset = addr - (pcb + 4);
        if (pcb == 0 || offset < 0 || offset % kDcbSize != 0 || offset / kDcbSize >= n) return;
        const int device = self->peek(static_cast<uint16_t>(addr + 16)) & 0x0F;
        self->requests_[device * 16 + value] += 1;
        const bool served = self->blocks_.count(device) != 0 || (device == 2 && self->printer_) ||
                            (device == 3 && self->has_clock_);
        if (served) self->pending_.push_back({addr, value});
    }
    static int exec_hook(void* user, adamcore*, uint16_t) {
        auto* self = static_cast<AdamMachine*>(user);
        if (self->pending_.empty()) return 0;
        for (const Request& r : self->pending_) self->serve(r);
        self->pending_.clear();
        return 0;
    }

    void serve(const Request& r) {
        const uint16_t dcb = r.dcb;
        const int device = peek(static_cast<uint16_t>(dcb + 16)) & 0x0F;
        const uint16_t buf = peek16(static_cast<uint16_t>(dcb + 1));
        int len = peek16(static_cast<uint16_t>(dcb + 3));
        if (len == 0 || len > kBlock) len = kBlock;
        uint8_t status = 0x80;
        if (r.command == 1) {
            const uint8_t reply[4] = {0x00, 0x04, 0x00, 0x00};
            for (int i = 0; i < 4; ++i) adamcore_poke(m_, static_cast<uint16_t>(dcb + 17 + i), reply[i]);
        } else if (device == 3) {
            if (r.command == 4) {
                for (int i = 0; i < 9 && i < len; ++i) adamcore_poke(m_, static_cast<uint16_t>(buf + i), clock_[i]);
                adamcore_poke(m_, static_cast<uint16_t>(dcb + 3), 9);
                adamcore_poke(m_, static_cast<uint16_t>(dcb + 4), 0);
            }
        } else if (device == 2 && r.command == 3) {
            for (int i = 0; i < len; ++i) printed_ += static_cast<char>(peek(static_cast<uint16_t>(buf + i)));
        } else if (r.command == 3 || r.command == 4) {
            BlockDevice& d = blocks_[device];
            const uint32_t block = peek16(static_cast<uint16_t>(dcb + 5)) |
                                   static_cast<uint32_t>(peek16(static_cast<uint16_t>(dcb + 7))) << 16;
            const size_t at = static_cast<size_t>(block) * kBlock;
            if (at + kBlock > d.image.size()) {
                status = 0x9B;
            } else if (r.command == 3) {
                for (int i = 0; i < kBlock; ++i) d.image[at + i] = peek(static_cast<uint16_t>(buf + i));
                d.primed = false;
            } else {
                d.reads.push_back(block);
                if (!d.primed || d.last_block != block) {
                    d.primed = true;
                    d.last_block = block;
                    status = 0x9B;
                } else {
                    for (int i = 0; i < len; ++i) adamcore_poke(m_, static_cast<uint16_t>(buf + i), d.image[at + i]);
                    adamcore_poke(m_, static_cast<uint16_t>(dcb + 3), static_cast<uint8_t>(len));
                    adamcore_poke(m_, static_cast<uint16_t>(dcb + 4), static_cast<uint8_t>(len >> 8));
                }
            }
        }
        adamcore_poke(m_, dcb, status);
    }

    adamcore* m_ = nullptr;
    bool hooked_ = false;
    bool real_time_ = false;
    std::chrono::steady_clock::time_point next_frame_;
    std::map<int, BlockDevice> blocks_;
    bool printer_ = false;
    bool has_clock_ = false;
    std::array<uint8_t, 9> clock_{};
    std::string printed_;
    std::map<int, int> requests_;
    std::vector<Request> pending_;
};

// Boots to the word processor (its smart-key labels on screen) and returns
// the frames it took, or -1.
inline int boot_to_word_processor(AdamMachine& a, int limit = 120) {
    return a.run_until([&] { return a.text_mode_on() && a.row(23).find("PRINT") != std::string::npos; }, limit);
}

}  // namespace adamtest
