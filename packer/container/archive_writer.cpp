// The container layout: stub, header and directory, blocks, trailer.
#include "packer/container/archive_writer.h"

#include <algorithm>
#include <stdexcept>

#include "packer/container/block_header.h"
#include "packer/container/crc16.h"

namespace sfx {
namespace {

constexpr size_t kNextRecordBytes = 2;
constexpr size_t kBlockOffsetBytes = 4;

size_t record_length(const ArchiveRecord& record) {
  size_t length = kNextRecordBytes + record.directory_name.size() + 1 + 1;  // name NUL, end_mark
  for (const ArchiveEntry& entry : record.entries)
    length += entry.name.size() + 1 + kBlockOffsetBytes;
  return length;
}

}  // namespace

size_t directory_header_length(const std::vector<ArchiveRecord>& records) {
  size_t length = kArchiveHeaderBytes;
  for (const ArchiveRecord& record : records) length += record_length(record);
  return length;
}

size_t find_builtin_name_field(std::span<const uint8_t> stub) {
  if (stub.size() >= 2 && stub[0] == 'M' && stub[1] == 'Z') {
    if (stub.size() < kMzBuiltinNameOffset + kBuiltinNameBytes)
      throw std::invalid_argument("the DOS stub is too short to hold builtin_name at 0x94");
    return kMzBuiltinNameOffset;
  }
  auto marker = std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(kBuiltinNameMarker.data()), kBuiltinNameMarker.size());
  size_t found = 0;
  size_t field = 0;
  auto at = stub.begin();
  while ((at = std::search(at, stub.end(), marker.begin(), marker.end())) != stub.end()) {
    ++found;
    field = static_cast<size_t>(at - stub.begin()) + marker.size();
    ++at;
  }
  if (found != 1)
    throw std::invalid_argument(found == 0 ? "the stub holds no SELFEXTRACT-NAME marker"
                                           : "the stub holds the SELFEXTRACT-NAME marker " +
                                                 std::to_string(found) + " times");
  if (field + kBuiltinNameBytes > stub.size())
    throw std::invalid_argument("the stub ends inside its builtin_name field");
  return field;
}

void fill_builtin_name(std::vector<uint8_t>& stub, std::string_view builtin_name) {
  if (builtin_name.size() >= kBuiltinNameBytes)
    throw std::invalid_argument("builtin_name holds at most 12 characters");
  size_t field = find_builtin_name_field(stub);
  for (size_t i = 0; i < kBuiltinNameBytes; ++i)
    stub[field + i] = i < builtin_name.size() ? static_cast<uint8_t>(builtin_name[i]) : 0;
}

std::vector<uint8_t> build_archive_header(const std::vector<ArchiveRecord>& records,
                                          std::span<const uint64_t> block_offsets) {
  size_t header_length = directory_header_length(records);
  if (header_length > kMaxHeaderLength)
    throw std::length_error("the directory takes " + std::to_string(header_length) +
                            " header bytes, more than 65,535");
  std::vector<uint8_t> header = {'Q', 'V', 'X', 'A'};
  append_be16(header, static_cast<uint16_t>(header_length));
  append_be16(header, 0);  // directory_crc, filled last
  size_t next_offset = 0;
  for (const ArchiveRecord& record : records) {
    size_t record_start = header.size();
    append_be16(header, static_cast<uint16_t>(record_start + record_length(record)));
    header.insert(header.end(), record.directory_name.begin(), record.directory_name.end());
    header.push_back(0);
    for (const ArchiveEntry& entry : record.entries) {
      header.insert(header.end(), entry.name.begin(), entry.name.end());
      header.push_back(0);
      if (next_offset >= block_offsets.size())
        throw std::invalid_argument("fewer block offsets than entries");
      uint64_t offset = block_offsets[next_offset++];
      if (offset > UINT32_MAX)
        throw std::length_error("a block would start at " + std::to_string(offset) +
                                ", beyond the 4 GiB that block_offset can reach");
      append_be32(header, static_cast<uint32_t>(offset));
    }
    header.push_back(0);  // end_mark
  }
  uint16_t crc = crc16(std::span<const uint8_t>(header).subspan(kArchiveHeaderBytes));
  header[6] = static_cast<uint8_t>(crc >> 8);
  header[7] = static_cast<uint8_t>(crc);
  return header;
}

std::vector<uint8_t> write_self_extracting(std::span<const uint8_t> stub,
                                           const std::vector<ArchiveRecord>& records,
                                           std::string_view builtin_name) {
  std::vector<uint8_t> out(stub.begin(), stub.end());
  fill_builtin_name(out, builtin_name);
  uint64_t header_offset = stub.size();
  uint64_t position = header_offset + directory_header_length(records);
  std::vector<uint64_t> offsets;
  for (const ArchiveRecord& record : records)
    for (const ArchiveEntry& entry : record.entries) {
      offsets.push_back(position);
      position += entry.block.size();
    }
  // The trailer must be readable by a 32-bit seek too: the whole file stays below 4 GiB.
  if (position + 4 > UINT32_MAX)
    throw std::length_error("the self-extracting file would reach 4 GiB");
  std::vector<uint8_t> header = build_archive_header(records, offsets);
  out.reserve(position + 4);
  out.insert(out.end(), header.begin(), header.end());
  for (const ArchiveRecord& record : records)
    for (const ArchiveEntry& entry : record.entries)
      out.insert(out.end(), entry.block.begin(), entry.block.end());
  append_be32(out, static_cast<uint32_t>(header_offset));
  return out;
}

}  // namespace sfx
