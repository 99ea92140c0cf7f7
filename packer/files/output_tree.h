// Writes folders and files below a destination folder for `sfxpack extract`, never through a
// link: every level is opened from its parent's handle without following links.
//
// A file where nothing stands is made under its own name with O_EXCL, registered for removal
// on an interrupt and removed again when its write fails. A file that replaces what stands at
// its name is written under a temporary name beside it (NAME.sfxpack-XXXXXX) and takes the name
// by a rename only once it is whole, so what stood there stays as it was until then. Either
// way a failed or interrupted write leaves no cut file under the final name. The rename replaces
// the name itself, never what a link there leads to, and other hard links of a replaced file
// keep their contents. A plain single-link file that is replaced passes its permission bits and,
// where the system lets us, its owner and group on to the new one, as writing it in place would
// have kept them.
//
// Names that come from the stub's rules reuse an existing name that differs only in ASCII case,
// by the host stub's rule: the name as composed when it exists, else the name in upper case,
// else in lower case, else the first byte by byte of the others. A folder's names are read once
// and kept current with what the run makes in it. Safe to use from several threads at once.
#ifndef SELFEXTRACT_PACKER_OUTPUT_TREE_H_
#define SELFEXTRACT_PACKER_OUTPUT_TREE_H_

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "packer/files/file_identity.h"
#include "packer/names/extract_names.h"

namespace sfx {

// Why one folder or file could not be made; the message names the host path and holds the
// system's error text where there is one.
class TreeError : public std::runtime_error {
 public:
  explicit TreeError(const std::string& message) : std::runtime_error(message) {}
};

// An open folder below the destination.
class Folder {
 public:
  Folder() = default;
  Folder(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {}
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();
  int fd() const { return fd_; }
  const std::string& shown() const { return shown_; }  // host path, for messages

 private:
  int fd_ = -1;
  std::string shown_;
};

// What stands at a file's name in its folder before the file is written.
struct FileTarget {
  std::string name;     // as composed, or the existing name it matches by case
  std::string shown;    // host path, for messages
  bool exists = false;  // something other than a folder stands at name
  // A plain file with a single link: the new file gets its permission bits, owner and group.
  bool carries_over = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

class OutputTree;

// A file being written: under its final name, or (replacing) under a temporary one. place()
// makes it stay under its final name; a file that is neither placed nor discarded is removed
// when it goes. Its folder must stay open until then.
class ExtractedFile {
 public:
  // temp_name empty: the file is made under target.name itself.
  ExtractedFile(OutputTree& tree, int folder_fd, std::string folder_shown, FileTarget target,
                std::string temp_name, int fd, uint64_t registration);
  ExtractedFile(ExtractedFile&& other) noexcept;
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;
  ~ExtractedFile();
  void write(std::span<const uint8_t> bytes);  // throws TreeError
  // Closes it and, where it replaces, renames it over whatever stands at its final name (a folder
  // excepted). Throws TreeError, with the file removed.
  void place();
  void discard();  // closes and removes it, whatever happened
  const std::string& shown() const { return target_.shown; }
  const FileTarget& target() const { return target_; }

 private:
  OutputTree* tree_;
  int folder_fd_;
  std::string folder_shown_;
  FileTarget target_;
  std::string temp_name_;
  int fd_;
  uint64_t registration_;
  bool done_ = false;
};

class OutputTree {
 public:
  // Opens the destination, making it and its missing parents first. Its own levels may be
  // links: the user chose them. The files with the given identities (the archives being read)
  // are never written. Throws TreeError.
  OutputTree(const std::string& destination, std::vector<FileIdentity> keep);

  // The folder at path.levels, made where missing for the first path.made_levels levels. A link,
  // or anything but a folder, at any level is an error.
  Folder open_folder(const TreePath& path);

  // The folder level inside parent, made first when missing and make is set; matched by case
  // unless exact. The step of open_folder, for callers that keep the folders above open.
  Folder open_level(const Folder& parent, const std::string& level, bool make, bool exact);

  // What stands at the file name in folder, matched by case unless exact. Throws TreeError for a
  // folder there, for the file being read, and when the name cannot be looked at.
  FileTarget find_file(const Folder& folder, const std::string& name, bool exact);

  // Creates the file name in folder where nothing of that name (matched by case unless exact)
  // stands; otherwise creates nothing, and target says what stands there. Throws TreeError, as
  // find_file does.
  std::optional<ExtractedFile> create_new_file(const Folder& folder, const std::string& name,
                                               bool exact, FileTarget& target);

  // Creates the temporary file that is to replace target in folder. Throws TreeError.
  ExtractedFile create_replacement(const Folder& folder, const FileTarget& target);

  size_t folders_made() const { return folders_made_.load(); }
  const Folder& root() const { return root_; }

 private:
  friend class ExtractedFile;
  using Listing = std::unordered_map<std::string, std::vector<std::string>>;
  // The existing name of the folder that differs from name only in case, by the stub's rule.
  std::optional<std::string> case_variant(const Folder& folder, const std::string& name);
  // Whether the folder may hold a name of name's fold, in any case, as its listing says (true
  // where the listing cannot be read).
  bool case_mates(const Folder& folder, const std::string& name);
  std::string target_name_of(const Folder& folder, const std::string& name, bool exact);
  // The folder's names, read once; nullptr where it cannot be read. Call with the mutex held.
  const Listing* listing_of(const Folder& folder);
  // The run made name in the folder shown as folder_shown; made_folder: it is a new, empty folder.
  void note_name(const std::string& folder_shown, const std::string& name, bool made_folder);

  Folder root_;
  std::vector<FileIdentity> keep_;
  std::atomic<size_t> folders_made_ = 0;
  // Per folder (by its shown path), its names by their lower-case form.
  std::mutex listings_mutex_;
  std::map<std::string, Listing> listings_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_OUTPUT_TREE_H_
