// The fixture builder and run helpers of the driver tests.
#include "tests/driver/sfx_fixture.h"

#include "driver/run_state.h"
#include "tests/support/archive_bytes.h"

// The driver tests compare the start of the console with these bytes and then cut off that many,
// so the text must match the stub's output exactly.
const std::string kBanner =
    "selfextract 1.0 - archive extractor - (c) 2026 The selfextract developers\r\n\n";
const std::string kOwnPath = "C:\\SETUP.EXE";

namespace {

void put_string(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

Bytes filler() {
  Bytes bytes(kFillerBytes, 0x90);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

// Header, directory bytes, blocks and trailer behind the filler.
Bytes assemble(uint16_t header_length, const Bytes& directory, const Bytes& blocks) {
  Bytes sfx = filler();
  for (char letter : std::string("QVXA")) sfx.push_back(static_cast<uint8_t>(letter));
  append_be16(sfx, header_length);
  append_be16(sfx, 0);  // directory_crc: the stub never checks it
  sfx.insert(sfx.end(), directory.begin(), directory.end());
  sfx.insert(sfx.end(), blocks.begin(), blocks.end());
  // The last four bytes of the file give the header's position, here 16, the length of the filler.
  append_be32(sfx, kFillerBytes);
  return sfx;
}

}  // namespace

FixtureEntry entry(const std::string& name, std::optional<std::string> contents) {
  // Passing an empty string gives an empty block; only an omitted argument falls back to the name.
  return FixtureEntry{name, stored_block(contents.value_or(name)), {}};
}

Bytes make_sfx(const std::vector<FixtureRecord>& records) {
  // The directory's size does not depend on the offsets, so measure it first.
  size_t directory_size = 0;
  for (const FixtureRecord& record : records) {
    directory_size += 2 + record.name.size() + 1 + 1;
    for (const FixtureEntry& e : record.entries) directory_size += e.name.size() + 1 + 4;
  }
  uint32_t header_length = static_cast<uint32_t>(8 + directory_size);
  // Block offsets count from the start of the file, filler included. A lone root record with entry
  // "A" takes 4 + 6 = 10 bytes, so header_length is 18 and the first block lies at 34.
  uint32_t block_offset = static_cast<uint32_t>(kFillerBytes + header_length);

  Bytes directory;
  Bytes blocks;
  for (const FixtureRecord& record : records) {
    size_t record_size = 2 + record.name.size() + 1 + 1;
    for (const FixtureEntry& e : record.entries) record_size += e.name.size() + 1 + 4;
    // Holds where the next record starts, counted from the header: 18 after that lone record. The
    // field has 16 bits, so the whole header must stay within 65,535 bytes.
    append_be16(directory, static_cast<uint16_t>(8 + directory.size() + record_size));
    put_string(directory, record.name);
    for (const FixtureEntry& e : record.entries) {
      put_string(directory, e.name);
      // An override changes only this field. The block is still appended and counted, so later
      // entries keep correct offsets.
      append_be32(directory, e.block_offset.value_or(block_offset));
      blocks.insert(blocks.end(), e.block.begin(), e.block.end());
      block_offset += static_cast<uint32_t>(e.block.size());
    }
    directory.push_back(0);  // end_mark
  }
  return assemble(static_cast<uint16_t>(header_length), directory, blocks);
}

Bytes sfx_with_directory(const Bytes& directory, uint16_t header_length) {
  // header_length is written as given, even when it disagrees with the directory's size.
  return assemble(header_length, directory, {});
}

void install(const Bytes& sfx, const std::string& tail) {
  // Tests that inject faults set them between install and run_stub, because this reset starts each
  // run afresh.
  reset_memory_platform();
  memory_platform().files[kOwnPath] = sfx;
  memory_platform().command_tail_text = tail;
}

MemoryPlatform& run(const Bytes& sfx, const std::string& tail) {
  install(sfx, tail);
  run_stub();
  // This is the shared platform, so the next install changes what an earlier reference shows.
  return memory_platform();
}

std::string file_text(const std::string& path) {
  auto found = memory_platform().files.find(path);
  if (found == memory_platform().files.end()) return "<missing>";
  return std::string(found->second.begin(), found->second.end());
}
