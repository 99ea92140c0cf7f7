// Turns the INPUT arguments of `sfxpack create` into the folders and files of an archive.
//
// A file argument becomes an entry of the root; a folder argument gives its contents to the
// root, and each folder below it becomes a record. Every name is folded to upper case and must be
// a DOS 8.3 name (or is mangled into one on request), unique within its folder. Symbolic links
// that lead to a place inside the same input folder are followed; special files are refused. A
// link that leads out of its input folder, nowhere, or back into a folder that holds
// it is refused by default; on request it is followed (where it leads somewhere) or skipped.
// Everything is checked here, before anything is written.
#ifndef SELFEXTRACT_PACKER_INPUT_TREE_H_
#define SELFEXTRACT_PACKER_INPUT_TREE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/files/input_file_reading.h"
#include "packer/files/link_rule.h"

namespace sfx {

struct InputFile {
  std::string name;                 // the entry name, 8.3, upper case
  std::filesystem::path host_path;  // where a link led, never the link itself
  uint64_t size;
  ScannedIdentity identity;  // as the scan found the file: packing insists on the same
  std::string original;      // the path as met below its input folder, '/'-separated ("sub/x.txt")
};

struct InputFolder {
  std::string directory_name;  // "" for the root, else "SUB\DEEP\"
  std::vector<InputFile> files;
};

struct InputTree {
  std::vector<InputFolder> folders;  // the root first, then every folder below it in path order
  std::vector<std::string> mangled;  // "host path -> archive path" lines, for stderr
  std::vector<std::string> skipped;  // one line per link left out under LinkRule::kSkip
  size_t file_count() const;
  uint64_t total_bytes() const;
};

// Throws PackError naming the file and the rule when an input is missing or unreadable, a name
// cannot be stored (without mangle), two names fold to the same, a link is refused, a special
// file is met, or a file has 4 GiB or more. Names that cannot be stored are
// gathered, and all of them (up to a limit) are reported together. The scan stops as soon as
// the directory cannot fit its 65,535 bytes, so links that branch inside an input folder cost
// no more than a directory that fits.
InputTree scan_inputs(const std::vector<std::string>& inputs, bool mangle,
                      LinkRule links = LinkRule::kRefuse);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_INPUT_TREE_H_
