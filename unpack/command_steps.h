// The two copies of a command, a literal run and a match, each with every limit that the stream
// could break checked before a byte moves: the steps of the reference decoder, and of the
// table-driven one (host/) near the regions' ends.
#ifndef SELFEXTRACT_UNPACK_COMMAND_STEPS_H_
#define SELFEXTRACT_UNPACK_COMMAND_STEPS_H_

#include <stdint.h>

#include "platform/dos_services.h"
#include "unpack/bit_window.h"
#include "unpack/region_copy.h"
#include "unpack/stream_check.h"
#include "unpack/stream_state.h"

// Copies run bytes (0 or more) from the read-ahead word on to output_buffer at out_pos and
// re-synchronises the bit window behind them; a run of 0 copies nothing and leaves the window as
// it was. Gives false, before anything is copied, when the run would pass offset 65,534 of
// output_buffer or the word behind it may not be loaded (damaged stream).
SFX_INNER bool copy_literals(BitWindow& window, OutputBytes output_buffer, Reg16 out_pos,
                             Reg16 run) {
  SFX_STREAM_CHECK(run <= static_cast<Reg16>(kLastOutputPos - out_pos));
  const uint16_t in_pos = window_in_pos(window);
  const uint32_t spare_bits = window_spare_bits(window);
  // While block bytes remain unread, in_pos is at most 61,438, and neither a literal byte nor
  // the word behind the run may reach offset 61,440: the word's check covers both. Once all are
  // read, a run may wrap round the window past offset 65,535, and the copy's reads wrap with it.
  if (run > static_cast<Reg16>(window.last_word_start - in_pos)) {
    SFX_STREAM_CHECK(window.last_word_start == kAnyWordStart);
  }
  copy_literal_run(output_buffer, static_cast<uint16_t>(out_pos), window.input_window, in_pos,
                   static_cast<uint16_t>(run));
  synchronise_bit_window(window, static_cast<uint16_t>(in_pos + run), spare_bits);
  return true;
}

// Copies a match of length bytes from distance bytes back to output_buffer at out_pos (see
// copy_match). Gives false, before anything is copied, when it would reach before the block's
// first byte of output or past offset 65,534 (damaged stream).
SFX_INNER bool copy_match_checked(OutputBytes output_buffer, Reg16 out_pos, Reg16 distance,
                                  Reg16 length) {
  SFX_STREAM_CHECK(distance <= out_pos);
  SFX_STREAM_CHECK(length <= static_cast<Reg16>(kLastOutputPos - out_pos));
  copy_match(output_buffer, static_cast<uint16_t>(out_pos), static_cast<uint16_t>(distance),
             static_cast<uint16_t>(length));
  return true;
}

#endif  // SELFEXTRACT_UNPACK_COMMAND_STEPS_H_
