// `sfxpack test`: the container's rules, every name, and every block decoded with the packer's
// own decoder against both CRCs and the declared size. Reports each fault with where it is.
#include <cstdio>
#include <string>

#include "packer/archive_reader.h"
#include "packer/commands.h"
#include "packer/crc16.h"
#include "packer/dos_names.h"
#include "packer/method1_decoder.h"
#include "packer/method1_format.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

// The largest stream 256 chunks can have: each chunk's stream stays within one window.
constexpr uint64_t kMaxStreamBytes = uint64_t{kMaxChunks} * kWindowUsedBytes;

// Yields an empty string for a good name, otherwise the first problem met; the empty name passes
// because it stands for the root.
std::string directory_name_problem(const std::string& name) {
  if (name.empty()) return "";
  // The loop below depends on this test: with a final backslash, find succeeds for every level.
  // Without one, end would be npos, end + 1 would wrap to 0 and the scan would start over forever.
  if (name.back() != '\\') return "does not end in a backslash";
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('\\', start);
    std::optional<std::string> problem = dos_name_problem(name.substr(start, end - start));
    if (problem) return "level '" + name.substr(start, end - start) + "': " + *problem;
    start = end + 1;
  }
  return "";
}

// Returns the first problem found, or an empty string. Each step relies on the ones before it, so
// one damaged block gives one message rather than a chain of consequences.
std::string check_block(const InputFileReader& file, const ArchiveView& archive, uint32_t offset) {
  BlockLook look = read_block_header(file, archive, offset);
  if (!look.problem.empty()) return look.problem;
  const BlockHeader& h = *look.header;
  if (h.method == BlockMethod::kStored) return "";
  // Must come before the read, so that a damaged size field cannot demand a huge buffer.
  if (h.packed_size > kMaxStreamBytes)
    return "packed_size " + std::to_string(h.packed_size) + " exceeds what 256 chunks can hold";
  // Widened to 64 bits before the addition, since an offset near 4 GB would otherwise wrap round
  // to the start of the file.
  std::vector<uint8_t> stream = file.read_at(uint64_t{offset} + 18, h.packed_size);
  uint16_t packed_crc = crc16(stream);
  if (packed_crc != h.packed_crc) {
    char text[96];
    std::snprintf(text, sizeof text, "packed CRC %04X, the header says %04X", packed_crc,
                  h.packed_crc);
    return text;
  }
  // Reached only with a matching packed CRC, so a fault here means the stream is bad although its
  // bytes agree with the header.
  DecodeResult decoded = decode_method1(stream, h.chunk_count);
  if (decoded.fault)
    return "damaged stream in chunk " + std::to_string(decoded.fault->chunk) + " of " +
           std::to_string(h.chunk_count) + " near stream offset " +
           std::to_string(decoded.fault->stream_offset) + ": " + decoded.fault->what;
  if (decoded.output.size() != h.unpacked_size)
    return "decodes to " + std::to_string(decoded.output.size()) + " bytes, the header says " +
           std::to_string(h.unpacked_size);
  uint16_t unpacked_crc = crc16(decoded.output);
  if (unpacked_crc != h.unpacked_crc) {
    char text[96];
    std::snprintf(text, sizeof text, "unpacked CRC %04X, the header says %04X", unpacked_crc,
                  h.unpacked_crc);
    return text;
  }
  return "";
}

}  // namespace

// Returns 0 without faults and 1 otherwise. Faults are counted and the walk goes on, but an
// exception from opening the file or reading the archive leaves this function, as the try below
// covers only the blocks.
int run_test(const std::string& path) {
  InputFileReader file(path);
  ArchiveView archive = read_archive(file);
  int faults = 0;
  auto fault = [&](const std::string& where, const std::string& what) {
    std::fprintf(stderr, "sfxpack: %s: %s: %s\n", path.c_str(), where.c_str(), what.c_str());
    ++faults;
  };
  if (archive.directory_crc != archive.computed_directory_crc) {
    char text[96];
    std::snprintf(text, sizeof text, "directory_crc is %04X, the directory's CRC is %04X",
                  archive.directory_crc, archive.computed_directory_crc);
    fault("directory", text);
  }
  // The empty test comes first, so records[0] is never touched in an archive without records.
  if (archive.records.empty() || !archive.records[0].directory_name.empty())
    fault("directory", "the first record is not the root record");
  size_t entries = 0;
  for (const RecordView& record : archive.records) {
    std::string where = record.directory_name.empty() ? "\\ (root)" : record.directory_name;
    std::string problem = directory_name_problem(record.directory_name);
    if (!problem.empty()) fault("record " + where, problem);
    for (const EntryView& entry : record.entries) {
      ++entries;
      // Plain joining gives the full path because a valid directory name is empty or ends in a
      // backslash.
      std::string name = record.directory_name + entry.name;
      if (std::optional<std::string> bad = dos_name_problem(entry.name))
        fault(name, "name: " + *bad);
      std::string block_problem;
      // Caught per entry, so a block that cannot be read counts as one fault and the remaining
      // entries are still tested.
      try {
        block_problem = check_block(file, archive, entry.block_offset);
      } catch (const PackError& e) {
        block_problem = e.what();
      }
      if (!block_problem.empty())
        fault(name, "block at " + std::to_string(entry.block_offset) + ": " + block_problem);
    }
  }
  if (faults != 0) {
    std::fprintf(stderr, "sfxpack: %s: %d fault%s\n", path.c_str(), faults, faults == 1 ? "" : "s");
    return 1;
  }
  std::printf("%s: %zu files in %zu records, all sound\n", path.c_str(), entries,
              archive.records.size());
  return 0;
}

}  // namespace sfx
