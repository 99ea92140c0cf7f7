// The method-1 bit window: the coded bits of the stream, taken from 16-bit words.
//
// The format's window is a queue of 16 + spare_bits bits: bit_lo holds the next 16 bits, the low
// spare_bits bits of bit_hi the ones behind them. The first spare_bits bits are still owed by bit
// words before the read-ahead word, the rest are the 16 bits of the read-ahead word at in_pos. A
// word is loaded whole, and only when a take would leave fewer than 16 bits; literal bytes start
// at the read-ahead word, so these load moments are part of the format.
//
// The window holds bit_hi:bit_lo in one value, with zeros above its 16 + spare_bits valid bits.
// At rest (in StreamState) only bit_lo and spare_bits are kept: bit_hi's valid bits are the
// last spare_bits bits of the read-ahead word, which load_bit_window reads again.
//
// decode_chunks keeps the window in a local BitWindow rather than in StreamState: the decoder's
// byte stores into output_buffer could otherwise alias it, and every take would go through memory.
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
constexpr uint16_t kAnyWordStart = 0xFFFF;

// The last position at which a word may start while remaining block bytes are as given.
inline uint16_t last_word_start_for(uint32_t remaining) {
  return remaining != 0 ? kLastWordStart : kAnyWordStart;
}

// The little-endian word at pos; its second byte wraps round the window at offset 65,535.
inline uint16_t load_word(WindowBytes input_window, uint16_t pos) {
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  if (__builtin_expect(pos != 0xFFFF, 1)) {
    uint16_t word;
    __builtin_memcpy(&word, input_window + pos, 2);
    return word;  // the host is little-endian, like the stream
  }
#endif
  return static_cast<uint16_t>(input_window[pos] |
                               (input_window[static_cast<uint16_t>(pos + 1)] << 8));
}

// The window's register: 64 bits on the host, where a take may join a code and its extra bits.
#if defined(SELFEXTRACT_COMPACT_UNPACK)
typedef uint32_t WindowBits;
#else
typedef uint64_t WindowBits;
#endif

struct BitWindow {
  WindowBits bits;           // bit_hi:bit_lo, zeros above the valid bits
  uint32_t held;             // 16 + spare_bits: 16 to 31 between takes
  uint16_t in_pos;           // the read-ahead word, where a literal run's bytes begin
  uint16_t last_word_start;  // a word may be loaded at p only when p <= last_word_start
#if defined(SELFEXTRACT_DOS)
  static constexpr WindowBytes input_window = StreamState::input_window;
#else
  WindowBytes input_window;
#endif
};

inline uint16_t window_in_pos(const BitWindow& window) {
  return window.in_pos;
}
inline uint32_t window_spare_bits(const BitWindow& window) {
  return window.held - 16;
}
inline uint16_t window_bit_lo(const BitWindow& window) {
  return static_cast<uint16_t>(window.bits);
}

// Makes the word at pos the read-ahead word, behind the spare_bits bits still owed by earlier
// words (the low spare_bits bits of the window, kept). After a literal run, whose bytes began at
// the old read-ahead word, the old word's bits were never bits of the stream; after a run of
// length 0 the word at pos is the read-ahead word itself, and the window stays as it was.
// Requires pos allowed by last_word_start and spare_bits = window_spare_bits(window).
SFX_INNER void synchronise_bit_window(BitWindow& window, uint16_t pos, uint32_t spare_bits) {
  const WindowBits owed = window.bits & ((WindowBits{1} << spare_bits) - 1);
  window.bits = owed | (WindowBits{load_word(window.input_window, pos)} << spare_bits);
  window.in_pos = pos;
}

// ---- Takes -----------------------------------------------------------------------------------
//
// take_bits takes the next n bits into value, the first bit taken in bit 0, and loads the next
// word when fewer than 16 bits would be left. n is 0 to 16; on the host up to 29, which stands for
// a take of up to 16 bits followed by one of the rest, with the same words loaded at the same
// points: when n exceeds the bits held, the first take would have loaded the next word before the
// second began. Gives false when a word to load may not be loaded (damaged stream).
//
// take_bits_or_fail is the same take with the bits as its result, or kTakeFailed: in the compact
// build a value in a register costs less at each of its calls than one handed back through
// memory. There it is the take itself; on the host it is take_bits.
constexpr int32_t kTakeFailed = -1;

#if defined(SELFEXTRACT_COMPACT_UNPACK)
inline int32_t take_bits_or_fail(BitWindow& window, uint32_t n) {
  const uint32_t value = window.bits & ~(~uint32_t{0} << n);
  window.bits >>= n;
  uint32_t held = window.held - n;
  if (held < 16) {
    // The next word goes behind the held bits, above which the window holds zeros: the load is
    // a synchronisation at the word behind the read-ahead word.
    const uint16_t next = static_cast<uint16_t>(window.in_pos + 2);
    SFX_STREAM_CHECK_GIVING(next <= window.last_word_start, kTakeFailed);
    synchronise_bit_window(window, next, held);
    held += 16;
  }
  window.held = held;
  return static_cast<int32_t>(value);
}

inline __attribute__((always_inline)) bool take_bits(BitWindow& window, uint32_t n,
                                                     uint32_t& value) {
  const int32_t taken = take_bits_or_fail(window, n);
  value = static_cast<uint32_t>(taken);
  return taken != kTakeFailed;
}
#else
// Loads the word behind the read-ahead word into the window behind its held bits, and makes it
// the read-ahead word. Gives false when that word may not be loaded (damaged stream).
inline bool load_next_word(BitWindow& window, uint32_t held) {
  const uint16_t next = static_cast<uint16_t>(window.in_pos + 2);
  SFX_STREAM_CHECK(next <= window.last_word_start);
  window.bits |= WindowBits{load_word(window.input_window, next)} << held;
  window.in_pos = next;
  return true;
}

SFX_INNER bool take_bits(BitWindow& window, uint32_t n, uint32_t& value) {
  uint32_t held = window.held;
  if (__builtin_expect(n > held, 0)) {
    if (!load_next_word(window, held)) return false;
    held += 16;
  }
  // The bits taken are what the shift drops: recovered with one more shift and an XOR.
  const WindowBits rest = window.bits >> n;
  value = static_cast<uint32_t>(window.bits ^ (rest << n));
  window.bits = rest;
  held -= n;
  if (held < 16) {
    if (!load_next_word(window, held)) return false;
    held += 16;
  }
  window.held = held;
  return true;
}

SFX_INNER int32_t take_bits_or_fail(BitWindow& window, uint32_t n) {
  uint32_t value;
  if (!take_bits(window, n, value)) return kTakeFailed;
  return static_cast<int32_t>(value);
}
#endif

// The window of state at rest: its read-ahead word, which stands at in_pos in the window, and the
// spare bits owed before it.
inline void load_bit_window(BitWindow& window, const StreamState& state) {
#if !defined(SELFEXTRACT_DOS)
  window.input_window = state.input_window;
#endif
  window.last_word_start = last_word_start_for(state.remaining);
  window.held = 16 + state.spare_bits;
  window.bits = state.bit_lo;
  synchronise_bit_window(window, state.in_pos, state.spare_bits);
}

// Writes the window back into state: bit_lo, spare_bits and in_pos as the format's decoder has
// them.
inline void store_bit_window(const BitWindow& window, StreamState& state) {
  state.bit_lo = window_bit_lo(window);
  state.spare_bits = static_cast<uint8_t>(window_spare_bits(window));
  state.in_pos = window_in_pos(window);
}

#endif  // SELFEXTRACT_UNPACK_BIT_WINDOW_H_
