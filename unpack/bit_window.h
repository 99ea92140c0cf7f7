// The method-1 bit window: the coded bits of the stream, taken from two 16-bit words.
//
// The window is a queue of 16 + spare_bits bits: bit_lo holds the next 16 bits, the low spare_bits
// bits of bit_hi the ones behind them. The first spare_bits bits are still owed by bit words
// before the read-ahead word, the rest are the 16 bits of the read-ahead word at in_pos. A word
// is loaded whole, and only when a take would leave fewer than 16 bits; literal bytes start at
// the read-ahead word, so these load moments are part of the format and are kept exactly.
//
// decode_chunks keeps the window in a local BitWindow rather than in StreamState: the decoder's
// byte stores into output_buffer could otherwise alias the window, and every take would go
// through memory. bits holds bit_hi:bit_lo in one 32-bit value; above the 16 + spare_bits valid
// bits it holds zeros (StreamState's bit_hi leaves them unspecified; they are never used).
#ifndef SELFEXTRACT_UNPACK_BIT_WINDOW_H_
#define SELFEXTRACT_UNPACK_BIT_WINDOW_H_

#include <stdint.h>

#include "platform/dos_services.h"
#include "unpack/stream_check.h"
#include "unpack/stream_state.h"

// While block bytes remain unread, no byte of a loaded word may lie at window offset 61,440 or
// beyond: a word may start at 61,438 at most. Once all are read, positions wrap round the
// window and any word may be loaded.
constexpr uint16_t kLastWordStart = kWindowUsedBytes - 2;
constexpr uint32_t kAnyWordStart = kRegionBytes;

struct BitWindow {
  uint32_t bits;        // bit_hi:bit_lo
  uint32_t spare_bits;  // 0 to 15
  uint16_t in_pos;      // the read-ahead word, where a literal run's bytes begin
  uint32_t word_limit;  // a word may be loaded at p only when p < word_limit
  WindowBytes input_window;
};

// The little-endian word at pos; its second byte wraps round the window at offset 65,535.
inline uint16_t load_word(WindowBytes input_window, uint16_t pos) {
#if !defined(SELFEXTRACT_DOS)
  if (__builtin_expect(pos != 0xFFFF, 1)) {
    uint16_t word;
    __builtin_memcpy(&word, input_window + pos, 2);
    return word;  // the host is little-endian, like the stream
  }
#endif
  return static_cast<uint16_t>(input_window[pos] |
                               (input_window[static_cast<uint16_t>(pos + 1)] << 8));
}

// The largest word position allowed while remaining block bytes are as given (see kLastWordStart).
inline uint32_t word_limit_for(uint32_t remaining) {
  return remaining != 0 ? uint32_t{kLastWordStart} + 1 : kAnyWordStart;
}

// Copies the window out of state, or back into it (bit_hi gets exactly its spare_bits bits).
inline void load_bit_window(BitWindow& window, const StreamState& state) {
  window.bits = state.bit_lo | (uint32_t{state.bit_hi} << 16);
  window.bits &= (uint32_t{1} << (16 + state.spare_bits)) - 1;
  window.spare_bits = state.spare_bits;
  window.in_pos = state.in_pos;
  window.word_limit = word_limit_for(state.remaining);
  window.input_window = state.input_window;
}
inline void store_bit_window(const BitWindow& window, StreamState& state) {
  state.bit_lo = static_cast<uint16_t>(window.bits);
  state.bit_hi = static_cast<uint16_t>(window.bits >> 16);
  state.spare_bits = static_cast<uint8_t>(window.spare_bits);
  state.in_pos = window.in_pos;
}

// Primes the window at in_pos: the word there is the read-ahead word and no bits are spare.
// Gives false when that word may not be loaded (damaged stream).
inline bool prime_bit_window(BitWindow& window) {
  SFX_STREAM_CHECK(window.in_pos < window.word_limit);
  window.bits = load_word(window.input_window, window.in_pos);
  window.spare_bits = 0;
  return true;
}

// Takes the next n bits into value, the first bit taken in bit 0, and loads the next word when
// fewer than 16 bits would be left. Requires 1 <= n <= 16 + spare_bits, which every n up to 16
// meets: a longer take is the same as a take of its first part followed by one of the rest.
// Gives false when the word to load may not be loaded (damaged stream).
inline bool take_bits(BitWindow& window, uint32_t n, uint32_t& value) {
  value = window.bits & ((uint32_t{1} << n) - 1);
  window.bits >>= n;
  const uint32_t held = 16 + window.spare_bits - n;
  if (held >= 16) {
    window.spare_bits = held - 16;
    return true;
  }
  const uint16_t next = static_cast<uint16_t>(window.in_pos + 2);
  SFX_STREAM_CHECK(next < window.word_limit);
  window.bits |= uint32_t{load_word(window.input_window, next)} << held;
  window.in_pos = next;
  window.spare_bits = held;
  return true;
}

// After a literal run whose bytes began at the read-ahead word and ended before the new in_pos:
// the old read-ahead word's bits were never bits of the stream. They are replaced by the word at
// the new in_pos, behind the spare_bits bits still owed by earlier words. Requires in_pos already
// moved past the literal bytes and allowed by word_limit.
inline void resynchronise_after_literals(BitWindow& window) {
  const uint32_t owed = window.bits & ((uint32_t{1} << window.spare_bits) - 1);
  window.bits =
      owed | (uint32_t{load_word(window.input_window, window.in_pos)} << window.spare_bits);
}

#endif  // SELFEXTRACT_UNPACK_BIT_WINDOW_H_
