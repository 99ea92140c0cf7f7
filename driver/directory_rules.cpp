// The directory rules, checked once before any walk: afterwards every pass may read records and
// entries without a bound check of its own and is sure to arrive at header_length.
#include "driver/directory_view.h"

namespace {

constexpr uint16_t kSmallestRecordBytes = 4;  // next_record, the empty name's NUL, end_mark

// Returns the position behind the NUL of the string at position, or 0 when no NUL lies before
// limit. 0 is free as a failure value: every string of the directory starts beyond offset 8.
uint16_t skip_bounded_string(DirectoryBytes bytes, uint16_t position, uint16_t limit) {
  for (; position < limit; ++position) {
    if (bytes[position] == 0) return static_cast<uint16_t>(position + 1);
  }
  return 0;
}

}  // namespace

uint32_t read_big_endian(DirectoryBytes bytes, uint16_t position, uint8_t count) {
  uint32_t value = 0;
  for (; count != 0; --count) {
    value = value << 8 | bytes[position];
    position = static_cast<uint16_t>(position + 1);
  }
  return value;
}

uint16_t skip_string(DirectoryBytes bytes, uint16_t position) {
  while (bytes[position] != 0) position = static_cast<uint16_t>(position + 1);
  return static_cast<uint16_t>(position + 1);
}

bool directory_is_walkable(DirectoryBytes bytes, uint16_t header_length) {
  if (header_length < kArchiveHeaderBytes) return false;
  uint16_t record = kFirstRecord;
  while (record != header_length) {
    // Invariant: kFirstRecord <= record < header_length.
    if (header_length - record < kSmallestRecordBytes) return false;
    uint16_t next_record = read_be16(bytes, record);
    if (next_record <= record || next_record > header_length) return false;
    uint16_t position = skip_bounded_string(bytes, static_cast<uint16_t>(record + 2), next_record);
    if (position == 0) return false;
    for (;;) {
      if (position >= next_record) return false;  // no end_mark before next_record
      if (bytes[position] == 0) break;            // the end_mark
      position = skip_bounded_string(bytes, position, next_record);
      if (position == 0 || next_record - position < kBlockOffsetBytes) return false;
      position = static_cast<uint16_t>(position + kBlockOffsetBytes);
    }
    record = next_record;
  }
  return true;
}
