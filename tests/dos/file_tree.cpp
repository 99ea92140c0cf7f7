// Reading, writing and comparing the trees of the DOS comparison tests.
#include "tests/dos/file_tree.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  // A bare file name has no parent, so there is no folder to make first.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  // The directory iterator would throw on a missing root; a run that made nothing gives an empty
  // tree instead.
  if (!fs::exists(root)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).generic_string();
    if (item.is_directory()) {
      // The trailing slash keeps empty directories in the comparison and a directory SUB/ distinct
      // from a file SUB.
      tree[relative + "/"] = "";
    } else {
      const Bytes bytes = read_bytes(item.path());
      tree[relative] = std::string(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

Tree upper_case(const Tree& tree) {
  Tree folded;
  for (const auto& [path, contents] : tree) {
    std::string name = path;
    for (char& c : name) {
      // Only ASCII letters change; other bytes stay as they are, whatever the locale.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Names that differ only in case fall together here, and the one visited later keeps its
    // contents.
    folded[name] = contents;
  }
  return folded;
}

std::string describe_difference(const Tree& host, const Tree& dos) {
  std::ostringstream text;
  for (const auto& [path, contents] : host) {
    auto other = dos.find(path);
    if (other == dos.end()) {
      text << "  only the host stub made " << path << "\n";
    } else if (other->second != contents) {
      size_t at = 0;
      // When one file is a prefix of the other, this stops at the shorter length: "abc" against
      // "abcd" gives 3.
      while (at < contents.size() && at < other->second.size() && contents[at] == other->second[at])
        ++at;
      text << "  " << path << " differs from byte " << at << " (host " << contents.size()
           << " bytes, DOS " << other->second.size() << ")\n";
    }
  }
  for (const auto& item : dos) {
    if (!host.count(item.first)) text << "  only the DOS stub made " << item.first << "\n";
  }
  return text.str();
}
