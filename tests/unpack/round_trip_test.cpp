// Round trips: data of many sizes and kinds, packed by the packer's encoder at several levels,
// must come back from unpack_block byte for byte with both CRCs matching.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packer/method1/block_encoder.h"
#include "tests/support/stream_builder.h"
#include "tests/unpack/block_harness.h"

namespace {

// Data that compresses in different ways: text-like words, long runs, short repeats at every
// small distance, random bytes, and mixtures of them.
Bytes make_data(size_t size, int kind, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  data.reserve(size);
  static const char* const kWords[] = {"the ",   "unpack ", "block ",   "window ", "of ",
                                       "chunk ", "\r\n",    "history ", "a ",      "stream "};
  while (data.size() < size) {
    const int part = kind == 4 ? random() % 4 : kind;
    switch (part) {
      case 0: {  // words
        const char* word = kWords[random() % 10];
        data.insert(data.end(), word, word + std::char_traits<char>::length(word));
        break;
      }
      case 1:  // a run of one byte
        data.insert(data.end(), 1 + random() % 3000, static_cast<uint8_t>(random()));
        break;
      case 2: {  // a short pattern repeated
        const size_t period = 1 + random() % 20;
        for (size_t i = 0; i < 100 + random() % 400; ++i) {
          data.push_back(data.size() >= period ? data[data.size() - period]
                                               : static_cast<uint8_t>(random()));
        }
        break;
      }
      default:  // random bytes
        for (int i = 0; i < 64; ++i) data.push_back(static_cast<uint8_t>(random()));
    }
  }
  data.resize(size);
  return data;
}

void expect_round_trip(const Bytes& data, const Bytes& block, const std::string& what) {
  const BlockRun run = run_block(block);
  ASSERT_EQ(describe(run.result), "ok") << what;
  ASSERT_EQ(run.output.size(), data.size()) << what;
  ASSERT_TRUE(run.output == data) << what;
}

TEST(RoundTrip, PackedBlocksOfManySizesAndKindsComeBackExactly) {
  const size_t sizes[] = {0,     1,     2,     3,     17,    100,   4095,   16384,  49151,
                          49152, 65535, 65536, 65537, 61440, 61441, 100000, 200000, 700000};
  uint32_t seed = 1;
  for (size_t size : sizes) {
    for (int kind = 0; kind < 5; ++kind) {
      const Bytes data = make_data(size, kind, seed++);
      for (int level : {1, 6}) {
        const std::string what = "size " + std::to_string(size) + " kind " + std::to_string(kind) +
                                 " level " + std::to_string(level);
        expect_round_trip(data, sfx::encode_block(data, level), what);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(RoundTrip, TopLevelAndForcedCompressionOfIncompressibleData) {
  for (size_t size : {3000u, 150000u}) {
    const Bytes data = make_data(size, 4, 77 + size);
    expect_round_trip(data, sfx::encode_block(data, 9), "level 9, size " + std::to_string(size));
  }
  // Random bytes forced into method 1: many chunks of long literal runs.
  for (size_t size : {1u, 70000u, 300000u}) {
    const Bytes data = random_bytes(size, 99 + size);
    auto block = sfx::encode_compressed_block(data, 6);
    ASSERT_TRUE(block.has_value());
    ASSERT_EQ((*block)[3], 1) << "method 1";
    expect_round_trip(data, *block, "forced, size " + std::to_string(size));
  }
}

}  // namespace
