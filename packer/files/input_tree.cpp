// Walking the inputs: names, links, special files and sizes, in a fixed (sorted) order so that
// the same inputs always give the same archive.
#include "packer/files/input_tree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "packer/files/exclude_patterns.h"
#include "packer/names/dos_names.h"
#include "packer/pack_error.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

// What a record and an entry cost in the header: next_record, the directory name, its NUL and
// the end mark; an entry's name, its NUL and its block_offset.
constexpr size_t kRecordBytes = 2 + 1 + 1;
constexpr size_t kEntryBytes = 1 + 4;
// The least that any item of a folder adds: a 1-byte entry name, or a record for a folder.
constexpr size_t kLeastItemBytes = 6;
constexpr size_t kArchiveHeaderBytes = 8;

struct FolderNode {
  std::string directory_name;  // "" for the root, else "SUB\DEEP\"
  fs::path met_path;
  uint32_t mode = 0;
  std::map<std::string, InputFile> files;
  std::map<std::string, std::unique_ptr<FolderNode>> folders;
  std::map<std::string, fs::path> taken;  // archive name -> host path, files and folders alike
};

// One item found in a host folder, before it gets its archive name.
struct Found {
  fs::path host_path;  // as met in the walk
  fs::path real_path;  // where it leads (differs for symbolic links)
  bool is_folder;
  bool is_link;
  ScannedIdentity identity;  // files only
  fs::path real_folder;      // folders only: canonical, as the walk must find it when it lists it
  uint32_t mode;             // folders only (a file's is in its identity)
};

// Thrown when the directory passes the scan's bound; ends the scan, not the run.
struct ScanCut {
  std::string where;
};

class Scanner {
 public:
  explicit Scanner(const ScanOptions& options)
      : mangle_(options.mangle),
        links_(options.links),
        excludes_(options.excludes),
        header_bound_(options.header_bound) {}

  void add_input(const std::string& input, FolderNode& root);
  std::vector<std::string> mangled;
  std::vector<std::string> skipped;
  std::vector<fs::path> excluded;
  std::vector<FollowedLink> followed_links;
  ScanBlockers blockers;
  size_t file_count = 0;
  size_t folder_count = 1;

 private:
  void add_folder_contents(const fs::path& folder, const fs::path& real_folder,
                           const fs::path& tree_root, FolderNode& node,
                           std::vector<fs::path>& ancestors, const std::string& original_folder,
                           bool through_link);
  std::string archive_name(const fs::path& host_path, FolderNode& node, bool second_pass);
  std::optional<Found> classify(const fs::path& path, const fs::path& tree_root,
                                const std::vector<fs::path>& ancestors);
  std::optional<Found> regular_file(const fs::path& host_path, const fs::path& real_path,
                                    bool is_link);
  void refuse_link(const fs::path& path, const std::string& why, bool can_follow);
  bool is_excluded(const fs::path& path, const std::string& original);
  void place(const Found& item, const std::string& name, FolderNode& node, const fs::path& root,
             std::vector<fs::path>& ancestors, const std::string& original_folder,
             bool through_link);
  void add_header_bytes(size_t bytes, const fs::path& where);

  bool mangle_;
  LinkRule links_;
  ExcludePatterns excludes_;
  size_t header_bound_;
  size_t header_bytes_ = kArchiveHeaderBytes + kRecordBytes;  // the header and the root record
};

std::string describe(const std::error_code& ec) {
  return ec.message();
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

std::optional<Found> Scanner::regular_file(const fs::path& host_path, const fs::path& real_path,
                                           bool is_link) {
  ScannedIdentity identity;
  try {
    identity = identify_input(real_path);
  } catch (const PackError& e) {
    blockers.unreadable.push_back(e.what());
    return std::nullopt;
  }
  if (identity.size > UINT32_MAX) {
    blockers.too_large.push_back(
        host_path.string() + ": " + std::to_string(identity.size) +
        " bytes; a packed file holds at most 4,294,967,295 bytes (4 GiB - 1)");
    return std::nullopt;
  }
  return Found{host_path, real_path, false, is_link, identity, {}, 0};
}

// A link that is not simply followed: a blocker, or under --links=skip a line and nothing packed.
// can_follow tells whether --links=follow would have packed it.
void Scanner::refuse_link(const fs::path& path, const std::string& why, bool can_follow) {
  if (links_ == LinkRule::kSkip) {
    skipped.push_back("skipped " + path.string() + ": symbolic link " + why);
    return;
  }
  blockers.links.push_back(path.string() + ": symbolic link " + why);
  blockers.a_link_can_be_followed |= can_follow;
}

bool Scanner::is_excluded(const fs::path& path, const std::string& original) {
  if (excludes_.empty()) return false;
  bool out = excludes_.excludes(original, [&] {
    std::error_code ec;
    return fs::is_directory(path, ec);  // where a link leads, as the walk would take it
  });
  if (out) excluded.push_back(path);
  return out;
}

std::optional<Found> Scanner::classify(const fs::path& path, const fs::path& tree_root,
                                       const std::vector<fs::path>& ancestors) {
  std::error_code ec;
  fs::file_status link_status = fs::symlink_status(path, ec);
  if (ec) throw PackError(path.string() + ": " + describe(ec));
  fs::path real = path;
  fs::file_status status = link_status;
  bool is_link = fs::is_symlink(link_status);
  if (is_link) {
    real = fs::canonical(path, ec);
    if (ec) {
      refuse_link(path, "leads nowhere: " + describe(ec), false);
      return std::nullopt;
    }
    if (!inside(real, tree_root) && links_ != LinkRule::kFollow) {
      refuse_link(
          path,
          "leads out of the input folder " + tree_root.string() + " (to " + real.string() + ")",
          true);
      return std::nullopt;
    }
    status = fs::symlink_status(real, ec);  // real is canonical: no link at any level
    if (ec) throw PackError(path.string() + ": " + describe(ec));
  }
  if (fs::is_directory(status)) {
    // Followed links can reach a folder by another path than its canonical one.
    fs::path canonical = fs::canonical(real, ec);
    if (ec) throw PackError(path.string() + ": " + describe(ec));
    if (std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end()) {
      refuse_link(path, "leads back into a folder that holds it", false);
      return std::nullopt;
    }
    uint32_t mode = static_cast<uint32_t>(status.permissions()) & 07777;
    return Found{path, real, true, is_link, {}, canonical, mode};
  }
  if (fs::is_regular_file(status)) return regular_file(path, real, is_link);
  blockers.special_files.push_back(path.string() +
                                   ": a special file (device, pipe or socket) cannot be packed");
  return std::nullopt;
}

// The name under which a host name is stored. A name that cannot be stored is a blocker; the
// scan goes on below it under a mangled name all the same, to find what else stands in the way.
std::string Scanner::archive_name(const fs::path& host_path, FolderNode& node, bool second_pass) {
  std::string host_name = host_path.filename().string();
  std::string folded = fold_upper(host_name);
  std::optional<std::string> problem = dos_name_problem(folded);
  auto clash = node.taken.find(folded);
  if (!problem && clash == node.taken.end()) return folded;
  if (!second_pass) return {};  // valid names are placed first, so mangled ones never take them
  if (!mangle_) {
    if (problem)
      blockers.names.push_back(host_path.string() + ": cannot be stored as a DOS 8.3 name (" +
                               *problem + ")");
    else
      blockers.names.push_back(host_path.string() + " and " + clash->second.string() +
                               " both become " + folded);
  }
  std::set<std::string> taken;
  for (const auto& [name, path] : node.taken) taken.insert(name);
  std::string short_name = mangle_dos_name(host_name, taken);
  if (mangle_) mangled.push_back(host_path.string() + " -> " + short_name);
  return short_name;
}

void Scanner::add_header_bytes(size_t bytes, const fs::path& where) {
  header_bytes_ += bytes;
  if (header_bytes_ > header_bound_) throw ScanCut{where.string()};
}

void Scanner::place(const Found& item, const std::string& name, FolderNode& node,
                    const fs::path& root, std::vector<fs::path>& ancestors,
                    const std::string& original_folder, bool through_link) {
  node.taken[name] = item.host_path;
  std::string original = original_folder + item.host_path.filename().string();
  if (item.is_link) followed_links.push_back({item.host_path, item.real_path, item.is_folder});
  through_link |= item.is_link;
  if (!item.is_folder) {
    ++file_count;
    add_header_bytes(name.size() + kEntryBytes, item.host_path);
    node.files[name] = InputFile{name,     item.real_path, item.identity.size, item.identity,
                                 original, item.host_path, through_link};
    return;
  }
  auto& child = node.folders[name];
  child = std::make_unique<FolderNode>();
  child->directory_name = node.directory_name + name + "\\";
  child->met_path = item.host_path;
  child->mode = item.mode;
  ++folder_count;
  add_header_bytes(kRecordBytes + child->directory_name.size(), item.host_path);
  add_folder_contents(item.real_path, item.real_folder, root, *child, ancestors, original + "/",
                      through_link);
}

void Scanner::add_folder_contents(const fs::path& folder, const fs::path& expected_real_folder,
                                  const fs::path& tree_root, FolderNode& node,
                                  std::vector<fs::path>& ancestors,
                                  const std::string& original_folder, bool through_link) {
  std::error_code ec;
  fs::path real_folder = fs::canonical(folder, ec);
  if (ec) {
    blockers.unreadable.push_back(folder.string() + ": cannot be read: " + describe(ec));
    return;
  }
  // A folder swapped for a link while the scan ran must not take the walk elsewhere: out of the
  // input folder, or (under --links=follow) anywhere but where the scan found it to lead.
  if (real_folder != expected_real_folder)
    throw PackError(folder.string() + ": now leads " +
                    (inside(real_folder, tree_root)
                         ? std::string("elsewhere")
                         : "out of the input folder " + tree_root.string()) +
                    " (to " + real_folder.string() + ")");
  std::vector<fs::path> children;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    children.push_back(it->path());
    // Every item adds to the directory, so a folder too large for it is given up early.
    if (header_bytes_ + kLeastItemBytes * children.size() > header_bound_)
      add_header_bytes(kLeastItemBytes * children.size(), folder);
  }
  if (ec) {
    blockers.unreadable.push_back(folder.string() + ": cannot be read: " + describe(ec));
    return;
  }
  std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  ancestors.push_back(real_folder);
  std::vector<Found> items;
  for (const fs::path& child : children) {
    if (is_excluded(child, original_folder + child.filename().string())) continue;
    if (std::optional<Found> item = classify(child, tree_root, ancestors)) items.push_back(*item);
  }
  std::vector<bool> placed(items.size(), false);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (placed[i]) continue;
      std::string name = archive_name(items[i].host_path, node, pass == 1);
      if (name.empty()) continue;
      placed[i] = true;
      place(items[i], name, node, tree_root, ancestors, original_folder, through_link);
    }
  }
  ancestors.pop_back();
}

void Scanner::add_input(const std::string& input, FolderNode& root) {
  fs::path path(input);
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);  // a link named on the command line is followed
  if (ec || !fs::exists(status)) throw PackError(input + ": no such file or folder");
  if (fs::is_directory(status)) {
    fs::path tree_root = fs::canonical(path, ec);
    if (ec) throw PackError(input + ": " + describe(ec));
    std::vector<fs::path> ancestors;
    add_folder_contents(path, tree_root, tree_root, root, ancestors, "", false);
    return;
  }
  if (!fs::is_regular_file(status)) {
    blockers.special_files.push_back(input +
                                     ": a special file (device, pipe or socket) cannot be packed");
    return;
  }
  fs::path file = fs::canonical(path, ec);
  if (ec) throw PackError(input + ": " + describe(ec));
  fs::path shown = path.lexically_normal();
  if (shown.filename().empty()) shown = file;
  if (is_excluded(path, shown.filename().string())) return;
  bool is_link = fs::is_symlink(fs::symlink_status(path, ec));
  std::optional<Found> item = regular_file(shown, file, is_link);
  if (!item) return;
  std::string name = archive_name(item->host_path, root, false);
  if (name.empty()) name = archive_name(item->host_path, root, true);
  std::vector<fs::path> none;
  place(*item, name, root, fs::path("/"), none, "", false);
}

void flatten(const FolderNode& node, InputTree& tree) {
  InputFolder folder{node.directory_name, {}, node.met_path, node.mode};
  for (const auto& [name, file] : node.files) folder.files.push_back(file);
  tree.folders.push_back(std::move(folder));
  for (const auto& [name, child] : node.folders) flatten(*child, tree);
}

}  // namespace

size_t InputTree::file_count() const {
  size_t n = 0;
  for (const InputFolder& f : folders) n += f.files.size();
  return n;
}

uint64_t InputTree::total_bytes() const {
  uint64_t n = 0;
  for (const InputFolder& f : folders)
    for (const InputFile& file : f.files) n += file.size;
  return n;
}

size_t tree_header_length(const InputTree& tree) {
  size_t length = kArchiveHeaderBytes;
  for (const InputFolder& folder : tree.folders) {
    length += kRecordBytes + folder.directory_name.size();
    for (const InputFile& file : folder.files) length += file.name.size() + kEntryBytes;
  }
  return length;
}

InputTree scan_inputs(const std::vector<std::string>& inputs, const ScanOptions& options) {
  Scanner scanner(options);
  FolderNode root;
  try {
    for (const std::string& input : inputs) scanner.add_input(input, root);
  } catch (const ScanCut& cut) {
    scanner.blockers.cut_at = cut.where;
  }
  InputTree tree;
  flatten(root, tree);
  tree.mangled = std::move(scanner.mangled);
  tree.skipped = std::move(scanner.skipped);
  tree.excluded = std::move(scanner.excluded);
  tree.followed_links = std::move(scanner.followed_links);
  tree.blockers = std::move(scanner.blockers);
  return tree;
}

}  // namespace sfx
