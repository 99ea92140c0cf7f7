// A small method-1 stream writer for tests: fields, codes and literal bytes laid out by the
// writer's rules, so that a test can build exactly the stream it means, damaged ones too.
//
// It shares nothing with the decoder: canonical codes are assigned here the textbook way, and the
// CRC is computed bit by bit (tests/support/archive_bytes.h).
#ifndef SELFEXTRACT_TESTS_SUPPORT_STREAM_BUILDER_H_
#define SELFEXTRACT_TESTS_SUPPORT_STREAM_BUILDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/archive_bytes.h"

using Bytes = std::vector<uint8_t>;

enum TableSlot { kRunTable = 0, kDistanceTable = 1, kLengthTable = 2 };

class StreamBuilder {
 public:
  // ---- Raw fields ----
  // Number fields: least significant bit first.
  void put_bits(uint32_t value, int count);
  // Huffman codes: most significant bit first.
  void put_code(uint32_t code, int length);
  // Literal bytes: appended at the stream end; the current bit word stays current.
  void put_literals(const Bytes& bytes);

  // ---- Logical content ----
  // The two bits that lead the stream.
  void lead(uint32_t bits = 0) { put_bits(bits, 2); }
  // A table definition: count, then one 4-bit length per symbol. The codes of lengths 1 to 15 are
  // remembered for put_value. A count of 0 (lengths empty) keeps the slot's codes.
  void define_table(TableSlot slot, const std::vector<int>& lengths);
  // A definition of 16 symbols of 4 bits each: every value codes.
  void define_flat_table(TableSlot slot) { define_table(slot, std::vector<int>(16, 4)); }
  // Three flat tables and the command count: the usual start of a chunk.
  void flat_chunk_start(uint32_t command_count);
  void command_count(uint32_t count) { put_bits(count, 16); }
  // A value, 0 to 32,767: the code of its bit length, then its bits below the top bit.
  void put_value(TableSlot slot, uint32_t value);
  void literal_run(const Bytes& bytes);
  void match(uint32_t distance, uint32_t length);

  // Bytes of the stream so far: at a command boundary, where the decoder's read-ahead word is.
  size_t size() const { return bytes_.size(); }
  // The stream. With the final-word rule, a last bit word of at most 8 bits loses its high byte.
  Bytes finish(bool final_word_rule = true) const;

 private:
  void put_bit(uint32_t bit);

  Bytes bytes_;
  bool has_word_ = false;
  size_t word_at_ = 0;
  int word_bits_ = 0;
  std::array<std::array<int, 16>, 3> code_ = {};
  std::array<std::array<int, 16>, 3> length_ = {};
};

// A stream and the output it must decode to, built side by side. match copies the expected bytes
// one at a time, as the format means an overlapping copy.
struct Script {
  StreamBuilder stream;
  Bytes output;
  int chunks = 0;  // chunk starts written

  // A chunk start with three flat tables, or with three count-0 definitions that keep the
  // previous chunk's tables.
  void flat_chunk(uint32_t commands) {
    stream.flat_chunk_start(commands);
    ++chunks;
  }
  void reuse_chunk(uint32_t commands);
  void literals(const Bytes& bytes);
  void match(uint32_t distance, uint32_t length);
  // Chunks of one literal run each, up to 16,000 bytes apiece, that add count random bytes: each
  // stays within the limits of a chunk whatever precedes it.
  void filler(size_t count, uint32_t seed);
  // The whole block, both CRCs right, with chunk_count from the chunks written.
  Bytes block(bool final_word_rule = true) const;
};

// One command of a chunk for write_chunks: a literal run, and behind it a match unless it is
// the chunk's last.
struct ChunkCommand {
  Bytes literals;
  uint32_t distance = 0;  // 1 to 32,768
  uint32_t length = 0;    // 2 to 32,769
};

// A whole stream of chunks, each a list of commands whose last has no match; every chunk
// defines three flat tables. Gives the stream and, in expanded, what a valid one decodes to (a
// match that reaches before the first byte expands to zeros there).
Bytes write_chunks(const std::vector<std::vector<ChunkCommand>>& chunks, Bytes* expanded);

Bytes random_bytes(size_t count, uint32_t seed);

#endif  // SELFEXTRACT_TESTS_SUPPORT_STREAM_BUILDER_H_
