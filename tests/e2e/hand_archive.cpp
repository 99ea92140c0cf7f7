// The field-by-field assembly of hand_archive.h.
#include "hand_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

Bytes stored_block(const std::string& contents) {
  // Bytes 4 to 7 start as zero and take the size, so "hello" gives 13 bytes with a size of 5, and
  // empty contents give the bare 8-byte header.
  Bytes block(8 + contents.size());
  block[0] = 'Q';  // signature
  block[1] = 'V';
  block[2] = 'X';
  block[3] = 0;                                                // method 0: stored
  put_be32(block, 4, static_cast<uint32_t>(contents.size()));  // unpacked_size
  std::copy(contents.begin(), contents.end(), block.begin() + 8);
  return block;
}

// Works in two passes, since a block's offset is known only once the whole directory is laid out.
// Positions are kept as indexes, which stay valid when file reallocates.
HandArchive hand_archive(const Bytes& stub, const std::vector<HandRecord>& records) {
  HandArchive archive;
  archive.file = stub;
  archive.header_offset = stub.size();
  Bytes& file = archive.file;
  file.insert(file.end(), {'Q', 'V', 'X', 'A', 0, 0, 0, 0});  // signature, length, crc later
  for (const HandRecord& record : records) {
    archive.record_at.push_back(file.size());
    file.insert(file.end(), {0, 0});  // next_record, set below
    file.insert(file.end(), record.directory_name.begin(), record.directory_name.end());
    file.push_back(0);
    for (const HandEntry& entry : record.entries) {
      file.insert(file.end(), entry.name.begin(), entry.name.end());
      file.push_back(0);
      archive.block_offset_at.push_back(file.size());
      file.insert(file.end(), {0, 0, 0, 0});  // block_offset, set below
    }
    file.push_back(0);  // end_mark
    // Counted from the header, not the file start: a lone root record with A.TXT ends at 8 + 2 + 1
    // + 6 + 4 + 1 = 22. The field has 16 bits.
    put_be16(file, archive.record_at.back(),
             static_cast<uint16_t>(file.size() - archive.header_offset));
  }
  archive.header_length = file.size() - archive.header_offset;
  put_be16(file, archive.header_offset + 4, static_cast<uint16_t>(archive.header_length));

  // Runs on across records, matching the order in which the first pass pushed the fields.
  size_t entry = 0;
  for (const HandRecord& record : records) {
    for (const HandEntry& hand_entry : record.entries) {
      // Unlike next_record, this offset counts from the start of the file, stub included.
      put_be32(file, archive.block_offset_at[entry++], static_cast<uint32_t>(file.size()));
      file.insert(file.end(), hand_entry.block.begin(), hand_entry.block.end());
    }
  }
  // Must follow the block offsets, because the checksum covers them.
  put_be16(file, archive.header_offset + 6,
           crc16_arc(file.data() + archive.header_offset + 8, archive.header_length - 8));
  size_t trailer = file.size();
  file.insert(file.end(), 4, 0);
  put_be32(file, trailer, static_cast<uint32_t>(archive.header_offset));
  return archive;
}

Bytes read_file_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty result.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_executable(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // file is run.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  chmod(path.c_str(), 0755);
}
