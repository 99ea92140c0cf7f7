// The one record of a run, shared by every part of the extraction driver, and the run's entry.
//
// RunState keeps 16-bit positions, not pointers: into command_tail, where position 0 holds a NUL
// and stands for a missing word, and into directory_buffer, where the archive header's first
// byte is offset 0. The counters that show outside (extracted_count, column) are 8 bits wide and
// wrap from 255 to 0, as the exit status and the console need.
#ifndef SELFEXTRACT_DRIVER_RUN_STATE_H_
#define SELFEXTRACT_DRIVER_RUN_STATE_H_

#include <stdint.h>

#include "platform/dos_services.h"

constexpr uint16_t kCommandTailBytes = 128;    // position 0: NUL; 1 to 127: the text, ending in CR
constexpr uint16_t kPathBufferBytes = 80;      // the longest output path is 79 bytes and its NUL
constexpr uint16_t kPatternBufferBytes = 127;  // the longest command-tail word and its NUL
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kBlank = 0x20;

struct RunState {
  FileHandle archive_handle;  // the self-extracting file, open read-only for the whole run
  uint16_t header_length;     // of the archive header and directory
  uint16_t pattern_cursor;    // command_tail position of the current pattern word; 0: none
  uint16_t destination_word;  // command_tail position of the destination word; 0: none
  uint16_t pending_record;    // directory position of a chosen record's name not yet composed
  uint16_t dir_path_length;   // length of the directory part of path_buffer
  uint8_t extracted_count;    // entries extracted successfully; the exit status
  uint8_t column;             // console bytes of 0x20 or more since the last byte below 0x20
  uint8_t opt_recurse;        // -r
  uint8_t opt_silent;         // -s
  uint8_t opt_stop_on_error;  // -e
  uint8_t opt_names_only;     // -n
  uint8_t opt_one_line;       // -l
  uint16_t opt_keep_packed;   // -c, handed whole to unpack_block
  // Set by compose_directory_path when the directory part may not be used: it does not fit
  // path_buffer, or the record name would lead outside the destination. Every entry of that
  // record is then refused before anything is made on disk.
  uint8_t directory_refused;
  // Set by compose_directory_path when the directory part is usable but its levels are not made
  // yet. They are made for the record's first entry that is not refused, so a record whose chosen
  // entries are all refused leaves nothing on disk.
  uint8_t levels_pending;
  // Last, so that every other field lies within 127 bytes of the record's start, where the
  // real-mode code reaches it with a one-byte displacement.
  uint8_t command_tail[kCommandTailBytes];
};

// The near regions of the memory plan, reserved once as static storage.
extern uint8_t path_buffer[kPathBufferBytes];
extern uint8_t pattern_buffer[kPatternBufferBytes];

// The whole run: parse the command tail, write the banner, find and load the archive, make the
// passes, and end the process with extracted_count as the exit status (dos_terminate). Any
// failure before the directory is loaded ends the run silently with exit status 0.
void run_stub();

#endif  // SELFEXTRACT_DRIVER_RUN_STATE_H_
