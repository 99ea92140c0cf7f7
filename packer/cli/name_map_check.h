// Which lines of a name map name no file of the archive they are used with.
#ifndef SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
#define SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_

#include <string>
#include <vector>

#include "packer/container/archive_reader.h"
#include "packer/names/name_map_reader.h"

namespace sfx {

// One message per map line whose STORED path is no entry's stored path (its record's
// directory_name and its name), in the map's order: "MAP:LINE: STORED names no file of ARCHIVE".
// A map made for another archive, or one whose lines were changed, shows so here instead of
// leaving files silently under their stored names.
std::vector<std::string> map_lines_naming_nothing(const NameMap& map, const ArchiveView& archive,
                                                  const std::string& archive_path);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_NAME_MAP_CHECK_H_
