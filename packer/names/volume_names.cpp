// Numbering volume names.
#include "packer/names/volume_names.h"

#include <set>

#include "packer/names/dos_names.h"
#include "packer/pack_error.h"

namespace sfx {

std::vector<std::string> volume_file_names(const std::string& first, size_t count) {
  bool dos_name = !builtin_name_for(first).empty();
  size_t dot = first.rfind('.');
  // Without a dot, or with only a leading one, the whole name is the base and the number goes
  // last: .setup gives .setup2.
  if (dot == 0 || dot == std::string::npos) dot = first.size();
  std::string base = first.substr(0, dot), extension = first.substr(dot);
  std::vector<std::string> names;
  std::set<std::string> folded;
  for (size_t n = 1; n <= count; ++n) {
    std::string name = first;
    if (n > 1) {
      std::string number = std::to_string(n);
      size_t keep = base.size();
      // Base and number share eight characters: volume 100 of ARCHIVES.EXE keeps five of the base
      // and becomes ARCHI100.EXE.
      if (dos_name) keep = std::min(keep, number.size() < 8 ? 8 - number.size() : 0);
      name = base.substr(0, keep) + number + extension;
    }
    // The first name is in the set too: INSTALL2.EXE cut for volume 2 is INSTALL2.EXE again, and
    // throws.
    if (!folded.insert(fold_upper(name)).second)
      throw PackError("the volumes of " + first + " would have the name " + name +
                      " twice; give -o a name that does not end in digits");
    names.push_back(name);
  }
  return names;
}

}  // namespace sfx
