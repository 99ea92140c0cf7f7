// Field-by-field assembly of self-extracting files for tests; see archive_builder.h.
#include "tests/support/archive_builder.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace {

void append_name(Bytes& bytes, const std::string& name) {
  bytes.insert(bytes.end(), name.begin(), name.end());
  // An empty name, such as the root's, still takes one byte: the NUL alone.
  bytes.push_back(0);
}

}  // namespace

// Block offsets depend on the header's full length, so the directory is laid out with zeros first
// and patched once its size is known.
BuiltArchive build_archive(const Bytes& stub, const std::vector<BuiltRecord>& records) {
  BuiltArchive built;
  built.header_offset = static_cast<uint32_t>(stub.size());

  // The directory first, with block offsets left 0 and their places noted.
  Bytes header = {'Q', 'V', 'X', 'A', 0, 0, 0, 0};
  std::vector<size_t> offset_places;
  for (const BuiltRecord& record : records) {
    size_t record_start = header.size();
    built.record_fields.push_back(built.header_offset + static_cast<uint32_t>(record_start));
    append_be16(header, 0);  // next_record, filled below
    append_name(header, record.directory_name);
    for (const BuiltEntry& entry : record.entries) {
      append_name(header, entry.name);
      offset_places.push_back(header.size());
      append_be32(header, 0);
    }
    header.push_back(0);  // end_mark
    // Counted from the start of the header, not the file: a first record with name "" and one
    // entry "A" spans bytes 8 to 17, giving 18.
    put_be16(header, record_start, static_cast<uint16_t>(header.size()));
  }
  built.header_length = static_cast<uint16_t>(header.size());
  put_be16(header, 4, built.header_length);

  // The blocks follow the directory in entry order.
  uint32_t block_at = built.header_offset + built.header_length;
  size_t place = 0;
  Bytes blocks;
  for (const BuiltRecord& record : records) {
    for (const BuiltEntry& entry : record.entries) {
      // Offsets count from the start of the file, stub included: a 100-byte stub and an 18-byte
      // header put the first block at 118. Both passes must visit entries in the same order, since
      // place only counts up.
      put_be32(header, offset_places[place], block_at);
      built.block_offsets.push_back(block_at);
      built.block_offset_fields.push_back(built.header_offset +
                                          static_cast<uint32_t>(offset_places[place]));
      blocks.insert(blocks.end(), entry.block.begin(), entry.block.end());
      block_at += static_cast<uint32_t>(entry.block.size());
      ++place;
    }
  }
  // Must come after the offsets are patched, as they lie in the bytes summed; the first 8 bytes,
  // this field among them, are left out.
  put_be16(header, 6, crc16_arc(header.data() + 8, header.size() - 8));

  built.file = stub;
  built.file.insert(built.file.end(), header.begin(), header.end());
  built.file.insert(built.file.end(), blocks.begin(), blocks.end());
  append_be32(built.file, built.header_offset);
  return built;
}

Bytes read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives empty Bytes, not an error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_executable(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the mode changes.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  chmod(path.c_str(), 0755);
}
