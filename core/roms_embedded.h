// The three built-in system ROM images, assembled from roms/ at build time.
#pragma once

extern const unsigned char adam_rom_os7[];  // 8 192 bytes: ColecoVision OS7
extern const unsigned char adam_rom_eos[];  // 8 192 bytes: ADAM EOS
extern const unsigned char adam_rom_wp[];   // 32 768 bytes: ADAM word processor
extern const unsigned adam_rom_os7_size;
extern const unsigned adam_rom_eos_size;
extern const unsigned adam_rom_wp_size;

// Symbol tables of the two operating systems, as symbol-file text.
extern const char adamdebug_builtin_os7_sym[];
extern const char adamdebug_builtin_eos_sym[];
