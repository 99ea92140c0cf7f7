// Which input files hold the same bytes, so that their entries can share one packed block.
//
// Hard links (one device and inode under several names) are the same file without a look at
// their bytes. Other files of one size are hashed, on every usable core, and files whose hashes
// agree are compared byte for byte, so that a collision never joins two different files. Only
// the bytes decide: the result depends on the data alone, never on the order of the work.
#ifndef SELFEXTRACT_PACKER_IDENTICAL_FILES_H_
#define SELFEXTRACT_PACKER_IDENTICAL_FILES_H_

#include <cstddef>
#include <vector>

#include "packer/files/input_tree.h"

namespace sfx {

// For each file, in the order given, the index of the first file with the same bytes: its own
// index when no earlier file has them. Throws PackError when a file is no longer the one the
// scan saw.
std::vector<size_t> find_identical_files(const std::vector<const InputFile*>& files);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_IDENTICAL_FILES_H_
