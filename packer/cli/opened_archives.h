// The FILEs that list, test and extract are given, opened and read together before any is used.
#ifndef SELFEXTRACT_PACKER_CLI_OPENED_ARCHIVES_H_
#define SELFEXTRACT_PACKER_CLI_OPENED_ARCHIVES_H_

#include <memory>
#include <string>
#include <vector>

#include "packer/container/archive_reader.h"

namespace sfx {

// A FILE as given on the command line, open, with its directory read.
struct OpenedArchive {
  std::string path;
  std::unique_ptr<ArchiveFile> file;
  ArchiveView archive;
};

struct OpenedArchives {
  std::vector<OpenedArchive> archives;  // in the order given
  bool any_unreadable = false;
};

// Opens each of PATHS and reads its directory. A single FILE that cannot be read throws its
// PackError, as a command of one FILE always did; of several, one that cannot be read is
// reported on stderr and left out, so that the others are still used.
OpenedArchives open_archives(const std::vector<std::string>& paths);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_OPENED_ARCHIVES_H_
