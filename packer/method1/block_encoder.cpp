// The chunk loop of method 1: parse a chunk, check it against the decoder's limits, cut it
// shorter when it would break one, and move the simulated decoder on.
#include "packer/method1/block_encoder.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "packer/container/block_header.h"
#include "packer/container/crc16.h"
#include "packer/method1/chunk_coder.h"
#include "packer/method1/greedy_parser.h"
#include "packer/method1/match_finder.h"
#include "packer/method1/method1_format.h"
#include "packer/method1/method1_writer.h"
#include "packer/method1/optimal_parser.h"
#include "packer/method1/tree_match_finder.h"
#include "packer/parallel_tasks.h"

namespace sfx {
namespace {

struct LevelSettings {
  int depth;  // hash chain places (levels 1 to 6) or tree nodes (7 to 9) tried per position
  uint32_t nice_length;
  bool lazy;
  int optimal_passes;  // 0: greedy or lazy parsing
};

LevelSettings settings_for(int level) {
  static constexpr LevelSettings kLevels[] = {
      {4, 32, false, 0},    // 0 (compressed blocks only)
      {4, 32, false, 0},    // 1
      {8, 64, false, 0},    // 2
      {16, 128, false, 0},  // 3
      {16, 128, true, 0},   // 4
      {64, 256, true, 0},   // 5
      {128, 512, true, 0},  // 6
      {8, 64, false, 1},    // 7
      {16, 128, false, 2},  // 8
      {32, 128, false, 2},  // 9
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

// The stream of a block as the chunk loop leaves it.
struct Stream {
  Stream() { writer.put_bits(0, kSkippedBits); }
  Method1Writer writer;
  int chunks = 0;
};

// Writes one parsed chunk if the decoder's window can take it; else rolls back and returns the
// shorter end to parse again.
struct ChunkWrite {
  bool written;
  size_t shorter_end;
};

ChunkWrite write_if_it_fits(Stream& stream, std::span<const uint8_t> data, size_t pos,
                            const ChunkParse& parse, const DecoderModel& decoder) {
  Method1Writer::Checkpoint before = stream.writer.checkpoint();
  write_chunk(stream.writer, data.subspan(pos, parse.output_bytes), parse.commands, parse.plan);
  if (decoder.fits(stream.writer.stream_end())) return {true, 0};
  // Too much stream for the window: cut the chunk by the share of stream it overshot, with
  // some slack, and parse it again.
  uint64_t allowed = decoder.window_base + kWindowUsedBytes - 2 - before.stream_end;
  uint64_t grown = stream.writer.stream_end() - before.stream_end;
  stream.writer.rollback(before);
  size_t shorter = static_cast<size_t>(parse.output_bytes * allowed / grown);
  shorter = shorter > 64 ? shorter - 64 : 0;
  if (shorter == 0) throw std::logic_error("a chunk cannot fit the decoder's window");
  return {false, pos + shorter};
}

// Greedy and lazy levels: one chunk after the other over hash chains of the whole file.
std::optional<Stream> greedy_stream(std::span<const uint8_t> data, const LevelSettings& settings) {
  MatchFinder finder(data, settings.depth, settings.nice_length);
  Stream stream;
  DecoderModel decoder;
  HeldTables held;
  size_t pos = 0;
  do {
    if (stream.chunks == kMaxChunks) return std::nullopt;
    size_t end = std::min(data.size(), pos + (kOutputLimit - decoder.out_pos));
    ChunkParse parse;
    for (;;) {
      parse = parse_greedy(pos, end, finder, settings.lazy, held);
      ChunkWrite write = write_if_it_fits(stream, data, pos, parse, decoder);
      if (write.written) break;
      end = write.shorter_end;
    }
    hold_tables(held, parse.plan);
    decoder.finish_chunk(stream.writer.stream_end(), static_cast<uint32_t>(parse.output_bytes));
    pos += parse.output_bytes;
    ++stream.chunks;
  } while (pos < data.size());
  return stream;
}

struct ChunkRange {
  size_t start, end;
};

// The ranges of the next chunks from pos on, as they fall when every chunk covers all that the
// decoder's output buffer allows. At least one, even at the end of the data.
std::vector<ChunkRange> expected_ranges(size_t pos, uint32_t out_pos, size_t size, size_t count) {
  std::vector<ChunkRange> ranges;
  do {
    size_t end = std::min(size, pos + (kOutputLimit - out_pos));
    ranges.push_back({pos, end});
    out_pos += static_cast<uint32_t>(end - pos);
    if (out_pos >= kFlushThreshold) out_pos = kHistoryBytes;
    pos = end;
  } while (pos < size && ranges.size() < count);
  return ranges;
}

// Consecutive chunks parsed by one task share its match finder, which saves filling a tree
// with the 32,768 bytes before each chunk: a round goes to about one task per usable core, of
// at least kMinChunksPerTask chunks. The grouping cannot show in the output: the finder's tree,
// restricted to the 32,768 positions before a chunk, is the same whether it was filled from
// there or from further back (each node is newer than the nodes below it, and the search stops
// at the first node out of reach), and its hash table has 2^16 heads either way.
constexpr size_t kMinChunksPerTask = 4;
// Chunks parsed ahead at most; the first round of a block is smaller, and a round after one that
// went wrong (a chunk cut short, so that the later ranges moved) starts again from one chunk.
constexpr size_t kFirstRound = 16;
constexpr size_t kLongestRound = 64;

// Parses the ranges on all cores. Each result depends only on the data and its range, never on
// the number of threads.
std::vector<ChunkParse> parse_ranges(std::span<const uint8_t> data,
                                     const std::vector<ChunkRange>& ranges,
                                     const LevelSettings& settings) {
  std::vector<ChunkParse> parses(ranges.size());
  TreeSearch search{settings.depth, settings.nice_length};
  size_t cores = usable_cores();
  size_t per_task = std::max(kMinChunksPerTask, (ranges.size() + cores - 1) / cores);
  std::vector<std::function<void()>> tasks;
  for (size_t first = 0; first < ranges.size(); first += per_task) {
    tasks.push_back([&, first] {
      size_t last = std::min(ranges.size(), first + per_task);
      size_t start = ranges[first].start;
      TreeMatchFinder finder(data, start > kMaxDistance ? start - kMaxDistance : 0,
                             ranges[last - 1].end, search);
      for (size_t i = first; i < last; ++i)
        parses[i] = parse_optimal(finder.find(ranges[i].start, ranges[i].end), ranges[i].start,
                                  ranges[i].end, settings.optimal_passes);
    });
  }
  run_parallel(tasks);
  return parses;
}

// Optimal levels: the chunks of a round are parsed ahead in parallel over the ranges they are
// expected to cover, then written one after the other with the tables the decoder will hold.
std::optional<Stream> optimal_stream(std::span<const uint8_t> data, const LevelSettings& settings) {
  Stream stream;
  DecoderModel decoder;
  HeldTables held;
  size_t pos = 0;
  size_t round = kFirstRound;
  do {
    std::vector<ChunkRange> ranges = expected_ranges(pos, decoder.out_pos, data.size(), round);
    std::vector<ChunkParse> parses = parse_ranges(data, ranges, settings);
    bool as_expected = true;
    for (size_t i = 0; i < ranges.size() && as_expected; ++i) {
      if (stream.chunks == kMaxChunks) return std::nullopt;
      ChunkParse parse = std::move(parses[i]);
      size_t end = ranges[i].end;
      for (;;) {
        parse.plan = plan_chunk(parse.stats, held);
        ChunkWrite write = write_if_it_fits(stream, data, pos, parse, decoder);
        if (write.written) break;
        as_expected = false;
        end = write.shorter_end;
        TreeSearch search{settings.depth, settings.nice_length};
        parse = parse_optimal(find_range_matches(data, pos, end, search), pos, end,
                              settings.optimal_passes);
      }
      if (parse.output_bytes != ranges[i].end - ranges[i].start) as_expected = false;
      hold_tables(held, parse.plan);
      decoder.finish_chunk(stream.writer.stream_end(), static_cast<uint32_t>(parse.output_bytes));
      pos += parse.output_bytes;
      ++stream.chunks;
    }
    round = as_expected ? std::min(2 * round, kLongestRound) : 1;
  } while (pos < data.size());
  return stream;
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
  std::optional<Stream> parsed =
      settings.optimal_passes > 0 ? optimal_stream(data, settings) : greedy_stream(data, settings);
  if (!parsed) return std::nullopt;
  int chunks = parsed->chunks;
  std::vector<uint8_t> stream = parsed->writer.finish();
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
