// Packed blocks at every level decode, with the packer's own checking decoder, to the bytes they
// were made from, and their headers and CRCs agree. The decoder checks every limit of the stub
// (window, output buffer, distances), so these also show where the encoder put chunk boundaries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/container/block_header.h"
#include "packer/container/crc16.h"
#include "packer/method1/block_encoder.h"
#include "packer/method1/method1_decoder.h"
#include "packer/method1/method1_format.h"
#include "test_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::binary_records;
using testing::random_bytes;
using testing::runs;
using testing::text_like;

// Decodes a whole packed block and checks it against its header; returns the chunk count.
int expect_block_holds(const Bytes& block, const Bytes& data, const std::string& label) {
  std::optional<BlockHeader> header = parse_block_header(block);
  EXPECT_TRUE(header) << label;
  if (!header) return 0;
  EXPECT_EQ(header->unpacked_size, data.size()) << label;
  if (header->method == BlockMethod::kStored) {
    EXPECT_EQ(Bytes(block.begin() + 8, block.end()), data) << label;
    return 0;
  }
  std::span<const uint8_t> stream(block.data() + 18, block.size() - 18);
  EXPECT_EQ(header->packed_size, stream.size()) << label;
  EXPECT_EQ(header->packed_crc, crc16(stream)) << label;
  EXPECT_EQ(header->unpacked_crc, crc16(data)) << label;
  DecodeResult decoded = decode_method1(stream, header->chunk_count);
  EXPECT_FALSE(decoded.fault) << label << ": " << decoded.fault->what << " in chunk "
                              << decoded.fault->chunk;
  EXPECT_TRUE(decoded.output == data) << label << ": output differs";
  return header->chunk_count;
}

struct Input {
  const char* kind;
  std::function<Bytes()> make;
};

TEST(BlockRoundTrip, EveryKindOfInputAtEveryLevel) {
  const Input inputs[] = {
      {"empty", [] { return Bytes{}; }},
      {"one byte", [] { return Bytes{0x41}; }},
      {"two equal bytes",
       [] {
         return Bytes{7, 7};
       }},
      {"text 50k", [] { return text_like(50000, 1); }},
      {"binary 70k", [] { return binary_records(70000, 2); }},
      {"runs 300k", [] { return runs(300000, 3); }},
      {"random 100k", [] { return random_bytes(100000, 4); }},
      {"zeros 1M", [] { return Bytes(1 << 20, 0); }},
      {"text, noise, text 500k",
       [] {
         Bytes data = text_like(400000, 5);
         Bytes noise = random_bytes(100000, 6);
         data.insert(data.begin() + 150000, noise.begin(), noise.end());
         return data;
       }},
  };
  for (const Input& input : inputs) {
    Bytes data = input.make();
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
      std::string label = std::string(input.kind) + " level " + std::to_string(level);
      Bytes block = encode_block(data, level);
      EXPECT_LE(block.size(), data.size() + 8) << label;
      expect_block_holds(block, data, label);
      if (level == 0) {
        EXPECT_EQ(block[3], 0) << label;
      }
    }
  }
}

// Compressed blocks even where storing is smaller: incompressible data needs many chunks, each
// cut short by the 32,767-byte literal run and by the stream's room in the decoder's window.
TEST(BlockRoundTrip, CompressedBlocksOfIncompressibleAndLargeInputs) {
  struct Case {
    const char* kind;
    Bytes data;
    int level;
  };
  Case cases[] = {
      {"random 400k", random_bytes(400000, 5), 1},
      {"random 150k", random_bytes(150000, 6), 9},
      {"text 3M", text_like(3 << 20, 7), 1},
      {"half random 1M",
       [] {
         Bytes d = text_like(1 << 20, 8);
         Bytes r = random_bytes(1 << 20, 9);
         for (size_t i = 0; i < d.size(); i += 2) d[i] = r[i];
         return d;
       }(),
       6},
  };
  for (const Case& c : cases) {
    std::optional<Bytes> block = encode_compressed_block(c.data, c.level);
    ASSERT_TRUE(block) << c.kind;
    EXPECT_EQ((*block)[3], 1) << c.kind;
    int chunks = expect_block_holds(*block, c.data, c.kind);
    EXPECT_GT(chunks, 1) << c.kind;
  }
}

TEST(BlockRoundTrip, MoreThan256ChunksIsRefusedAndStored) {
  // Random bytes take about one stream byte per output byte, so the first chunk cannot reach
  // 65,535 output bytes within the window's 61,440: the largest file no longer fits.
  Bytes data = random_bytes(kMaxCompressibleBytes, 10);
  EXPECT_FALSE(encode_compressed_block(data, 1));
  Bytes block = encode_block(data, 1);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(block.size(), data.size() + 8);
}

TEST(BlockRoundTrip, LargestCompressibleFileFitsIn256Chunks) {
  Bytes data(kMaxCompressibleBytes, 'x');
  std::optional<Bytes> block = encode_compressed_block(data, 1);
  ASSERT_TRUE(block);
  EXPECT_EQ(expect_block_holds(*block, data, "max"), 256);
  data.push_back('x');
  EXPECT_FALSE(encode_compressed_block(data, 1));
}

}  // namespace
}  // namespace sfx
