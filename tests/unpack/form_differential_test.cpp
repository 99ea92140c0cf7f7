// The host's decoder and CRC forms against each other: blocks packed at several levels, damaged
// ones and random ones must leave the same result, output, requests and untouched region bytes
// with every form this machine can run. (bench/unpack/unpack_differential runs the same over the
// whole corpus.)
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include <gtest/gtest.h>

#include "packer/method1/block_encoder.h"
#include "tests/support/stream_builder.h"
#include "tests/unpack/form_comparison.h"

namespace {

// Text-like data with repeats at short and long distances, so that matches of every kind occur.
Bytes sample_data(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  while (data.size() < size) {
    if (data.size() > 64 && random() % 3 != 0) {
      const size_t distance =
          1 + random() % std::min<size_t>(data.size(), random() % 2 ? 16 : 40000);
      const size_t length = 2 + random() % (random() % 8 == 0 ? 3000 : 40);
      for (size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
    } else {
      const size_t length = random() % 200;
      for (size_t i = 0; i < length; ++i) data.push_back(static_cast<uint8_t>('a' + random() % 20));
    }
  }
  data.resize(size);
  return data;
}

TEST(FormDifferential, PackedDamagedAndRandomBlocksGiveTheSameEverywhere) {
  ASSERT_GE(runnable_paths().size(), 2u);
  std::mt19937 random(12);
  int blocks = 0;
  for (size_t size : {0, 1, 1000, 49152, 65535, 300000}) {
    for (int level : {1, 6, 9}) {
      const auto block = sfx::encode_compressed_block(sample_data(size, size + level), level);
      ASSERT_TRUE(block.has_value());
      ASSERT_EQ(compare_forms(*block), "") << "size " << size << " level " << level;
      for (int i = 0; i < 6; ++i, ++blocks) {
        ASSERT_EQ(compare_forms(damaged_block(*block, random)), "")
            << "damaged " << i << " of size " << size << " level " << level;
      }
    }
  }
  for (int i = 0; i < 60; ++i) ASSERT_EQ(compare_forms(random_block(random)), "") << "random " << i;
}

}  // namespace
#endif
