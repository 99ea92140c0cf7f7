// The one judgement of a packed block, for list, test and extract alike: the same checks, in
// the same order, with the same messages, and the block's bytes where they are asked for.
//
// The checks run in the order in which the stub would meet the faults: where the block lies,
// its header, its length against the end of the archive, the packed CRC, the stream, the
// unpacked CRC, and last the size the header declares. Each fault found is a BlockFinding of a
// kind; judging stops at the first that leaves nothing sound to look at, and goes on past the
// soft ones (a block before the directory's end, bytes behind the last chunk, a wrong declared
// size), which leave the stub's output whole. Each command lists the kinds it tolerates.
#ifndef SELFEXTRACT_PACKER_BLOCK_JUDGE_H_
#define SELFEXTRACT_PACKER_BLOCK_JUDGE_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "packer/container/archive_reader.h"
#include "packer/container/block_header.h"

namespace sfx {

enum class BlockFault : uint8_t {
  kOutsideArchive,  // block_offset at or past the trailer
  kBeforeBlocks,    // soft: block_offset inside the stub or the directory, where the stub still
                    // reads a block
  kNoSignature,     // no "QVX" and method 0 or 1
  kHeaderCut,       // the header runs into the trailer
  kStreamTooLong,   // packed_size is more than 256 chunks can read
  kBodyCut,         // the block runs into the trailer
  kPackedCrc,
  kDamagedStream,  // the stream breaks a limit of the decoder
  kUnusedTail,     // soft: the chunks end before the stream does
  kUnpackedCrc,
  kSizeDiffers,  // soft: both CRCs right, another size than the header's unpacked_size
  kUnreadable,   // the file could not be read where it says it has bytes
};

// A set of kinds, for what a command tolerates.
class BlockFaults {
 public:
  constexpr BlockFaults(std::initializer_list<BlockFault> kinds) {
    for (BlockFault kind : kinds) bits_ |= bit(kind);
  }
  constexpr bool has(BlockFault kind) const { return (bits_ & bit(kind)) != 0; }

 private:
  static constexpr uint32_t bit(BlockFault kind) { return uint32_t{1} << static_cast<int>(kind); }
  uint32_t bits_ = 0;
};

struct BlockFinding {
  BlockFault kind;
  std::string message;  // what and where, without the block's offset
};

// How far a block is looked at, and what is kept of it.
enum class BlockReading {
  kHeaderOnly,  // the header and the block's length; nothing behind the header is read
  kVerify,      // every check, the stream decoded; nothing decoded is kept
  kKeepSound,   // every check; the decoded bytes are kept, and a block whose packed CRC fails is
                // not decoded at all
  kKeepAll,     // as kKeepSound, but what a damaged stream decodes to is kept as well
};

struct JudgedBlock {
  std::optional<BlockHeader> header;
  uint64_t length = 0;                 // header and body as the header declares; 0 without one
  std::vector<BlockFinding> findings;  // in the order met
  bool stored() const { return header && header->method == BlockMethod::kStored; }
  // A stored block's bytes where they lie in the file, cut to what it holds before the trailer.
  uint64_t stored_offset = 0, stored_size = 0;
  std::vector<uint8_t> decoded;  // kKeepSound, kKeepAll: a compressed block's output
  bool decoded_once = false;     // the stream was decoded

  // The first finding whose kind is not in tolerated; nullptr when there is none.
  const BlockFinding* first_fault(BlockFaults tolerated) const;
  const BlockFinding* finding(BlockFault kind) const;
};

// Judges the block at offset, reading only what reading asks for. A read that fails is a
// finding of its own (kUnreadable), not an exception.
// output_space lends its room to the decoded output (see decode_method1).
JudgedBlock judge_block(const ArchiveFile& file, const ArchiveView& archive, uint64_t offset,
                        BlockReading reading, std::vector<uint8_t> output_space = {});

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_BLOCK_JUDGE_H_
