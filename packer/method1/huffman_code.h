// Canonical Huffman codes of the method-1 tables: at most 16 symbols, code lengths 1 to 15.
//
// Codes are assigned as the decoder builds them: shorter codes first, codes of equal length in
// ascending symbol order, each code the top bits of a running 16-bit accumulator.
#ifndef SELFEXTRACT_PACKER_HUFFMAN_CODE_H_
#define SELFEXTRACT_PACKER_HUFFMAN_CODE_H_

#include <array>
#include <cstdint>

#include "packer/method1/method1_format.h"

namespace sfx {

using SymbolCounts = std::array<uint32_t, kTableSymbols>;
using CodeLengths = std::array<uint8_t, kTableSymbols>;  // 0: the symbol has no code

// Optimal code lengths limited to max_length for the given symbol frequencies (package-merge).
// Symbols of frequency 0 get length 0; a single used symbol gets length 1, which the decoder
// reads as the one code 0. No symbol used: all lengths 0.
CodeLengths limited_code_lengths(const SymbolCounts& counts, int max_length = kMaxCodeLength);

struct HuffmanCode {
  CodeLengths lengths{};
  std::array<uint16_t, kTableSymbols> codes{};  // canonical code, most significant bit first

  // The count field of the table's definition: one past the highest symbol with a code.
  int definition_count() const;
  // Bits that the definition of this table takes in the stream.
  int definition_bits() const { return kTableCountBits + kCodeLengthBits * definition_count(); }
};

// Assigns canonical codes to lengths; the lengths must not over-subscribe the code space.
HuffmanCode canonical_code(const CodeLengths& lengths);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_HUFFMAN_CODE_H_
