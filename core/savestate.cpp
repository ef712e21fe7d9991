// The save-state file format (docs/save-state-format.md): header, chunks and
// checksum, and the checks a state passes before it is loaded.
#include "core/savestate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "core/savestate_internal.h"
#include "core/state_io.h"

namespace {

// The first 8 bytes of every state; peek compares them before it reads anything else.
constexpr char k_magic[8] = {'V', 'E', 'S', 'S', 'T', 'A', 'T', 'E'};
constexpr int k_trailer = 4;  // CRC-32
constexpr int k_flag_sgm = 1;
constexpr int k_flag_picture = 2;
// A header flag bit: set on states saved with ADAMCORE_STATE_NO_CHECKSUM, and required by the
// unchecked load path.
constexpr int k_flag_unchecked = 4;  // no checksum: a state kept in memory
// The largest state: fixed chunks, a full sound queue and the picture.
constexpr int k_max_size = 512 * 1024;

void say(char* why, int why_size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Does nothing when no buffer is given; vsnprintf truncates a long message to fit why_size and
// always terminates it.
void say(char* why, int why_size, const char* format, ...) {
    if (why == nullptr || why_size <= 0) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(why, static_cast<size_t>(why_size), format, ap);
    va_end(ap);
}

// The zlib CRC-32 with its starting value of 0; the same function is used for writing the trailer
// and for checking it.
uint32_t crc_of(const uint8_t* data, size_t n) {
    return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(n)));
}

int machine_kind(const adamcore* m) { return m->coleco ? ADAMCORE_KIND_COLECOVISION : ADAMCORE_KIND_ADAM; }
// The Super Game Module counts only on a ColecoVision, so an ADAM's state always has sgm 0.
int machine_sgm(const adamcore* m) { return (m->coleco && m->opts.sgm) ? 1 : 0; }

const char* kind_name(int kind, int sgm) {
    if (kind == ADAMCORE_KIND_ADAM) return "an ADAM";
    return sgm ? "a ColecoVision with the Super Game Module" : "a ColecoVision";
}

// Chunks in the order they are written: the large fixed ones first, so that
// two states of the same machine line up byte for byte (rewind stores the
// differences between them).
enum chunk_id : int { C_MEM, C_VDP, C_Z80, C_SNREG, C_CART, C_JOY, C_FRAME, C_ANET, C_KEYS, C_SOUND, C_PICT, C_COUNT };
// Indexed by chunk_id, so these tags must keep the enum's order; each tag is exactly 4 bytes, as
// chunk_id_of compares them.
constexpr const char* k_tags[C_COUNT] = {"MEM ", "VDP ", "Z80 ", "SNRG", "CART", "JOY ",
                                         "FRAM", "ANET", "KEYS", "SND ", "PICT"};

void write_body(adamcore* m, state_writer* w, bool picture) {
    for (int id = 0; id < C_COUNT; ++id) {
        if (id == C_PICT && !picture) continue;
        // The position begin_chunk returns is handed to end_chunk once the payload has been
        // written.
        const size_t at = w->begin_chunk(k_tags[id]);
        switch (id) {
        case C_MEM: machine_mem_save(m, w); break;
        case C_VDP: tms_state_save(&m->vdp, w); break;
        case C_Z80: z80_state_save(&m->cpu, w); break;
        case C_SNREG: sn_state_save(&m->sn_shadow, w); break;
        case C_CART: machine_cart_save(m, w); break;
        case C_JOY: machine_joy_save(m, w); break;
        case C_FRAME: machine_frame_pos_save(m, w); break;
        case C_ANET: adamnet_state_save(&m->an, w); break;
        case C_KEYS: machine_keys_save(m, w); break;
        case C_SOUND: psg_state_save(&m->sound, w); break;
        case C_PICT: machine_picture_save(m, w); break;
        default: break;
        }
        w->end_chunk(at);
    }
}

// Dispatches each chunk payload into the staging record; only the sound reader also gets the
// machine, for its current rate.
int read_chunk(int id, state_reader* r, const adamcore* m, machine_staged* st) {
    switch (id) {
    case C_MEM: return machine_mem_load(r, st);
    case C_VDP: return tms_state_load(r, &st->vdp);
    case C_Z80: return z80_state_load(r, &st->cpu);
    case C_SNREG: return sn_state_load(r, &st->sn_shadow);
    case C_CART: return machine_cart_load(r, m, st);
    case C_JOY: return machine_joy_load(r, st);
    case C_FRAME: return machine_frame_pos_load(r, st);
    case C_ANET: return adamnet_state_load(r, &st->an);
    case C_KEYS: return machine_keys_load(r, st);
    case C_SOUND: return psg_state_load(r, &m->sound, &st->sound);
    case C_PICT: return machine_picture_load(r, st);
    default: return -1;
    }
}

int chunk_id_of(const uint8_t* tag) {
    for (int id = 0; id < C_COUNT; ++id)
        if (std::memcmp(tag, k_tags[id], 4) == 0) return id;
    return -1;
}

// Reads every chunk of the body into the staging record. Chunks of unknown
// tags are skipped; each known one must be read to its last byte, appear
// once, and all but the picture must be there.
int read_body(const uint8_t* body, size_t size, const adamcore* m, machine_staged* st, char* why, int why_size) {
    // An empty body leaves this loop at once and is then refused for its missing chunks.
    state_reader all{body, size};
    bool seen[C_COUNT] = {};
    while (all.left > 0) {
        uint8_t tag[4];
        all.bytes(tag, 4);
        const uint32_t len = all.u32();
        // Each chunk is a 4-byte tag and a u32 length. A length past the rest of the body means
        // the file is damaged.
        if (all.failed || len > all.left) {
            say(why, why_size, "the file is damaged (a section runs past its end)");
            return -1;
        }
        // A reader bounded to this chunk, so a chunk's loader cannot read into the next chunk.
        state_reader part{all.p, len};
        all.p += len;
        all.left -= len;
        const int id = chunk_id_of(tag);
        // Chunks with unknown tags are skipped whole.
        if (id < 0) continue;
        // A duplicate chunk is refused before its loader runs, so the staging record is never
        // filled twice.
        if (seen[id] || read_chunk(id, &part, m, st) != 0 || !part.done()) {
            say(why, why_size, "the file is damaged (its \"%.4s\" section is not valid)", k_tags[id]);
            return -1;
        }
        seen[id] = true;
    }
    for (int id = 0; id < C_COUNT; ++id) {
        // The picture is the only optional chunk.
        if (id != C_PICT && !seen[id]) {
            say(why, why_size, "the file is damaged (its \"%.4s\" section is missing)", k_tags[id]);
            return -1;
        }
    }
    if (machine_staged_consistent(st) != 0) {
        say(why, why_size, "the file is damaged (its frame position does not fit its processor)");
        return -1;
    }
    return 0;
}

}  // namespace

int adamcore_state_max_size() { return k_max_size; }

void adamcore_state_identity(adamcore* m, int* kind, int* sgm, uint32_t* cart_size, uint32_t* cart_crc) {
    if (kind) *kind = machine_kind(m);
    if (sgm) *sgm = machine_sgm(m);
    // With no cartridge, both the size and the CRC are reported as 0.
    if (cart_size) *cart_size = m->cart_size > 0 ? static_cast<uint32_t>(m->cart_size) : 0;
    if (cart_crc) *cart_crc = m->cart_size > 0 ? m->cart_crc : 0;
}

int adamcore_state_save(adamcore* m, const char* program_version, int64_t saved_time, int flags, uint8_t* buf,
                        int size, char* why, int why_size) {
    if (m == nullptr || buf == nullptr || size < 0) {
        say(why, why_size, "no machine or no buffer");
        return -1;
    }
    // ADAMCORE_STATE_NO_PICTURE drops the PICT chunk and clears the picture flag in the header.
    const bool picture = (flags & ADAMCORE_STATE_NO_PICTURE) == 0;
    state_writer w{buf, static_cast<size_t>(size)};
    uint32_t cart_size = 0, cart_crc = 0;
    adamcore_state_identity(m, nullptr, nullptr, &cart_size, &cart_crc);

    // The header adds up to 64 bytes: 8 magic, 2 format, 2 header size, 1 kind, 1 flags, 2
    // reserved, 4 and 4 for the cartridge, 8 time, 8 frame, 16 version, 4 body length and 4
    // reserved.
    w.bytes(k_magic, sizeof k_magic);
    w.u16(ADAMCORE_STATE_FORMAT);
    w.u16(ADAMCORE_STATE_HEADER_SIZE);
    w.u8(static_cast<uint8_t>(machine_kind(m)));
    const bool unchecked = (flags & ADAMCORE_STATE_NO_CHECKSUM) != 0;
    w.u8(static_cast<uint8_t>((machine_sgm(m) ? k_flag_sgm : 0) | (picture ? k_flag_picture : 0) |
                              (unchecked ? k_flag_unchecked : 0)));
    w.u16(0);
    w.u32(cart_size);
    w.u32(cart_crc);
    w.u64(static_cast<uint64_t>(saved_time));
    w.u64(m->frame_count);
    char version[ADAMCORE_STATE_VERSION_TEXT] = {};
    // strnlen caps the copy at 16 bytes, so a 16-character version is stored without a terminator;
    // the rest of the field stays zero.
    if (program_version) std::memcpy(version, program_version, strnlen(program_version, sizeof version));
    w.bytes(version, sizeof version);
    // The body length is not known yet, so a zero is written here and patched after the body.
    const size_t body_length_at = w.pos;
    w.u32(0);
    w.u32(0);

    write_body(m, &w, picture);
    // The body length leaves out both the 64-byte header and the 4-byte CRC trailer; peek checks
    // it against exactly that.
    const size_t body = w.pos - ADAMCORE_STATE_HEADER_SIZE;
    w.put_u32_at(body_length_at, static_cast<uint32_t>(body));
    const size_t crc_at = w.pos;
    w.u32(0);
    // Overflow is checked only once everything is written, so the message can report w.pos as the
    // size the state needs.
    if (w.overflow) {
        say(why, why_size, "the state needs %zu bytes; the buffer holds %d", w.pos, size);
        return -1;
    }
    // The CRC covers every byte before the trailer. Unchecked states keep a zero there, which
    // peek's checked path rejects.
    if (!unchecked) w.put_u32_at(crc_at, crc_of(buf, crc_at));
    return static_cast<int>(w.pos);
}

namespace {

// The header's checks; the checksum only when `checked` (then a state kept
// in memory without one is refused, as its checksum is wrong).
int peek(const uint8_t* buf, int size, bool checked, adamcore_state_info* info, char* why, int why_size) {
    adamcore_state_info out{};
    if (buf == nullptr || size < ADAMCORE_STATE_HEADER_SIZE + k_trailer ||
        std::memcmp(buf, k_magic, sizeof k_magic) != 0) {
        say(why, why_size, "this is not a Vessaro save state");
        return -1;
    }
    // This reader covers the 56 header bytes after the magic.
    state_reader r{buf + sizeof k_magic, static_cast<size_t>(ADAMCORE_STATE_HEADER_SIZE) - sizeof k_magic};
    out.format = r.u16();
    const int header_size = r.u16();
    out.machine_kind = r.u8();
    const int flags = r.u8();
    r.u16();
    out.cart_size = r.u32();
    out.cart_crc = r.u32();
    out.saved_time = static_cast<int64_t>(r.u64());
    out.frame = r.u64();
    r.bytes(out.program_version, ADAMCORE_STATE_VERSION_TEXT);
    // program_version has 17 bytes, so the text is always terminated even when all 16 stored bytes
    // are used.
    out.program_version[ADAMCORE_STATE_VERSION_TEXT] = '\0';
    for (char& c : out.program_version)
        if (c != '\0' && (c < 0x20 || c > 0x7E)) c = '?';
    const uint32_t body = r.u32();
    out.sgm = (flags & k_flag_sgm) ? 1 : 0;
    out.has_picture = (flags & k_flag_picture) ? 1 : 0;
    // The format is checked before the length and the CRC, so a state of another format is
    // reported by version and not as damaged.
    if (out.format != ADAMCORE_STATE_FORMAT) {
        say(why, why_size, "the state has format %d (saved by Vessaro %s); this program reads format %d", out.format,
            out.program_version[0] ? out.program_version : "?", ADAMCORE_STATE_FORMAT);
        return -1;
    }
    // The trailer is the last four bytes, read little-endian.
    const uint32_t stored_crc = static_cast<uint32_t>(buf[size - 4]) | static_cast<uint32_t>(buf[size - 3]) << 8 |
                                static_cast<uint32_t>(buf[size - 2]) << 16 | static_cast<uint32_t>(buf[size - 1]) << 24;
    // The checked path compares the CRC. The kept path checks no CRC but requires the unchecked
    // flag, so a checksummed file cannot be loaded without its check.
    const bool crc_ok = checked ? stored_crc == crc_of(buf, static_cast<size_t>(size - k_trailer))
                                : (flags & k_flag_unchecked) != 0;
    if (header_size != ADAMCORE_STATE_HEADER_SIZE ||
        body != static_cast<uint32_t>(size - ADAMCORE_STATE_HEADER_SIZE - k_trailer) || !crc_ok) {
        say(why, why_size, "the file is damaged (its checksum or length is wrong)");
        return -1;
    }
    // Only kinds 0 (ADAM) and 1 (ColecoVision) are accepted.
    if (out.machine_kind > ADAMCORE_KIND_COLECOVISION) {
        say(why, why_size, "the file is damaged (unknown machine kind %d)", out.machine_kind);
        return -1;
    }
    if (info) *info = out;
    return 0;
}

int load(adamcore* m, const uint8_t* buf, int size, bool checked, char* why, int why_size) {
    if (m == nullptr) {
        say(why, why_size, "no machine");
        return -1;
    }
    adamcore_state_info info{};
    if (peek(buf, size, checked, &info, why, why_size) != 0) return -1;
    // The kind and the Super Game Module setting must both match the running machine, because a
    // staged state is never converted.
    if (info.machine_kind != machine_kind(m) || info.sgm != machine_sgm(m)) {
        say(why, why_size, "the state is of %s; the machine running is %s", kind_name(info.machine_kind, info.sgm),
            kind_name(machine_kind(m), machine_sgm(m)));
        return -1;
    }
    uint32_t cart_size = 0, cart_crc = 0;
    adamcore_state_identity(m, nullptr, nullptr, &cart_size, &cart_crc);
    if (info.cart_size != cart_size || info.cart_crc != cart_crc) {
        // The message depends on which side has a cartridge; when both have one, the size or CRC
        // differs.
        if (info.cart_size == 0) say(why, why_size, "the state was saved without a cartridge; one is inserted now");
        else if (cart_size == 0) say(why, why_size, "the state was saved with a cartridge; none is inserted now");
        else say(why, why_size, "the state belongs to another cartridge");
        return -1;
    }

    // The staging record holds two 64 KiB RAM images and a picture, so it goes on the heap.
    // unique_ptr frees it on every return.
    std::unique_ptr<machine_staged> st(new (std::nothrow) machine_staged);
    if (!st) {
        say(why, why_size, "out of memory");
        return -1;
    }
    // The processor and video records start as the machine's, so fields not in the state keep
    // their current values.
    st->cpu = m->cpu;
    st->vdp = m->vdp;
    // Starts false because the picture chunk is optional.
    st->has_picture = false;
    const uint8_t* body = buf + ADAMCORE_STATE_HEADER_SIZE;
    const size_t body_size = static_cast<size_t>(size - ADAMCORE_STATE_HEADER_SIZE - k_trailer);
    if (read_body(body, body_size, m, st.get(), why, why_size) != 0) return -1;
    // Nothing reaches the machine until every chunk and the consistency check have passed, so any
    // refusal leaves the machine exactly as it was.
    machine_state_commit(m, st.get());
    return 0;
}

}  // namespace

int adamcore_state_peek(const uint8_t* buf, int size, adamcore_state_info* info, char* why, int why_size) {
    return peek(buf, size, true, info, why, why_size);
}

int adamcore_state_load(adamcore* m, const uint8_t* buf, int size, char* why, int why_size) {
    return load(m, buf, size, true, why, why_size);
}

// Skips the CRC comparison but still requires the unchecked flag in the header.
int adamcore_state_load_kept(adamcore* m, const uint8_t* buf, int size, char* why, int why_size) {
    return load(m, buf, size, false, why, why_size);
}
