// The byte moves of the decoder inside and between the 64 KB regions: literal runs, matches, and
// the moves to the front of a region after a refill or a flush.
//
// The core calls no library copy: the real-mode build reaches each region through a segment of its
// own, and the host build must not pick up an external memcpy. So the moves are our own loops. On
// the host they move 16 or 8 bytes per step through a local (which the compiler turns into plain
// register loads and stores, no call), and fall back to single bytes near a region's end; the
// real-mode build (SELFEXTRACT_COMPACT_UNPACK) moves single bytes only, which is smaller. Both give
// exactly the bytes of the ascending byte-by-byte copy.
#ifndef SELFEXTRACT_UNPACK_REGION_COPY_H_
#define SELFEXTRACT_UNPACK_REGION_COPY_H_

#include <stdint.h>

#include "platform/dos_services.h"
#include "unpack/stream_state.h"

#if !defined(SELFEXTRACT_COMPACT_UNPACK)
// A wide step may write this many bytes past the end of what it means to copy; such bytes lie
// beyond out_pos, where nothing is ever read before it is written again.
constexpr uint32_t kWideStepBytes = 16;

typedef uint8_t WideBytes __attribute__((vector_size(16)));

template <typename To, typename From>
inline void copy_16(To to, From from) {
  WideBytes held;
  __builtin_memcpy(&held, from, 16);
  __builtin_memcpy(to, &held, 16);
}

template <typename To, typename From>
inline void copy_8(To to, From from) {
  uint64_t held;
  __builtin_memcpy(&held, from, 8);
  __builtin_memcpy(to, &held, 8);
}
#endif

// Copies count bytes from input_window at in_pos to output_buffer at out_pos; the reads wrap round
// the window past offset 65,535, and the byte at 65,535 of output_buffer is never written, not
// even as a spare byte. Requires out_pos + count <= 65,535.
SFX_INNER void copy_literal_run(OutputBytes output_buffer, uint16_t out_pos,
                                WindowBytes input_window, uint16_t in_pos, uint16_t count) {
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  // An empty run still takes a whole step: its 16 spare bytes must end before offset 65,535.
  if (uint32_t{out_pos} + count + kWideStepBytes < kRegionBytes &&
      uint32_t{in_pos} + count + kWideStepBytes <= kRegionBytes) {
    // Short runs (and empty ones) take one step, whose spare bytes land beyond out_pos.
    OutputBytes to = output_buffer + out_pos;
    WindowBytes from = input_window + in_pos;
    uint32_t done = 0;
    do {
      copy_16(to + done, from + done);
      done += 16;
    } while (done < count);
    return;
  }
#endif
  // Near a region's end, single bytes at 16-bit offsets: a run that wraps round the window reads
  // on from offset 0.
  for (uint16_t i = 0; i < count; ++i) {
    output_buffer[static_cast<uint16_t>(out_pos + i)] =
        input_window[static_cast<uint16_t>(in_pos + i)];
  }
}

// Copies length bytes within output_buffer from out_pos - distance to out_pos, in ascending order,
// each byte written before the next is read: a distance below the length repeats the last
// distance bytes. Requires 1 <= distance <= out_pos and out_pos + length <= 65,535.
SFX_INNER void copy_match(OutputBytes output_buffer, uint16_t out_pos, uint16_t distance,
                          uint16_t length) {
  OutputBytes to = output_buffer + out_pos;
  OutputBytes from = to - distance;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  if (uint32_t{out_pos} + length + kWideStepBytes <= kRegionBytes) {
    if (distance >= 16) {
      // Each step reads 16 bytes that end at or before the step's own first byte: all final.
      uint32_t done = 0;
      do {
        copy_16(to + done, from + done);
        done += 16;
      } while (done < length);
      return;
    }
    // A short distance: the copy is periodic with period distance, so from its first
    // (step - distance) bytes on it equals the copy from step bytes back, where step is the
    // smallest multiple of distance of at least 8. Those first bytes go one at a time.
    uint32_t step = distance;
    while (step < 8) step += distance;
    uint32_t lead = step - distance;
    if (lead > length) lead = length;
    for (uint32_t i = 0; i < lead; ++i) to[i] = from[i];
    for (uint32_t done = lead; done < length; done += 8) copy_8(to + done, to + done - step);
    return;
  }
#endif
  for (uint16_t i = 0; i < length; ++i) to[i] = from[i];
}

// Moves count bytes of a region from offset from to offset 0, ascending, over an overlapping
// range. Requires from + count <= 65,536.
template <typename RegionBytes>
SFX_INNER void move_to_front(RegionBytes region, uint16_t from, uint16_t count) {
  uint16_t done = 0;
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
  // Each step loads its 16 bytes before it stores any: the bytes it reads lie at or behind the
  // bytes it writes, so none has been overwritten yet.
  for (; count - done >= 16; done += 16) copy_16(region + done, region + from + done);
#endif
  for (; done < count; ++done) region[done] = region[static_cast<uint16_t>(from + done)];
}

#endif  // SELFEXTRACT_UNPACK_REGION_COPY_H_
