// The spool, the volumes' layout and their placing.
#include "packer/cli/volume_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "packer/container/block_header.h"
#include "packer/method1/block_encoder.h"
#include "packer/pack_error.h"

namespace sfx {
namespace fs = std::filesystem;

namespace {

// Holds packed blocks until the volumes are planned, then writes each volume and puts the finished
// ones in place. BlockSpool numbers blocks in the order they are added, through three vectors that
// grow together; write_volume computes all offsets from the block sizes before it writes a byte,
// and commit_volumes undoes its earlier placings when one fails.
std::string folder_of(const fs::path& output) {
  return output.parent_path().empty() ? "." : output.parent_path().string();
}

}  // namespace

BlockSpool::BlockSpool(const fs::path& output) : spool_(UnnamedIn{folder_of(output)}) {}

void BlockSpool::add_block(std::span<const uint8_t> block) {
  // Taken before the write, while the position is still the block's start.
  spool_offsets_.push_back(spool_.position());
  block_bytes_.push_back(block.size());
  stored_inputs_.push_back(nullptr);
  spool_.write(block);
}

void BlockSpool::add_stored_input(const InputFile& file) {
  // A placeholder that keeps the vectors the same length; write_block does not read it for a
  // stored input.
  spool_offsets_.push_back(0);
  // Eight bytes of block header before the file's own bytes. The layout relies on this sum before
  // the header is made.
  block_bytes_.push_back(8 + file.size);
  // Only the pointer is kept, so the file must outlive the spool's last write_block.
  stored_inputs_.push_back(&file);
}

void BlockSpool::write_block(size_t i, TemporaryOutput& out) const {
  if (const InputFile* file = stored_inputs_[i]) {
    out.write(stored_block_header(static_cast<uint32_t>(file->size)));
    stream_scanned_file(file->host_path, file->identity,
                        [&](std::span<const uint8_t> bytes) { out.write(bytes); });
    return;
  }
  out.append_copy(spool_, spool_offsets_[i], block_bytes_[i]);
}

void write_volume(TemporaryOutput& out, std::span<const uint8_t> stub,
                  const std::vector<ArchiveRecord>& records,
                  const std::vector<std::vector<size_t>>& entry_blocks, const Volume& volume,
                  const BlockSpool& spool) {
  std::vector<ArchiveRecord> own;
  std::vector<size_t> own_blocks;  // each entry's block, in directory order
  for (const VolumePart& part : volume.parts) {
    ArchiveRecord record{records[part.record].directory_name, {}};
    for (size_t e = part.first_entry; e < part.first_entry + part.entry_count; ++e) {
      record.entries.push_back({records[part.record].entries[e].name, {}});
      own_blocks.push_back(entry_blocks[part.record][e]);
    }
    own.push_back(std::move(record));
  }
  uint64_t header_offset = stub.size();
  // The directory's length is asked for from the names alone, as the offsets it will hold depend
  // on it.
  uint64_t at = header_offset + directory_header_length(own);
  std::map<size_t, uint64_t> block_offsets;
  for (size_t block : volume.blocks) {
    block_offsets[block] = at;
    // With the directory ending at 1000 and blocks of 300 and 50 bytes, the offsets are 1000 and
    // 1300.
    at += spool.block_bytes()[block];
  }
  std::vector<uint64_t> offsets;
  // Entries that share a block get the same offset; at() throws if the volume lacks an entry's
  // block.
  for (size_t block : own_blocks) offsets.push_back(block_offsets.at(block));
  out.write(stub);
  out.write(build_archive_header(own, offsets));
  // Must follow the same order as the layout loop above, or the directory would point at the wrong
  // blocks.
  for (size_t block : volume.blocks) spool.write_block(block, out);
  std::vector<uint8_t> trailer;
  append_be32(trailer, static_cast<uint32_t>(header_offset));
  out.write(trailer);
  out.close_file();
}

void commit_volumes(std::vector<std::unique_ptr<TemporaryOutput>>& volumes,
                    const std::vector<fs::path>& paths, bool replace) {
  for (size_t i = 0; i < volumes.size(); ++i) {
    try {
      volumes[i]->commit(paths[i], replace);
    } catch (const PackError& e) {
      for (size_t j = 0; j < i; ++j) {
        struct stat st;
        const std::optional<FileIdentity>& placed = volumes[j]->identity();
        // Device and inode together identify the file; lstat looks at the name itself, so a
        // symbolic link put there since does not match.
        if (placed && ::lstat(paths[j].c_str(), &st) == 0 && st.st_dev == placed->device &&
            st.st_ino == placed->inode)
          ::unlink(paths[j].c_str());
      }
      throw PackError(std::string(e.what()) +
                      (i == 0 ? "" : "; the volumes placed before it were removed again"));
    }
  }
}

}  // namespace sfx
