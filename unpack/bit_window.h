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
// through memory. bits holds bit_hi:bit_lo in one value; above the 16 + spare_bits valid bits it
// holds zeros (StreamState's bit_hi leaves them unspecified; they are never used). On the host it
// is 64 bits wide, so that a code and its extra bits can be taken at once (see take_bits).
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

#if defined(SELFEXTRACT_DOS)
typedef uint32_t WindowBits;
#else
typedef uint64_t WindowBits;
#endif

struct BitWindow {
  WindowBits bits;      // bit_hi:bit_lo, zeros above the valid bits
  uint32_t spare_bits;  // 0 to 15 between takes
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

// Copies one window into another, field by field (a struct copy may become a library call).
// The command loop works on a copy whose address never leaves it, so that the compiler can keep
// the window in registers across the byte stores into output_buffer.
inline void copy_bit_window(BitWindow& to, const BitWindow& from) {
  to.bits = from.bits;
  to.spare_bits = from.spare_bits;
  to.in_pos = from.in_pos;
  to.word_limit = from.word_limit;
  to.input_window = from.input_window;
}

// Copies the window out of state, or back into it (bit_hi gets exactly its spare_bits bits).
inline void load_bit_window(BitWindow& window, const StreamState& state) {
  window.bits = state.bit_lo | (WindowBits{state.bit_hi} << 16);
  window.bits &= (WindowBits{1} << (16 + state.spare_bits)) - 1;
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

// Loads the word behind the read-ahead word into the window, behind its held bits, and makes it
// the read-ahead word. Gives false when that word may not be loaded (damaged stream).
inline bool load_next_word(BitWindow& window, uint32_t held) {
  const uint16_t next = static_cast<uint16_t>(window.in_pos + 2);
  SFX_STREAM_CHECK(next < window.word_limit);
  window.bits |= WindowBits{load_word(window.input_window, next)} << held;
  window.in_pos = next;
  return true;
}

// Takes the next n bits into value, the first bit taken in bit 0, and loads the next word when
// fewer than 16 bits would be left. n is 1 to 16; on the host up to 31, which stands for a take
// of up to 16 bits followed by one of the rest, with the same words loaded at the same points:
// when n exceeds the bits held, the first take would have loaded the next word before the second
// could begin. Gives false when a word to load may not be loaded (damaged stream).
inline bool take_bits(BitWindow& window, uint32_t n, uint32_t& value) {
  uint32_t held = 16 + window.spare_bits;
#if !defined(SELFEXTRACT_DOS)
  if (__builtin_expect(n > held, 0)) {
    if (!load_next_word(window, held)) return false;
    held += 16;
  }
#endif
  value = static_cast<uint32_t>(window.bits & ((WindowBits{1} << n) - 1));
  window.bits >>= n;
  held -= n;
  if (held < 16) {
    if (!load_next_word(window, held)) return false;
    held += 16;
  }
  window.spare_bits = held - 16;
  return true;
}

// After a literal run whose bytes began at the read-ahead word and ended before the new in_pos:
// the old read-ahead word's bits were never bits of the stream. They are replaced by the word at
// the new in_pos, behind the spare_bits bits still owed by earlier words. Requires in_pos already
// moved past the literal bytes and allowed by word_limit. After a run of length 0 the word at
// in_pos is the read-ahead word itself, so the window comes out exactly as it was.
inline void resynchronise_after_literals(BitWindow& window) {
  const WindowBits owed = window.bits & ((WindowBits{1} << window.spare_bits) - 1);
  window.bits =
      owed | (WindowBits{load_word(window.input_window, window.in_pos)} << window.spare_bits);
}

#endif  // SELFEXTRACT_UNPACK_BIT_WINDOW_H_
