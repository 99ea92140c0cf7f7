// `sfxpack list --json`: the listing as one JSON document, for scripts.
//
// The document is an object: "format" names this layout ("sfxpack-list-1"; a later layout that
// changes the meaning of a field gets a new name), and "archives" holds one object per FILE:
//
//   file, stub_bytes, builtin_name (null: no field found), directory_bytes, directory_crc,
//   directory_crc_right, flags_from ("headers": the flags are what the directory and the block
//   headers show; "decoding": every block was decoded as well), folders, files, totals
//
// Each folder is {stored, original}; each file is {stored, original, method ("stored",
// "method-1" or null where no header could be read), unpacked_size, block_bytes (the block with
// its header), block_offset, unpacked_crc, packed_crc, chunks (null for a stored block), flags,
// problems}. original is there only when a name map was given, null where the map says nothing
// of the entry. CRCs are numbers (list shows them in hex). flags are words ("shared-block",
// "overlapping-block", "size-differs", "same-file", "path-too-long", "fault"), problems the lines
// test would print for the file as far as the headers show them. Names are escaped as
// json_text.h says.
#ifndef SELFEXTRACT_PACKER_CLI_LIST_JSON_H_
#define SELFEXTRACT_PACKER_CLI_LIST_JSON_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/container/block_header.h"

namespace sfx {

struct ListedFolder {
  std::string stored;
  std::optional<std::string> original;
};

struct ListedFile {
  std::string stored;
  std::optional<std::string> original;
  uint32_t block_offset = 0;
  std::optional<BlockHeader> header;
  uint64_t block_bytes = 0;
  std::vector<std::string> flags;
  std::vector<std::string> problems;
};

struct ListedArchive {
  std::string file;
  uint64_t stub_bytes = 0;
  std::optional<std::string> builtin_name;
  uint16_t directory_bytes = 0;
  uint16_t directory_crc = 0;
  bool directory_crc_right = true;
  bool decoded = false;
  bool with_map = false;  // original fields are written
  std::vector<ListedFolder> folders;
  std::vector<ListedFile> files;
};

// The whole document, ending in a line feed.
std::string list_json(const std::vector<ListedArchive>& archives);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_LIST_JSON_H_
