// Walking the inputs: names, links, special files and sizes, in a fixed (sorted) order so that
// the same inputs always give the same archive.
#include "packer/files/input_tree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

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
constexpr size_t kMaxHeaderBytes = 65535;
constexpr size_t kReportedNamesLimit = 20;

struct FolderNode {
  std::string directory_name;  // "" for the root, else "SUB\DEEP\"
  std::map<std::string, InputFile> files;
  std::map<std::string, std::unique_ptr<FolderNode>> folders;
  std::map<std::string, fs::path> taken;  // archive name -> host path, files and folders alike
};

// One item found in a host folder, before it gets its archive name.
struct Found {
  fs::path host_path;  // as met in the walk
  fs::path real_path;  // where it leads (differs for symbolic links)
  bool is_folder;
  ScannedIdentity identity;  // files only
  fs::path real_folder;      // folders only: canonical, as the walk must find it when it lists it
};

class Scanner {
 public:
  Scanner(bool mangle, LinkRule links) : mangle_(mangle), links_(links) {}

  void add_input(const std::string& input, FolderNode& root);
  void report_refused_names() const;
  std::vector<std::string> mangled;
  std::vector<std::string> skipped;

 private:
  void add_folder_contents(const fs::path& folder, const fs::path& real_folder,
                           const fs::path& tree_root, FolderNode& node,
                           std::vector<fs::path>& ancestors, const std::string& original_folder);
  std::string archive_name(const fs::path& host_path, FolderNode& node, bool second_pass);
  std::optional<Found> classify(const fs::path& path, const fs::path& tree_root,
                                const std::vector<fs::path>& ancestors);
  std::optional<Found> refuse_link(const fs::path& path, const std::string& why, bool can_follow);
  void place(const Found& item, const std::string& name, FolderNode& node, const fs::path& root,
             std::vector<fs::path>& ancestors, const std::string& original_folder);
  void add_header_bytes(size_t bytes, const fs::path& where);

  bool mangle_;
  LinkRule links_;
  std::vector<std::string> refused_;        // names that cannot be stored, each with its reason
  size_t header_bytes_ = 8 + kRecordBytes;  // the archive header and the root record
  size_t file_count_ = 0;
  size_t folder_count_ = 1;
};

std::string describe(const std::error_code& ec) {
  return ec.message();
}

Found regular_file(const fs::path& host_path, const fs::path& real_path) {
  ScannedIdentity identity = identify_input(real_path);
  if (identity.size > UINT32_MAX)
    throw PackError(host_path.string() + ": " + std::to_string(identity.size) +
                    " bytes; a packed file holds at most 4,294,967,295 bytes (4 GiB - 1)");
  return {host_path, real_path, false, identity, {}};
}

bool inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// A link that is not simply followed: an error, or under --links=skip a line and nothing packed.
// can_follow tells whether --links=follow would have packed it.
std::optional<Found> Scanner::refuse_link(const fs::path& path, const std::string& why,
                                          bool can_follow) {
  if (links_ == LinkRule::kSkip) {
    skipped.push_back("skipped " + path.string() + ": symbolic link " + why);
    return std::nullopt;
  }
  throw PackError(path.string() + ": symbolic link " + why +
                  (can_follow
                       ? "; --links=follow packs what it leads to, --links=skip leaves it out"
                       : "; --links=skip leaves it out"));
}

std::optional<Found> Scanner::classify(const fs::path& path, const fs::path& tree_root,
                                       const std::vector<fs::path>& ancestors) {
  std::error_code ec;
  fs::file_status link_status = fs::symlink_status(path, ec);
  if (ec) throw PackError(path.string() + ": " + describe(ec));
  fs::path real = path;
  fs::file_status status = link_status;
  if (fs::is_symlink(link_status)) {
    real = fs::canonical(path, ec);
    if (ec) return refuse_link(path, "leads nowhere: " + describe(ec), false);
    if (!inside(real, tree_root) && links_ != LinkRule::kFollow)
      return refuse_link(
          path,
          "leads out of the input folder " + tree_root.string() + " (to " + real.string() + ")",
          true);
    status = fs::symlink_status(real, ec);  // real is canonical: no link at any level
    if (ec) throw PackError(path.string() + ": " + describe(ec));
  }
  if (fs::is_directory(status)) {
    // Followed links can reach a folder by another path than its canonical one.
    fs::path canonical = fs::canonical(real, ec);
    if (ec) throw PackError(path.string() + ": " + describe(ec));
    if (std::find(ancestors.begin(), ancestors.end(), canonical) != ancestors.end())
      return refuse_link(path, "leads back into a folder that holds it", false);
    return Found{path, real, true, {}, canonical};
  }
  if (fs::is_regular_file(status)) return regular_file(path, real);
  throw PackError(path.string() + ": a special file (device, pipe or socket) cannot be packed");
}

std::string Scanner::archive_name(const fs::path& host_path, FolderNode& node, bool second_pass) {
  std::string host_name = host_path.filename().string();
  std::string folded = fold_upper(host_name);
  std::optional<std::string> problem = dos_name_problem(folded);
  auto clash = node.taken.find(folded);
  if (!problem && clash == node.taken.end()) return folded;
  if (!second_pass) return {};  // valid names are placed first, so mangled ones never take them
  if (!mangle_) {
    if (problem)
      refused_.push_back(host_path.string() + ": cannot be stored as a DOS 8.3 name (" + *problem +
                         "); rename it or use --mangle");
    else
      refused_.push_back(host_path.string() + " and " + clash->second.string() + " both become " +
                         folded + "; rename one or use --mangle");
    return {};
  }
  std::set<std::string> taken;
  for (const auto& [name, path] : node.taken) taken.insert(name);
  std::string short_name = mangle_dos_name(host_name, taken);
  mangled.push_back(host_path.string() + " -> " + short_name);
  return short_name;
}

void Scanner::add_header_bytes(size_t bytes, const fs::path& where) {
  header_bytes_ += bytes;
  if (header_bytes_ > kMaxHeaderBytes)
    throw PackError("the directory passes 65,535 header bytes at " + where.string() + " (" +
                    std::to_string(file_count_) + " files in " + std::to_string(folder_count_) +
                    " folders so far); at most 65,535 fit");
}

void Scanner::place(const Found& item, const std::string& name, FolderNode& node,
                    const fs::path& root, std::vector<fs::path>& ancestors,
                    const std::string& original_folder) {
  node.taken[name] = item.host_path;
  std::string original = original_folder + item.host_path.filename().string();
  if (!item.is_folder) {
    ++file_count_;
    add_header_bytes(name.size() + kEntryBytes, item.host_path);
    node.files[name] = InputFile{name, item.real_path, item.identity.size, item.identity, original};
    return;
  }
  auto& child = node.folders[name];
  child = std::make_unique<FolderNode>();
  child->directory_name = node.directory_name + name + "\\";
  ++folder_count_;
  add_header_bytes(kRecordBytes + child->directory_name.size(), item.host_path);
  add_folder_contents(item.real_path, item.real_folder, root, *child, ancestors, original + "/");
}

void Scanner::add_folder_contents(const fs::path& folder, const fs::path& expected_real_folder,
                                  const fs::path& tree_root, FolderNode& node,
                                  std::vector<fs::path>& ancestors,
                                  const std::string& original_folder) {
  std::error_code ec;
  fs::path real_folder = fs::canonical(folder, ec);
  if (ec) throw PackError(folder.string() + ": cannot be read: " + describe(ec));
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
  if (ec) throw PackError(folder.string() + ": cannot be read: " + describe(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw PackError(folder.string() + ": cannot be read: " + describe(ec));
    children.push_back(it->path());
    // Every item adds to the directory, so a folder too large for it is given up early.
    if (header_bytes_ + kLeastItemBytes * children.size() > kMaxHeaderBytes)
      add_header_bytes(kLeastItemBytes * children.size(), folder);
  }
  if (ec) throw PackError(folder.string() + ": cannot be read: " + describe(ec));
  std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  ancestors.push_back(real_folder);
  std::vector<Found> items;
  for (const fs::path& child : children)
    if (std::optional<Found> item = classify(child, tree_root, ancestors)) items.push_back(*item);
  std::vector<bool> placed(items.size(), false);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (placed[i]) continue;
      std::string name = archive_name(items[i].host_path, node, pass == 1);
      if (name.empty()) continue;
      placed[i] = true;
      place(items[i], name, node, tree_root, ancestors, original_folder);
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
    add_folder_contents(path, tree_root, tree_root, root, ancestors, "");
    return;
  }
  if (!fs::is_regular_file(status))
    throw PackError(input + ": a special file (device, pipe or socket) cannot be packed");
  fs::path file = fs::canonical(path, ec);
  if (ec) throw PackError(input + ": " + describe(ec));
  Found item = regular_file(path.lexically_normal(), file);
  if (item.host_path.filename().empty()) item.host_path = file;
  std::string name = archive_name(item.host_path, root, false);
  if (name.empty()) name = archive_name(item.host_path, root, true);
  if (name.empty()) return;  // refused; reported with the others
  std::vector<fs::path> none;
  place(item, name, root, fs::path("/"), none, "");
}

void Scanner::report_refused_names() const {
  if (refused_.empty()) return;
  if (refused_.size() == 1) throw PackError(refused_[0]);
  std::vector<std::string> lines(refused_.begin(),
                                 refused_.begin() + std::min(refused_.size(), kReportedNamesLimit));
  if (refused_.size() > kReportedNamesLimit)
    lines.push_back("... and " + std::to_string(refused_.size() - kReportedNamesLimit) + " more");
  throw PackError(
      std::to_string(refused_.size()) + " names cannot be stored; rename them or use --mangle",
      std::move(lines));
}

void flatten(const FolderNode& node, const std::string& directory_name, InputTree& tree) {
  InputFolder folder{directory_name, {}};
  for (const auto& [name, file] : node.files) folder.files.push_back(file);
  tree.folders.push_back(std::move(folder));
  for (const auto& [name, child] : node.folders)
    flatten(*child, directory_name + name + "\\", tree);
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

InputTree scan_inputs(const std::vector<std::string>& inputs, bool mangle, LinkRule links) {
  Scanner scanner(mangle, links);
  FolderNode root;
  for (const std::string& input : inputs) scanner.add_input(input, root);
  scanner.report_refused_names();
  InputTree tree;
  flatten(root, "", tree);
  tree.mangled = std::move(scanner.mangled);
  tree.skipped = std::move(scanner.skipped);
  return tree;
}

}  // namespace sfx
