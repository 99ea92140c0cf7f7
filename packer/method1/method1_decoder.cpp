// A checking method-1 decoder over a stream held whole in memory, table-driven.
//
// The stub reads a bit window of two 16-bit words: the spare bits of the word in hand and the
// read-ahead word behind it. This decoder holds up to four words in a 64-bit buffer instead,
// and derives the stub's positions from it: the buffer's bits are the spare bits of the current
// word (cnt % 16 of them) followed by whole words, so the read-ahead word starts at
// next - 2 * (cnt / 16). Why it is fast and still exact:
//
// - A value is found through a lookup table of its first kLookupBits bits, filled so that each
//   slot holds the first code in assignment order that those bits match, as the stub's scan
//   finds it. Longer codes, and bits that match nothing, take the stub's scan.
// - Far from every limit that a byte access can break (the window's end while more of the block
//   is to be read, and the stream's end), nothing can fail inside one value, so the per-byte
//   checks are left out: `careful` is decided once per value from the read-ahead position. Near
//   a limit every take checks the bytes it uses and touches in the stub's order, so a fault is
//   met at the same step, and reported with the same chunk and stream offset, as step by step.
// - Literal runs are copied whole after one check of their bounds; matches are copied eight
//   bytes at a time into an output buffer that keeps room behind its end.
#include "packer/method1/method1_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "packer/method1/method1_format.h"

namespace sfx {
namespace {

constexpr int kLookupBits = 10;
constexpr uint32_t kLookupMask = (1u << kLookupBits) - 1;
// The bytes behind the read-ahead word that one value (a code of up to 15 bits and up to 14
// extra bits: two word crossings at most) can touch or use.
constexpr uint64_t kValueReach = 8;
// The bytes behind the read-ahead word that the values of one command can touch or use (six
// word crossings at most), with the refills that read up to 16 bytes ahead of it.
constexpr uint64_t kCommandReach = 32;
// Room behind the output's end for copies in steps of eight and sixteen bytes.
constexpr size_t kOutputSlack = 16;
constexpr uint64_t kNoLimit = ~uint64_t{0};

// Repeats the LENGTH bytes that begin DISTANCE bytes before TO at TO, as a byte-by-byte copy
// would, overlap included; the output keeps kOutputSlack bytes of room behind TO + LENGTH.
inline void copy_match_bytes(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  if (distance >= 8) {
    // Each step reads eight bytes that lie wholly before the ones it writes.
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

uint64_t load_le64(const uint8_t* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, 8);
  } else {
    for (int i = 0; i < 8; ++i) word |= uint64_t{p[i]} << (8 * i);
  }
  return word;
}

struct Entry {
  uint16_t mask;
  uint16_t code;  // reversed, to compare with the low bits of the bit window
  uint8_t length;
  uint8_t symbol;
};

// A lookup slot: the value itself when its code and extra bits fit in kLookupBits bits, else
// the symbol, whose extra bits follow; 0 where no code of at most kLookupBits bits matches.
struct Slot {
  uint16_t value;  // the value, or the symbol
  uint8_t bits;    // bits to take: the code's, and the extra bits of a whole value
  uint8_t whole;   // 1: value is the value; 0: value is the symbol
};

struct Table {
  std::array<Entry, kTableSymbols> entries{};  // in the order codes are assigned
  int entry_count = 0;
  // For the low kLookupBits bits of the window: the first entry in assignment order of at most
  // kLookupBits bits whose code they match, as the stub's scan would find it.
  std::array<Slot, 1u << kLookupBits> lookup{};
};

// Thrown inside the decoder at the first broken rule; turned into a DecodeFault at the top.
struct Damaged {
  std::string what;
};

class Decoder {
 public:
  Decoder(std::span<const uint8_t> stream, int chunk_count, size_t size_hint,
          std::vector<uint8_t>& output)
      : data_(stream.data()),
        size_(stream.size()),
        bound_(kOutputLimit + uint64_t(std::clamp(chunk_count, 1, kMaxChunks) - 1) *
                                  (kOutputLimit - kHistoryBytes)),
        output_(output) {
    output_.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(size_hint, 1), bound_)) +
                   kOutputSlack);
  }

  void run(int chunk_count);
  void finish() { output_.resize(out_size_); }
  int chunk() const { return chunk_; }
  uint64_t in_pos() const { return next_ - 2 * uint64_t(cnt_ >> 4); }
  // One past the last byte whose bits or literal bytes were used.
  uint64_t last_used_byte_end() const {
    return std::max(lit_end_, current_word() + ((cnt_ & 15) < 8 ? 2 : 1));
  }

 private:
  // ---- input words and the window
  uint16_t word_at(uint64_t pos) const {
    if (pos + 1 < size_) return static_cast<uint16_t>(data_[pos] | (data_[pos + 1] << 8));
    return pos < size_ ? data_[pos] : 0;  // bytes past the end read as 0
  }
  // Loads whole words until the buffer holds more than 48 bits. Bits above cnt_ may hold the
  // low bits of the next word already: they are that word's own bits, so OR-ing it in again
  // later changes nothing.
  void refill() {
    if (cnt_ > 48) return;
    if (next_ + 8 <= size_) {
      buf_ |= load_le64(data_ + next_) << cnt_;
      int words = (64 - cnt_) >> 4;
      next_ += 2 * words;
      cnt_ += 16 * words;
      return;
    }
    while (cnt_ <= 48) {
      buf_ |= uint64_t{word_at(next_)} << cnt_;
      next_ += 2;
      cnt_ += 16;
    }
  }
  // The word the spare bits come from: the one before the read-ahead word, or, when no word has
  // been crossed since a literal run, the one that was current before it.
  uint64_t current_word() const {
    uint64_t read_ahead = in_pos();
    return read_ahead == lit_in_pos_ ? lit_current_ : read_ahead - 2;
  }
  bool more_to_read() const { return window_base_ + kWindowUsedBytes < size_; }
  // Every byte the stub loads is inside the used window while the block has more to read.
  void touch(uint64_t pos) const {
    if (pos >= touch_limit_)
      throw Damaged{"stream byte " + std::to_string(pos) + " lies at window offset " +
                    std::to_string(pos - window_base_) + ", past the 61,440 bytes in hand"};
  }
  void use_byte(uint64_t pos) const {
    if (pos >= size_)
      throw Damaged{"the stream's bits or bytes run past its end (" + std::to_string(size_) +
                    " bytes)"};
  }
  bool careful() const { return in_pos() + kValueReach > fast_end_; }

  // ---- the bit window
  // With at least n bits in the buffer; refills afterwards.
  uint32_t take_fast(int n) {
    uint32_t result = static_cast<uint32_t>(buf_) & ((1u << n) - 1);
    buf_ >>= n;
    cnt_ -= n;
    refill();
    return result;
  }
  uint32_t take_careful(int n);
  uint32_t take(int n) { return careful() ? take_careful(n) : take_fast(n); }

  // ---- tables and values
  void build_table(Table& table);
  uint32_t decode_value(const Table& table);
  uint32_t scan_value(const Table& table);

  // ---- the commands of a chunk, while nothing can fail
  void fast_commands(uint32_t& commands, bool& at_match);

  // ---- output
  void make_room(uint64_t count);
  void emit_literals(uint32_t count);
  void copy_match(uint32_t distance, uint32_t length);

  const uint8_t* data_;
  uint64_t size_;
  uint64_t bound_;  // the most output chunk_count chunks can give
  std::vector<uint8_t>& output_;
  size_t out_size_ = 0;
  uint64_t buf_ = 0;
  int cnt_ = 0;
  uint64_t next_ = 0;  // stream offset of the next word to load into buf_
  uint64_t window_base_ = 0;
  uint64_t touch_limit_ = kNoLimit;
  uint64_t fast_end_ = 0;  // below min(touch_limit_, size_) by kValueReach: no check needed
  uint64_t lit_in_pos_ = kNoLimit, lit_current_ = 0, lit_end_ = 0;
  uint32_t out_pos_ = 0;
  int chunk_ = 0;
  std::array<Table, 3> tables_{};
};

// The stub's take: bits from the spare bits of the current word, then from the read-ahead word,
// which is replaced by the one behind it. The bytes the bits come from are used; the new
// read-ahead word is touched.
uint32_t Decoder::take_careful(int n) {
  const uint64_t read_ahead = in_pos();
  const int spare = cnt_ & 15;
  const int from_current = n <= spare ? n : spare;
  if (from_current > 0) {
    int first = 16 - spare;
    uint64_t current = current_word();
    if (first < 8) use_byte(current);
    if (first + from_current > 8) use_byte(current + 1);
  }
  if (n > spare) {
    use_byte(read_ahead);
    if (n - spare > 8) use_byte(read_ahead + 1);
  }
  uint32_t result = static_cast<uint32_t>(buf_) & ((1u << n) - 1);
  buf_ >>= n;
  cnt_ -= n;
  if (n > spare) {
    touch(read_ahead + 2);
    touch(read_ahead + 3);
  }
  refill();
  return result;
}

void Decoder::build_table(Table& table) {
  uint32_t count = take(kTableCountBits);
  if (count == 0) return;
  if (count > kTableSymbols)
    throw Damaged{"a table definition counts " + std::to_string(count) + " symbols (at most 16)"};
  std::array<uint8_t, kTableSymbols> lengths{};
  for (uint32_t s = 0; s < count; ++s) lengths[s] = static_cast<uint8_t>(take(kCodeLengthBits));
  // Canonical codes in order of length, then symbol; the 16-bit code space wraps when the
  // lengths overfill it, as in the stub.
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
  // Later entries first, so that every slot ends up with the first entry that matches it.
  table.lookup.fill(Slot{});
  for (int i = k - 1; i >= 0; --i) {
    const Entry& e = table.entries[i];
    if (e.length > kLookupBits) continue;
    int extra = e.symbol < 2 ? 0 : e.symbol - 1;
    bool whole = e.length + extra <= kLookupBits;
    for (uint32_t slot = e.code; slot <= kLookupMask; slot += 1u << e.length) {
      if (!whole) {
        table.lookup[slot] = {e.symbol, e.length, 0};
        continue;
      }
      uint32_t value =
          e.symbol < 2 ? e.symbol : (1u << extra) + ((slot >> e.length) & ((1u << extra) - 1));
      table.lookup[slot] = {static_cast<uint16_t>(value), static_cast<uint8_t>(e.length + extra),
                            1};
    }
  }
}

uint32_t Decoder::decode_value(const Table& table) {
  if (!careful()) {
    const Slot& slot = table.lookup[buf_ & kLookupMask];
    if (slot.whole) {
      take_fast(slot.bits);
      return slot.value;
    }
    if (slot.bits != 0) {
      take_fast(slot.bits);
      return (1u << (slot.value - 1)) + take_fast(slot.value - 1);
    }
  }
  return scan_value(table);
}

// The stub's way: the first entry whose code the window's low bits match.
uint32_t Decoder::scan_value(const Table& table) {
  uint16_t window = static_cast<uint16_t>(buf_);
  for (int k = 0; k < table.entry_count; ++k) {
    const Entry& e = table.entries[k];
    if ((window & e.mask) != e.code) continue;
    take(e.length);
    if (e.symbol < 2) return e.symbol;
    return (1u << (e.symbol - 1)) + take(e.symbol - 1);
  }
  throw Damaged{table.entry_count == 0 ? "a value is decoded from a table that has no codes"
                                       : "the stream's bits match no code of the table"};
}

void Decoder::make_room(uint64_t count) {
  if (out_size_ + count + kOutputSlack <= output_.size()) return;
  uint64_t doubled = std::min<uint64_t>(2 * uint64_t{output_.size()}, bound_);
  output_.resize(
      static_cast<size_t>(std::max<uint64_t>(out_size_ + count, doubled) + kOutputSlack));
}

// Checks the run's bytes as the stub meets them, each touched and then used in turn: the first
// byte at the window's end or at the stream's end is the fault. Then the read-ahead word is
// loaded again behind the run, keeping the spare bits.
void Decoder::emit_literals(uint32_t count) {
  if (out_pos_ + count > kOutputLimit)
    throw Damaged{"a literal run of " + std::to_string(count) +
                  " bytes carries out_pos past 65,535"};
  const uint64_t start = in_pos(), end = start + count;
  const bool past_window = end > touch_limit_, past_stream = end > size_;
  if (past_window || past_stream) {
    // The bytes before the first bad one are output, as they are one by one in the stub.
    uint64_t window_byte = std::max(start, touch_limit_), stream_byte = std::max(start, size_);
    bool window_first = past_window && (!past_stream || window_byte <= stream_byte);
    uint64_t good = (window_first ? window_byte : stream_byte) - start;
    make_room(good);
    std::memcpy(output_.data() + out_size_, data_ + start, good);
    out_size_ += good;
    if (window_first) touch(window_byte);
    use_byte(stream_byte);
  }
  make_room(count);
  std::memcpy(output_.data() + out_size_, data_ + start, count);
  out_size_ += count;
  out_pos_ += count;
  lit_current_ = current_word();
  lit_in_pos_ = end;
  lit_end_ = end;
  const int spare = cnt_ & 15;
  buf_ &= (uint64_t{1} << spare) - 1;
  cnt_ = spare;
  next_ = end;
  touch(end);
  touch(end + 1);
  refill();
}

void Decoder::copy_match(uint32_t distance, uint32_t length) {
  if (distance > out_pos_)
    throw Damaged{"a match reaches " + std::to_string(distance) + " bytes back with only " +
                  std::to_string(out_pos_) + " in the output buffer"};
  if (out_pos_ + length > kOutputLimit)
    throw Damaged{"a match of " + std::to_string(length) + " bytes carries out_pos past 65,535"};
  make_room(length);
  copy_match_bytes(output_.data() + out_size_, distance, length);
  out_size_ += length;
  out_pos_ += length;
}

// Whole commands with the state in locals, as long as each command lies far from every limit,
// its codes are in the lookup tables and its output fits the room at hand (the exact steps grow
// it). Stops before a command (at_match false) or before the
// match of one whose literal run is done (at_match true), with the state as it was there, so
// that the exact steps take over at that point: they meet any fault the command holds.
void Decoder::fast_commands(uint32_t& commands, bool& at_match) {
  uint64_t buf = buf_, next = next_;
  int cnt = cnt_;
  uint8_t* const out = output_.data();
  const size_t room = output_.size() - kOutputSlack;  // a copy that goes past it waits for more
  size_t out_size = out_size_;
  uint32_t out_pos = out_pos_;
  const uint64_t data_end = fast_end_ > kCommandReach ? fast_end_ - kCommandReach : 0;
  auto in_pos = [&] { return next - 2 * uint64_t(cnt >> 4); };
  // Within data_end every load of eight bytes lies inside the stream.
  auto load_words = [&] {
    if (cnt > 48) return;
    buf |= load_le64(data_ + next) << cnt;
    int words = (64 - cnt) >> 4;
    next += 2 * words;
    cnt += 16 * words;
  };
  auto value = [&](const Table& table, uint32_t& result) {
    load_words();
    const Slot& slot = table.lookup[buf & kLookupMask];
    if (slot.whole) {
      buf >>= slot.bits;
      cnt -= slot.bits;
      result = slot.value;
      return true;
    }
    if (slot.bits == 0) return false;
    int extra = slot.value - 1;
    result = (1u << extra) + (static_cast<uint32_t>(buf >> slot.bits) & ((1u << extra) - 1));
    buf >>= slot.bits + extra;
    cnt -= slot.bits + extra;
    return true;
  };
  uint64_t saved_buf = buf, saved_next = next;
  int saved_cnt = cnt;
  auto save = [&] { saved_buf = buf, saved_next = next, saved_cnt = cnt; };
  auto restore = [&] { buf = saved_buf, next = saved_next, cnt = saved_cnt; };
  for (;;) {
    if (!at_match) {
      save();
      uint32_t run;
      if (in_pos() > data_end || !value(tables_[0], run)) break;
      if (run != 0) {
        const uint64_t start = in_pos();
        if (out_pos + run > kOutputLimit || start + run > data_end || out_size + run > room) {
          restore();
          break;
        }
        // Sixteen bytes a step: the stream holds them within data_end, the output has room.
        for (uint32_t i = 0; i < run; i += 16)
          std::memcpy(out + out_size + i, data_ + start + i, 16);
        out_size += run;
        out_pos += run;
        const uint64_t read_ahead = start;
        lit_current_ = read_ahead == lit_in_pos_ ? lit_current_ : read_ahead - 2;
        lit_in_pos_ = lit_end_ = start + run;
        const int spare = cnt & 15;
        buf &= (uint64_t{1} << spare) - 1;
        cnt = spare;
        next = start + run;
      }
      if (--commands == 0) break;
      at_match = true;
    }
    save();
    uint32_t distance, length;
    if (!value(tables_[1], distance) || !value(tables_[2], length)) {
      restore();
      break;
    }
    distance += 1;
    length += kMinMatchLength;
    if (distance > out_pos || out_pos + length > kOutputLimit || out_size + length > room) {
      restore();
      break;
    }
    copy_match_bytes(out + out_size, distance, length);
    out_size += length;
    out_pos += length;
    at_match = false;
  }
  buf_ = buf, next_ = next, cnt_ = cnt;
  out_size_ = out_size;
  out_pos_ = out_pos;
  refill();
}

void Decoder::run(int chunk_count) {
  touch_limit_ = more_to_read() ? window_base_ + kWindowUsedBytes : kNoLimit;
  fast_end_ = std::min(touch_limit_, size_);
  refill();  // the stub's first load: word 0 as the read-ahead word, no spare bits
  take(kSkippedBits);
  for (chunk_ = 1; chunk_ <= chunk_count; ++chunk_) {
    for (Table& t : tables_) build_table(t);
    uint32_t commands = take(kCommandCountBits);
    if (commands == 0) throw Damaged{"a chunk's command count is 0"};
    bool at_match = false;
    for (;;) {
      fast_commands(commands, at_match);
      if (commands == 0) break;
      if (!at_match) {
        uint32_t run = decode_value(tables_[0]);
        if (run != 0) emit_literals(run);
        if (--commands == 0) break;
      }
      uint32_t distance = decode_value(tables_[1]) + 1;
      uint32_t length = decode_value(tables_[2]) + kMinMatchLength;
      copy_match(distance, length);
      at_match = false;
    }
    // refill_input: the read-ahead word moves to the window's offset 0.
    uint64_t held = window_base_ + kWindowUsedBytes - in_pos();
    if (held < kRefillThreshold && more_to_read()) {
      window_base_ = in_pos();
      touch_limit_ = more_to_read() ? window_base_ + kWindowUsedBytes : kNoLimit;
      fast_end_ = std::min(touch_limit_, size_);
    }
    // flush_output
    if (out_pos_ >= kFlushThreshold) out_pos_ = kHistoryBytes;
  }
}

}  // namespace

DecodeResult decode_method1(std::span<const uint8_t> stream, int chunk_count, size_t size_hint) {
  return decode_method1(stream, chunk_count, size_hint, {});
}

DecodeResult decode_method1(std::span<const uint8_t> stream, int chunk_count, size_t size_hint,
                            std::vector<uint8_t> output_space) {
  DecodeResult result;
  result.output = std::move(output_space);
  result.output.clear();
  Decoder decoder(stream, chunk_count, size_hint, result.output);
  try {
    decoder.run(chunk_count);
  } catch (const Damaged& damage) {
    decoder.finish();
    result.fault = DecodeFault{damage.what, decoder.chunk(), decoder.in_pos(), false};
    return result;
  }
  decoder.finish();
  if (decoder.last_used_byte_end() < stream.size()) {
    uint64_t unused = stream.size() - decoder.last_used_byte_end();
    result.fault =
        DecodeFault{"the chunks end " + std::to_string(unused) + " bytes before the stream does",
                    chunk_count, decoder.last_used_byte_end(), true};
  }
  return result;
}

}  // namespace sfx
