// Level-by-level folder and file creation below the destination, from directory handles; files
// written under temporary names and renamed when whole; names matched by case.
#include "packer/files/output_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "packer/files/fd_io.h"
#include "packer/files/partial_files.h"

namespace sfx {
namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string below(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something other than a folder";
}

// Makes every missing level of a user-given path, following links as the shell would.
void make_destination(const std::string& destination) {
  for (size_t slash = destination.find('/', 1);; slash = destination.find('/', slash + 1)) {
    std::string prefix = destination.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      throw TreeError(system_error("cannot make the destination " + prefix));
    if (slash == std::string::npos) break;
  }
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string ascii_upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

constexpr char kTempMark[] = ".sfxpack-";
constexpr size_t kTempRandomBytes = 6;

// NAME.sfxpack-XXXXXX, NAME cut short where the whole would pass the system's name limit.
std::string temporary_name(const std::string& name) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  constexpr size_t kRoom = NAME_MAX - (sizeof kTempMark - 1) - kTempRandomBytes;
  std::string temp = name.substr(0, std::min(name.size(), kRoom)) + kTempMark;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  for (size_t i = 0; i < kTempRandomBytes; ++i) temp += kAlphabet[pick(random)];
  return temp;
}

constexpr int kLevelFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Folder::Folder(Folder&& other) noexcept : fd_(other.fd_), shown_(std::move(other.shown_)) {
  other.fd_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    shown_ = std::move(other.shown_);
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

ExtractedFile::ExtractedFile(OutputTree& tree, int folder_fd, std::string folder_shown,
                             FileTarget target, std::string temp_name, int fd,
                             uint64_t registration)
    : tree_(&tree),
      folder_fd_(folder_fd),
      folder_shown_(std::move(folder_shown)),
      target_(std::move(target)),
      temp_name_(std::move(temp_name)),
      fd_(fd),
      registration_(registration) {}

ExtractedFile::ExtractedFile(ExtractedFile&& other) noexcept
    : tree_(other.tree_),
      folder_fd_(other.folder_fd_),
      folder_shown_(std::move(other.folder_shown_)),
      target_(std::move(other.target_)),
      temp_name_(std::move(other.temp_name_)),
      fd_(other.fd_),
      registration_(other.registration_),
      done_(other.done_) {
  other.fd_ = -1;
  other.done_ = true;
}

ExtractedFile::~ExtractedFile() {
  discard();
}

void ExtractedFile::write(std::span<const uint8_t> bytes) {
  FdTransfer written = write_fully(fd_, bytes);
  if (written.error != 0) {
    errno = written.error;
    throw TreeError(system_error("cannot write " + target_.shown));
  }
}

void ExtractedFile::place() {
  if (done_) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    int close_errno = errno;
    discard();
    errno = close_errno;
    throw TreeError(system_error("cannot close " + target_.shown));
  }
  PartialFileGate gate;
  if (!temp_name_.empty() &&
      ::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, target_.name.c_str()) != 0) {
    int rename_errno = errno;
    ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    forget_partial_file(registration_, false);
    done_ = true;
    if (rename_errno == EISDIR) throw TreeError(target_.shown + " is a folder");
    errno = rename_errno;
    throw TreeError(system_error("cannot give " + target_.shown + " its name"));
  }
  forget_partial_file(registration_, true);
  done_ = true;
  if (!temp_name_.empty()) tree_->note_name(folder_shown_, target_.name, false);
}

void ExtractedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (done_) return;
  PartialFileGate gate;
  ::unlinkat(folder_fd_, (temp_name_.empty() ? target_.name : temp_name_).c_str(), 0);
  forget_partial_file(registration_, false);
  done_ = true;
}

OutputTree::OutputTree(const std::string& destination, std::vector<FileIdentity> keep)
    : keep_(std::move(keep)) {
  std::string shown = destination.empty() ? "." : destination;
  make_destination(shown);
  int fd = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw TreeError(system_error("cannot open the destination " + shown));
  root_ = Folder(fd, shown);
}

Folder OutputTree::open_folder(const TreePath& path) {
  Folder folder(::fcntl(root_.fd(), F_DUPFD_CLOEXEC, 0), root_.shown());
  if (folder.fd() < 0) throw TreeError(system_error("cannot open " + root_.shown()));
  for (size_t i = 0; i < path.levels.size(); ++i)
    folder = open_level(folder, path.levels[i], i < path.made_levels, i < path.exact_levels);
  return folder;
}

Folder OutputTree::open_level(const Folder& parent, const std::string& level, bool make,
                              bool exact) {
  std::string name = level;
  // A level to be made where the parent holds no name of its fold (the usual case in a new tree)
  // is made first, which spares the look-up; where that fails, the steps go as without it.
  if (make && (exact || !case_mates(parent, level)) &&
      ::mkdirat(parent.fd(), level.c_str(), 0777) == 0) {
    ++folders_made_;
    note_name(parent.shown(), level, true);
    make = false;
  }
  int fd = ::openat(parent.fd(), name.c_str(), kLevelFlags);
  if (fd < 0 && errno == ENOENT && !exact) {
    if (std::optional<std::string> variant = case_variant(parent, level)) {
      name = *variant;
      fd = ::openat(parent.fd(), name.c_str(), kLevelFlags);
      if (fd < 0 && errno == ENOENT) name = level;  // gone meanwhile: made as composed
    }
  }
  if (fd < 0 && errno == ENOENT && make) {
    if (::mkdirat(parent.fd(), name.c_str(), 0777) == 0) {
      ++folders_made_;
      note_name(parent.shown(), name, true);
    } else if (errno != EEXIST) {
      throw TreeError(system_error("cannot make the folder " + below(parent.shown(), name)));
    }
    fd = ::openat(parent.fd(), name.c_str(), kLevelFlags);
  }
  std::string shown = below(parent.shown(), name);
  if (fd < 0) {
    int open_errno = errno;
    struct stat st;
    if ((open_errno == ELOOP || open_errno == ENOTDIR) &&
        ::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      throw TreeError(shown + " is " + kind_of(st.st_mode) + ", not a folder; not followed");
    errno = open_errno;
    throw TreeError(system_error("cannot open the folder " + shown));
  }
  return Folder(fd, shown);
}

FileTarget OutputTree::find_file(const Folder& folder, const std::string& name, bool exact) {
  FileTarget target;
  target.name = name;
  struct stat st;
  int looked = ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  if (looked != 0 && errno == ENOENT && !exact) {
    if (std::optional<std::string> variant = case_variant(folder, name)) {
      looked = ::fstatat(folder.fd(), variant->c_str(), &st, AT_SYMLINK_NOFOLLOW);
      if (looked == 0) target.name = *variant;
    }
  }
  target.shown = below(folder.shown(), target.name);
  if (looked != 0) {
    if (errno != ENOENT) throw TreeError(system_error("cannot look at " + target.shown));
    return target;
  }
  if (S_ISDIR(st.st_mode)) throw TreeError(target.shown + " is a folder");
  if (std::find(keep_.begin(), keep_.end(), FileIdentity{st.st_dev, st.st_ino}) != keep_.end())
    throw TreeError(target.shown + " is the self-extracting file being read");
  target.exists = true;
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    target.carries_over = true;
    target.mode = st.st_mode;
    target.owner = st.st_uid;
    target.group = st.st_gid;
  }
  return target;
}

std::optional<ExtractedFile> OutputTree::create_new_file(const Folder& folder,
                                                         const std::string& name, bool exact,
                                                         FileTarget& target) {
  constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Each round either creates the file where nothing stands, or finds what stands there; a name
  // that is taken or freed in between sends it round again.
  for (int round = 0; round < 4; ++round) {
    if (round != 0 || exact || !case_mates(folder, name)) {
      target = FileTarget{};
      target.name = round == 0 ? name : target_name_of(folder, name, exact);
      target.shown = below(folder.shown(), target.name);
      PartialFileGate gate;
      int fd = ::openat(folder.fd(), target.name.c_str(), kCreateFlags, 0666);
      if (fd >= 0) {
        uint64_t registration = note_partial_file(folder.fd(), target.name);
        note_name(folder.shown(), target.name, false);
        return ExtractedFile(*this, folder.fd(), folder.shown(), target, "", fd, registration);
      }
      if (errno != EEXIST) throw TreeError(system_error("cannot create " + target.shown));
    }
    target = find_file(folder, name, exact);
    if (target.exists) return std::nullopt;
  }
  throw TreeError(below(folder.shown(), name) + " keeps changing while it is made");
}

ExtractedFile OutputTree::create_replacement(const Folder& folder, const FileTarget& target) {
  constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  PartialFileGate gate;
  for (int round = 0; round < 100; ++round) {
    std::string temp = temporary_name(target.name);
    int fd = ::openat(folder.fd(), temp.c_str(), kCreateFlags, 0666);
    if (fd >= 0) {
      uint64_t registration = note_partial_file(folder.fd(), temp);
      if (target.carries_over) {
        // What writing in place would have kept; without the right to, the new file is ours.
        int owned = ::fchown(fd, target.owner, target.group);
        int moded = ::fchmod(fd, target.mode & 0777);
        (void)owned;
        (void)moded;
      }
      return ExtractedFile(*this, folder.fd(), folder.shown(), target, std::move(temp), fd,
                           registration);
    }
    if (errno != EEXIST)
      throw TreeError(system_error("cannot create a file beside " + target.shown));
  }
  throw TreeError("cannot create a file beside " + target.shown + ": every name tried is taken");
}

// The name a new file takes: the composed one, or the name of the same fold that find_file
// would find (gone meanwhile, or the listing was behind).
std::string OutputTree::target_name_of(const Folder& folder, const std::string& name, bool exact) {
  if (exact) return name;
  std::optional<std::string> variant = case_variant(folder, name);
  return variant ? *variant : name;
}

bool OutputTree::case_mates(const Folder& folder, const std::string& name) {
  std::lock_guard lock(listings_mutex_);
  const Listing* listing = listing_of(folder);
  return !listing || listing->count(ascii_lower(name)) != 0;
}

const OutputTree::Listing* OutputTree::listing_of(const Folder& folder) {
  auto listing = listings_.find(folder.shown());
  if (listing != listings_.end()) return &listing->second;
  int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return nullptr;  // nothing is known
  }
  Listing names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string found = entry->d_name;
    if (found != "." && found != "..") names[ascii_lower(found)].push_back(std::move(found));
  }
  ::closedir(dir);
  return &listings_.emplace(folder.shown(), std::move(names)).first->second;
}

std::optional<std::string> OutputTree::case_variant(const Folder& folder, const std::string& name) {
  std::lock_guard lock(listings_mutex_);
  const Listing* listing = listing_of(folder);
  if (!listing) return std::nullopt;  // nothing is known: the name as composed
  auto same = listing->find(ascii_lower(name));
  if (same == listing->end()) return std::nullopt;
  const std::vector<std::string>& variants = same->second;
  auto listed = [&](const std::string& candidate) {
    return candidate != name &&
           std::find(variants.begin(), variants.end(), candidate) != variants.end();
  };
  for (const std::string& preferred : {ascii_upper(name), ascii_lower(name)})
    if (listed(preferred)) return preferred;
  std::optional<std::string> first;
  for (const std::string& candidate : variants)
    if (candidate != name && (!first || candidate < *first)) first = candidate;
  return first;
}

void OutputTree::note_name(const std::string& folder_shown, const std::string& name,
                           bool made_folder) {
  std::lock_guard lock(listings_mutex_);
  auto listing = listings_.find(folder_shown);
  if (listing != listings_.end()) {
    std::vector<std::string>& variants = listing->second[ascii_lower(name)];
    if (std::find(variants.begin(), variants.end(), name) == variants.end())
      variants.push_back(name);
  }
  if (made_folder) listings_[below(folder_shown, name)] = Listing{};
}

}  // namespace sfx
