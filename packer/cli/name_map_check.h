// Which lines of a name map name no file of the archives they are used with.
#ifndef SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
#define SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_

#include <string>
#include <vector>

#include "packer/container/archive_reader.h"
#include "packer/names/name_map_reader.h"

namespace sfx {

// An archive a map is used with, and the path it was opened by.
struct MappedArchive {
  const ArchiveView* archive;
  std::string path;
};

// One message per map line whose STORED path is no entry's stored path (its record's
// directory_name and its name) in any of the archives (the volumes of one set share one map), in
// the map's order: "MAP:LINE: STORED names no file of ARCHIVE[, ARCHIVE...]". A map made for
// another archive, or one whose lines were changed, shows so here instead of leaving files
// silently under their stored names.
std::vector<std::string> map_lines_naming_nothing(const NameMap& map,
                                                  const std::vector<MappedArchive>& archives);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
