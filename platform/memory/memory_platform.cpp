// The DOS services over MemoryPlatform: files as byte vectors, every request logged, faults
// injected.
#include "platform/memory/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/host_regions.h"
#include "unpack/stream_state.h"

namespace {

// One open handle, keyed by its number in open_files. It names its file by path, and each request
// looks the bytes up again in platform.files. A handle serves one direction: writable is true only
// for those from dos_create.
struct OpenFile {
  std::string path;
  uint64_t position = 0;
  bool writable = false;
};

MemoryPlatform platform;
std::map<uint16_t, OpenFile> open_files;
uint16_t next_handle = 5;  // 0 to 4 are DOS's standard handles
Bytes environment_block;

// The parent directory of a DOS path: everything before its last backslash.
std::string parent_of(const std::string& path) {
  // "C:\A\F.TXT" gives "C:\A" and "C:\F.TXT" gives "C:". A name without a backslash gives "", the
  // current directory, which is_root accepts.
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// "", "\", "X:" and "X:\" (drive roots and the current directory) always exist.
bool is_root(const std::string& dir) {
  if (dir.empty() || dir == "\\") return true;
  if (dir.size() == 2 && dir[1] == ':') return true;
  return dir.size() == 3 && dir[1] == ':' && dir[2] == '\\';
}

// The root test comes first, so back() never meets an empty string and the recursion ends: "X:\A\"
// is looked up as "X:\A".
bool directory_exists(const std::string& dir) {
  if (is_root(dir)) return true;
  // "X:\A\" style parents: a trailing backslash names the same directory.
  if (dir.back() == '\\') return directory_exists(dir.substr(0, dir.size() - 1));
  return platform.directories.count(dir) != 0;
}

HandleResult open_handle(const std::string& path, bool writable) {
  // Numbers count up and closing gives none back, so a request on a recently closed handle is
  // refused instead of reaching a newer file.
  uint16_t handle = next_handle++;
  open_files[handle] = OpenFile{path, 0, writable};
  return HandleResult{handle, false};
}

CountResult read_into(FileHandle handle, uint8_t* region, uint16_t offset, uint16_t count) {
  if (static_cast<uint32_t>(offset) + count > kRegionBytes) {
    // A request that could run past the region is a fault in the caller, not in the disk: DOS
    // may fill the whole count, and a transfer past the segment's end is never sound.
    std::abort();
  }
  // The path and offset stay blank until the handle proves valid, so a refused request is logged
  // with an empty path.
  ReadRequest request{handle, "", 0, count, 0, false, platform.console.size()};
  auto open = open_files.find(handle);
  if (open == open_files.end() || open->second.writable) {
    request.failed = true;
    platform.reads.push_back(request);
    return CountResult{0, true};
  }
  OpenFile& file = open->second;
  const Bytes& bytes = platform.files[file.path];
  request.path = file.path;
  request.offset = file.position;
  uint64_t end = bytes.size();
  // Lowering the end makes the file look truncated: with 100 bytes, a limit of 40 and the position
  // at 30, a request for 20 delivers 10.
  if (platform.read_short_at) end = std::min<uint64_t>(end, *platform.read_short_at);
  // This request is not logged yet, so the size of the log is its index. That holds because every
  // return below and above pushes exactly one record, refused requests included.
  bool chosen_to_fail = platform.failing_read && *platform.failing_read == platform.reads.size();
  // An injected error fails the whole request and leaves the position alone. With read_error_at
  // 100, 20 bytes from 80 still succeed, but 20 from 81 fail.
  if (chosen_to_fail ||
      (platform.read_error_at && count != 0 && file.position + count > *platform.read_error_at)) {
    request.failed = true;
    platform.reads.push_back(request);
    return CountResult{0, true};
  }
  // A seek may have put the position past the end; the comparison keeps the unsigned subtraction
  // from wrapping and yields 0 bytes.
  uint64_t available = file.position < end ? end - file.position : 0;
  uint16_t delivered = static_cast<uint16_t>(std::min<uint64_t>(available, count));
  if (delivered) std::memcpy(region + offset, bytes.data() + file.position, delivered);
  file.position += delivered;
  request.delivered = delivered;
  platform.reads.push_back(request);
  return CountResult{delivered, false};
}

CountResult write_from(FileHandle handle, const uint8_t* region, uint16_t count) {
  WriteRequest request{handle, "", count, 0, false};
  auto open = open_files.find(handle);
  if (open == open_files.end() || !open->second.writable) {
    request.failed = true;
    platform.writes.push_back(request);
    return CountResult{0, true};
  }
  request.path = open->second.path;
  uint16_t accepted = count;
  bool failed = false;
  if (platform.write_limit) {
    // The limit is shared by all files of the run: with a limit of 100 and 90 bytes written, a
    // request for 20 has room for 10.
    uint64_t room = platform.bytes_written < *platform.write_limit
                        ? *platform.write_limit - platform.bytes_written
                        : 0;
    if (room < count) {
      accepted = static_cast<uint16_t>(room);
      failed = platform.write_fault == WriteFault::kFail;
    }
  }
  Bytes& bytes = platform.files[request.path];
  // The accepted part is stored even when the request then reports failure, and it counts towards
  // bytes_written, so the next nonempty write finds no room.
  bytes.insert(bytes.end(), region, region + accepted);
  open->second.position += accepted;
  platform.bytes_written += accepted;
  request.accepted = failed ? 0 : accepted;
  request.failed = failed;
  platform.writes.push_back(request);
  return failed ? CountResult{0, true} : CountResult{accepted, false};
}

void fill_region(uint8_t* region) {
  // The factor is odd, so the low byte takes all 256 values before the pattern repeats; it starts
  // 0xA5, 0xA2, 0xAB.
  for (uint32_t i = 0; i < kRegionBytes; ++i) region[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
}

void build_environment() {
  if (platform.raw_environment) {
    environment_block = *platform.raw_environment;
    return;
  }
  static const char kStrings[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS\0";
  // sizeof also counts the NUL the compiler appends. It follows the one that ends PATH and so
  // forms the empty string.
  environment_block.assign(kStrings, kStrings + sizeof(kStrings));  // ends with the empty string
  // The word is stored low byte first: 1 becomes the bytes 1, 0.
  environment_block.push_back(static_cast<uint8_t>(platform.environment_word & 0xFF));
  environment_block.push_back(static_cast<uint8_t>(platform.environment_word >> 8));
  environment_block.insert(environment_block.end(), platform.program_path.begin(),
                           platform.program_path.end());
  environment_block.push_back(0);
}

}  // namespace

MemoryPlatform& memory_platform() {
  return platform;
}

void reset_memory_platform() {
  // The record is assigned in place, so a reference taken earlier from memory_platform() stays
  // valid and sees the fresh state.
  platform = MemoryPlatform{};
  open_files.clear();
  next_handle = 5;
  environment_block.clear();
  fill_region(host_bytes(dos_directory_buffer()));
  fill_region(host_bytes(dos_input_window()));
  fill_region(host_bytes(dos_output_buffer()));
  std::memset(static_cast<void*>(dos_table_region()), 0x5A, sizeof(TableRegion));
}

uint8_t dos_get_version() {
  return platform.version;
}

HandleResult dos_open_read(const uint8_t* path) {
  std::string name(reinterpret_cast<const char*>(path));
  if (platform.files.count(name) == 0) return HandleResult{0, true};
  return open_handle(name, false);
}

HandleResult dos_create(const uint8_t* path) {
  std::string name(reinterpret_cast<const char*>(path));
  platform.created.push_back(name);
  // An empty name has the current directory as its parent and passes that test, so it is refused
  // separately, before back() is called on it.
  if (platform.failing_creates.count(name) || !directory_exists(parent_of(name)) || name.empty() ||
      name.back() == '\\' || platform.directories.count(name)) {
    return HandleResult{0, true};
  }
  platform.files[name].clear();
  return open_handle(name, true);
}

void dos_close(FileHandle handle) {
  platform.closed.push_back(handle);
  open_files.erase(handle);
}

void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset) {
  auto open = open_files.find(handle);
  if (open == open_files.end()) return;
  if (origin == kSeekFromStart) {  // unsigned from the start, as DOS takes it
    open->second.position = static_cast<uint32_t>(offset);
    return;
  }
  // A distance of -22 in a 100-byte file gives position 78. A target before the start leaves the
  // position as it was.
  int64_t target = static_cast<int64_t>(platform.files[open->second.path].size()) + offset;
  if (target >= 0) open->second.position = static_cast<uint64_t>(target);
}

CountResult dos_read_directory(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_into(handle, host_bytes(dos_directory_buffer()), offset, count);
}

CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count) {
  return read_into(handle, host_bytes(dos_input_window()), offset, count);
}

CountResult dos_write_window(FileHandle handle, uint16_t count) {
  return write_from(handle, host_bytes(dos_input_window()), count);
}

CountResult dos_write_output(FileHandle handle, uint16_t count) {
  return write_from(handle, host_bytes(dos_output_buffer()), count);
}

void dos_make_directory(const uint8_t* path) {
  std::string name(reinterpret_cast<const char*>(path));
  platform.made_directories.push_back(name);
  // The call is already logged here, so a test sees the attempt even when nothing is made.
  if (name.empty() || is_root(name) || !directory_exists(parent_of(name))) return;
  if (platform.files.count(name)) return;
  platform.directories.insert(name);
}

void dos_put_byte(uint8_t byte) {
  platform.console.push_back(static_cast<char>(byte));
}

void dos_console_flush() {
  ++platform.console_flushes;
}

void dos_terminate(uint8_t code) {
  // The call returns here, so the first code is kept and a later call cannot replace it.
  if (!platform.exit_code) platform.exit_code = code;
}

void dos_command_tail(uint8_t* dest) {
  // Capping the text at 126 leaves index 126 for the CR, so dest needs room for 127 bytes.
  size_t length = std::min<size_t>(platform.command_tail_text.size(), 126);
  std::memcpy(dest, platform.command_tail_text.data(), length);
  dest[length] = 0x0D;
}

EnvironmentView dos_environment() {
  // The block is rebuilt from the current settings on every call. The view points into
  // environment_block, so it is good only until the next call or a reset.
  build_environment();
  return EnvironmentView{environment_block.data(), static_cast<uint16_t>(environment_block.size())};
}
