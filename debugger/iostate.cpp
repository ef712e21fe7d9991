// Machine state reports: memory map, ports and controllers, the video
// processor's ports, interrupts, beam, Super Game Module, cartridge, sound
// chips and the Tolvane link.
#include "debugger/iostate.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/debugger_internal.h"
#include "debugger/text_out.h"
#include "debugger/tolvanetrace.h"
#include "session/debugger_link.h"
#include "session/session.h"

namespace {

// Size of the buffer that the session copies the cartridge path into.
constexpr size_t k_path_max = 1024;
constexpr uint8_t k_ctrl_joystick = 1;  // the machine's strobe state for the joystick half
// Z80 clock in Hz, the base for the SN76489 tone and noise frequencies in adamdebug_sound_get.
constexpr double k_cpu_hz = 3579545.0;
constexpr double k_ay_hz = 111860.8;  // the module's AY clock / 16 on the ColecoVision

// Indexed by key number: 0-9 for the digits, 10 for * and 11 for #. The entry becomes the low four
// bits of the simulated keypad read, which holds 15 when no key is down.
const uint8_t k_keypad_code[12] = {10, 13, 7, 12, 2, 3, 14, 5, 1, 11, 9, 6};
// Names for the two-bit lower and upper bank fields of the memory control byte, indexed by bank
// number.
const char* const k_lower_names[4] = {"SmartWriter ROM", "RAM", "expansion RAM", "OS7 ROM + RAM"};
const char* const k_upper_names[4] = {"RAM", "expansion ROM (empty)", "expansion RAM", "cartridge"};

// What the reports need of the session, read before the main lock (the
// session's stop holds its own lock while it takes the debugger's).
struct session_facts {
    // coleco and swap come from the session's machine options. swap makes port_state exchange
    // fire-L and fire-R.
    int coleco = 0, swap = 0;
    std::string cart;
    // Stays -1 unless the cartridge path names a regular file that stat can read. In that case it
    // holds the file's size in bytes.
    long cart_size = -1;
    int tolvane_available = 0, tolvane_linked = 0;
    std::string endpoint;
};

// Collects every session value the reports need in one pass. Callers run it before taking the
// debugger's main lock, so they never reach into the session while holding that lock.
session_facts read_session(adamdebug* d) {
    session_facts f;
    adamsession* s = d->session;
    session_machine_options(s, &f.coleco, &f.swap);
    char cart[k_path_max];
    session_cart_path(s, cart, sizeof cart);
    f.cart = cart;
    struct stat st;
    // An empty path, a missing file or a directory leaves cart_size at -1.
    if (!f.cart.empty() && stat(f.cart.c_str(), &st) == 0 && S_ISREG(st.st_mode)) f.cart_size = st.st_size;
    f.tolvane_available = adamsession_tolvane_running(s) || adamsession_tolvane_external(s);
    // The link counts as up only while the session is running.
    f.tolvane_linked = adamsession_is_running(s) && adamsession_tolvane_link(s);
    const char* endpoint = adamsession_boip_endpoint(s);
    f.endpoint = endpoint ? endpoint : "";
    return f;
}

// The machine when it may be read (main lock held).
adamcore* readable_core(adamdebug* d) { return debugger_core_is_still(d) ? debugger_core(d) : nullptr; }

// Decodes the memory control byte mem and the net control byte net into bank numbers and names.
// raw keeps mem in its low byte and net in its high byte. For example, mem=$0F and net=$02 give
// raw $020F, lower bank 3, upper bank 3 and the EOS ROM on. With no core, both bytes are 0.
void fill_memmap(adamcore* core, int coleco, adamdebug_memmap* out) {
    *out = adamdebug_memmap{};
    out->coleco = coleco;
    uint8_t mem = 0, net = 0;
    int game = 0;
    if (core) adamcore_get_machine_state(core, &mem, &net, &game);
    out->raw = static_cast<uint16_t>(mem | net << 8);
    out->lower_bank = mem & 3;
    out->upper_bank = (mem >> 2) & 3;
    std::snprintf(out->lower_name, sizeof out->lower_name, "%s", k_lower_names[out->lower_bank]);
    std::snprintf(out->upper_name, sizeof out->upper_name, "%s", k_upper_names[out->upper_bank]);
    out->eos_rom = (net >> 1) & 1;
    out->net_reset = net & 1;
    out->last_reset_game = game ? 1 : 0;
}

// Appends regions to an array the caller supplies. A region that continues the last one with the
// same access and name extends it instead of taking a new slot. Once capacity is reached, further
// regions are dropped silently; count is the number of slots used.
struct region_list {
    adamdebug_region* out;
    int capacity;
    int count = 0;

    void add(uint16_t start, uint16_t end, bool readable, bool writable, const char* name) {
        // The merge is tested before the capacity check, so a continuing region still extends the
        // last entry when the array is full.
        if (count > 0) {
            adamdebug_region& last = out[count - 1];
            if (last.end + 1 == start && last.readable == readable && last.writable == writable &&
                std::strcmp(last.name, name) == 0) {
                last.end = end;
                return;
            }
        }
        if (count >= capacity) return;
        adamdebug_region& r = out[count++];
        r = adamdebug_region{};
        r.start = start;
        r.end = end;
        r.readable = readable;
        r.writable = writable;
        std::snprintf(r.name, sizeof r.name, "%s", name);
    }
};

// Decodes one controller word: the high byte is the joystick half and the low byte the keypad
// half, both active low. For word $FE4F, up is pressed (bit 0 of $FE is clear) and no fire button
// is down. Key index 15 means no key, and the simulated reads are $FE and $FF.
void port_state(uint16_t word, int swap, adamdebug_port_state* p) {
    uint8_t j = static_cast<uint8_t>(word >> 8), k = static_cast<uint8_t>(word);
    // Only bit 6, the fire button, is exchanged between the halves, so fire-L and fire-R trade
    // places.
    if (swap) {
        const uint8_t jf = j & 0x40, kf = k & 0x40;
        j = static_cast<uint8_t>((j & ~0x40) | kf);
        k = static_cast<uint8_t>((k & ~0x40) | jf);
    }
    p->word = word;
    p->up = !(j & 0x01);
    p->right = !(j & 0x02);
    p->down = !(j & 0x04);
    p->left = !(j & 0x08);
    p->fire_l = !(j & 0x40);
    p->fire_r = !(k & 0x40);
    const int index = word & 0x0F;
    // A low nibble of 0-11 is a key; 12-15 means no key is pressed.
    p->key = index < 12 ? index : -1;
    p->key_char[0] = p->key < 0 ? '\0' : p->key == 10 ? '*' : p->key == 11 ? '#' : static_cast<char>('0' + p->key);
    p->key_char[1] = '\0';
    p->read_joystick = static_cast<uint8_t>(j | 0xB0);
    // The keypad read keeps the fire bit and puts the key's code (15 for none) in the low four
    // bits. Like the joystick read, it forces bits 7, 5 and 4 on.
    p->read_keypad = static_cast<uint8_t>((k & 0x40) | (p->key < 0 ? 15 : k_keypad_code[p->key]) | 0xB0);
}

}  // namespace

// Writes the no-machine map first, so out is filled even for a null context. The console type is
// taken from the session only when the core can be read.
void adamdebug_memmap_get(adamdebug* d, adamdebug_memmap* out) {
    if (out == nullptr) return;
    fill_memmap(nullptr, 0, out);
    if (d == nullptr) return;
    const session_facts f = read_session(d);
    std::lock_guard<std::mutex> lock(d->lock);
    adamcore* core = readable_core(d);
    fill_memmap(core, core ? f.coleco : 0, out);
}

// Builds the CPU's 64K view from the bank fields and the Super Game Module state, both read under
// one lock. Returns the number of regions written, or 0 when the machine cannot be read.
int adamdebug_memory_map(adamdebug* d, adamdebug_region* out, int capacity) {
    if (d == nullptr || out == nullptr || capacity <= 0) return 0;
    const session_facts f = read_session(d);
    adamdebug_memmap map;
    uint8_t sgm[ADAMCORE_SGM_STATE_SIZE] = {};
    {
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = readable_core(d);
        if (core == nullptr) return 0;
        fill_memmap(core, f.coleco, &map);
        adamcore_sgm_state(core, sgm);
    }
    // sgm[0] says the module is present, sgm[1] that its RAM is mapped above the BIOS, and sgm[2]
    // that its RAM replaces the BIOS. The last two count only when the module is present.
    const bool sgm_upper = sgm[0] && sgm[1], sgm_lower = sgm[0] && sgm[2];
    region_list r{out, capacity};
    switch (map.lower_bank) {
    case 1: r.add(0x0000, 0x7FFF, true, true, "RAM (lower bank 1, intrinsic 64K)"); break;
    case 2: r.add(0x0000, 0x7FFF, true, true, "Expansion RAM (lower bank 2)"); break;
    case 3:
        if (sgm_lower) r.add(0x0000, 0x1FFF, true, true, "SGM RAM (over the BIOS)");
        else r.add(0x0000, 0x1FFF, true, false, "OS7 ROM (lower bank 3)");
        // On a ColecoVision without the module's upper RAM, $2000-$5FFF reads as open bus and the
        // 1K at $6000 repeats up to $7FFF. On an ADAM, lower bank 3 has RAM there instead.
        if (map.coleco && sgm_upper) {
            r.add(0x2000, 0x7FFF, true, true, "SGM RAM");
        } else if (map.coleco) {
            r.add(0x2000, 0x5FFF, false, false, "open bus (unpopulated)");
            r.add(0x6000, 0x63FF, true, true, "Console RAM (1K)");
            r.add(0x6400, 0x7FFF, true, true, "Console RAM (mirror of $6000-$63FF)");
        } else {
            r.add(0x2000, 0x7FFF, true, true, "RAM (lower bank 3, 24K above OS7)");
        }
        break;
    default:
        // Bit 1 of the net control byte maps the EOS ROM over the top 8K of lower bank 0.
        if (map.eos_rom) {
            r.add(0x0000, 0x5FFF, true, false, "SmartWriter ROM (lower bank 0)");
            r.add(0x6000, 0x7FFF, true, false, "EOS ROM (net control $3F bit 1)");
        } else {
            r.add(0x0000, 0x7FFF, true, false, "SmartWriter ROM (lower bank 0)");
        }
        break;
    }
    switch (map.upper_bank) {
    case 0: r.add(0x8000, 0xFFFF, true, true, "RAM (upper bank 0, intrinsic 64K)"); break;
    case 1: r.add(0x8000, 0xFFFF, false, false, "open bus (expansion ROM socket empty)"); break;
    case 2: r.add(0x8000, 0xFFFF, true, true, "Expansion RAM (upper bank 2)"); break;
    default:
        // Upper bank 3 is listed as readable only when a cartridge path is set. Its size appears
        // when stat could read the file.
        if (f.cart.empty()) {
            r.add(0x8000, 0xFFFF, false, false, "Cartridge (none, upper bank 3)");
        } else if (f.cart_size >= 0) {
            char name[64];
            std::snprintf(name, sizeof name, "Cartridge (%ld bytes, upper bank 3)", f.cart_size);
            r.add(0x8000, 0xFFFF, true, false, name);
        } else {
            r.add(0x8000, 0xFFFF, true, false, "Cartridge (upper bank 3)");
        }
        break;
    }
    return r.count;
}

// Reads controller, video processor, CPU, beam, memory and module state under one lock, so they
// all describe the same stop, then decodes them after letting it go. Returns 1 with valid set, or
// 0 with out zeroed when the machine cannot be read.
int adamdebug_io_get(adamdebug* d, adamdebug_io* out) {
    if (out == nullptr) return 0;
    *out = adamdebug_io{};
    if (d == nullptr) return 0;
    const session_facts f = read_session(d);
    uint16_t words[2] = {ADAMCORE_JOY_IDLE, ADAMCORE_JOY_IDLE};
    uint8_t mode = 0;
    uint8_t aux[ADAMCORE_CPU_AUX_SIZE] = {};
    uint8_t sgm[ADAMCORE_SGM_STATE_SIZE] = {};
    uint32_t latch = 0;
    adamdebug_memmap map;
    {
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = readable_core(d);
        if (core == nullptr) return 0;
        adamcore_controller_state(core, words, &mode);
        adamcore_vdp_state(core, out->vdp_regs, &out->vdp_status, &out->vdp_addr);
        latch = adamcore_vdp_latch_state(core);
        adamcore_cpu_aux(core, aux);
        adamcore_debug_beam(core, &out->line, &out->frames);
        out->tstate = adamcore_debug_beam_tstate(core);
        fill_memmap(core, f.coleco, &map);
        adamcore_sgm_state(core, sgm);
    }
    out->valid = 1;
    out->strobe = mode == k_ctrl_joystick ? 1 : 0;
    for (int p = 0; p < 2; ++p) port_state(words[p], f.swap, &out->ports[p]);
    // latch packs four bytes, from low to high: the pending control byte, whether the first of two
    // bytes is held, the read-ahead byte and the INT pin level.
    out->latch_byte = static_cast<uint8_t>(latch);
    out->latch_full = static_cast<uint8_t>(latch >> 8);
    out->read_ahead = static_cast<uint8_t>(latch >> 16);
    out->int_pin = static_cast<uint8_t>(latch >> 24);
    // The auxiliary CPU bytes hold Q, the EI shadow and the pending IRQ and NMI flags in bytes
    // 0-3. The VBlank NMI count starts at byte 8, in the machine's byte order.
    out->q = aux[0];
    out->ei_shadow = aux[1];
    out->irq_pending = aux[2];
    out->nmi_pending = aux[3];
    std::memcpy(&out->vblank_nmis, aux + 8, sizeof out->vblank_nmis);
    out->mem_raw = map.raw;
    out->last_reset_game = map.last_reset_game;
    out->lower_bank = map.lower_bank;
    out->upper_bank = map.upper_bank;
    std::memcpy(out->lower_name, map.lower_name, sizeof out->lower_name);
    std::memcpy(out->upper_name, map.upper_name, sizeof out->upper_name);
    out->eos_rom = map.eos_rom;
    out->net_reset = map.net_reset;
    out->coleco = map.coleco;
    out->sgm_present = sgm[0];
    out->sgm_upper_ram = sgm[1];
    out->sgm_bios_ram = sgm[2];
    out->ay_latch = sgm[3];
    // The module's state carries the 16 AY registers right after its four flag bytes.
    std::memcpy(out->ay_regs, sgm + 4, 16);
    out->tolvane_available = f.tolvane_available;
    out->tolvane_linked = f.tolvane_linked;
    uint32_t packets[2];
    // The packet counters are read after the main lock has been released.
    adamdebug_tolvane_packets(d, packets);
    out->packets_sent = packets[0];
    out->packets_received = packets[1];
    return 1;
}

// Renders adamdebug_io_get as text into buf through text_out and returns the length text_out
// reports. Without a machine that can be read, the report is a single line.
int adamdebug_io_state(adamdebug* d, char* buf, size_t size) {
    text_out out(buf, size);
    adamdebug_io io;
    if (!adamdebug_io_get(d, &io)) {
        out.put("The machine is not running.\n");
        return out.length();
    }
    out.add("Console      %s, last reset %s\n", io.coleco ? "ColecoVision" : "ADAM",
            io.last_reset_game ? "game" : "computer");
    out.add("Memory map   $7F=%02X  lower bank %d (%s)  upper bank %d (%s)\n", io.mem_raw & 0xFF, io.lower_bank,
            io.lower_name, io.upper_bank, io.upper_name);
    switch (io.lower_bank) {
    case 1: out.put("  $0000-$7FFF  RAM (intrinsic 64K)\n"); break;
    case 2: out.put("  $0000-$7FFF  expansion RAM\n"); break;
    case 3:
        out.put("  $0000-$1FFF  OS7 ROM\n");
        if (io.coleco) out.put("  $2000-$5FFF  open bus\n  $6000-$7FFF  1K RAM, mirrored every $400\n");
        else out.put("  $2000-$7FFF  RAM\n");
        break;
    default:
        if (io.eos_rom) out.put("  $0000-$5FFF  SmartWriter ROM\n  $6000-$7FFF  EOS ROM\n");
        else out.put("  $0000-$7FFF  SmartWriter ROM\n");
        break;
    }
    const char* const upper[4] = {"  $8000-$FFFF  RAM (intrinsic 64K)\n",
                                  "  $8000-$FFFF  expansion ROM socket (empty, reads $FF)\n",
                                  "  $8000-$FFFF  expansion RAM\n", "  $8000-$FFFF  cartridge ROM\n"};
    // The mask keeps the index within the four strings whatever the bank value.
    out.put(upper[io.upper_bank & 3]);
    // mem_raw's high byte is the net control byte from port $3F.
    out.add("Net control  $3F=%02X  net reset %s, EOS ROM %s\n", io.mem_raw >> 8, io.net_reset ? "high" : "low",
            io.eos_rom ? "on" : "off");
    out.put("\nPorts (A7-A5 pick the device)\n");
    out.put("  $20-$3F  net control ($3F): D0 net reset, D1 EOS ROM at $6000\n");
    out.put("  $40-$5F  Super Game Module $50-$53 (not on a stock console)\n");
    out.add("  $60-$7F  memory control ($7F): D1-D0 lower bank, D3-D2 upper%s\n", io.coleco ? " (ADAM only)" : "");
    out.put("  $80-$9F  strobe: keypad     $C0-$DF  strobe: joystick\n");
    out.put("  $A0-$BF  VDP: even data, odd control (write) / status (read)\n");
    out.put("  $E0-$FF  read: controllers (bit 1 picks the port); write: PSG\n");
    // Shows which half the controllers currently answer with and the strobe port that selects it.
    out.add("\nControllers  strobe %s half ($%s)\n", io.strobe ? "joystick" : "keypad", io.strobe ? "C0" : "80");
    for (int p = 0; p < 2; ++p) {
        const adamdebug_port_state& s = io.ports[p];
        std::string state;
        const std::pair<int, const char*> inputs[] = {{s.up, "up"},         {s.right, "right"},   {s.down, "down"},
                                                      {s.left, "left"},     {s.fire_l, "fire-L"}, {s.fire_r, "fire-R"}};
        for (const auto& [on, word] : inputs)
            if (on) state += (state.empty() ? "" : " ") + std::string(word);
        // Keys print as their character, with * and # for keys 10 and 11.
        if (s.key >= 0) state += (state.empty() ? "key " : " key ") + std::string(s.key_char);
        out.add("  port %d     word %04X  reads %02X / %02X  %s\n", p + 1, s.word, s.read_joystick, s.read_keypad,
                state.empty() ? "idle" : state.c_str());
    }
    out.put("VDP          ");
    for (int k = 0; k < 8; ++k) out.add("R%d=%02X ", k, io.vdp_regs[k]);
    out.add("\n             status %02X, address %04X\n", io.vdp_status, io.vdp_addr);
    out.add("  control port  latch %02X %s  read-ahead %02X  INT %s\n", io.latch_byte,
            io.latch_full ? "(waiting for the second byte)" : "(idle)", io.read_ahead,
            io.int_pin ? "asserted" : "low");
    out.add("CPU          NMI %s  IRQ %s  EI shadow %s  Q %02X  VBlank NMIs %llu\n",
            io.nmi_pending ? "pending" : "none", io.irq_pending ? "pending" : "none", io.ei_shadow ? "yes" : "no",
            io.q, static_cast<unsigned long long>(io.vblank_nmis));
    out.add("Beam         line %d, T-state %d, %llu frames\n", io.line, io.tstate,
            static_cast<unsigned long long>(io.frames));
    // The module's lines appear only when it is present. sgm_bios_ram set means its RAM has
    // replaced the BIOS, shown as "BIOS off (RAM)".
    if (io.sgm_present) {
        out.add("Super Game Module   RAM %s, BIOS %s, AY register %X\n", io.sgm_upper_ram ? "on" : "off",
                io.sgm_bios_ram ? "off (RAM)" : "on", io.ay_latch);
        out.put("  AY");
        for (int k = 0; k < 16; ++k) out.add(" %02X", io.ay_regs[k]);
        out.put("\n");
    }
    if (io.tolvane_available)
        out.add("Tolvane      %s over AdamNet BoIP; %u packets to Tolvane, %u from it\n",
                io.tolvane_linked ? "connected" : "waiting", io.packets_sent, io.packets_received);
    else
        out.put("Tolvane      not running (AdamNet devices: keyboard, printer, tape and disks are the machine's "
                "own)\n");
    return out.length();
}

// Fills a cartridge and console summary. size starts at -1, and valid stays 0 when the machine
// cannot be read. Only the first two bytes at $8000 are read from memory.
void adamdebug_cart_info(adamdebug* d, adamdebug_cart* out) {
    if (out == nullptr) return;
    *out = adamdebug_cart{};
    out->size = -1;
    if (d == nullptr) return;
    const session_facts f = read_session(d);
    adamdebug_memmap map;
    uint8_t header[2] = {};
    {
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = readable_core(d);
        if (core == nullptr) return;
        fill_memmap(core, f.coleco, &map);
        adamcore_peek_block(core, 0x8000, header, 2);
    }
    out->valid = 1;
    out->coleco = f.coleco;
    std::snprintf(out->console, sizeof out->console, "%s", f.coleco ? "ColecoVision" : "ADAM");
    out->has_cart = !f.cart.empty();
    std::snprintf(out->path, sizeof out->path, "%s", f.cart.c_str());
    out->size = f.cart_size;
    out->mapped = map.upper_bank == 3;
    // header_kind is 1 for $AA $55 at $8000, 2 for $55 $AA and 3 for anything else. It stays 0
    // when the cartridge is not mapped or none is set.
    if (out->mapped && out->has_cart)
        out->header_kind = (header[0] == 0xAA && header[1] == 0x55) ? 1 : (header[0] == 0x55 && header[1] == 0xAA) ? 2 : 3;
    out->mem_raw = map.raw;
    std::snprintf(out->memory, sizeof out->memory, "lower %s, upper %s, EOS ROM %s", map.lower_name, map.upper_name,
                  map.eos_rom ? "on" : "off");
    out->tolvane_available = f.tolvane_available;
    out->tolvane_linked = f.tolvane_linked;
    std::snprintf(out->endpoint, sizeof out->endpoint, "%s", f.endpoint.c_str());
}

// Condenses adamdebug_cart_info into one line of text, e.g. "ADAM, memory 0F (lower ..., upper
// ..., EOS ROM off), cartridge game.rom (32768 bytes), no Tolvane".
int adamdebug_cart_summary(adamdebug* d, char* buf, size_t size) {
    text_out out(buf, size);
    adamdebug_cart c;
    adamdebug_cart_info(d, &c);
    if (!c.valid) {
        out.put("no machine");
        return out.length();
    }
    out.add("%s, memory %02X (%s)", c.console, c.mem_raw & 0xFF, c.memory);
    if (c.has_cart) {
        // Only the file name after the last '/' is shown.
        const char* slash = std::strrchr(c.path, '/');
        out.add(", cartridge %s", slash ? slash + 1 : c.path);
        if (c.size >= 0) out.add(" (%ld bytes)", c.size);
        if (!c.mapped) out.put(", not mapped");
    } else {
        out.put(", no cartridge");
    }
    if (c.tolvane_available) out.add(", Tolvane %s", c.tolvane_linked ? "connected" : "waiting");
    else out.put(", no Tolvane");
    return out.length();
}

// Decodes the SN76489 and AY register snapshots into periods, frequencies and levels. Returns 1,
// or 0 with out zeroed when the machine cannot be read.
int adamdebug_sound_get(adamdebug* d, adamdebug_sound* out) {
    if (out == nullptr) return 0;
    *out = adamdebug_sound{};
    if (d == nullptr) return 0;
    uint8_t sn[ADAMCORE_SN_STATE_SIZE] = {};
    uint8_t sgm[ADAMCORE_SGM_STATE_SIZE] = {};
    {
        std::lock_guard<std::mutex> lock(d->lock);
        adamcore* core = readable_core(d);
        if (core == nullptr) return 0;
        adamcore_psg_sn_state(core, sn);
        adamcore_sgm_state(core, sgm);
    }
    out->valid = 1;
    out->sn_latched = sn[0];
    for (int k = 0; k < 3; ++k) {
        uint16_t period = 0;
        // Bytes 1-6 of the SN state hold the three tone periods as 16-bit values in the machine's
        // byte order.
        std::memcpy(&period, sn + 1 + 2 * k, 2);
        // A period of 0 counts as 1024. Period 254 gives 3579545 / (32 x 254), about 440.4 Hz.
        out->tone_period[k] = period == 0 ? 1024 : period;
        out->tone_hz[k] = k_cpu_hz / (32.0 * out->tone_period[k]);
    }
    for (int k = 0; k < 4; ++k) {
        out->attenuation[k] = sn[8 + k] & 15;
        // Attenuation 0 is loudest, so level is its complement: attenuation 0 gives level 15, and
        // 15 gives 0.
        out->level[k] = 15 - out->attenuation[k];
    }
    out->noise_control = sn[7];
    out->noise_white = (sn[7] >> 2) & 1;
    out->noise_rate = sn[7] & 3;
    // Noise rates 0-2 divide the clock by 512, 1024 and 2048, giving about 6991, 3496 and 1748 Hz.
    // Rate 3 follows tone channel 2.
    out->noise_hz = out->noise_rate == 3 ? out->tone_hz[2] : k_cpu_hz / (512.0 * (1 << out->noise_rate));
    out->ay_present = sgm[0];
    out->ay_latch = sgm[3];
    std::memcpy(out->ay_regs, sgm + 4, 16);
    const uint8_t* r = out->ay_regs;
    for (int k = 0; k < 3; ++k) {
        // Each AY tone period is 12 bits from a fine and coarse register pair. Period 254 gives
        // 111860.8 / 254, about 440.4 Hz, and period 0 is treated like 1.
        out->ay_period[k] = (r[2 * k] | r[2 * k + 1] << 8) & 0x0FFF;
        out->ay_hz[k] = out->ay_period[k] == 0 ? k_ay_hz : k_ay_hz / out->ay_period[k];
        // Register 7's enables are active low: bits 0-2 switch tone on per channel, bits 3-5
        // noise.
        out->ay_tone[k] = !(r[7] & (1 << k));
        out->ay_noise[k] = !(r[7] & (8 << k));
        out->ay_level[k] = r[8 + k] & 15;
        // Bit 4 of an amplitude register hands the channel's level to the envelope.
        out->ay_envelope[k] = (r[8 + k] >> 4) & 1;
    }
    out->ay_noise_period = r[6] & 31;
    // Registers 11 and 12 form the 16-bit envelope period, low byte first.
    out->ay_envelope_period = r[11] | r[12] << 8;
    out->ay_envelope_shape = r[13] & 15;
    return 1;
}
