// Lays out a method-1 stream by the format's writer's rules, bit for bit.
//
// Bits go into 16-bit little-endian bit words, from bit 0 upward. A new bit word is reserved at
// the stream end only when a bit arrives and the current word is full (or there is none yet).
// Literal bytes are appended at the stream end while the current bit word stays current, so bits
// written after them still fill that earlier word. The stub's decoder reads the stream exactly in
// this order; any other placement (for example byte-wise bit output) puts literal bytes where the
// decoder does not look for them.
#ifndef SELFEXTRACT_PACKER_METHOD1_WRITER_H_
#define SELFEXTRACT_PACKER_METHOD1_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

class Method1Writer {
 public:
  // Writes the low n bits of value (0 <= n <= 32), least significant bit first: number fields.
  void put_bits(uint32_t value, int n) {
    if (n <= 16 - word_bits_) {  // the current word takes them all
      word_ |= (value & ((uint32_t{1} << n) - 1)) << word_bits_;
      word_bits_ += n;
      return;
    }
    put_bits_across_words(value, n);
  }
  // Writes a Huffman code of 1 to 16 bits, most significant bit first.
  void put_code(uint16_t code, int length);
  // Appends literal bytes at the stream end.
  void put_literals(std::span<const uint8_t> bytes);

  // The stream end: where the next bit word would be reserved or literal bytes appended. This is
  // also where the decoder's read-ahead word stands at the same point of the stream.
  size_t stream_end() const { return bytes_.size(); }

  // A saved position; rolling back to it forgets everything written since, bit for bit.
  struct Checkpoint {
    size_t stream_end;
    size_t word_pos;
    int word_bits;
    uint16_t word_value;
  };
  Checkpoint checkpoint() const;
  void rollback(const Checkpoint& point);

  // Ends the stream and hands it over: when the current bit word is the last thing in the
  // stream and holds at most 8 bits, its empty high byte is dropped. The writer is empty after.
  std::vector<uint8_t> finish();

 private:
  void put_bits_across_words(uint32_t value, int n);
  void store_word();
  void reserve_word();

  // The current word is kept here and stored at word_pos_ when the next is reserved, or when
  // the stream is handed over; until then its two bytes in bytes_ are placeholders.
  std::vector<uint8_t> bytes_;
  size_t word_pos_ = kNoWord;
  uint32_t word_ = 0;
  int word_bits_ = 16;  // bits used in the current word; 16 also stands for "no word yet"
  static constexpr size_t kNoWord = ~size_t{0};
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_METHOD1_WRITER_H_
