// Matching paths against the --exclude patterns, with the system's fnmatch.
#include "packer/files/exclude_patterns.h"

#include <fnmatch.h>

namespace sfx {

ExcludePatterns::ExcludePatterns(const std::vector<std::string>& patterns) {
  for (std::string glob : patterns) {
    bool folder_only = false;
    while (glob.size() > 1 && glob.back() == '/') {
      glob.pop_back();
      folder_only = true;
    }
    bool whole_path = glob.find('/') != std::string::npos;
    while (glob.size() > 1 && glob.front() == '/') glob.erase(0, 1);
    patterns_.push_back({glob, whole_path, folder_only});
  }
}

bool ExcludePatterns::excludes(std::string_view path,
                               const std::function<bool()>& is_folder) const {
  std::string whole(path);
  size_t slash = whole.rfind('/');
  std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  int folder = -1;  // not looked at yet
  for (const Pattern& pattern : patterns_) {
    const std::string& subject = pattern.whole_path ? whole : name;
    // FNM_PATHNAME: no wildcard matches a '/'; no FNM_PERIOD: '*' matches a leading dot.
    if (::fnmatch(pattern.glob.c_str(), subject.c_str(), FNM_PATHNAME) != 0) continue;
    if (!pattern.folder_only) return true;
    if (folder < 0) folder = is_folder() ? 1 : 0;
    if (folder) return true;
  }
  return false;
}

}  // namespace sfx
