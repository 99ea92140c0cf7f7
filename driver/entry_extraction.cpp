// compose_directory_path and extract_entry, with the checks that keep every output inside the
// destination and inside path_buffer.
#include "driver/entry_extraction.h"

#include "driver/console.h"
#include "driver/fixed_texts.h"
#include "driver/fold_copy_word.h"
#include "unpack/stream_state.h"

namespace {

constexpr uint8_t kBackslash = '\\';
constexpr uint8_t kSlash = '/';
constexpr uint8_t kColon = ':';
constexpr uint8_t kDot = '.';

// Whether the folded name piece at name (NUL-terminated in path_buffer) stays below the
// directory it is appended to: no drive prefix or '/' separator, which DOS would honour, no
// leading backslash, and no level that begins with a dot. That covers "." and ".." and also
// names such as "..." whose meaning differs between DOS versions; no 8.3 name begins with a dot.
bool is_confined_name(const uint8_t* name) {
  if (*name == kBackslash) return false;
  bool level_start = true;
  for (;; ++name) {
    uint8_t byte = *name;
    if (byte == 0) return true;
    if (byte == kSlash || byte == kColon || (level_start && byte == kDot)) return false;
    level_start = byte == kBackslash;
  }
}

// Ends the composition at the NUL that fold_copy_word left in path_buffer: nothing is made.
void refuse_directory(RunState& run) {
  uint16_t end = 0;
  while (path_buffer[end] != 0) ++end;
  run.dir_path_length = end;
  run.directory_refused = 1;
}

// Makes the directory named by the bytes before each backslash of the directory part, the first
// length bytes of path_buffer, from left to right; the results are ignored. Backslashes in the
// entry name behind it are not levels of the record and make nothing.
void make_directory_levels(uint16_t length) {
  for (uint16_t position = 0; position != length; ++position) {
    if (path_buffer[position] != kBackslash) continue;
    path_buffer[position] = 0;
    dos_make_directory(path_buffer);
    path_buffer[position] = kBackslash;
  }
}

const uint8_t* failure_word(UnpackResult result) {
  if (result.code == kReadFailed) return fixed_texts.read_word;
  if (result.code == kWriteFailed) return fixed_texts.write_word;
  return fixed_texts.crc_word;  // kBadSignature and both CRC mismatches
}

}  // namespace

void compose_directory_path(RunState& run) {
  uint16_t end =
      fold_copy_word(run.command_tail, run.destination_word, path_buffer, 0, kPathBufferBytes);
  if (end == 0) return refuse_directory(run);
  uint16_t length = static_cast<uint16_t>(end - 1);
  if (length != 0 && path_buffer[length - 1] != kColon && path_buffer[length - 1] != kBackslash) {
    if (length == kPathBufferBytes - 1) return refuse_directory(run);  // no room for '\' and NUL
    path_buffer[length] = kBackslash;
    length = static_cast<uint16_t>(length + 1);
  }
  uint16_t record_start = length;
  end = fold_copy_word(dos_directory_buffer(), run.pending_record, path_buffer, record_start,
                       kPathBufferBytes);
  if (end == 0 || !is_confined_name(path_buffer + record_start)) return refuse_directory(run);
  run.dir_path_length = static_cast<uint16_t>(end - 1);
  run.directory_refused = 0;
  run.levels_pending = 1;
}

bool extract_entry(RunState& run, uint16_t name) {
  uint16_t end = fold_copy_word(dos_directory_buffer(), name, path_buffer, run.dir_path_length,
                                kPathBufferBytes);
  const uint8_t* shown_name = path_buffer + run.dir_path_length;
  bool refused = run.directory_refused || end == 0 || !is_confined_name(shown_name);
  if (!refused && run.levels_pending) {
    make_directory_levels(run.dir_path_length);
    run.levels_pending = 0;
  }

  if (run.opt_one_line && run.column != 0) {
    uint8_t blanks = run.column;  // put_cr resets the column
    put_cr(run);
    for (; blanks != 0; --blanks) put_char(run, kBlank);
    put_cr(run);
  }
  put_string(run, run.opt_names_only ? shown_name : path_buffer);
  dos_console_flush();  // the name is on the screen while the entry unpacks

  const uint8_t* failure = fixed_texts.open_word;
  if (!refused) {
    HandleResult created = dos_create(path_buffer);
    if (!created.failed) {
      UnpackResult result =
          unpack_block(run.archive_handle, created.handle, dos_input_window(), dos_output_buffer(),
                       dos_table_region(), run.opt_keep_packed);
      dos_close(created.handle);
      if (result.ok) {
        run.extracted_count = static_cast<uint8_t>(run.extracted_count + 1);
        if (!run.opt_one_line) put_string(run, success_line_end());
        return true;
      }
      failure = failure_word(result);
    }
  }
  put_string(run, failure);
  put_string(run, fixed_texts.file_error);
  return false;
}
