// The checks of a packed block, in the stub's order, and the messages that name each fault.
#include "packer/container/block_judge.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "packer/container/crc16.h"
#include "packer/method1/method1_decoder.h"
#include "packer/method1/method1_format.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

std::string crc_text(const char* which, uint16_t found, uint16_t declared) {
  char text[64];
  std::snprintf(text, sizeof text, "%s CRC %04X, the header says %04X", which, found, declared);
  return text;
}

bool soft(BlockFault kind) {
  return kind == BlockFault::kBeforeBlocks || kind == BlockFault::kUnusedTail ||
         kind == BlockFault::kSizeDiffers;
}

// Room for the streams and for output that is not kept, reused by each thread block after block.
thread_local std::vector<uint8_t> head_space, stream_space, verify_space;
// What is read at a block's offset when its body is to be read too: a small block comes in one
// read with its header.
constexpr uint64_t kFirstRead = 32 * 1024;

// head: what was read at offset, which holds the whole stream when the block is small.
void decode_stream(const ArchiveFile& file, uint64_t offset, const BlockHeader& h,
                   std::span<const uint8_t> head, uint64_t take, BlockReading reading, bool judge,
                   JudgedBlock& block) {
  std::span<const uint8_t> stream;
  if (h.size() + take <= head.size()) {
    stream = head.subspan(static_cast<size_t>(h.size()), static_cast<size_t>(take));
  } else {
    file.read_into(offset + h.size(), static_cast<size_t>(take), stream_space);
    stream = stream_space;
  }
  uint16_t packed_crc = crc16(stream);
  bool packed_crc_right = packed_crc == h.packed_crc;
  if (judge && !packed_crc_right) {
    block.findings.push_back(
        {BlockFault::kPackedCrc, crc_text("packed", packed_crc, h.packed_crc)});
    judge = false;
  }
  if (!judge && reading != BlockReading::kKeepAll) return;
  DecodeResult decoded =
      decode_method1(stream, h.chunk_count, h.unpacked_size,
                     std::move(reading == BlockReading::kVerify ? verify_space : block.decoded));
  block.decoded_once = true;
  if (judge) {
    if (decoded.fault) {
      const DecodeFault& fault = *decoded.fault;
      block.findings.push_back(
          {fault.unused_tail ? BlockFault::kUnusedTail : BlockFault::kDamagedStream,
           "damaged stream in chunk " + std::to_string(fault.chunk) + " of " +
               std::to_string(h.chunk_count) + " near stream offset " +
               std::to_string(fault.stream_offset) + ": " + fault.what});
      judge = fault.unused_tail;
    }
    if (judge) {
      uint16_t unpacked_crc = crc16(decoded.output);
      if (unpacked_crc != h.unpacked_crc) {
        block.findings.push_back(
            {BlockFault::kUnpackedCrc, crc_text("unpacked", unpacked_crc, h.unpacked_crc)});
      } else if (decoded.output.size() != h.unpacked_size) {
        std::string size = std::to_string(decoded.output.size());
        block.findings.push_back(
            {BlockFault::kSizeDiffers, "decodes to " + size +
                                           " bytes with both CRCs right, the header "
                                           "says " +
                                           std::to_string(h.unpacked_size) +
                                           "; the stub writes all " + size});
      }
    }
  }
  if (reading == BlockReading::kVerify)
    verify_space = std::move(decoded.output);
  else
    block.decoded = std::move(decoded.output);
}

}  // namespace

const BlockFinding* JudgedBlock::first_fault(BlockFaults tolerated) const {
  for (const BlockFinding& finding : findings)
    if (!tolerated.has(finding.kind)) return &finding;
  return nullptr;
}

const BlockFinding* JudgedBlock::finding(BlockFault kind) const {
  for (const BlockFinding& finding : findings)
    if (finding.kind == kind) return &finding;
  return nullptr;
}

namespace {
void judge_into(const ArchiveFile& file, const ArchiveView& archive, uint64_t offset,
                BlockReading reading, JudgedBlock& block);
}  // namespace

JudgedBlock judge_block(const ArchiveFile& file, const ArchiveView& archive, uint64_t offset,
                        BlockReading reading, std::vector<uint8_t> output_space) {
  JudgedBlock block;
  block.decoded = std::move(output_space);
  block.decoded.clear();
  try {
    judge_into(file, archive, offset, reading, block);
  } catch (const PackError& e) {
    block.findings.push_back({BlockFault::kUnreadable, e.what()});
  }
  return block;
}

namespace {

void judge_into(const ArchiveFile& file, const ArchiveView& archive, uint64_t offset,
                BlockReading reading, JudgedBlock& block) {
  auto found = [&](BlockFault kind, std::string message) {
    block.findings.push_back({kind, std::move(message)});
    return soft(kind);
  };
  const uint64_t first = archive.header_offset + archive.header_length;
  const uint64_t end = archive.blocks_end();
  if (offset < first || offset >= end) {
    std::string where = "block_offset " + std::to_string(offset) + " lies outside the blocks (" +
                        std::to_string(first) + " to " + std::to_string(end) + ")";
    if (!found(offset >= end ? BlockFault::kOutsideArchive : BlockFault::kBeforeBlocks, where))
      return;
  }
  const uint64_t room = end - offset;
  const uint64_t first_read = reading == BlockReading::kHeaderOnly ? 18 : kFirstRead;
  std::vector<uint8_t>& head = head_space;
  file.read_into(offset, static_cast<size_t>(std::min(room, first_read)), head);
  block.header = parse_block_header(head);
  if (!block.header) {
    bool signed_ok =
        head.size() >= 4 && head[0] == 'Q' && head[1] == 'V' && head[2] == 'X' && head[3] <= 1;
    if (signed_ok)
      found(BlockFault::kHeaderCut, "the block header is cut short by the end of the archive");
    else
      found(BlockFault::kNoSignature,
            "no block signature QVX with method 0 or 1 at offset " + std::to_string(offset));
    return;
  }
  const BlockHeader& h = *block.header;
  const uint64_t body = h.method == BlockMethod::kStored ? h.unpacked_size : h.packed_size;
  const uint64_t available = room - static_cast<uint64_t>(h.size());
  block.length = h.size() + body;
  if (h.method == BlockMethod::kStored) {
    block.stored_offset = offset + h.size();
    block.stored_size = std::min(body, available);
    if (body > available)
      found(BlockFault::kBodyCut, "the stored block of " + std::to_string(body) +
                                      " bytes is cut short by the end of the archive after " +
                                      std::to_string(available));
    return;
  }
  bool judge = true;
  if (h.packed_size > kMaxStreamBytes)
    judge = found(BlockFault::kStreamTooLong, "packed_size " + std::to_string(h.packed_size) +
                                                  " is more than 256 chunks can read");
  if (judge && body > available)
    judge = found(BlockFault::kBodyCut, "the stream of " + std::to_string(body) +
                                            " bytes is cut short by the end of the archive after " +
                                            std::to_string(available));
  if (reading == BlockReading::kHeaderOnly) return;
  if (!judge && reading != BlockReading::kKeepAll) return;
  uint64_t take = std::min({body, available, kMaxStreamBytes});
  decode_stream(file, offset, h, head, take, reading, judge, block);
}

}  // namespace
}  // namespace sfx
