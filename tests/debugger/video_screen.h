// Screens for the video inspection tests, built the way a guest builds them:
// register and video RAM writes through the chip's two ports. A screen turns
// into the state image the views read, and into a frame capture as the
// capture module would hand it over: each line drawn by the chip, converted
// through the palette, with the borders and a register log of all 262 lines.
// Register writes can be scheduled before a given line to split the frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "core/tms9928a.h"
#include "debugger/vdpview.h"
#include "debugger/vidcap.h"

class Screen {
public:
    Screen() : chip(std::make_unique<tms9928a>()) {
        tms_reset(chip.get());
        palette_build(PALETTE_NORMAL, palette);
    }

    void reg(int r, uint8_t v) {
        tms_write_ctrl(chip.get(), v);
        tms_write_ctrl(chip.get(), static_cast<uint8_t>(0x80 | r));
    }
    void regs(std::initializer_list<uint8_t> values) {
        int r = 0;
        for (uint8_t v : values) reg(r++, v);
    }
    void address(unsigned a) {
        tms_write_ctrl(chip.get(), static_cast<uint8_t>(a & 0xFF));
        tms_write_ctrl(chip.get(), static_cast<uint8_t>(0x40 | ((a >> 8) & 0x3F)));
    }
    void write(unsigned a, std::initializer_list<uint8_t> bytes) {
        address(a);
        for (uint8_t b : bytes) tms_write_data(chip.get(), b);
    }
    void fill(unsigned a, uint8_t v, unsigned n) {
        address(a);
        for (unsigned k = 0; k < n; ++k) tms_write_data(chip.get(), v);
    }
    // Register writes that land during display line `line`.
    void at_line(int line, std::function<void(Screen&)> writes) { splits[line] = std::move(writes); }

    adamvdp_snapshot snapshot() const {
        adamvdp_snapshot s{};
        std::memcpy(s.vram, chip->vram, sizeof s.vram);
        std::memcpy(s.regs, chip->regs, sizeof s.regs);
        s.status = chip->status;
        s.address = chip->addr;
        std::memcpy(s.palette, palette, sizeof s.palette);
        return s;
    }

    uint32_t argb(int index) const {
        uint8_t r, g, b;
        adamvdp_rgb(palette[index & 15], &r, &g, &b);
        return 0xFF000000u | r << 16 | g << 8 | b;
    }

    // Runs one frame (the scheduled writes land on their lines) and returns
    // what the end-of-frame capture would hold. Afterwards the chip keeps
    // the registers of the frame's end.
    std::unique_ptr<adam_host_capture> frame() {
        auto cap = std::make_unique<adam_host_capture>();
        std::memset(cap.get(), 0, sizeof *cap);
        for (int line = 0; line < ADAM_CAPTURE_LINES; ++line) {
            if (auto it = splits.find(line); it != splits.end()) it->second(*this);
            adam_line_record& rec = cap->frame_lines[line];
            rec.valid = 1;
            rec.status = chip->status;
            std::memcpy(rec.regs, chip->regs, 8);
            if (line < 192) {
                tms_render_line(chip.get(), line);
                for (int x = 0; x < 256; ++x)
                    cap->frame_picture[(line + 10) * 256 + x] = argb(chip->line[x]) & 0xFFFFFF;
            }
        }
        const uint32_t border = argb(tms_backdrop(chip.get())) & 0xFFFFFF;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 256; ++x) {
                cap->frame_picture[y * 256 + x] = border;
                cap->frame_picture[(202 + y) * 256 + x] = border;
            }
        cap->frame_picture_valid = 1;
        const adamvdp_snapshot s = snapshot();
        std::memcpy(cap->regs, s.regs, 8);
        cap->status = s.status;
        cap->address = s.address;
        std::memcpy(cap->palette, s.palette, sizeof cap->palette);
        std::memcpy(cap->vram, s.vram, sizeof cap->vram);
        cap->line_log_complete = 1;
        cap->logged_frame = 7;
        cap->frames = 8;
        cap->generation = 1;
        cap->beam_line = -1;
        return cap;
    }

    std::unique_ptr<tms9928a> chip;
    uint16_t palette[16];
    std::map<int, std::function<void(Screen&)>> splits;
};

// Standard screens, one per mode. Sprites are ended at sprite 0 unless a test adds some.
inline void graphics1(Screen& s) {
    s.regs({0x00, 0xC0, 0x06, 0x80, 0x00, 0x36, 0x07, 0x04});  // names $1800, colours $2000, SAT $1B00, SPT $3800
    s.write(0x1B00, {0xD0});
    for (unsigned t = 0; t < 256; ++t) s.write(t * 8, {uint8_t(t), uint8_t(~t), 0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00});
    for (unsigned c = 0; c < 32; ++c) s.write(0x2000 + c, {uint8_t((c & 15) << 4 | ((c + 5) & 15))});
    for (unsigned e = 0; e < 768; ++e) s.write(0x1800 + e, {uint8_t(e * 7)});
}

inline void graphics2(Screen& s) {
    s.regs({0x02, 0xC0, 0x06, 0xFF, 0x03, 0x36, 0x07, 0x05});  // patterns $0000, colours $2000, full tables
    s.write(0x1B00, {0xD0});
    for (unsigned k = 0; k < 6144; ++k) s.write(k, {uint8_t(k * 13 + (k >> 8))});
    for (unsigned k = 0; k < 6144; ++k) s.write(0x2000 + k, {uint8_t(k * 29 + 0x31)});
    for (unsigned e = 0; e < 768; ++e) s.write(0x1800 + e, {uint8_t(e * 5 + (e >> 5))});
}

inline void multicolor(Screen& s) {
    s.regs({0x00, 0xC8, 0x06, 0x00, 0x00, 0x36, 0x07, 0x01});
    s.write(0x1B00, {0xD0});
    for (unsigned k = 0; k < 2048; ++k) s.write(k, {uint8_t(k * 37 + 3)});
    for (unsigned e = 0; e < 768; ++e) s.write(0x1800 + e, {uint8_t(e * 3)});
}

inline void text40(Screen& s) {
    s.regs({0x00, 0xD0, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF4});  // names $0800, patterns $0000
    for (unsigned t = 0; t < 256; ++t) s.write(t * 8, {uint8_t(t), 0xFC, 0x84, 0x48, 0x30, 0xFC, uint8_t(t ^ 0xFF), 0});
    for (unsigned e = 0; e < 960; ++e) s.write(0x0800 + e, {uint8_t(e * 11)});
}
