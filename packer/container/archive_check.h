// Everything `sfxpack test` objects to in a self-extracting file, for `test` to report and for
// `list` to mark: the directory's CRC and form, every name, names that the stub would write to
// the same file, a file and a folder of one name (the stub refuses the later of the two), paths
// longer than the stub can compose, every block as judge_block sees it,
// and entries whose blocks overlap. Entries that share one block (the same block_offset) are
// files with the same bytes stored once, as create writes them: the stub writes that block out
// for each of them, and that is sound; a block that starts inside another one is not. Without
// decoding, only what the directory and the block headers show is found.
#ifndef SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_
#define SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "packer/container/archive_reader.h"
#include "packer/container/block_judge.h"

namespace sfx {

// The stub composes destination, '\', folder and name in an 80-byte buffer with its NUL.
inline constexpr size_t kStubPathBytes = 79;

struct CheckedEntry {
  std::string path;  // directory_name + name, as stored
  uint32_t block_offset = 0;
  size_t block = 0;                 // its block in ArchiveCheck::blocks
  std::vector<std::string> faults;  // this entry's own: its name, its path, its block
  bool shares_block = false;        // another entry has the same block_offset
  bool overlaps_block = false;      // its block and another entry's cover common bytes
  bool size_differs = false;        // decodes to another size than the header's unpacked_size
  bool same_file = false;           // an earlier entry is written to the same file by the stub
  bool folder_clash = false;        // a file where the stub made a folder, or the reverse
  bool path_too_long = false;       // the stub cannot compose its path
  bool objected() const { return !faults.empty() || overlaps_block; }
};

struct CheckedBlock {
  uint32_t offset = 0;
  JudgedBlock judged;
};

struct ArchiveCheck {
  std::vector<std::string> faults;    // every fault, each a line that says where it is
  std::vector<CheckedEntry> entries;  // in directory order
  std::vector<CheckedBlock> blocks;   // each distinct block_offset once, in order of first use
  size_t sharing_entries = 0;
  size_t shared_blocks = 0;
  size_t overlapping_entries = 0;
  size_t size_differences = 0;
  size_t same_file_entries = 0;  // entries after the first of each file the stub writes twice
  size_t same_folder_records = 0;
  size_t folder_clashes = 0;  // entries the stub refuses for a file and a folder of one name
  size_t long_paths = 0;
  // Entries on sound stored blocks, which carry no checksum, and their bytes.
  size_t stored_files = 0;
  uint64_t stored_bytes = 0;
  // The longest path the stub composes below its destination (folded record and entry name).
  size_t longest_path = 0;
  std::string longest_path_name;
  // "N entries have blocks that overlap another, ..." for the kinds of fault found; empty when
  // none.
  std::string summary() const;
  // "N entries share M blocks" when some do; empty when none.
  std::string sharing() const;
};

// Reads every block header; with decode, judges every distinct block in full once, however many
// entries name it, on every usable core. The faults come in the same order whatever the cores.
ArchiveCheck check_archive(const ArchiveFile& file, const ArchiveView& archive, bool decode);

// The words of test and list for unverified stored files: "N stored files (B bytes)".
std::string stored_files_text(size_t files, uint64_t bytes);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_ARCHIVE_CHECK_H_
