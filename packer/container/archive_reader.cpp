// Bounds-checked reading of the trailer, the header and the directory.
#include "packer/container/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "packer/container/archive_writer.h"
#include "packer/container/block_header.h"
#include "packer/container/crc16.h"
#include "packer/files/fd_io.h"
#include "packer/pack_error.h"

namespace sfx {

ArchiveFile::ArchiveFile(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY);
  if (fd_ < 0) throw PackError(path + ": cannot be opened: " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw PackError(path + ": not a regular file");
  }
  size_ = static_cast<uint64_t>(st.st_size);
  identity_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<uint8_t> ArchiveFile::read_at(uint64_t offset, size_t count) const {
  std::vector<uint8_t> out;
  read_into(offset, count, out);
  return out;
}

void ArchiveFile::read_into(uint64_t offset, size_t count, std::vector<uint8_t>& out) const {
  if (offset > size_ || count > size_ - offset)
    throw PackError(path_ + ": " + std::to_string(count) + " bytes at offset " +
                    std::to_string(offset) + " lie beyond the end of the file (" +
                    std::to_string(size_) + " bytes)");
  out.resize(count);
  FdTransfer read = pread_fully(fd_, out, offset);
  if (read.bytes != count)
    throw PackError(path_ + ": read failed at offset " + std::to_string(offset + read.bytes));
}

uint64_t ArchiveFile::data_from(uint64_t offset) const {
  off_t found = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (found >= 0) return static_cast<uint64_t>(found);
  return errno == ENXIO ? size_ : offset;
}

uint64_t ArchiveFile::data_end(uint64_t offset) const {
  off_t found = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
  return found >= 0 ? static_cast<uint64_t>(found) : size_;
}

namespace {

// How much of the stub region is read at a time while the marker is looked for.
constexpr size_t kStubPiece = size_t{1} << 20;

// Reads a NUL-terminated name at pos that must end before limit; the walking rule of the stub.
std::string name_at(const std::vector<uint8_t>& dir, size_t pos, size_t limit,
                    const std::string& what, const std::string& path) {
  size_t end = pos;
  while (end < limit && dir[end] != 0) ++end;
  if (end >= limit)
    throw PackError(path + ": directory damaged: " + what + " at header offset " +
                    std::to_string(pos) + " runs past its record's end (" + std::to_string(limit) +
                    ")");
  return std::string(dir.begin() + pos, dir.begin() + end);
}

// The field as the writer places it (find_builtin_name_field): at 0x94 in a DOS stub, else
// behind the one marker of the stub region. The region may be any size up to 4 GiB, so it is
// read piece by piece, and holes of a sparse file, which cannot hold the marker, not at all.
void find_builtin_name(const ArchiveFile& file, ArchiveView& view) {
  const uint64_t stub = view.header_offset;
  std::optional<uint64_t> field;
  if (stub >= 2 && file.read_at(0, 2) == std::vector<uint8_t>{'M', 'Z'}) {
    if (stub >= kMzBuiltinNameOffset + kBuiltinNameBytes) field = kMzBuiltinNameOffset;
  } else {
    const std::string_view marker = kBuiltinNameMarker;
    size_t found = 0;
    std::vector<uint8_t> piece;
    for (uint64_t at = file.data_from(0); at < stub && found < 2;) {
      uint64_t data_end = std::min(file.data_end(at), stub);
      if (data_end <= at) data_end = std::min(stub, at + kStubPiece);  // never stand still
      // Each piece also holds the first bytes of the next, so that a marker across the seam is
      // found, once: only where it begins inside the piece.
      uint64_t starts_end = std::min(data_end, at + kStubPiece);
      uint64_t read_end = std::min(data_end, starts_end + marker.size() - 1);
      file.read_into(at, static_cast<size_t>(read_end - at), piece);
      std::string_view text(reinterpret_cast<const char*>(piece.data()), piece.size());
      for (size_t hit = text.find(marker); hit != std::string_view::npos && at + hit < starts_end;
           hit = text.find(marker, hit + 1)) {
        ++found;
        field = at + hit + marker.size();
      }
      at = starts_end < data_end ? starts_end : file.data_from(data_end);
    }
    if (found != 1 || *field + kBuiltinNameBytes > stub) field.reset();
  }
  if (!field) return;
  std::vector<uint8_t> bytes = file.read_at(*field, kBuiltinNameBytes);
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  view.builtin_name.assign(bytes.begin(), bytes.begin() + end);
  view.builtin_name_found = true;
}

}  // namespace

ArchiveView read_archive(const ArchiveFile& file) {
  const std::string& path = file.path();
  ArchiveView view;
  view.file_size = file.size();
  if (view.file_size < 4 + kArchiveHeaderBytes)
    throw PackError(path + ": too short (" + std::to_string(view.file_size) +
                    " bytes) to hold an archive header and trailer");
  view.header_offset = read_be32(file.read_at(view.file_size - 4, 4).data());
  if (view.header_offset > view.blocks_end() - kArchiveHeaderBytes)
    throw PackError(
        path + ": the trailer gives header_offset " + std::to_string(view.header_offset) +
        ", but the header's 8 bytes do not fit before the trailer at " +
        std::to_string(view.blocks_end()) + " (truncated or not a self-extracting file)");
  std::vector<uint8_t> fixed = file.read_at(view.header_offset, kArchiveHeaderBytes);
  if (std::memcmp(fixed.data(), "QVXA", 4) != 0)
    throw PackError(path + ": no archive signature QVXA at header_offset " +
                    std::to_string(view.header_offset) +
                    " (truncated or not a self-extracting file)");
  view.header_length = read_be16(&fixed[4]);
  view.directory_crc = read_be16(&fixed[6]);
  if (view.header_length < kArchiveHeaderBytes)
    throw PackError(path + ": header_length " + std::to_string(view.header_length) + " is below 8");
  if (view.header_length > view.blocks_end() - view.header_offset)
    throw PackError(path + ": header_length " + std::to_string(view.header_length) +
                    " runs past the trailer at " + std::to_string(view.blocks_end()));
  std::vector<uint8_t> dir = file.read_at(view.header_offset, view.header_length);
  view.computed_directory_crc = crc16(std::span<const uint8_t>(dir).subspan(kArchiveHeaderBytes));
  find_builtin_name(file, view);

  size_t cursor = kArchiveHeaderBytes;
  while (cursor != view.header_length) {
    if (cursor + 2 > view.header_length)
      throw PackError(path + ": directory damaged: record at header offset " +
                      std::to_string(cursor) + " has no room for next_record");
    size_t next = read_be16(&dir[cursor]);
    if (next <= cursor || next > view.header_length)
      throw PackError(path + ": directory damaged: record at header offset " +
                      std::to_string(cursor) + " has next_record " + std::to_string(next) +
                      " (must lie after it and at most " + std::to_string(view.header_length) +
                      ")");
    RecordView record;
    record.offset = cursor;
    size_t pos = cursor + 2;
    record.directory_name = name_at(dir, pos, next, "directory_name", path);
    pos += record.directory_name.size() + 1;
    for (;;) {
      std::string name = name_at(dir, pos, next, "an entry name", path);
      if (name.empty()) break;  // end_mark
      size_t offset_pos = pos + name.size() + 1;
      if (offset_pos + 4 > next)
        throw PackError(path + ": directory damaged: block_offset of " + name +
                        " at header offset " + std::to_string(offset_pos) +
                        " runs past its record's end");
      record.entries.push_back({name, read_be32(&dir[offset_pos]), pos});
      pos = offset_pos + 4;
    }
    view.records.push_back(std::move(record));
    cursor = next;
  }
  return view;
}

}  // namespace sfx
