// Joins a stub and packed blocks into a self-extracting file.
//
// Layout: the stub (with its builtin_name filled), the archive header ("QVXA", header_length,
// directory_crc) and the directory at header_offset = the stub's length, then the blocks back to
// back in directory order, then the 4-byte trailer holding header_offset. Names are written as
// given and never checked here, so that tests can build hostile archives; the command line
// checks them before it gets this far.
#ifndef SELFEXTRACT_PACKER_ARCHIVE_WRITER_H_
#define SELFEXTRACT_PACKER_ARCHIVE_WRITER_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

struct ArchiveEntry {
  std::string name;
  std::vector<uint8_t> block;  // a whole packed block, header included
};

struct ArchiveRecord {
  std::string directory_name;  // "" for the root, else levels each ending in '\'
  std::vector<ArchiveEntry> entries;
};

inline constexpr size_t kBuiltinNameBytes = 13;
inline constexpr size_t kMzBuiltinNameOffset = 0x94;
inline constexpr std::string_view kBuiltinNameMarker = "SELFEXTRACT-NAME";
inline constexpr size_t kArchiveHeaderBytes = 8;
inline constexpr size_t kMaxHeaderLength = 65535;

// The self-extracting file. builtin_name (at most 12 bytes) goes into the stub copy: for a DOS
// stub (first bytes "MZ") at file offset 0x94, for a host stub behind its one
// "SELFEXTRACT-NAME" marker, NUL-padded to 13 bytes. Throws std::invalid_argument when the stub
// has no place for the name (no marker, or more than one) or the name is too long, and
// std::length_error when the directory exceeds 65,535 header bytes or an offset exceeds 32 bits.
std::vector<uint8_t> write_self_extracting(std::span<const uint8_t> stub,
                                           const std::vector<ArchiveRecord>& records,
                                           std::string_view builtin_name);

// ---- The pieces, for writers that stream blocks to a file instead of holding them.

// header_length of a directory with these names (8 + every record and entry).
size_t directory_header_length(const std::vector<ArchiveRecord>& records);

// Where the builtin_name field lies in the stub; throws std::invalid_argument as above.
size_t find_builtin_name_field(std::span<const uint8_t> stub);

// Writes builtin_name into the field of a stub copy.
void fill_builtin_name(std::vector<uint8_t>& stub, std::string_view builtin_name);

// The header and directory, given each entry's block offset in record and entry order; the
// entries' blocks are not looked at.
std::vector<uint8_t> build_archive_header(const std::vector<ArchiveRecord>& records,
                                          std::span<const uint64_t> block_offsets);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_ARCHIVE_WRITER_H_
