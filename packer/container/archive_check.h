// Everything `sfxpack test` objects to in a self-extracting file, for `test` to report and for
// `list` to mark: the directory's CRC and form, every name, every block decoded with the
// packer's own decoder against both CRCs and the size its header declares, and entries whose
// blocks are shared or overlap, which the stub would write out once for each entry.
#ifndef SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_
#define SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "packer/container/archive_reader.h"

namespace sfx {

struct CheckedEntry {
  std::string path;  // directory_name + name, as stored
  uint32_t block_offset = 0;
  std::vector<std::string> faults;  // this entry's own: its name, its block
  bool shares_block = false;        // another entry has the same block_offset
  bool overlaps_block = false;      // its block and another entry's cover common bytes
  bool size_differs = false;        // decodes to another size than the header's unpacked_size
  bool objected() const { return !faults.empty() || shares_block || overlaps_block; }
};

struct ArchiveCheck {
  std::vector<std::string> faults;    // every fault, each a line that says where it is
  std::vector<CheckedEntry> entries;  // in directory order
  size_t sharing_entries = 0;
  size_t shared_blocks = 0;
  size_t overlapping_entries = 0;
  size_t size_differences = 0;
  // "N entries share M blocks, ..." for the kinds found; empty when none.
  std::string summary() const;
};

// Decodes each distinct block once, however many entries name it.
ArchiveCheck check_archive(const ArchiveFile& file, const ArchiveView& archive);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_
