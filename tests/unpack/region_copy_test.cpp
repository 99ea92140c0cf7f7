// The decoder's byte moves against the ascending byte-by-byte copy they stand for, at every short
// distance and near the ends of the regions, where the wide steps must give way.
#include "unpack/region_copy.h"

#include <gtest/gtest.h>

#include "tests/support/stream_builder.h"

namespace {

TEST(RegionCopy, MatchesRepeatLikeAByteByByteCopy) {
  Bytes region = random_bytes(kRegionBytes, 51);
  for (uint32_t out_pos : {40u, 1000u, 65535u - 90u, 65535u - 2u}) {
    for (uint32_t distance = 1; distance <= 40 && distance <= out_pos; ++distance) {
      for (uint32_t length = 2; length <= 90 && out_pos + length <= 65535; ++length) {
        Bytes want = region;
        for (uint32_t i = 0; i < length; ++i) want[out_pos + i] = want[out_pos + i - distance];
        Bytes got = region;
        copy_match(got.data(), static_cast<uint16_t>(out_pos), static_cast<uint16_t>(distance),
                   static_cast<uint16_t>(length));
        // Bytes past the match may hold anything; the rest must be exact.
        ASSERT_TRUE(std::equal(want.begin(), want.begin() + out_pos + length, got.begin()))
            << "out_pos " << out_pos << " distance " << distance << " length " << length;
        ASSERT_TRUE(out_pos + length + 16 <= kRegionBytes ||
                    std::equal(want.begin(), want.end(), got.begin()))
            << "wrote past the match near the region's end";
        ASSERT_EQ(got[65535], want[65535]) << "the byte at 65,535 is never written";
      }
    }
  }
}

// Runs that end at 65,520 leave a wide step just room to reach the last byte, at 65,535, which
// output never holds: not even a spare byte may land there.
TEST(RegionCopy, LiteralRunsAndMovesToTheFront) {
  const Bytes window = random_bytes(kRegionBytes, 52);
  for (uint32_t in_pos : {0u, 7u, 65536u - 40u, 65536u - 1u}) {
    for (uint32_t count = 0; count <= 40 && in_pos + count <= kRegionBytes; ++count) {
      for (uint32_t out_pos : {0u, 65535u - 40u, 65520u - count, 65535u - count}) {
        Bytes got(kRegionBytes, 0xEE);
        copy_literal_run(got.data(), static_cast<uint16_t>(out_pos),
                         const_cast<uint8_t*>(window.data()), static_cast<uint16_t>(in_pos),
                         static_cast<uint16_t>(count));
        ASSERT_TRUE(std::equal(window.begin() + in_pos, window.begin() + in_pos + count,
                               got.begin() + out_pos));
        ASSERT_EQ(got[65535], 0xEE) << "out_pos " << out_pos << " count " << count;
      }
    }
  }
  for (uint32_t from : {1u, 15u, 16u, 28673u, 32768u}) {
    for (uint32_t count : {0u, 15u, 17u, 32767u, 32768u}) {
      Bytes want = window;
      for (uint32_t i = 0; i < count; ++i) want[i] = want[from + i];
      Bytes got = window;
      move_to_front(got.data(), static_cast<uint16_t>(from), static_cast<uint16_t>(count));
      ASSERT_EQ(got, want) << "from " << from << " count " << count;
    }
  }
}

}  // namespace
