// The one place that decides "the stream is damaged".
//
// Every table count, code, length, distance and position that a method-1 stream supplies passes
// through SFX_STREAM_CHECK before it is used. A failed check makes the decoding step return false
// at once, and every caller hands that false straight up; decode_chunks turns it into the block's
// failure. Nothing is read, written or compared after it.
//
// A step that hands its result back as a value (take_bits_or_fail, decode_value_or_fail) checks
// with SFX_STREAM_CHECK_GIVING, which returns the value that stands for the damage instead.
#ifndef SELFEXTRACT_UNPACK_STREAM_CHECK_H_
#define SELFEXTRACT_UNPACK_STREAM_CHECK_H_

#define SFX_STREAM_CHECK_GIVING(condition, damaged) \
  do {                                              \
    if (__builtin_expect(!(condition), 0)) {        \
      return damaged;                               \
    }                                               \
  } while (0)

#define SFX_STREAM_CHECK(condition) SFX_STREAM_CHECK_GIVING(condition, false)

#endif  // SELFEXTRACT_UNPACK_STREAM_CHECK_H_
