// The tree match finder reports only real matches: each copies bytes that are equal over its
// whole length, from within the decoder's history, ending inside the range; lengths rise. Ranges
// searched one after the other with one finder must hold this too, since the tree then carries
// positions inserted while an earlier range was searched.
#include "packer/method1/tree_match_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "packer/method1/method1_format.h"
#include "test_data.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

void expect_real_matches(const Bytes& data, size_t start, size_t end, const RangeMatches& found,
                         const std::string& label) {
  ASSERT_EQ(found.first.size(), end - start + 1) << label;
  size_t with_matches = 0;
  for (size_t k = 0; k < end - start; ++k) {
    size_t pos = start + k;
    uint32_t previous_length = 0;
    with_matches += found.first[k] != found.first[k + 1];
    for (uint32_t j = found.first[k]; j < found.first[k + 1]; ++j) {
      const Match& m = found.list[j];
      ASSERT_GT(m.length, previous_length) << label << " at " << pos;
      ASSERT_GE(m.length, kMinMatchLength) << label << " at " << pos;
      ASSERT_LE(pos + m.length, end) << label << " at " << pos;
      ASSERT_GE(m.distance, 1u) << label << " at " << pos;
      ASSERT_LE(m.distance, std::min<size_t>(pos, kMaxDistance)) << label << " at " << pos;
      ASSERT_EQ(std::memcmp(&data[pos - m.distance], &data[pos], m.length), 0)
          << label << " at " << pos << ": length " << m.length << " distance " << m.distance;
      previous_length = m.length;
    }
  }
  if (end - start >= 64) {
    EXPECT_GT(with_matches, 0u) << label;
  }
}

TEST(TreeMatchFinder, ReportsOnlyRealMatchesOverRangesInSequence) {
  struct Case {
    const char* kind;
    Bytes data;
  };
  Bytes mixed = testing::text_like(60000, 5);
  Bytes noise = testing::random_bytes(20000, 6);
  mixed.insert(mixed.begin() + 30000, noise.begin(), noise.end());
  const Case cases[] = {
      {"text", testing::text_like(200000, 1)},
      {"runs", testing::runs(200000, 2)},
      {"binary", testing::binary_records(200000, 3)},
      {"zeros", Bytes(150000, 0)},
      {"text with noise", mixed},
  };
  for (const Case& c : cases) {
    for (TreeSearch search : {TreeSearch{32, 128}, TreeSearch{4, 16}}) {
      std::string label = std::string(c.kind) + " nice " + std::to_string(search.nice_length);
      // Consecutive ranges of several sizes, the last one ending at the end of the data.
      TreeMatchFinder finder(c.data, 40000, c.data.size(), search);
      size_t start = 70000;
      for (size_t length : {5000, 1, 32767, 777, 65535}) {
        size_t end = std::min(c.data.size(), start + length);
        expect_real_matches(c.data, start, end, finder.find(start, end), label);
        start = end;
      }
      expect_real_matches(c.data, start, c.data.size(), finder.find(start, c.data.size()),
                          label + " to the end");
    }
  }
}

}  // namespace
}  // namespace sfx
