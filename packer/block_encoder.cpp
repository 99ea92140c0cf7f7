// The chunk loop of method 1: parse a chunk, check it against the decoder's limits, cut it
// shorter when it would break one, and move the simulated decoder on.
#include "packer/block_encoder.h"

#include <stdexcept>

#include "packer/block_header.h"
#include "packer/chunk_coder.h"
#include "packer/crc16.h"
#include "packer/greedy_parser.h"
#include "packer/match_finder.h"
#include "packer/method1_format.h"
#include "packer/method1_writer.h"
#include "packer/optimal_parser.h"

namespace sfx {
namespace {

struct LevelSettings {
  int depth;
  uint32_t nice_length;
  bool lazy;
  int optimal_passes;  // 0: greedy or lazy parsing
};

LevelSettings settings_for(int level) {
  static constexpr LevelSettings kLevels[] = {
      {4, 32, false, 0},       // 0 (compressed blocks only)
      {4, 32, false, 0},       // 1
      {8, 64, false, 0},       // 2
      {16, 128, false, 0},     // 3
      {16, 128, true, 0},      // 4
      {64, 256, true, 0},      // 5
      {128, 512, true, 0},     // 6
      {64, 512, false, 1},     // 7
      {256, 1024, false, 2},   // 8
      {1024, 4096, false, 4},  // 9
  };
  if (level < kMinLevel) level = kMinLevel;
  if (level > kMaxLevel) level = kMaxLevel;
  return kLevels[level];
}

// Where the stub's decoder stands at the start of a chunk, for a stream that goes on.
struct DecoderModel {
  uint64_t window_base = 0;  // stream offset of input_window offset 0
  uint32_t out_pos = 0;

  // A chunk that ends with the stream end at end keeps its read-ahead word (2 bytes at end)
  // inside the used part of the window.
  bool fits(uint64_t end) const { return end + 2 <= window_base + kWindowUsedBytes; }

  void finish_chunk(uint64_t end, uint32_t output_bytes) {
    if (window_base + kWindowUsedBytes - end < kRefillThreshold) window_base = end;
    out_pos += output_bytes;
    if (out_pos >= kFlushThreshold) out_pos = kHistoryBytes;
  }
};

ChunkParse parse_chunk(std::span<const uint8_t> data, size_t start, size_t end,
                       const MatchFinder& finder, const LevelSettings& settings,
                       const HeldTables& held) {
  if (settings.optimal_passes > 0)
    return parse_optimal(data, start, end, finder, settings.optimal_passes, held);
  return parse_greedy(data, start, end, finder, settings.lazy, held);
}

}  // namespace

std::vector<uint8_t> stored_block_header(uint32_t size) {
  std::vector<uint8_t> out;
  BlockHeader header;
  header.unpacked_size = size;
  append_block_header(out, header);
  return out;
}

std::optional<std::vector<uint8_t>> encode_compressed_block(std::span<const uint8_t> data,
                                                            int level) {
  if (data.size() > UINT32_MAX) throw std::length_error("a block holds less than 4 GiB");
  if (data.size() > kMaxCompressibleBytes) return std::nullopt;
  LevelSettings settings = settings_for(level);
  MatchFinder finder(data, settings.depth, settings.nice_length);
  Method1Writer writer;
  writer.put_bits(0, kSkippedBits);
  DecoderModel decoder;
  HeldTables held;
  size_t pos = 0;
  int chunks = 0;
  do {
    if (chunks == kMaxChunks) return std::nullopt;
    size_t end = pos + (kOutputLimit - decoder.out_pos);
    if (end > data.size()) end = data.size();
    Method1Writer::Checkpoint before = writer.checkpoint();
    ChunkParse parse;
    for (;;) {
      parse = parse_chunk(data, pos, end, finder, settings, held);
      write_chunk(writer, data.subspan(pos, parse.output_bytes), parse.commands, parse.plan);
      if (decoder.fits(writer.stream_end())) break;
      // Too much stream for the window: cut the chunk by the share of stream it overshot, with
      // some slack, and parse it again.
      uint64_t allowed = decoder.window_base + kWindowUsedBytes - 2 - before.stream_end;
      uint64_t grown = writer.stream_end() - before.stream_end;
      writer.rollback(before);
      size_t shorter = static_cast<size_t>(parse.output_bytes * allowed / grown);
      shorter = shorter > 64 ? shorter - 64 : 0;
      if (shorter == 0) throw std::logic_error("a chunk cannot fit the decoder's window");
      end = pos + shorter;
    }
    hold_tables(held, parse.plan);
    decoder.finish_chunk(writer.stream_end(), static_cast<uint32_t>(parse.output_bytes));
    pos += parse.output_bytes;
    ++chunks;
  } while (pos < data.size());

  std::vector<uint8_t> stream = writer.finish();
  if (stream.size() > UINT32_MAX) return std::nullopt;
  BlockHeader header;
  header.method = BlockMethod::kCompressed;
  header.unpacked_size = static_cast<uint32_t>(data.size());
  header.packed_size = static_cast<uint32_t>(stream.size());
  header.unpacked_crc = crc16(data);
  header.packed_crc = crc16(stream);
  header.chunk_count = chunks;
  std::vector<uint8_t> block;
  block.reserve(kBlockHeaderCompressedBytes + stream.size());
  append_block_header(block, header);
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

std::vector<uint8_t> encode_block(std::span<const uint8_t> data, int level) {
  if (data.size() > UINT32_MAX) throw std::length_error("a block holds less than 4 GiB");
  if (level > kMinLevel) {
    std::optional<std::vector<uint8_t>> compressed = encode_compressed_block(data, level);
    if (compressed && compressed->size() < kBlockHeaderStoredBytes + data.size())
      return std::move(*compressed);
  }
  std::vector<uint8_t> block = stored_block_header(static_cast<uint32_t>(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

}  // namespace sfx
