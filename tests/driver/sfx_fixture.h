// Self-extracting files and whole stub runs for the driver tests, on the in-memory platform.
//
// A fixture file has no real stub: a few filler bytes stand in for it, then come the archive
// header and directory, the packed blocks and the trailer, laid out as a packer lays them out.
#ifndef SELFEXTRACT_TESTS_DRIVER_SFX_FIXTURE_H_
#define SELFEXTRACT_TESTS_DRIVER_SFX_FIXTURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_platform.h"
#include "tests/support/block_builder.h"

// The banner as the console shows it, CR LF LF included.
extern const std::string kBanner;
// The program path the in-memory platform places behind the environment block.
extern const std::string kOwnPath;

struct FixtureEntry {
  std::string name;                      // stored name bytes, without the NUL
  Bytes block;                           // the packed block
  std::optional<uint32_t> block_offset;  // replaces the offset of the block when set
};

struct FixtureRecord {
  std::string name;  // directory_name without the NUL; "" for the root record
  std::vector<FixtureEntry> entries;
};

// An entry named name whose stored block holds contents; by default the contents are the name.
FixtureEntry entry(const std::string& name, std::optional<std::string> contents = {});

constexpr size_t kFillerBytes = 16;  // the stand-in for the stub; header_offset is this

// The self-extracting file: filler, header ("QVXA", header_length, directory_crc 0), the
// directory records in the order given, the blocks in entry order, the trailer.
Bytes make_sfx(const std::vector<FixtureRecord>& records);

// A self-extracting file around hand-made directory bytes (those from offset 8 on) and a given
// header_length, for breaking the directory rules byte by byte.
Bytes sfx_with_directory(const Bytes& directory, uint16_t header_length);

// Resets the platform, installs sfx under kOwnPath and sets the command tail.
void install(const Bytes& sfx, const std::string& tail);

// install, then run_stub; the outcome is in memory_platform().
MemoryPlatform& run(const Bytes& sfx, const std::string& tail);

// The contents of a file the run created, as a string; "<missing>" when it does not exist.
std::string file_text(const std::string& path);

#endif  // SELFEXTRACT_TESTS_DRIVER_SFX_FIXTURE_H_
