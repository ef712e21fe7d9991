// Machine state reports: the memory banking, the I/O ports and controllers,
// the video processor's port state, the CPU's interrupt state, the beam, the
// Super Game Module, the cartridge, the sound chips and the Tolvane link, as
// records for the debugger window and as texts for the command prompt.
//
// Each reads the machine under the debugger's main lock, and only while the
// machine is stopped under the debugger (another thread may not read it
// while it runs); otherwise it reports as without a machine.
#pragma once

#include <cstddef>
#include <cstdint>

struct adamdebug;

struct adamdebug_memmap {
    uint16_t raw;  // memory control (low byte), net control (high byte)
    int lower_bank, upper_bank;
    char lower_name[32], upper_name[32];
    int eos_rom, net_reset;
    int last_reset_game;
    int coleco;
};

struct adamdebug_region {
    uint16_t start, end;
    int readable, writable;
    char name[64];
};

struct adamdebug_port_state {
    uint16_t word;
    uint8_t read_joystick, read_keypad;
    int up, right, down, left, fire_l, fire_r;
    int key;  // 0-9, 10 "*", 11 "#", -1 none
    char key_char[2];
};

struct adamdebug_io {
    int valid;
    int strobe;  // 1 joystick half selected, 0 keypad half
    adamdebug_port_state ports[2];
    uint8_t vdp_regs[8];
    uint8_t vdp_status;
    uint16_t vdp_addr;
    uint8_t latch_byte, latch_full, read_ahead, int_pin;
    uint8_t q, ei_shadow, irq_pending, nmi_pending;
    uint64_t vblank_nmis;
    int line, tstate;
    uint64_t frames;
    uint16_t mem_raw;
    int last_reset_game;
    int lower_bank, upper_bank;
    char lower_name[32], upper_name[32];
    int eos_rom, net_reset, coleco;
    int sgm_present, sgm_upper_ram, sgm_bios_ram;
    uint8_t ay_latch;
    uint8_t ay_regs[16];
    int tolvane_available, tolvane_linked;
    uint32_t packets_sent, packets_received;
};

struct adamdebug_cart {
    int valid;
    char console[32];
    int coleco;
    int has_cart;
    char path[256];
    long size;        // -1 when the file cannot be read
    int header_kind;  // 1 $AA $55, 2 $55 $AA, 3 other, 0 not mapped or none
    int mapped;
    uint16_t mem_raw;
    char memory[96];
    int tolvane_available, tolvane_linked;
    char endpoint[80];
};

struct adamdebug_sound {
    int valid;
    int sn_latched;
    int tone_period[3];
    double tone_hz[3];
    int attenuation[4];  // tones 1-3, noise
    int level[4];
    int noise_control, noise_white, noise_rate;
    double noise_hz;
    int ay_present;
    uint8_t ay_latch;
    uint8_t ay_regs[16];
    int ay_period[3];
    double ay_hz[3];
    int ay_tone[3], ay_noise[3], ay_level[3], ay_envelope[3];
    int ay_noise_period, ay_envelope_period, ay_envelope_shape;
};

void adamdebug_memmap_get(adamdebug* d, adamdebug_memmap* out);
int adamdebug_memory_map(adamdebug* d, adamdebug_region* out, int capacity);
int adamdebug_io_get(adamdebug* d, adamdebug_io* out);
int adamdebug_io_state(adamdebug* d, char* buf, size_t size);
void adamdebug_cart_info(adamdebug* d, adamdebug_cart* out);
int adamdebug_cart_summary(adamdebug* d, char* buf, size_t size);
int adamdebug_sound_get(adamdebug* d, adamdebug_sound* out);
