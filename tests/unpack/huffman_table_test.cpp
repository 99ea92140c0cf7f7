// The bit window and the Huffman tables against the format's model: a queue of bits fed by whole
// words, canonical codes in assignment order, the first matching entry decoding.
#include "unpack/huffman_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/unpack/stream_builder.h"
#include "unpack/bit_window.h"

namespace {

// A 64 KB window region holding the given stream bytes from offset 0, the rest random.
struct Region {
  explicit Region(const Bytes& stream, uint32_t seed = 1)
      : bytes(random_bytes(kRegionBytes, seed)) {
    std::copy(stream.begin(), stream.end(), bytes.begin());
  }
  BitWindow primed_window() {
    BitWindow window;
    window.in_pos = 0;
    window.word_limit = kAnyWordStart;
    window.input_window = bytes.data();
    EXPECT_TRUE(prime_bit_window(window));
    return window;
  }
  Bytes bytes;
};

// The format's view of the window: the 16 + spare_bits bits held, then the words behind the
// read-ahead word, each loaded whole.
struct QueueModel {
  QueueModel(const BitWindow& window, const Bytes& region) : start(window), region(region) {}
  uint32_t bit(uint32_t i) const {
    const uint32_t held = 16 + start.spare_bits;
    if (i < held) return (start.bits >> i) & 1;
    const uint32_t word = (i - held) / 16, within = (i - held) % 16;
    const uint16_t at = static_cast<uint16_t>(start.in_pos + 2 * (word + 1));
    const uint32_t value = region[at] | (region[static_cast<uint16_t>(at + 1)] << 8);
    return (value >> within) & 1;
  }
  uint32_t bits(uint32_t from, uint32_t count) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= bit(from + i) << i;
    return value;
  }
  // After taking `taken` bits: the words loaded, and the window the format then holds.
  void expect_after(const BitWindow& window, uint32_t taken) const {
    const uint32_t short_by = taken > start.spare_bits ? taken - start.spare_bits : 0;
    const uint32_t loads = (short_by + 15) / 16;
    EXPECT_EQ(window.in_pos, static_cast<uint16_t>(start.in_pos + 2 * loads));
    EXPECT_EQ(window.spare_bits, start.spare_bits + 16 * loads - taken);
    EXPECT_EQ(window.bits & 0xFFFF, bits(taken, 16)) << "bit_lo";
  }
  BitWindow start;
  const Bytes& region;
};

// A window in any state the decoder can be in: any spare_bits, any valid bits, any in_pos.
BitWindow random_window(std::mt19937& random, Bytes& region) {
  BitWindow window;
  window.spare_bits = random() % 16;
  window.bits = random() & ((uint32_t{1} << (16 + window.spare_bits)) - 1);
  window.in_pos = static_cast<uint16_t>(random());
  window.word_limit = kAnyWordStart;
  window.input_window = region.data();
  return window;
}

TEST(BitWindow, TakesFollowTheQueueOfWholeWords) {
  std::mt19937 random(3);
  Bytes region = random_bytes(kRegionBytes, 4);
  for (int trial = 0; trial < 20000; ++trial) {
    BitWindow window = random_window(random, region);
    const QueueModel model(window, region);
    const uint32_t n = 1 + random() % 16;
    uint32_t value;
    ASSERT_TRUE(take_bits(window, n, value));
    ASSERT_EQ(value, model.bits(0, n));
    model.expect_after(window, n);
    if (HasFailure()) return;
  }
}

TEST(BitWindow, SixteenBitsWithNoSpareBitsTakeAllOfBitLoAndLoadOneWord) {
  Region region({0x34, 0x12, 0x78, 0x56});
  BitWindow window = region.primed_window();
  uint32_t value;
  ASSERT_TRUE(take_bits(window, 16, value));
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(window.bits, 0x5678u);
  EXPECT_EQ(window.spare_bits, 0u);
  EXPECT_EQ(window.in_pos, 2);
}

TEST(BitWindow, WordsAtOrPast61440AreRefusedWhileBytesRemain) {
  Bytes region = random_bytes(kRegionBytes, 5);
  for (uint16_t next : {0xEFFE, 0xEFFF}) {
    BitWindow window;
    window.bits = 0xFFFF;
    window.spare_bits = 0;
    window.in_pos = static_cast<uint16_t>(next - 2);
    window.word_limit = word_limit_for(1);
    window.input_window = region.data();
    uint32_t value;
    EXPECT_EQ(take_bits(window, 1, value), next == 0xEFFE) << next;
  }
  // Once the block is read, positions wrap round the window instead.
  BitWindow window;
  window.bits = 0xFFFF;
  window.spare_bits = 0;
  window.in_pos = 0xFFFE;
  window.word_limit = word_limit_for(0);
  window.input_window = region.data();
  uint32_t value;
  ASSERT_TRUE(take_bits(window, 1, value));
  EXPECT_EQ(window.in_pos, 0);
  EXPECT_EQ(window.bits >> 15, uint32_t{region[0]} | (region[1] << 8));
}

TEST(BitWindow, ResynchronisingKeepsOwedBitsAndReplacesTheReadAheadWord) {
  Bytes region = random_bytes(kRegionBytes, 6);
  for (uint32_t spare : {0u, 5u, 15u}) {
    BitWindow window;
    window.spare_bits = spare;
    window.bits = 0x7FFFFFFF & ((uint32_t{1} << (16 + spare)) - 1);
    window.in_pos = 100;
    window.word_limit = kAnyWordStart;
    window.input_window = region.data();
    resynchronise_after_literals(window);
    const uint32_t word = region[100] | (region[101] << 8);
    const uint32_t owed = (uint32_t{1} << spare) - 1;
    EXPECT_EQ(window.bits, owed | (word << spare)) << spare;
  }
}

// ---- Tables ----------------------------------------------------------------------------------

struct Entry {
  int symbol, code_length, stream_code;  // stream_code: the code's bits as they arrive, in order
};

HuffmanTable built(const std::vector<int>& lengths) {
  StreamBuilder stream;
  stream.define_table(kRunTable, lengths);
  Region region(stream.finish(false));
  BitWindow window = region.primed_window();
  HuffmanTable table;
  table.entry_count = 99;
  EXPECT_TRUE(build_table(window, table));
  return table;
}

TEST(HuffmanTable, EntriesInAssignmentOrderWithReversedCodes) {
  struct Case {
    std::vector<int> lengths;
    std::vector<Entry> entries;  // stream_code written as the bits arrive, first bit on the left
  };
  const std::vector<Case> cases = {
      // Lengths 2, 1, 3, 3: symbol 1 is "0", symbol 0 "10", symbol 2 "110", symbol 3 "111".
      {{2, 1, 3, 3}, {{1, 1, 0b0}, {0, 2, 0b10}, {2, 3, 0b110}, {3, 3, 0b111}}},
      // Three of length 1: the third gets code 0 again, after the code space is full.
      {{1, 1, 1}, {{0, 1, 0b0}, {1, 1, 0b1}, {2, 1, 0b0}}},
      // Length 15 after length 1: acc moved by 2^15, then by 2 per 15-bit code.
      {{1, 15, 15}, {{0, 1, 0}, {1, 15, 0b100000000000000}, {2, 15, 0b100000000000001}}},
      // Symbols without a code take no entry.
      {{0, 4, 0, 2}, {{3, 2, 0b00}, {1, 4, 0b0100}}},
      {{0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    const HuffmanTable table = built(c.lengths);
    ASSERT_EQ(table.entry_count, c.entries.size());
    for (size_t k = 0; k < c.entries.size(); ++k) {
      const Entry& want = c.entries[k];
      const HuffmanEntry& got = table.entries[k];
      uint16_t reversed = 0;
      for (int i = 0; i < want.code_length; ++i) {
        reversed |= ((want.stream_code >> (want.code_length - 1 - i)) & 1) << i;
      }
      EXPECT_EQ(got.symbol, want.symbol) << k;
      EXPECT_EQ(got.code_length, want.code_length) << k;
      EXPECT_EQ(got.code, reversed) << k;
      EXPECT_EQ(got.mask, (1u << want.code_length) - 1) << k;
    }
  }
}

TEST(HuffmanTable, CountZeroKeepsTheTableAndCountsAbove16AreDamage) {
  HuffmanTable table = built({2, 1, 3, 3});
  for (uint32_t count : {0u, 17u, 31u}) {
    StreamBuilder stream;
    stream.put_bits(count, 5);
    stream.put_bits(0, 16);
    Region region(stream.finish(false));
    BitWindow window = region.primed_window();
    EXPECT_EQ(build_table(window, table), count == 0) << count;
    if (count == 0) {
      EXPECT_EQ(table.entry_count, 4);
    }
  }
}

// The first matching entry, scanned the plain way over the built entries, decides the value.
TEST(HuffmanTable, DecodeValueFindsTheFirstMatchingEntryForEveryWindow) {
  std::mt19937 random(11);
  Bytes region = random_bytes(kRegionBytes, 12);
  for (int trial = 0; trial < 400; ++trial) {
    // Random lengths: complete, incomplete, overfull and empty tables all occur.
    std::vector<int> lengths(1 + random() % 16);
    for (int& length : lengths) length = random() % 3 == 0 ? 0 : 1 + random() % (1 + random() % 15);
    const HuffmanTable table = built(lengths);
    for (uint32_t probe = 0; probe < 512; ++probe) {
      BitWindow window = random_window(random, region);
      const QueueModel model(window, region);
      const uint32_t bit_lo = window.bits & 0xFFFF;
      int k = 0;
      while (k < table.entry_count && (bit_lo & table.entries[k].mask) != table.entries[k].code) {
        ++k;
      }
      uint32_t value = 0;
      const bool decoded = decode_value(window, table, value);
      ASSERT_EQ(decoded, k < table.entry_count);
      if (!decoded) continue;
      const uint32_t symbol = table.entries[k].symbol, length = table.entries[k].code_length;
      const uint32_t extra = symbol < 2 ? 0 : symbol - 1;
      const uint32_t want = symbol < 2 ? symbol : (1u << extra) + model.bits(length, extra);
      ASSERT_EQ(value, want);
      model.expect_after(window, length + extra);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
