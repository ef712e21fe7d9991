// Blank EOS media: a disk or data-pack image whose directory is empty, so
// the ADAM can store files on it at once. The layout is written down in
// docs/eos-disk-format.md; in short:
//
//   block 0              boot block, all zero (EOS boots nothing from it)
//   blocks 1-3           the directory: 39 entries of 26 bytes per block
//   blocks 4 onwards     files, each in consecutive blocks
//
// Entry 0 is the volume entry (the medium's name, the directory's place and
// size), entry 1 the end marker "BLOCKS LEFT" whose start block and size
// describe the free space after the last file; the other entries are zero.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

constexpr uint32_t kEosBlockBytes = 1024;
constexpr uint32_t kEosDiskBlocks = 160;      // 160 KiB .dsk
constexpr uint32_t kEosDataPackBlocks = 256;  // 256 KiB .ddp
constexpr uint32_t kEosDirectoryStart = 1;
constexpr uint32_t kEosDirectoryBlocks = 3;
constexpr size_t kEosEntryBytes = 26;
constexpr size_t kEosEntriesPerBlock = kEosBlockBytes / kEosEntryBytes;  // 39
constexpr size_t kEosNameBytes = 12;
constexpr size_t kEosNameChars = 11;  // the 12th byte at least is the 03h end mark
constexpr uint8_t kEosNameEnd = 0x03;

// Attribute bits.
constexpr uint8_t kEosLocked = 0x80;
constexpr uint8_t kEosUserFile = 0x40;
constexpr uint8_t kEosVolume = 0x10;
constexpr uint8_t kEosEndMarker = 0x08;
constexpr uint8_t kEosDeleted = 0x04;

struct EosDate {
    uint8_t year = 0;  // years since 1900
    uint8_t month = 0;  // 1-12, 0 = no date
    uint8_t day = 0;    // 1-31
};

// The host's local date.
EosDate eos_today();

// The volume name for an image file name: the name without its extension,
// at most 11 characters, anything outside 20h-7Eh made '_'.
std::string eos_volume_name(std::string_view file_name);

// A whole blank medium of `blocks` blocks (at least 1 + the directory + 1).
std::vector<uint8_t> eos_blank_medium(uint32_t blocks, std::string_view volume_name, EosDate date);

// One directory entry as stored (little-endian fields), for tests and tools.
struct EosEntry {
    std::string name;  // the characters before the 03h end mark
    uint8_t attributes = 0;
    uint32_t start = 0;
    uint16_t allocated = 0;
    uint16_t used = 0;
    uint16_t last_bytes = 0;
    EosDate date;
};

EosEntry eos_read_entry(const uint8_t* bytes);
void eos_write_entry(const EosEntry& entry, uint8_t* bytes);

// A file's length in bytes: (used - 1) x 1024 + bytes in the last block.
uint32_t eos_file_bytes(const EosEntry& entry);

// What a medium's directory says: the volume entry, every entry between it
// and the end marker (deleted ones included, in directory order), and the end
// marker with the free space.
struct EosDirectory {
    EosEntry volume;
    std::vector<EosEntry> entries;
    EosEntry end;
};

// Reads one 1 KiB block of the medium into `out`; false when it cannot.
using EosBlockReader = std::function<bool(uint32_t block, uint8_t* out)>;

// Reads the directory of a medium of `blocks` blocks. False with the reason
// in `why` when the medium has no EOS directory by the rules of
// docs/eos-disk-format.md (a game disk, say) or a block cannot be read.
bool eos_read_directory(uint32_t blocks, const EosBlockReader& read_block, EosDirectory& out, std::string& why);

}  // namespace tolvane
