// Reads a self-extracting file for `sfxpack list` and `sfxpack test`, trusting nothing in it.
//
// Every offset and length from the file is checked against the file's size and the header's
// bounds before it is used. A container that the stub could not walk (no trailer, a wrong
// signature, a directory that breaks the walking rules) is refused with a PackError that says
// which rule and where; problems that the stub would pass over are reported by the callers.
#ifndef SELFEXTRACT_PACKER_ARCHIVE_READER_H_
#define SELFEXTRACT_PACKER_ARCHIVE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "packer/files/file_identity.h"

namespace sfx {

// The self-extracting file being read, open for reads at given offsets.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path);  // throws PackError
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  uint64_t size() const { return size_; }
  // Exactly count bytes at offset, or a PackError when the file has fewer there.
  std::vector<uint8_t> read_at(uint64_t offset, size_t count) const;
  // The same into out, whose room is reused.
  void read_into(uint64_t offset, size_t count, std::vector<uint8_t>& out) const;
  const std::string& path() const { return path_; }
  FileIdentity identity() const { return identity_; }
  // Where the next bytes that hold data begin, at or after offset, and where they end: holes of
  // a sparse file read as zeros and need not be read. Where the system cannot tell, the whole
  // file is data.
  uint64_t data_from(uint64_t offset) const;
  uint64_t data_end(uint64_t offset) const;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  FileIdentity identity_;
};

struct EntryView {
  std::string name;
  uint32_t block_offset;
  size_t directory_offset;  // where the name starts, from the header's first byte
};

struct RecordView {
  std::string directory_name;
  size_t offset;
  std::vector<EntryView> entries;
};

struct ArchiveView {
  uint64_t file_size = 0;
  uint64_t header_offset = 0;
  uint16_t header_length = 0;
  uint16_t directory_crc = 0;           // as stored
  uint16_t computed_directory_crc = 0;  // over the directory as it is
  std::string builtin_name;             // as the stub field holds it, up to its first NUL
  bool builtin_name_found = false;
  std::vector<RecordView> records;
  uint64_t blocks_end() const { return file_size - 4; }  // where the trailer begins
};

ArchiveView read_archive(const ArchiveFile& file);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_ARCHIVE_READER_H_
