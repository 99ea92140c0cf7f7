// Reading the input files exactly as the scan saw them.
//
// The scan opens every file once and keeps what fstat says about it: device, inode, size and
// the modification and status-change times. Packing opens the file again without following a
// link at its last level (the scan stored the place a link led to, never the link) and insists
// on the same identity before and after reading, so a file swapped for another one, a link or a
// special file, or a file written to while it is packed, stops the run before any output exists.
#ifndef SELFEXTRACT_PACKER_INPUT_FILE_READING_H_
#define SELFEXTRACT_PACKER_INPUT_FILE_READING_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace sfx {

// What the scan saw of an input file: which file it is, and the size and times that packing
// insists on finding again.
struct ScannedIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  uint32_t mode = 0;  // permission bits, set-id and sticky bits included
};

// Opens a regular file for the scan and tells what it is; throws PackError when it cannot be
// opened or is no regular file.
ScannedIdentity identify_input(const std::filesystem::path& path);

// The whole file, which must still be the one identify_input saw; throws PackError otherwise.
std::vector<uint8_t> read_scanned_file(const std::filesystem::path& path,
                                       const ScannedIdentity& scanned);

// The same, handing the bytes to sink in pieces, for files too large to hold.
void stream_scanned_file(const std::filesystem::path& path, const ScannedIdentity& scanned,
                         const std::function<void(std::span<const uint8_t>)>& sink);

// Whether two scanned files hold the same bytes; both must still be the files the scan saw, as
// for reading them (PackError otherwise).
bool scanned_files_equal(const std::filesystem::path& a, const ScannedIdentity& a_scanned,
                         const std::filesystem::path& b, const ScannedIdentity& b_scanned);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_INPUT_FILE_READING_H_
