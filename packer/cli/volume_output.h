// Writing a tree as several self-extracting files (volumes).
//
// Which entries go into which volume depends on the packed sizes, so the blocks are packed first
// into a spool: an unnamed file beside the output (on the same file system, so that copying a
// block out of it is cheap) that is gone when the run ends, however it ends. Stored blocks of
// files too large to hold are not spooled: their bytes are copied from the input file, checked
// as it was scanned, when the volume is written. Then each volume is written to a temporary file
// of its own, and only when all are complete are they placed under their names, all or none.
#ifndef SELFEXTRACT_PACKER_VOLUME_OUTPUT_H_
#define SELFEXTRACT_PACKER_VOLUME_OUTPUT_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "packer/container/archive_writer.h"
#include "packer/container/volume_plan.h"
#include "packer/files/input_tree.h"
#include "packer/files/temporary_output.h"

namespace sfx {

class BlockSpool {
 public:
  // The spool beside output; throws PackError.
  explicit BlockSpool(const std::filesystem::path& output);

  // The next block, in the order the entries will name them.
  void add_block(std::span<const uint8_t> block);
  // The next block: stored, with the bytes of file, which are read when it is written out.
  void add_stored_input(const InputFile& file);

  const std::vector<uint64_t>& block_bytes() const { return block_bytes_; }
  uint64_t spooled_bytes() const { return spool_.position(); }

  // Appends block i to out; throws PackError.
  void write_block(size_t i, TemporaryOutput& out) const;

 private:
  TemporaryOutput spool_;
  std::vector<uint64_t> block_bytes_;
  std::vector<uint64_t> spool_offsets_;
  std::vector<const InputFile*> stored_inputs_;  // nullptr: in the spool
};

// Writes one volume into out: stub (its builtin_name filled by the caller), the volume's
// directory (records: every record of the tree by name; entry_blocks: each entry's block, record
// by record), its blocks and the trailer. Throws PackError.
void write_volume(TemporaryOutput& out, std::span<const uint8_t> stub,
                  const std::vector<ArchiveRecord>& records,
                  const std::vector<std::vector<size_t>>& entry_blocks, const Volume& volume,
                  const BlockSpool& spool);

// Places each complete volume under its path, in order. When one cannot be placed, the volumes
// this run placed before it are removed again (each only while it is still the file placed),
// and the PackError says so.
void commit_volumes(std::vector<std::unique_ptr<TemporaryOutput>>& volumes,
                    const std::vector<std::filesystem::path>& paths, bool replace);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_VOLUME_OUTPUT_H_
