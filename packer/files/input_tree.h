// Turns the INPUT arguments of `sfxpack create` into the folders and files of an archive.
//
// A file argument becomes an entry of the root; a folder argument gives its contents to the
// root, and each folder below it becomes a record. Every name is folded to upper case and must be
// a DOS 8.3 name (or is mangled into one on request), unique within its folder. Symbolic links
// that lead to a place inside the same input folder are followed; special files are refused. A
// link that leads out of its input folder, nowhere, or back into a folder that holds
// it is refused by default; on request it is followed (where it leads somewhere) or skipped.
// Files and folders that an --exclude pattern matches are left out before any of this.
//
// The scan does not stop at the first thing that keeps a tree from being packed: it gathers
// every one of them (ScanBlockers), so that one run can report them all. It keeps what the
// format cannot hold as well (modes, the links it followed), for the report of what is dropped.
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
  std::filesystem::path met_path;  // the path as met in the walk ("in/sub/x.txt")
  bool through_link =
      false;  // its name, or a folder above it, is a symbolic link that was followed
};

struct InputFolder {
  std::string directory_name;  // "" for the root, else "SUB\DEEP\"
  std::vector<InputFile> files;
  std::filesystem::path met_path;  // as met in the walk; empty for the root
  uint32_t mode = 0;               // permission bits; 0 for the root
};

// A symbolic link that was followed: what it leads to is packed under its name, as a copy.
struct FollowedLink {
  std::filesystem::path met_path;
  std::filesystem::path target;
  bool folder;
};

// Everything that keeps the tree from being packed, each a line that names the file and says
// why; kinds apart, so that the report can say which option gets past which.
struct ScanBlockers {
  std::vector<std::string> links;          // refused under --links=refuse
  bool a_link_can_be_followed = false;     // one of them leads somewhere outside
  std::vector<std::string> names;          // no 8.3 name, or two that fold to the same
  std::vector<std::string> special_files;  // devices, pipes, sockets
  std::vector<std::string> unreadable;     // files and folders that cannot be opened or listed
  std::vector<std::string> too_large;      // files of 4 GiB or more
  // Where the scan stopped because the directory grew past its bound; empty when it did not.
  std::string cut_at;
  bool any() const {
    return !links.empty() || !names.empty() || !special_files.empty() || !unreadable.empty() ||
           !too_large.empty() || !cut_at.empty();
  }
};

struct InputTree {
  std::vector<InputFolder> folders;  // the root first, then every folder below it in path order
  std::vector<std::string> mangled;  // "host path -> archive path" lines, for stderr
  std::vector<std::string> skipped;  // one line per link left out under LinkRule::kSkip
  std::vector<std::filesystem::path> excluded;  // what --exclude left out, as met in the walk
  std::vector<FollowedLink> followed_links;     // in the order the walk met them
  ScanBlockers blockers;
  size_t file_count() const;
  uint64_t total_bytes() const;
};

struct ScanOptions {
  bool mangle = false;
  LinkRule links = LinkRule::kRefuse;
  std::vector<std::string> excludes;  // see exclude_patterns.h
  // The scan stops once the directory, counted as one, would pass this many header bytes, so
  // that links which branch inside an input folder cannot make it walk for ever.
  size_t header_bound = 4 * 65535;
};

// The tree and, in its blockers, everything that keeps it from being packed: links refused, names
// that cannot be stored (without mangle) or that fold to the same, special files, files that
// cannot be read and files of 4 GiB or more. Below a name that cannot be stored the scan goes
// on as if it were mangled, so that what lies below is reported too. Throws PackError only for
// what no option gets past: an input that is missing, or a folder that changes while it is
// scanned.
InputTree scan_inputs(const std::vector<std::string>& inputs, const ScanOptions& options);

// The header bytes of a directory with one record per folder of the tree and one entry per file.
size_t tree_header_length(const InputTree& tree);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_INPUT_TREE_H_
