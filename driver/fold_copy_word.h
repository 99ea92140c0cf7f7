// fold_copy_word: the one copy through which patterns and every piece of an output path pass.
//
// It is a template over the source pointer type because its sources live in different places:
// the command tail in near memory, names in directory_buffer (a segment of its own in the
// real-mode build). Both instantiations are the same few instructions.
#ifndef SELFEXTRACT_DRIVER_FOLD_COPY_WORD_H_
#define SELFEXTRACT_DRIVER_FOLD_COPY_WORD_H_

#include <stdint.h>

constexpr uint8_t kFoldFrom = 0x61;  // every byte from here upward is lowered by kFoldBy
constexpr uint8_t kFoldBy = 0x20;
constexpr uint8_t kWordEnd = 0x20;  // a byte at or below this (after folding) ends a word

// Copies the word at source[from] into target from position to, lowering every byte from 0x61
// upward by 0x20 (not only a to z: 0x7B becomes 0x5B, 0xE0 becomes 0xC0), and ends the copy with
// a NUL in place of the first byte at or below 0x20 (blank, CR, NUL, TAB or any control byte);
// that byte itself is not copied.
//
// Requires to < capacity. Never writes at or beyond target[capacity - 1] except the NUL there,
// so target always ends up NUL-terminated inside its capacity.
// Returns the target position right behind the NUL (the word's length is that minus to minus 1),
// or 0 when the word and its NUL do not fit: target then holds the part that fitted, cut short
// by a NUL at capacity - 1. Since the result is never 0 on success, 0 needs no extra flag.
template <typename Source>
uint16_t fold_copy_word(Source source, uint16_t from, uint8_t* target, uint16_t to,
                        uint16_t capacity) {
  for (;;) {
    uint8_t byte = source[from];
    from = static_cast<uint16_t>(from + 1);
    if (byte >= kFoldFrom) byte = static_cast<uint8_t>(byte - kFoldBy);
    if (byte <= kWordEnd) {
      target[to] = 0;
      return static_cast<uint16_t>(to + 1);
    }
    if (to == static_cast<uint16_t>(capacity - 1)) {
      target[to] = 0;
      return 0;
    }
    target[to] = byte;
    to = static_cast<uint16_t>(to + 1);
  }
}

#endif  // SELFEXTRACT_DRIVER_FOLD_COPY_WORD_H_
