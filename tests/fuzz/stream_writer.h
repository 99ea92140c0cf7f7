// Writes method-1 streams field by field for tests, by the writer's rules of the format: bit
// words reserved at the stream end as bits are needed, literal bytes appended behind the current
// bit word, a last word of at most 8 bits written as one byte.
//
// The commands use one fixed table for all three values: 16 symbols of code length 4, so symbol s
// has the 4-bit code s. That is a complete code, so every 4-bit pattern decodes; it makes any
// stream easy to lay out and to read back in a comment.
#ifndef SELFEXTRACT_TESTS_FUZZ_STREAM_WRITER_H_
#define SELFEXTRACT_TESTS_FUZZ_STREAM_WRITER_H_

#include <cstdint>
#include <vector>

#include "platform/memory/memory_platform.h"

class StreamWriter {
 public:
  void put_bits(uint32_t value, int count);  // a number field, least significant bit first
  void put_code(uint32_t code, int length);  // a Huffman code, most significant bit first
  void put_literals(const uint8_t* bytes, size_t count);

  // A table definition of 16 symbols of length 4 (count 0 keeps the previous chunk's table).
  void put_flat_table();
  void put_kept_table() { put_bits(0, 5); }
  // A value 0 to 32,767 under the flat table: its symbol's code, then its extra bits.
  void put_value(uint32_t value);

  // Ends the stream; a last bit word of at most 8 bits loses its empty high byte.
  Bytes finish();

 private:
  Bytes stream_;
  size_t word_at_ = 0;
  int word_bits_ = 16;  // 16: no current word with room, the next bit reserves one
};

// One command of a chunk: a literal run, and behind it a match unless it is the chunk's last.
struct ChunkCommand {
  Bytes literals;
  uint32_t distance = 0;  // 1 to 32,768
  uint32_t length = 0;    // 2 to 32,769
};

// A whole stream of chunks, each a list of commands whose last has no match; every chunk
// defines flat tables. Gives the stream and, in expanded, what a valid one decodes to.
Bytes write_chunks(const std::vector<std::vector<ChunkCommand>>& chunks, Bytes* expanded);

#endif  // SELFEXTRACT_TESTS_FUZZ_STREAM_WRITER_H_
