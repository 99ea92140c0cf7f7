// What `sfxpack create` cannot keep of a tree, said once: the archive holds names and bytes only,
// so modes, times and links are dropped. Files come out with the extracting user's umask (a
// private file readable by others, an executable without its exec bits), with the time of the
// extraction, and a link comes out as a copy of what it led to.
#ifndef SELFEXTRACT_PACKER_DROP_REPORT_H_
#define SELFEXTRACT_PACKER_DROP_REPORT_H_

#include <string>
#include <vector>

#include "packer/files/input_tree.h"

namespace sfx {

struct DropReport {
  size_t files = 0;            // every file loses its times
  size_t private_files = 0;    // not readable by others
  size_t private_folders = 0;  // not readable or searchable by others
  size_t executable_files = 0;
  size_t symbolic_links = 0;  // followed, files and folders
  size_t hard_links = 0;      // names of a file met before, not through a symbolic link
  // One line per file or folder that loses more than its times: what it loses. The private ones
  // come first, then the others, each group in archive order.
  std::vector<std::string> lines;

  // Whether anything but times is lost.
  bool loses_more_than_times() const {
    return private_files || private_folders || executable_files || symbolic_links || hard_links;
  }
  // The one summary line: the counts of each kind, then the times; unless verbose (the lines are
  // shown), it points to -v for the names.
  std::string summary(bool verbose) const;
};

DropReport drop_report(const InputTree& tree);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_DROP_REPORT_H_
