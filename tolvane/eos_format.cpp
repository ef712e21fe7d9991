/*
 * Encodes and decodes the 26-byte EOS directory entries, builds blank media and checks a medium's
 * directory. Multi-byte fields are little-endian, written by put16 and read by get16 or by inline
 * shifts. eos_read_directory pulls blocks through the caller's reader, so it works on any storage,
 * and it reads every entry with eos_read_entry.
 */
#include "eos_format.h"

#include <ctime>

namespace tolvane {

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

EosDate eos_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EosDate d;
    // tm_year counts years since 1900 and is clamped to 0-255 to fit one byte.
    d.year = static_cast<uint8_t>(local.tm_year > 255 ? 255 : local.tm_year < 0 ? 0 : local.tm_year);
    d.month = static_cast<uint8_t>(local.tm_mon + 1);
    d.day = static_cast<uint8_t>(local.tm_mday);
    return d;
}

std::string eos_volume_name(std::string_view file_name) {
    const size_t dot = file_name.rfind('.');
    // Only the last extension goes: "game.v2.dsk" gives "game.v2"; ".dsk" leaves nothing and
    // becomes "BLANK".
    if (dot != std::string_view::npos) file_name = file_name.substr(0, dot);
    std::string name;
    for (char c : file_name.substr(0, kEosNameChars))
        name += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) ? '_' : c;
    if (name.empty()) name = "BLANK";
    return name;
}

EosEntry eos_read_entry(const uint8_t* p) {
    EosEntry e;
    // The name ends at the 03h mark, at a zero byte or after 12 bytes. The layout is: name 0-11,
    // attributes 12, start 13-16, allocated 17-18, used 19-20, last bytes 21-22, year, month and
    // day 23-25.
    for (size_t i = 0; i < kEosNameBytes && p[i] != kEosNameEnd && p[i] != 0; ++i) e.name += static_cast<char>(p[i]);
    e.attributes = p[12];
    e.start = static_cast<uint32_t>(p[13]) | static_cast<uint32_t>(p[14]) << 8 | static_cast<uint32_t>(p[15]) << 16 |
              static_cast<uint32_t>(p[16]) << 24;
    e.allocated = get16(p + 17);
    e.used = get16(p + 19);
    e.last_bytes = get16(p + 21);
    e.date = {p[23], p[24], p[25]};
    return e;
}

void eos_write_entry(const EosEntry& e, uint8_t* p) {
    // All 26 bytes are zeroed first; the name is cut to 11 characters, so the 03h mark at index n
    // always fits within the 12 name bytes.
    for (size_t i = 0; i < kEosEntryBytes; ++i) p[i] = 0;
    const size_t n = e.name.size() < kEosNameChars ? e.name.size() : kEosNameChars;
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(e.name[i]);
    p[n] = kEosNameEnd;
    p[12] = e.attributes;
    for (int i = 0; i < 4; ++i) p[13 + i] = static_cast<uint8_t>(e.start >> (8 * i));
    put16(p + 17, e.allocated);
    put16(p + 19, e.used);
    put16(p + 21, e.last_bytes);
    p[23] = e.date.year;
    p[24] = e.date.month;
    p[25] = e.date.day;
}

uint32_t eos_file_bytes(const EosEntry& e) {
    if (e.used == 0) return 0;
    // used 3 with last_bytes 100 gives 2 x 1024 + 100 = 2148 bytes.
    return (static_cast<uint32_t>(e.used) - 1) * kEosBlockBytes + e.last_bytes;
}

bool eos_read_directory(uint32_t blocks, const EosBlockReader& read_block, EosDirectory& out, std::string& why) {
    out = EosDirectory{};
    std::vector<uint8_t> block(kEosBlockBytes);
    if (blocks < 2 || !read_block(kEosDirectoryStart, block.data())) {
        why = blocks < 2 ? "the medium is too small for a directory" : "the directory cannot be read";
        return false;
    }
    out.volume = eos_read_entry(block.data());
    const uint32_t directory_blocks = out.volume.allocated;
    // The volume entry must carry the volume bit, start at block 1 and claim a non-zero directory
    // that fits on the medium.
    if (!(out.volume.attributes & kEosVolume) || out.volume.start != kEosDirectoryStart || directory_blocks == 0 ||
        kEosDirectoryStart + directory_blocks > blocks) {
        why = "no EOS directory on this medium";
        return false;
    }
    for (uint32_t b = 0; b < directory_blocks; ++b) {
        if (b > 0 && !read_block(kEosDirectoryStart + b, block.data())) {
            why = "the directory cannot be read";
            return false;
        }
        // Entry 0 of the first block is the volume entry, so the scan of that block starts at
        // entry 1.
        for (size_t i = (b == 0 ? 1 : 0); i < kEosEntriesPerBlock; ++i) {
            EosEntry e = eos_read_entry(block.data() + i * kEosEntryBytes);
            if (e.attributes & kEosEndMarker) {
                // The sum is taken in 64 bits. On a blank 160-block disk the end marker starts at
                // 4 with 156 blocks, and 4 + 156 = 160 passes.
                if (static_cast<uint64_t>(e.start) + e.allocated != blocks) {
                    why = "the directory's free space does not end with the medium";
                    return false;
                }
                out.end = std::move(e);
                return true;
            }
            out.entries.push_back(std::move(e));
        }
    }
    why = "the directory has no end marker";
    return false;
}

std::vector<uint8_t> eos_blank_medium(uint32_t blocks, std::string_view volume_name, EosDate date) {
    const uint32_t first_file_block = kEosDirectoryStart + kEosDirectoryBlocks;
    // Too small a request grows to 5 blocks: boot block, three directory blocks and one file
    // block.
    if (blocks <= first_file_block) blocks = first_file_block + 1;
    std::vector<uint8_t> image(static_cast<size_t>(blocks) * kEosBlockBytes, 0);
    uint8_t* directory = image.data() + kEosDirectoryStart * kEosBlockBytes;

    EosEntry volume;
    volume.name = std::string(volume_name.substr(0, kEosNameChars));
    volume.attributes = kEosLocked | kEosVolume;
    volume.start = kEosDirectoryStart;
    volume.allocated = kEosDirectoryBlocks;
    // The volume entry describes the directory itself: 3 blocks, all used, the last one full.
    volume.used = kEosDirectoryBlocks;
    volume.last_bytes = kEosBlockBytes;
    volume.date = date;
    eos_write_entry(volume, directory);

    EosEntry end;
    end.name = "BLOCKS LEFT";
    end.attributes = kEosLocked | kEosEndMarker;
    end.start = first_file_block;
    // For the 256-block data pack the free space is 256 - 4 = 252 blocks starting at block 4.
    end.allocated = static_cast<uint16_t>(blocks - first_file_block > 0xFFFF ? 0xFFFF : blocks - first_file_block);
    eos_write_entry(end, directory + kEosEntryBytes);
    return image;
}

}  // namespace tolvane
