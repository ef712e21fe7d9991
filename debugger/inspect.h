// Machine inspection through the debugger context: CPU registers and flags,
// memory and video memory, a disassembly listing with labels and comments,
// memory search, and saving memory, video memory, registers or a full
// disassembly to a file.
//
// Each call takes the context's main lock for its access to the machine and
// reads it only while it is stopped under the debugger (the emulation thread
// is then parked); otherwise reads behave as without a machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamcore_regs;
struct adamdebug;

struct adamdebug_cpu_info {
    int32_t pc, sp, af, bc, de, hl, ix, iy, wz;
    int32_t af_, bc_, de_, hl_;
    int32_t i, r, im, iff1, iff2, halt;
    int32_t flag_s, flag_z, flag_y, flag_h, flag_x, flag_p, flag_n, flag_c;
    uint64_t cycles;
    int32_t line;    // 0 outside a frame
    uint32_t frame;  // low half of the frame count
};

struct adamdebug_line {
    int address;
    int is_pc;
    int has_breakpoint;      // an execute breakpoint covers it, enabled or not
    int breakpoint_enabled;  // one of those is enabled
    int length;
    char bytes[16];
    char label[48];
    char text[64];
    char comment[64];
    uint16_t target;
    uint16_t flags;  // Z80_DASM_* bits
};

// The VDP state image: the same layout as the head of the video processor's
// own record, followed by its palette.
struct adamvdp_snapshot {
    uint8_t vram[16384];
    uint8_t regs[8];
    uint8_t status;
    uint16_t address;
    uint16_t palette[16];
};

void adamdebug_cpu_get(adamdebug* d, adamdebug_cpu_info* out);
int adamdebug_regs_set(adamdebug* d, const adamcore_regs* regs, char* msg, size_t size);
int adamdebug_register_set(adamdebug* d, const char* name, int32_t value, char* msg, size_t size);

int adamdebug_read(adamdebug* d, uint16_t address, uint8_t* buf, int length);
void adamdebug_write(adamdebug* d, uint16_t address, uint8_t value);
int adamdebug_vdp_read(adamdebug* d, uint16_t address, uint8_t* buf, int length);
int adamdebug_vdp_write(adamdebug* d, uint16_t address, const uint8_t* src, int length);
void adamdebug_vdp_snapshot(adamdebug* d, adamvdp_snapshot* out);

int adamdebug_disassemble(adamdebug* d, uint16_t address, adamdebug_line* out, int count, int* pc_index);
uint16_t adamdebug_row_address(adamdebug* d, uint16_t address, int rows);

// Search flags: bit 0 compares ASCII letters without regard to case.
enum : int { ADAMDEBUG_SEARCH_NOCASE = 1 };
int adamdebug_search(adamdebug* d, const uint8_t* pattern, int length, uint8_t mask, int flags, int low, int high,
                     uint16_t* out, int capacity);
int adamdebug_search_next(adamdebug* d, const uint8_t* pattern, int length, uint8_t mask, int flags, int from,
                          int backward, uint16_t* out);

// kind: "mem", "vram", "dis" or "regs". 0, or -1 with the reason in `msg`.
int adamdebug_save(adamdebug* d, const char* kind, const char* path, char* msg, size_t size);
