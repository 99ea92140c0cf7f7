// find_own_path and load_directory: every failure here ends the run silently, so each step
// only says whether it succeeded.
#include "driver/archive_loader.h"

#include "driver/directory_view.h"
#include "driver/directory_walk.h"
#include "driver/fixed_texts.h"

namespace {

constexpr uint8_t kFirstVersionWithPath = 3;
constexpr uint16_t kProgramPathCount = 1;  // the word between the environment and the path
constexpr uint8_t kSignature[4] = {'Q', 'V', 'X', 'A'};

// Reads count bytes into directory_buffer at offset; short reads count as failures.
bool read_directory_exactly(FileHandle handle, uint16_t offset, uint16_t count) {
  CountResult result = dos_read_directory(handle, offset, count);
  return !result.failed && result.count == count;
}

}  // namespace

const uint8_t* find_own_path() {
  builtin_name.name[kBuiltinNameBytes - 1] = 0;  // the field is opened as a string
  if (dos_get_version() < kFirstVersionWithPath) return builtin_name.name;
  EnvironmentView environment = dos_environment();
  EnvironmentBytes bytes = environment.bytes;
  uint16_t length = environment.length;
  // Each step reads one byte at position and moves on, so position never passes length.
  uint16_t position = 0;
  uint8_t previous = 1;
  for (;;) {
    if (position == length) return builtin_name.name;
    uint8_t byte = bytes[position];
    position = static_cast<uint16_t>(position + 1);
    if (byte == 0 && previous == 0) break;  // the empty string that ends the environment
    previous = byte;
  }
  if (length - position < 2) return builtin_name.name;
  uint16_t count = bytes[position];
  position = static_cast<uint16_t>(position + 1);
  count = static_cast<uint16_t>(count | bytes[position] << 8);
  position = static_cast<uint16_t>(position + 1);
  if (count != kProgramPathCount) return builtin_name.name;
  for (uint16_t copied = 0; copied < kPathBufferBytes && position < length; ++copied) {
    uint8_t byte = bytes[position];
    position = static_cast<uint16_t>(position + 1);
    path_buffer[copied] = byte;
    if (byte == 0) return path_buffer;
  }
  return builtin_name.name;
}

void seek_absolute(FileHandle handle, uint32_t offset) {
  dos_seek(handle, kSeekFromStart, static_cast<int32_t>(offset));  // the same 32 bits
}

bool load_directory(RunState& run, const uint8_t* own_path) {
  HandleResult opened = dos_open_read(own_path);
  if (opened.failed) return false;
  FileHandle archive = opened.handle;
  run.archive_handle = archive;
  DirectoryBytes directory = dos_directory_buffer();

  dos_seek(archive, kSeekFromEnd, -static_cast<int32_t>(kTrailerBytes));
  if (!read_directory_exactly(archive, 0, kTrailerBytes)) return false;
  seek_absolute(archive, read_be32(directory, 0));

  if (!read_directory_exactly(archive, 0, kArchiveHeaderBytes)) return false;
  for (uint16_t i = 0; i < sizeof kSignature; ++i) {
    if (directory[i] != kSignature[i]) return false;
  }
  uint16_t header_length = read_be16(directory, 4);  // bytes 6 and 7, directory_crc, unused
  run.header_length = header_length;
  if (header_length < kArchiveHeaderBytes) return false;
  if (!read_directory_exactly(archive, kArchiveHeaderBytes,
                              static_cast<uint16_t>(header_length - kArchiveHeaderBytes))) {
    return false;
  }
  return directory_is_walkable(run);
}
