// An in-memory implementation of the DOS services for tests: a virtual file tree, the console
// captured byte for byte, logs of every request and injected faults.
//
// Tests fill memory_platform() (after reset_memory_platform()), run the core, and read the
// results back from the same record. Paths are kept exactly as the core passes them (DOS form,
// already folded by the core); there is no case folding here. A create or make_directory below a
// directory that does not exist fails, as on DOS; "", "\", "X:" and "X:\" always exist.
#ifndef SELFEXTRACT_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
#define SELFEXTRACT_PLATFORM_MEMORY_MEMORY_PLATFORM_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class WriteFault {
  kFail,   // the request that crosses the limit writes the part up to it, then reports failure
  kShort,  // the request that crosses the limit writes the part up to it and reports that count
};

struct ReadRequest {
  uint16_t handle;
  std::string path;
  uint64_t offset;  // file position at the request
  uint16_t asked;
  uint16_t delivered;  // 0 when failed
  bool failed;
  size_t console_bytes;  // console.size() when the request was made
};

struct WriteRequest {
  uint16_t handle;
  std::string path;
  uint16_t asked;
  uint16_t accepted;
  bool failed;
};

struct MemoryPlatform {
  // ---- what the test sets up ----
  std::map<std::string, Bytes> files;          // the virtual file tree: path -> contents
  std::set<std::string> directories;           // directories that exist
  std::string command_tail_text;               // without the CR; at most 126 bytes are passed on
  uint8_t version = 5;                         // dos_get_version
  std::string program_path = "C:\\SETUP.EXE";  // behind the environment block
  uint16_t environment_word = 1;         // the word behind the two NULs; not 1: no program path
  std::optional<Bytes> raw_environment;  // replaces the whole block when set

  // Faults.
  std::optional<uint64_t> read_short_at;  // reads deliver no byte at file offset >= N
  std::optional<uint64_t> read_error_at;  // a read that would touch offset >= N reports failure
  // The read request of this index, counted over the whole run from 0, reports failure; unlike
  // the offsets above it can fail one read inside a block while the trailer still reads.
  std::optional<size_t> failing_read;
  std::optional<uint64_t> write_limit;  // total bytes all created files may take over the run
  WriteFault write_fault = WriteFault::kFail;
  std::set<std::string> failing_creates;  // create of these paths reports failure

  // ---- what the run leaves ----
  std::string console;                        // every byte of dos_put_byte, in order
  size_t console_flushes = 0;                 // calls of dos_console_flush
  std::vector<std::string> made_directories;  // every dos_make_directory call, in order
  std::vector<std::string> created;           // every dos_create call (failed ones too), in order
  std::vector<ReadRequest> reads;
  std::vector<WriteRequest> writes;
  std::vector<uint16_t> closed;      // handles closed, in order
  std::optional<uint8_t> exit_code;  // set by dos_terminate
  uint64_t bytes_written = 0;        // over all created files
};

// The one instance that the DOS services act on.
MemoryPlatform& memory_platform();

// Forgets everything: a fresh record, no open handles. The 64 KB regions are filled with a
// pattern, not zeros, so that nothing can rely on memory it did not write.
void reset_memory_platform();

#endif  // SELFEXTRACT_PLATFORM_MEMORY_MEMORY_PLATFORM_H_
