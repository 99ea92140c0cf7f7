// Which files go into which volume when one tree is written as several self-extracting files.
//
// Every volume is complete on its own: the stub, a directory (the root record first) and the
// blocks of its own entries, so it extracts alone. A volume stays within the size limit and its
// directory within 65,535 header bytes; every entry is in exactly one volume, and a block shared
// by entries is written once in each volume that has one of them.
//
// The plan is a pure function of the names, the block sizes and the limits, so the same inputs
// give the same volumes. Records are taken in directory order (a folder, then the folders below
// it), and folders are kept together where they fit:
//
// - a folder with everything below it goes into the current volume when it fits there, else into
//   a new volume when it fits in one;
// - a folder too large for any volume gives its own files the same chance as a group, then each
//   folder below it its own;
// - a folder's files too many for a volume are split file by file, each in the current volume
//   while it fits, else in the next one.
#ifndef SELFEXTRACT_PACKER_VOLUME_PLAN_H_
#define SELFEXTRACT_PACKER_VOLUME_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

struct PlanEntry {
  size_t name_bytes;  // the 8.3 name's length
  size_t block;       // which block holds its bytes; entries may share one
};

struct PlanRecord {
  std::string directory_name;  // "" for the root (always the first record), else "SUB\DEEP\"
  std::vector<PlanEntry> entries;
};

struct VolumeLimits {
  uint64_t stub_bytes = 0;
  uint64_t file_bytes = 0;  // the most a volume may take, stub and trailer included
  size_t header_bytes = 65535;
};

// A run of one record's entries in a volume.
struct VolumePart {
  size_t record;
  size_t first_entry;
  size_t entry_count;
};

struct Volume {
  std::vector<VolumePart> parts;  // the root's first (maybe without entries), in record order
  std::vector<size_t> blocks;     // the blocks it holds, each once, in the order entries need them
  size_t header_length = 0;
  uint64_t file_bytes = 0;  // stub, header, blocks and trailer
  size_t entry_count = 0;
};

struct OversizedEntry {
  size_t record;
  size_t entry;
  uint64_t alone_bytes;  // the volume it would need on its own
};

struct VolumePlan {
  std::vector<Volume> volumes;
  // Entries that do not fit even a volume of their own; each was given one all the same, so a
  // caller can report them all at once.
  std::vector<OversizedEntry> oversized;
};

VolumePlan plan_volumes(const std::vector<PlanRecord>& records,
                        const std::vector<uint64_t>& block_bytes, const VolumeLimits& limits);

// The bytes of a volume holding nothing but one entry of name_bytes in the folder of
// directory_name_bytes (0: the root) and its block.
uint64_t single_entry_volume_bytes(uint64_t stub_bytes, size_t directory_name_bytes,
                                   size_t name_bytes, uint64_t block_bytes);

// The header bytes of a record, and of an entry in it.
inline constexpr size_t kPlanRecordBytes = 2 + 1 + 1;  // next_record, the name's NUL, end_mark
inline constexpr size_t kPlanEntryBytes = 1 + 4;       // the name's NUL, block_offset

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_VOLUME_PLAN_H_
