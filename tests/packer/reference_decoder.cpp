// The packer's first checking decoder, kept as the oracle of the table-driven one: one bit at a
// time, one byte at a time, every byte it touches checked as it is touched.
//
// Positions are stream offsets; the stub's window is modelled by the stream offset of its
// offset 0 (window_base_) and how far it is filled. Output is kept whole, and out_pos is the
// stub's position in its output buffer, moved back to 32,768 by every flush.
#include "tests/packer/reference_decoder.h"

#include <array>
#include <string>

#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

struct Entry {
  uint16_t mask;
  uint16_t code;  // reversed, to compare with the low bits of bit_lo
  uint8_t length;
  uint8_t symbol;
};

struct Table {
  std::array<Entry, kTableSymbols> entries{};
  int entry_count = 0;
};

// Thrown inside the decoder at the first broken rule; turned into a DecodeFault at the top.
struct Damaged {
  std::string what;
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> stream, std::vector<uint8_t>& output)
      : stream_(stream), output_(output) {}

  void run(int chunk_count);
  int chunk() const { return chunk_; }
  uint64_t in_pos() const { return in_pos_; }
  uint64_t last_used_byte_end() const { return used_end_; }

 private:
  // ---- input bytes and the window
  bool more_to_read() const { return filled_end() < stream_.size(); }
  uint64_t filled_end() const {
    uint64_t end = window_base_ + kWindowUsedBytes;
    return end < stream_.size() ? end : stream_.size();
  }
  // Every byte the stub would touch passes here: inside the used window while the block has
  // more to read; bytes past the stream's end read as 0 (their bits must never be used).
  uint8_t touch(uint64_t pos) {
    if (more_to_read() && pos >= window_base_ + kWindowUsedBytes)
      throw Damaged{"stream byte " + std::to_string(pos) + " lies at window offset " +
                    std::to_string(pos - window_base_) + ", past the 61,440 bytes in hand"};
    return pos < stream_.size() ? stream_[pos] : 0;
  }
  uint16_t load_word(uint64_t pos) {
    return static_cast<uint16_t>(touch(pos) | (touch(pos + 1) << 8));
  }
  void use_byte(uint64_t pos) {
    if (pos >= stream_.size())
      throw Damaged{"the stream's bits or bytes run past its end (" +
                    std::to_string(stream_.size()) + " bytes)"};
    if (pos + 1 > used_end_) used_end_ = pos + 1;
  }
  // Marks the bits taken: k bits from the current word (from bit 16 - spare_bits on), then
  // the rest from the read-ahead word.
  void use_bits(int from_current, int from_read_ahead) {
    int first = 16 - spare_bits_;
    if (from_current > 0) {
      if (first < 8) use_byte(current_word_);
      if (first + from_current > 8) use_byte(current_word_ + 1);
    }
    if (from_read_ahead > 0) {
      use_byte(in_pos_);
      if (from_read_ahead > 8) use_byte(in_pos_ + 1);
    }
  }

  // ---- the bit window
  uint32_t take_bits(int n);
  void resync_after_literals();

  // ---- tables and values
  void build_table(Table& table);
  uint32_t decode_value(const Table& table);

  // ---- output
  void emit_literals(uint32_t count);
  void copy_match(uint32_t distance, uint32_t length);

  std::span<const uint8_t> stream_;
  std::vector<uint8_t>& output_;
  uint64_t window_base_ = 0;
  uint64_t in_pos_ = 0;        // stream offset of the read-ahead word
  uint64_t current_word_ = 0;  // stream offset of the word the spare bits come from
  uint16_t bit_lo_ = 0;
  uint16_t bit_hi_ = 0;
  int spare_bits_ = 0;
  uint32_t out_pos_ = 0;
  uint64_t used_end_ = 0;
  int chunk_ = 0;
  std::array<Table, 3> tables_{};
};

uint32_t Decoder::take_bits(int n) {
  uint32_t result = bit_lo_ & ((1u << n) - 1);
  uint32_t window = (uint32_t{bit_hi_} << 16) | bit_lo_;
  if (n <= spare_bits_) {
    use_bits(n, 0);
    window >>= n;
    spare_bits_ -= n;
  } else {
    int s = spare_bits_;
    use_bits(s, n - s);
    window >>= s;
    current_word_ = in_pos_;
    in_pos_ += 2;
    window = (window & 0xFFFF) | (uint32_t{load_word(in_pos_)} << 16);
    window >>= n - s;
    spare_bits_ = 16 - (n - s);
  }
  bit_lo_ = static_cast<uint16_t>(window);
  bit_hi_ = static_cast<uint16_t>(window >> 16);
  return result;
}

void Decoder::resync_after_literals() {
  uint32_t kept = bit_lo_ & ((1u << spare_bits_) - 1);
  uint32_t word = load_word(in_pos_);
  bit_lo_ = static_cast<uint16_t>(kept | (word << spare_bits_));
  bit_hi_ = static_cast<uint16_t>(word >> (16 - spare_bits_));
}

void Decoder::build_table(Table& table) {
  uint32_t count = take_bits(kTableCountBits);
  if (count == 0) return;
  if (count > kTableSymbols)
    throw Damaged{"a table definition counts " + std::to_string(count) + " symbols (at most 16)"};
  std::array<uint8_t, kTableSymbols> lengths{};
  for (uint32_t s = 0; s < count; ++s)
    lengths[s] = static_cast<uint8_t>(take_bits(kCodeLengthBits));
  uint32_t acc = 0;
  int k = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (uint32_t s = 0; s < count; ++s) {
      if (lengths[s] != length) continue;
      uint32_t code = (acc & 0xFFFF) >> (16 - length);
      uint32_t reversed = 0;
      for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
      table.entries[k] = {static_cast<uint16_t>((1u << length) - 1),
                          static_cast<uint16_t>(reversed), static_cast<uint8_t>(length),
                          static_cast<uint8_t>(s)};
      acc = (acc + (1u << (16 - length))) & 0xFFFF;
      ++k;
    }
  }
  table.entry_count = k;
}

uint32_t Decoder::decode_value(const Table& table) {
  for (int k = 0; k < table.entry_count; ++k) {
    const Entry& e = table.entries[k];
    if ((bit_lo_ & e.mask) != e.code) continue;
    take_bits(e.length);
    if (e.symbol < 2) return e.symbol;
    return (1u << (e.symbol - 1)) + take_bits(e.symbol - 1);
  }
  throw Damaged{table.entry_count == 0 ? "a value is decoded from a table that has no codes"
                                       : "the stream's bits match no code of the table"};
}

void Decoder::emit_literals(uint32_t count) {
  if (out_pos_ + count > kOutputLimit)
    throw Damaged{"a literal run of " + std::to_string(count) +
                  " bytes carries out_pos past 65,535"};
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = touch(in_pos_ + i);
    use_byte(in_pos_ + i);
    output_.push_back(b);
  }
  in_pos_ += count;
  out_pos_ += count;
}

void Decoder::copy_match(uint32_t distance, uint32_t length) {
  if (distance > out_pos_)
    throw Damaged{"a match reaches " + std::to_string(distance) + " bytes back with only " +
                  std::to_string(out_pos_) + " in the output buffer"};
  if (out_pos_ + length > kOutputLimit)
    throw Damaged{"a match of " + std::to_string(length) + " bytes carries out_pos past 65,535"};
  size_t from = output_.size() - distance;
  for (uint32_t i = 0; i < length; ++i) output_.push_back(output_[from + i]);
  out_pos_ += length;
}

void Decoder::run(int chunk_count) {
  bit_lo_ = load_word(0);
  take_bits(kSkippedBits);
  for (chunk_ = 1; chunk_ <= chunk_count; ++chunk_) {
    for (Table& t : tables_) build_table(t);
    uint32_t commands = take_bits(kCommandCountBits);
    if (commands == 0) throw Damaged{"a chunk's command count is 0"};
    for (;;) {
      uint32_t run = decode_value(tables_[0]);
      if (run != 0) {
        emit_literals(run);
        resync_after_literals();
      }
      if (--commands == 0) break;
      uint32_t distance = decode_value(tables_[1]) + 1;
      uint32_t length = decode_value(tables_[2]) + kMinMatchLength;
      copy_match(distance, length);
    }
    // refill_input: the read-ahead word moves to the window's offset 0.
    uint64_t held = window_base_ + kWindowUsedBytes - in_pos_;
    if (held < kRefillThreshold && more_to_read()) window_base_ = in_pos_;
    // flush_output
    if (out_pos_ >= kFlushThreshold) out_pos_ = kHistoryBytes;
  }
}

}  // namespace

DecodeResult reference_decode_method1(std::span<const uint8_t> stream, int chunk_count) {
  DecodeResult result;
  Decoder decoder(stream, result.output);
  try {
    decoder.run(chunk_count);
  } catch (const Damaged& damage) {
    result.fault = DecodeFault{damage.what, decoder.chunk(), decoder.in_pos(), false};
    return result;
  }
  if (decoder.last_used_byte_end() < stream.size()) {
    uint64_t unused = stream.size() - decoder.last_used_byte_end();
    result.fault =
        DecodeFault{"the chunks end " + std::to_string(unused) + " bytes before the stream does",
                    chunk_count, decoder.last_used_byte_end(), true};
  }
  return result;
}

}  // namespace sfx
