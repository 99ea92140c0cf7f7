// Decodes fuzzer bytes into a command tail and a file, and runs them; see fuzz_case.h.
#include "tests/fuzz/fuzz_case.h"

#include <algorithm>
#include <string_view>

#include "driver/run_state.h"
#include "platform/dos_services.h"
#include "platform/host_regions.h"
#include "tests/fuzz/run_checks.h"
#include "unpack/stream_state.h"

namespace {

// Destinations chosen to reach every branch of path composition: none, relative, lower case,
// drive-relative, rooted, with and without a trailing separator, and long enough that archive
// names push the path past its 80 bytes. A TAB ends the word for paths but not for the parser.
const std::string_view kDestinations[16] = {
    "",
    "OUT",
    "out\\sub",
    "D:",
    "\\",
    "D:\\OUT",
    "OUT\\",
    "C:",
    "A",
    "LONGDIR1\\LONGDIR2\\LONGDIR3\\LONGDIR4\\LONGDIR5\\LONGDIR6",
    "DIR1\\DIR2\\DIR3\\DIR4\\DIR5\\DIR6\\DIR7\\DIR8\\DIR9\\DIRA\\DIRB\\DIRC\\DIRD\\DIRE\\DIR",
    "OUT\tX",
    "X:\\A\\B\\C",
    "OUT.DIR",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "..\\UP",
};

// Patterns that cover the selection rules: everything, name-part wildcards, directory parts,
// folding, a drive prefix, a rooted pattern and a name part that never matches.
const std::string_view kPatterns[16] = {
    "",         "*.*",      "*",      "*.TXT", "SUB\\*.*", "SUB\\DEEP\\*.*",
    "M???.TXT", "main.txt", "README", "*.",    "\\*.*",    "D:*.TXT",
    "SUB\\",    "?",        "*X.TXT", "A?",
};

void append_word(std::string& tail, std::string_view word) {
  if (word.empty()) return;
  if (!tail.empty()) tail.push_back(' ');
  tail.append(word);
}

std::string option_words(uint8_t options, bool combined) {
  static const char kLetters[] = "srenlc";  // in the bit order of FuzzOption
  std::string words;
  for (int bit = 0; bit < 6; ++bit) {
    if (!(options & (1 << bit))) continue;
    char letter = kLetters[bit];
    // Combined, the letters after the first share its word and so set nothing.
    if (!combined || words.empty())
      append_word(words, std::string("-") + letter);
    else
      words.push_back(letter);
  }
  return words;
}

}  // namespace

FuzzCase decode_fuzz_case(const uint8_t* data, size_t size) {
  uint8_t selector[kFuzzSelectorBytes] = {0, 0, 0, 0};
  for (size_t i = 0; i < kFuzzSelectorBytes && i < size; ++i) selector[i] = data[i];
  size_t used = size < kFuzzSelectorBytes ? size : kFuzzSelectorBytes;

  size_t free_count = selector[2] & 0x0F;
  if (free_count > size - used) free_count = size - used;
  std::string free_bytes(reinterpret_cast<const char*>(data + used), free_count);
  used += free_count;

  std::string_view destination = kDestinations[selector[1] & 0x0F];
  std::string_view pattern = kPatterns[selector[1] >> 4];
  std::string_view second_pattern = kPatterns[selector[2] >> 4];
  uint8_t options = selector[0] & 0x3F;
  FuzzCase result;
  std::string& tail = result.tail;
  switch (selector[0] >> 6) {
    case 0:  // OUT PATTERN -x -y PATTERN2 FREE
      append_word(tail, destination);
      append_word(tail, pattern);
      append_word(tail, option_words(options, false));
      break;
    case 1:  // -x -y OUT PATTERN PATTERN2 FREE: no destination, every word a pattern
      append_word(tail, option_words(options, false));
      append_word(tail, destination);
      append_word(tail, pattern);
      break;
    case 2:  // OUT -x -y PATTERN PATTERN2 FREE: the first pass has the empty pattern
      append_word(tail, destination);
      append_word(tail, option_words(options, false));
      append_word(tail, pattern);
      break;
    default:  // OUT PATTERN -xy PATTERN2 FREE: only the first letter of the word counts
      append_word(tail, destination);
      append_word(tail, pattern);
      append_word(tail, option_words(options, true));
      break;
  }
  append_word(tail, second_pattern);
  append_word(tail, free_bytes);
  result.file.assign(data + used, data + size);
  result.faults = selector[3];
  return result;
}

Bytes encode_fuzz_case(uint8_t options, uint8_t destination, uint8_t pattern,
                       uint8_t second_pattern, const Bytes& file, uint8_t faults) {
  Bytes bytes(4 + file.size());
  bytes[0] = options;
  bytes[1] = static_cast<uint8_t>((destination & 0x0F) | (pattern << 4));
  bytes[2] = static_cast<uint8_t>(second_pattern << 4);
  bytes[3] = faults;
  std::copy(file.begin(), file.end(), bytes.begin() + 4);
  return bytes;
}

std::string run_fuzz_case(const FuzzCase& fuzz_case) {
  reset_memory_platform();
  MemoryPlatform& platform = memory_platform();
  platform.files[platform.program_path] = fuzz_case.file;
  platform.command_tail_text = fuzz_case.tail;
  uint8_t limit_units = fuzz_case.faults & 0x0F;
  platform.write_limit = limit_units ? uint64_t{limit_units} * 6000 : kFuzzWriteLimit;
  if (fuzz_case.faults & kFuzzShortWrite) platform.write_fault = WriteFault::kShort;
  if (fuzz_case.faults & kFuzzDos2) platform.version = 2;

  // Two places of the regions stay unwritten whatever the data: the input window's last 4 KB
  // (reads fill at most 61,440 bytes) and the output buffer's last byte (out_pos never passes
  // 65,535). The platform fills them with a pattern, so a write shows unless it repeats it.
  const uint8_t* window_tail = host_bytes(dos_input_window()) + kWindowUsedBytes;
  Bytes window_tail_before(window_tail, window_tail + (kRegionBytes - kWindowUsedBytes));
  uint8_t output_last_before = dos_output_buffer()[kRegionBytes - 1];

  run_stub();
  std::string breach = check_run(platform, fuzz_case.tail);
  if (breach.empty() &&
      !std::equal(window_tail_before.begin(), window_tail_before.end(), window_tail)) {
    breach = "input_window written at or beyond offset 61,440";
  }
  if (breach.empty() && dos_output_buffer()[kRegionBytes - 1] != output_last_before) {
    breach = "output_buffer written at offset 65,535";
  }
  return breach;
}
