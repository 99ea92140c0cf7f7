// The name map of `sfxpack create --name-map FILE`: which host name each stored file came from.
//
// The archive itself holds only the upper-case 8.3 names; the map is the one place where the
// original names survive. One line per file, in archive order, renamed or not:
//
//   ORIGINAL <TAB> STORED <LF>
//
// ORIGINAL is the path below its input folder with '/' between levels, byte for byte as the host
// has it; STORED is the archive path with '\' between levels, exactly as stored. There is no
// quoting: an original path holding a TAB or a line feed cannot be written and is refused.
#ifndef SELFEXTRACT_PACKER_NAME_MAP_H_
#define SELFEXTRACT_PACKER_NAME_MAP_H_

#include <optional>
#include <string>

#include "packer/files/file_identity.h"
#include "packer/files/input_tree.h"

namespace sfx {

// The whole map; throws PackError naming the first file whose original path holds TAB or LF.
std::string name_map_text(const InputTree& tree);

// Writes text to path ("-" is standard output); throws PackError when it cannot, and when path
// turns out to be the file `archive` names (the self-extracting file just written, by device and
// inode, where known), which it then leaves as it is.
void write_name_map(const std::string& path, const std::string& text,
                    const std::optional<FileIdentity>& archive);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_NAME_MAP_H_
