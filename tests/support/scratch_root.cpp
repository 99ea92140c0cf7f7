// The scratch root of scratch_root.h: the system's temporary folder.
#include "tests/support/scratch_root.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Makes and removes temporary folders and tells whether a path lies below the system's temporary
// folder. An empty path stands for failure throughout, which lets callers test one value instead
// of catching filesystem errors.
fs::path canonical_or_empty(const fs::path& path) {
  std::error_code failed;
  fs::path resolved = fs::canonical(path, failed);
  return failed ? fs::path() : resolved;
}

}  // namespace

fs::path make_scratch_folder(const std::string& prefix) {
  std::error_code failed;
  std::string pattern = (fs::temp_directory_path(failed) / (prefix + "XXXXXX")).string();
  // Without this return the pattern would be relative, and the folder would be made in the current
  // directory.
  if (failed) return {};
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp needs a terminated buffer that it can write the final name into.
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) return {};
  return fs::path(name.data());
}

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(make_scratch_folder(prefix)) {
  if (path_.empty()) throw std::runtime_error("cannot make a scratch folder " + prefix + "XXXXXX");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool lies_in_scratch_root(const fs::path& path) {
  std::error_code failed;
  fs::path root = canonical_or_empty(fs::temp_directory_path(failed));
  fs::path folder = canonical_or_empty(path);
  if (failed || root.empty() || folder.empty() || !fs::is_directory(folder)) return false;
  // Compares whole path components: below /tmp, /tmp/a passes, while /tmpx differs at once and
  // /tmp itself has nothing left over.
  auto [root_end, folder_at] =
      std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
  return root_end == root.end() && folder_at != folder.end();
}
