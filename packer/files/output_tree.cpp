// Level-by-level folder and file creation below the destination, from directory handles.
#include "packer/files/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/files/fd_io.h"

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

ExtractedFile::~ExtractedFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ExtractedFile::write(std::span<const uint8_t> bytes) {
  FdTransfer written = write_fully(fd_, bytes);
  if (written.error != 0) {
    errno = written.error;
    throw TreeError(system_error("cannot write " + shown_));
  }
}

void ExtractedFile::close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw TreeError(system_error("cannot close " + shown_));
}

void ExtractedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlinkat(folder_fd_, name_.c_str(), 0);
}

OutputTree::OutputTree(const std::string& destination, FileIdentity keep) : keep_(keep) {
  std::string shown = destination.empty() ? "." : destination;
  make_destination(shown);
  int fd = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw TreeError(system_error("cannot open the destination " + shown));
  root_ = Folder(fd, shown);
}

Folder OutputTree::open_folder(const TreePath& path) {
  Folder folder(::dup(root_.fd()), root_.shown());
  if (folder.fd() < 0) throw TreeError(system_error("cannot open " + root_.shown()));
  for (size_t i = 0; i < path.levels.size(); ++i)
    folder = open_level(folder, path.levels[i], i < path.made_levels);
  return folder;
}

Folder OutputTree::open_level(const Folder& parent, const std::string& level, bool make) {
  std::string shown = below(parent.shown(), level);
  constexpr int kLevelFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  // A level to be made is made first, which spares the look-up in a new tree; where that fails,
  // the steps go as they would without it.
  if (make && ::mkdirat(parent.fd(), level.c_str(), 0777) == 0) {
    ++folders_made_;
    make = false;
  }
  int fd = ::openat(parent.fd(), level.c_str(), kLevelFlags);
  if (fd < 0 && errno == ENOENT && make) {
    if (::mkdirat(parent.fd(), level.c_str(), 0777) == 0) {
      ++folders_made_;
    } else if (errno != EEXIST) {
      throw TreeError(system_error("cannot make the folder " + shown));
    }
    fd = ::openat(parent.fd(), level.c_str(), kLevelFlags);
  }
  if (fd < 0) {
    int open_errno = errno;
    struct stat st;
    if ((open_errno == ELOOP || open_errno == ENOTDIR) &&
        ::fstatat(parent.fd(), level.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode))
      throw TreeError(shown + " is " + kind_of(st.st_mode) + ", not a folder; not followed");
    errno = open_errno;
    throw TreeError(system_error("cannot open the folder " + shown));
  }
  return Folder(fd, shown);
}

ExtractedFile OutputTree::create_file(const Folder& folder, const std::string& name) {
  std::string shown = below(folder.shown(), name);
  const char* at = name.c_str();
  constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // Where nothing stands at the name (the usual case in a new folder) the first create makes
  // the file; anything else takes the rounds below, from the start.
  if (int fd = ::openat(folder.fd(), at, kCreateFlags, 0666); fd >= 0)
    return ExtractedFile(folder.fd(), name, fd, shown);
  // Each round either writes in place, or clears the name and creates afresh; something that
  // appears at the name in between sends it round again.
  for (int round = 0; round < 4; ++round) {
    struct stat st;
    if (::fstatat(folder.fd(), at, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) throw TreeError(shown + " is a folder");
      if (FileIdentity{st.st_dev, st.st_ino} == keep_)
        throw TreeError(shown + " is the self-extracting file being read");
      if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        // O_NONBLOCK: a FIFO swapped in meanwhile fails to open instead of waiting for a reader.
        int fd =
            ::openat(folder.fd(), at, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
          struct stat opened;
          if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1) {
            if (::ftruncate(fd, 0) != 0) {
              ::close(fd);
              throw TreeError(system_error("cannot truncate " + shown));
            }
            ::fcntl(fd, F_SETFL, 0);
            return ExtractedFile(folder.fd(), name, fd, shown);
          }
          ::close(fd);
        } else if (errno != ELOOP && errno != ENXIO && errno != ENOENT) {
          throw TreeError(system_error("cannot open " + shown));
        }
      }
      if (::unlinkat(folder.fd(), at, 0) != 0 && errno != ENOENT)
        throw TreeError(
            system_error("cannot remove " + std::string(kind_of(st.st_mode)) + " at " + shown));
    } else if (errno != ENOENT) {
      throw TreeError(system_error("cannot look at " + shown));
    }
    int fd = ::openat(folder.fd(), at, kCreateFlags, 0666);
    if (fd >= 0) return ExtractedFile(folder.fd(), name, fd, shown);
    if (errno != EEXIST) throw TreeError(system_error("cannot create " + shown));
  }
  throw TreeError(shown + " keeps changing while it is made");
}

}  // namespace sfx
