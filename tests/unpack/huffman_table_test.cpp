// The bit window and the Huffman tables against the format's model: a queue of bits fed by whole
// words, canonical codes in assignment order, the first matching entry decoding.
#include "unpack/huffman_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/stream_builder.h"
#include "unpack/bit_window.h"

namespace {

// A window at rest as the format's decoder could hold it: spare owed bits, then the read-ahead
// word, which stands at in_pos in the region.
BitWindow window_at(Bytes& region, uint32_t spare, uint32_t owed_bits, uint16_t in_pos,
                    uint32_t remaining = 0) {
  StreamState state;
  state.input_window = region.data();
  state.remaining = remaining;
  state.spare_bits = static_cast<uint8_t>(spare);
  state.bit_lo = static_cast<uint16_t>(owed_bits & ((1u << spare) - 1));
  state.in_pos = in_pos;
  BitWindow window;
  load_bit_window(window, state);
  return window;
}

// The format's view of the window: the owed bits, then whole words from the read-ahead word on.
struct QueueModel {
  uint32_t spare, owed_bits;
  uint16_t in_pos;
  const Bytes* region;

  uint32_t bit(uint32_t i) const {
    if (i < spare) return (owed_bits >> i) & 1;
    const uint32_t word = (i - spare) / 16, within = (i - spare) % 16;
    const uint16_t at = static_cast<uint16_t>(in_pos + 2 * word);
    const uint32_t value = (*region)[at] | ((*region)[static_cast<uint16_t>(at + 1)] << 8);
    return (value >> within) & 1;
  }
  uint32_t bits(uint32_t from, uint32_t count) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value |= bit(from + i) << i;
    return value;
  }
  // After `taken` bits: the words loaded, each once the bits before it ran out, and bit_lo.
  void expect_after(const BitWindow& window, uint32_t taken) const {
    const uint32_t loads = taken > spare ? (taken - spare + 15) / 16 : 0;
    EXPECT_EQ(window_in_pos(window), static_cast<uint16_t>(in_pos + 2 * loads)) << "in_pos";
    EXPECT_EQ(window_spare_bits(window), spare + 16 * loads - taken) << "spare_bits";
    EXPECT_EQ(window_bit_lo(window), bits(taken, 16)) << "bit_lo";
  }
};

struct RandomWindow {
  BitWindow window;
  QueueModel model;
};

// A window in any state the decoder can be in: any spare_bits, any owed bits, any in_pos.
RandomWindow random_window(std::mt19937& random, Bytes& region) {
  const uint32_t spare = random() % 16;
  const uint32_t owed = random() & ((1u << spare) - 1);
  const uint16_t in_pos = static_cast<uint16_t>(random());
  return {window_at(region, spare, owed, in_pos), {spare, owed, in_pos, &region}};
}

TEST(BitWindow, TakesFollowTheQueueOfWholeWords) {
  std::mt19937 random(3);
  Bytes region = random_bytes(kRegionBytes, 4);
  for (int trial = 0; trial < 3000; ++trial) {
    RandomWindow start = random_window(random, region);
    uint32_t taken = 0;
    for (int take = 0; take < 12; ++take) {
      const uint32_t n = 1 + random() % 16;
      uint32_t value;
      ASSERT_TRUE(take_bits(start.window, n, value));
      ASSERT_EQ(value, start.model.bits(taken, n));
      taken += n;
      start.model.expect_after(start.window, taken);
      if (HasFailure()) return;
    }
  }
}

// A literal run moves the read-ahead word; the bits owed before the old one stay in front.
TEST(BitWindow, SynchronisingKeepsOwedBitsAndMovesTheReadAheadWord) {
  std::mt19937 random(6);
  Bytes region = random_bytes(kRegionBytes, 7);
  for (int trial = 0; trial < 3000; ++trial) {
    RandomWindow start = random_window(random, region);
    uint32_t taken = 0, value;
    for (int take = random() % 4; take > 0; --take) {
      const uint32_t n = 1 + random() % 16;
      ASSERT_TRUE(take_bits(start.window, n, value));
      taken += n;
    }
    const uint32_t spare = window_spare_bits(start.window);
    const QueueModel moved{spare, start.model.bits(taken, spare), static_cast<uint16_t>(random()),
                           &region};
    synchronise_bit_window(start.window, moved.in_pos, spare);
    moved.expect_after(start.window, 0);
    ASSERT_TRUE(take_bits(start.window, 16, value));
    ASSERT_EQ(value, moved.bits(0, 16));
    moved.expect_after(start.window, 16);
    if (HasFailure()) return;
  }
}

TEST(BitWindow, SixteenBitsWithNoSpareBitsTakeAllOfBitLoAndLoadOneWord) {
  Bytes region = random_bytes(kRegionBytes, 8);
  const Bytes words = {0x34, 0x12, 0x78, 0x56};
  std::copy(words.begin(), words.end(), region.begin());
  BitWindow window = window_at(region, 0, 0, 0);
  uint32_t value;
  ASSERT_TRUE(take_bits(window, 16, value));
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(window_bit_lo(window), 0x5678);
  EXPECT_EQ(window_spare_bits(window), 0u);
  EXPECT_EQ(window_in_pos(window), 2);
}

// While bytes remain, a word may start at 61,438 at most; the take that would load one further
// fails. Once the block is read, positions wrap round the window instead.
TEST(BitWindow, WordsAtOrPast61440AreRefusedWhileBytesRemain) {
  Bytes region = random_bytes(kRegionBytes, 5);
  for (uint32_t spare : {0u, 9u}) {
    for (uint16_t next : {0xEFFE, 0xEFFF}) {
      BitWindow window = window_at(region, spare, 0x1FF, static_cast<uint16_t>(next - 2), 1);
      uint32_t value;
      if (spare > 0) {
        ASSERT_TRUE(take_bits(window, spare, value)) << "owed bits load nothing";
      }
      EXPECT_EQ(take_bits(window, 1, value), next == 0xEFFE) << next;
    }
  }
  BitWindow window = window_at(region, 0, 0, 0xFFFE);
  uint32_t value;
  ASSERT_TRUE(take_bits(window, 1, value));
  EXPECT_EQ(window_in_pos(window), 0);
}

// ---- Tables ----------------------------------------------------------------------------------

struct Entry {
  int symbol, code_length, stream_code;  // stream_code: the code's bits as they arrive, in order
};

// A window over the given stream bytes from offset 0, the rest of the region random.
BitWindow window_over(Bytes& region, const Bytes& stream) {
  region = random_bytes(kRegionBytes, 1);
  std::copy(stream.begin(), stream.end(), region.begin());
  return window_at(region, 0, 0, 0);
}

HuffmanTable built(const std::vector<int>& lengths) {
  StreamBuilder stream;
  stream.define_table(kRunTable, lengths);
  Bytes region;
  BitWindow window = window_over(region, stream.finish(false));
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
    Bytes region;
    BitWindow window = window_over(region, stream.finish(false));
    EXPECT_EQ(build_table(window, table), count == 0) << count;
    if (count == 0) {
      EXPECT_EQ(table.entry_count, 4);
    }
  }
}

// The format's canonical codes of a definition, in assignment order: by length, then by symbol,
// each the next free code of the 16-bit code space (wrapping at 65,536 when the lengths overfill
// it), written as the bits arrive, first bit on the left.
std::vector<Entry> canonical_codes(const std::vector<int>& lengths) {
  std::vector<Entry> codes;
  uint32_t next_free = 0;  // left-aligned in 16 bits
  for (int length = 1; length <= 15; ++length) {
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != length) continue;
      codes.push_back(
          {static_cast<int>(symbol), length, static_cast<int>(next_free >> (16 - length))});
      next_free = (next_free + (0x10000u >> length)) & 0xFFFF;
    }
  }
  return codes;
}

// The value decoded from the queue is that of the first code, in assignment order, that the next
// bits spell; worked out from the lengths alone, apart from the table and its compare.
TEST(HuffmanTable, DecodeValueFindsTheFirstMatchingEntryForEveryWindow) {
  std::mt19937 random(11);
  Bytes region = random_bytes(kRegionBytes, 12);
  for (int trial = 0; trial < 400; ++trial) {
    // Random lengths: complete, incomplete, overfull and empty tables all occur.
    std::vector<int> lengths(1 + random() % 16);
    for (int& length : lengths) length = random() % 3 == 0 ? 0 : 1 + random() % (1 + random() % 15);
    const HuffmanTable table = built(lengths);
    const std::vector<Entry> codes = canonical_codes(lengths);
    for (uint32_t probe = 0; probe < 512; ++probe) {
      RandomWindow start = random_window(random, region);
      BitWindow& window = start.window;
      const QueueModel& model = start.model;
      auto spells = [&](const Entry& code) {
        for (int i = 0; i < code.code_length; ++i) {
          if (model.bit(i) != ((code.stream_code >> (code.code_length - 1 - i)) & 1u)) return false;
        }
        return true;
      };
      size_t k = 0;
      while (k < codes.size() && !spells(codes[k])) ++k;
      uint32_t value = 0;
      const bool decoded = decode_value(window, table, value);
      ASSERT_EQ(decoded, k < codes.size());
      if (!decoded) continue;
      const uint32_t symbol = codes[k].symbol, length = codes[k].code_length;
      const uint32_t extra = symbol < 2 ? 0 : symbol - 1;
      const uint32_t want = symbol < 2 ? symbol : (1u << extra) + model.bits(length, extra);
      ASSERT_EQ(value, want);
      model.expect_after(window, length + extra);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
