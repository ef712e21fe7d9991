// Helpers shared by the machine tests: system ROM images built in the test,
// machine creation, and a processor probe that executes single instructions
// (memory and port accesses) through the real Z80 and the machine's bus.
//
// The probe is a short block of code placed where it stays visible whatever
// the banking: at 0x1000 in the word-processor and OS7 images and in the
// lower half of both RAMs on the ADAM, at 0xF000 in the cartridge on the
// ColecoVision. Each access sets the registers, points PC at one instruction
// of the block and runs exactly one step of the debug run.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/adamcore.h"
#include "core/debug.h"
#include "core/tms9928a.h"

// tests/core/guest/frame_demo.asm, assembled by the build.
extern const unsigned char guest_frame_demo[];
extern const unsigned guest_frame_demo_size;

namespace mtest {

// OUT (C),A / IN A,(C) / LD A,(HL) / LD (HL),A / JR $
inline constexpr uint8_t k_probe[] = {0xED, 0x79, 0xED, 0x78, 0x7E, 0x77, 0x18, 0xFE};
constexpr uint16_t k_probe_size = sizeof k_probe;
constexpr uint16_t k_adam_probe = 0x1000;
constexpr uint16_t k_coleco_probe = 0xF000;
constexpr int k_frame_cycles = 262 * 228;
constexpr int k_step_limit = 2 * k_frame_cycles;  // more single steps than a frame can hold

// Fill patterns that tell the memory areas apart: each area mixes its own tag
// with a hash of the offset, so a read from the wrong area or the wrong offset
// shows. RAM patterns keep bit 7 set, so that no RAM byte looks like a pending
// AdamNet command (1-4) to the bridge, which scans internal RAM every line.
inline uint8_t hash8(uint32_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 24); }
inline uint8_t rom_byte(uint8_t tag, uint32_t offset) { return static_cast<uint8_t>(tag ^ hash8(offset)); }
inline uint8_t int_ram_byte(uint32_t a) { return static_cast<uint8_t>(0x80 | (hash8(a ^ 0x5A5Au) & 0x3F)); }
inline uint8_t exp_ram_byte(uint32_t a) { return static_cast<uint8_t>(0xC0 | (hash8(a ^ 0x5A5Au) & 0x3F)); }

struct Images {
    std::vector<uint8_t> os7 = std::vector<uint8_t>(8192, 0);
    std::vector<uint8_t> eos = std::vector<uint8_t>(8192, 0);
    std::vector<uint8_t> wp = std::vector<uint8_t>(32768, 0);
    std::vector<uint8_t> cart = std::vector<uint8_t>(32768, 0);

    void put(std::vector<uint8_t>& area, size_t at, const uint8_t* bytes, size_t n) {
        std::memcpy(area.data() + at, bytes, n);
    }
    void put_probes() {
        put(os7, k_adam_probe, k_probe, k_probe_size);
        put(wp, k_adam_probe, k_probe, k_probe_size);
        put(cart, k_coleco_probe - 0x8000u, k_probe, k_probe_size);
    }
};

// Every area filled with its own pattern, probes in place.
inline Images pattern_images() {
    Images im;
    for (uint32_t k = 0; k < im.os7.size(); ++k) im.os7[k] = rom_byte(0x11, k);
    for (uint32_t k = 0; k < im.eos.size(); ++k) im.eos[k] = rom_byte(0x22, k);
    for (uint32_t k = 0; k < im.wp.size(); ++k) im.wp[k] = rom_byte(0x33, k);
    for (uint32_t k = 0; k < im.cart.size(); ++k) im.cart[k] = rom_byte(0x44, k);
    im.put_probes();
    return im;
}

// Zero-filled images (zero is NOP), probes in place, and JR $ at 0x0000 and
// at the NMI entry 0x0066 of the OS7 and word-processor images, so that a
// machine left to run just loops.
inline Images quiet_images() {
    Images im;
    const uint8_t loop[] = {0x18, 0xFE};
    for (auto* area : {&im.os7, &im.wp}) {
        im.put(*area, 0x0000, loop, 2);
        im.put(*area, 0x0066, loop, 2);
    }
    im.put_probes();
    return im;
}

// The quiet images with the test picture of frame_demo.asm as the OS7 (run on
// a ColecoVision); `animate` selects its moving variant.
inline Images demo_images(bool animate) {
    Images im = quiet_images();
    std::memcpy(im.os7.data(), guest_frame_demo, guest_frame_demo_size);
    im.os7[0x1FFF] = animate ? 1 : 0;
    return im;
}

struct MachineDeleter {
    void operator()(adamcore* m) const { adamcore_destroy(m); }
};
using MachinePtr = std::unique_ptr<adamcore, MachineDeleter>;

inline adamcore_opts rom_opts(const Images& im, int coleco) {
    adamcore_opts o{};
    o.os7_rom = im.os7.data();
    o.eos_rom = im.eos.data();
    o.wp_rom = im.wp.data();
    o.coleco = coleco;
    return o;
}

inline MachinePtr create(const adamcore_opts& o) { return MachinePtr(adamcore_create(&o)); }

// A machine with its images' cartridge inserted (the ColecoVision probe lives there).
inline MachinePtr create_with_cart(const Images& im, const adamcore_opts& o) {
    MachinePtr m = create(o);
    if (m) {
        EXPECT_EQ(adamcore_cart_insert(m.get(), im.cart.data(), static_cast<int>(im.cart.size())), 32768);
    }
    return m;
}

inline adamcore_regs regs_of(adamcore* m) {
    adamcore_regs r{};
    adamcore_get_regs(m, &r);
    return r;
}

inline int beam_line(adamcore* m) {
    int line = 0;
    adamcore_debug_beam(m, &line, nullptr);
    return line;
}

inline uint64_t frame_number(adamcore* m) {
    uint64_t f = 0;
    adamcore_debug_beam(m, nullptr, &f);
    return f;
}

inline uint8_t mem_ctl_of(adamcore* m) {
    uint8_t v = 0;
    adamcore_get_machine_state(m, &v, nullptr, nullptr);
    return v;
}

inline uint64_t nmi_count(adamcore* m) {
    uint8_t aux[ADAMCORE_CPU_AUX_SIZE];
    adamcore_cpu_aux(m, aux);
    uint64_t n = 0;
    std::memcpy(&n, aux + 8, sizeof n);
    return n;
}

inline bool nmi_pending(adamcore* m) {
    uint8_t aux[ADAMCORE_CPU_AUX_SIZE];
    adamcore_cpu_aux(m, aux);
    return aux[3] != 0;
}

// Everything a port write can change, as the debug interface reports it.
struct Snapshot {
    uint8_t mem_ctl = 0, an_ctl = 0;
    int game = 0;
    std::array<uint16_t, 2> words{};
    uint8_t mode = 0;
    std::array<uint8_t, ADAMCORE_SGM_STATE_SIZE> sgm{};
    std::array<uint8_t, ADAMCORE_SN_STATE_SIZE> sn{};
    std::array<uint8_t, 8> vdp_regs{};
    uint8_t vdp_status = 0;
    uint16_t vdp_addr = 0;
    uint32_t vdp_latch = 0;
    bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(adamcore* m) {
    Snapshot s;
    adamcore_get_machine_state(m, &s.mem_ctl, &s.an_ctl, &s.game);
    adamcore_controller_state(m, s.words.data(), &s.mode);
    adamcore_sgm_state(m, s.sgm.data());
    adamcore_psg_sn_state(m, s.sn.data());
    adamcore_vdp_state(m, s.vdp_regs.data(), &s.vdp_status, &s.vdp_addr);
    s.vdp_latch = adamcore_vdp_latch_state(m);
    return s;
}

// Single-steps wherever the processor is until the line in progress has
// ended (its drawing and AdamNet scan done).
inline void step_past_line(adamcore* m) {
    const int line = beam_line(m);
    const uint64_t frame = frame_number(m);
    for (int guard = 0; beam_line(m) == line && frame_number(m) == frame; ++guard) {
        if (guard > k_step_limit) {
            ADD_FAILURE() << "line " << line << " never ended";
            return;
        }
        adamcore_debug_run(m, 1, 0, nullptr);
    }
}

class Probe {
public:
    Probe(adamcore* m, uint16_t base) : m_(m), base_(base) {}

    void out(uint8_t port, uint8_t value, uint8_t high = 0x5A) {
        exec(0, 2, [&](adamcore_regs& r) {
            r.a = value;
            r.b = high;
            r.c = port;
        });
    }
    uint8_t in(uint8_t port, uint8_t high = 0xA5) {
        exec(2, 2, [&](adamcore_regs& r) {
            r.b = high;
            r.c = port;
        });
        return regs_of(m_).a;
    }
    uint8_t read(uint16_t addr) {
        exec(4, 1, [&](adamcore_regs& r) { set_hl(r, addr); });
        return regs_of(m_).a;
    }
    void write(uint16_t addr, uint8_t value) {
        exec(5, 1, [&](adamcore_regs& r) {
            set_hl(r, addr);
            r.a = value;
        });
    }
    // A VDP register write through the control port.
    void vdp_reg(int reg, uint8_t value) {
        out(0xBF, value);
        out(0xBF, static_cast<uint8_t>(0x80 | reg));
    }
    // Point PC at the JR $ loop of the block.
    void park() {
        adamcore_regs r = regs_of(m_);
        r.pc = static_cast<uint16_t>(base_ + 6);
        r.halted = 0;
        adamcore_set_regs(m_, &r);
    }
    // Park, then step until the line after the current one has begun: the
    // current line's work (drawing, AdamNet scan) has been done.
    void next_line() {
        park();
        step_past_line(m_);
    }
    // Park, then step until the frame in progress is on `line`.
    void run_to_line(int line) {
        park();
        for (int guard = 0; beam_line(m_) != line; ++guard) {
            if (guard > k_step_limit) {
                ADD_FAILURE() << "line " << line << " never reached";
                return;
            }
            adamcore_debug_run(m_, 1, 0, nullptr);
        }
    }
    uint16_t base() const { return base_; }

private:
    static void set_hl(adamcore_regs& r, uint16_t v) {
        r.h = static_cast<uint8_t>(v >> 8);
        r.l = static_cast<uint8_t>(v);
    }

    template <class Setup>
    void exec(int offset, int length, Setup setup) {
        adamcore_regs r = regs_of(m_);
        setup(r);
        r.pc = static_cast<uint16_t>(base_ + offset);
        r.halted = 0;
        adamcore_set_regs(m_, &r);
        // A frame that ended exactly on the previous step is finished first,
        // without executing anything.
        int rc = adamcore_debug_run(m_, 1, 0, nullptr);
        if (rc == ADAMCORE_RUN_FRAME_DONE) rc = adamcore_debug_run(m_, 1, 0, nullptr);
        EXPECT_EQ(rc, ADAMCORE_RUN_STEPS_DONE);
        EXPECT_EQ(regs_of(m_).pc, static_cast<uint16_t>(base_ + offset + length))
            << "the probe instruction at " << base_ + offset << " did not run as one step";
    }

    adamcore* m_;
    uint16_t base_;
};

// A scratch file removed when the test ends.
class TempFile {
public:
    TempFile(const std::string& tag, const std::vector<uint8_t>& bytes) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("vessaro_" + tag + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin"))
                    .string();
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace mtest
