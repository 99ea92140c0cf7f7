// Opening the FILEs of list, test and extract, one failure at a time.
#include "packer/cli/opened_archives.h"

#include <memory>

#include "packer/cli/usage.h"
#include "packer/pack_error.h"

namespace sfx {

OpenedArchives open_archives(const std::vector<std::string>& paths) {
  OpenedArchives opened;
  for (const std::string& path : paths) {
    try {
      auto file = std::make_unique<ArchiveFile>(path);
      ArchiveView archive = read_archive(*file);
      opened.archives.push_back({path, std::move(file), std::move(archive)});
    } catch (const PackError& e) {
      if (paths.size() == 1) throw;
      print_run_error(e);
      opened.any_unreadable = true;
    }
  }
  return opened;
}

}  // namespace sfx
