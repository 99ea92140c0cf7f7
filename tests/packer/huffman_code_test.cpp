// Code lengths stay within 15 bits and fill the code space; codes come out as the decoder
// assigns them.
#include "packer/method1/huffman_code.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

uint32_t kraft_sum_scaled(const CodeLengths& lengths) {  // sum of 2^(15 - L)
  uint32_t sum = 0;
  for (uint8_t l : lengths)
    if (l) sum += 1u << (15 - l);
  return sum;
}

TEST(HuffmanCode, LengthsAreLimitedAndComplete) {
  SymbolCounts fibonacci{};  // unlimited Huffman would need a code of length 15 or more
  uint32_t a = 1, b = 1;
  for (auto& c : fibonacci) {
    c = a;
    uint32_t next = a + b;
    a = b;
    b = next;
  }
  for (int limit : {15, 7, 4}) {
    CodeLengths lengths = limited_code_lengths(fibonacci, limit);
    for (uint8_t l : lengths) {
      EXPECT_GE(l, 1);
      EXPECT_LE(l, limit);
    }
    EXPECT_EQ(kraft_sum_scaled(lengths), 1u << 15) << "limit " << limit;
  }
}

TEST(HuffmanCode, UnusedSymbolsGetNoCodeAndALoneSymbolGetsOneBit) {
  SymbolCounts counts{};
  counts[5] = 9;
  CodeLengths lone = limited_code_lengths(counts);
  EXPECT_EQ(lone[5], 1);
  EXPECT_EQ(kraft_sum_scaled(lone), 1u << 14);
  counts[2] = 1;
  counts[9] = 1;
  CodeLengths three = limited_code_lengths(counts);
  EXPECT_EQ(three[5], 1);
  EXPECT_EQ(three[2], 2);
  EXPECT_EQ(three[9], 2);
  EXPECT_EQ(three[0], 0);
  EXPECT_EQ(limited_code_lengths(SymbolCounts{}), CodeLengths{});
}

TEST(HuffmanCode, CanonicalCodesFollowTheDecodersOrder) {
  // Lengths 2, 1, 3, 3: symbol 1 is "0", symbol 0 "10", symbol 2 "110", symbol 3 "111".
  HuffmanCode code = canonical_code({2, 1, 3, 3});
  EXPECT_EQ(code.codes[1], 0b0);
  EXPECT_EQ(code.codes[0], 0b10);
  EXPECT_EQ(code.codes[2], 0b110);
  EXPECT_EQ(code.codes[3], 0b111);
  EXPECT_EQ(code.definition_count(), 4);
  EXPECT_EQ(code.definition_bits(), 5 + 16);
}

}  // namespace
}  // namespace sfx
