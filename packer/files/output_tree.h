// Writes folders and files below a destination folder for `sfxpack extract`, never through a
// link: every level is opened from its parent's handle without following links, and a file is
// written in place only when it is a plain file with a single link.
#ifndef SELFEXTRACT_PACKER_OUTPUT_TREE_H_
#define SELFEXTRACT_PACKER_OUTPUT_TREE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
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

// A file being written below the destination; removed again by discard().
class ExtractedFile {
 public:
  ExtractedFile(int folder_fd, std::string name, int fd, std::string shown)
      : folder_fd_(folder_fd), name_(std::move(name)), fd_(fd), shown_(std::move(shown)) {}
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;
  ~ExtractedFile();
  void write(std::span<const uint8_t> bytes);  // throws TreeError
  void close();                                // throws TreeError
  void discard();                              // closes and removes it, whatever happened
  const std::string& shown() const { return shown_; }

 private:
  int folder_fd_;
  std::string name_;
  int fd_;
  std::string shown_;
};

class OutputTree {
 public:
  // Opens the destination, making it and its missing parents first. Its own levels may be
  // links: the user chose them. The file with the given identity (the archive being read) is
  // never written. Throws TreeError.
  OutputTree(const std::string& destination, FileIdentity keep);

  // The folder at path.levels, made where missing for the first path.made_levels levels. A link,
  // or anything but a folder, at any level is an error.
  Folder open_folder(const TreePath& path);

  // The folder level inside parent, made first when missing and make is set; the step of
  // open_folder, for callers that keep the folders above open. Safe beside other calls.
  Folder open_level(const Folder& parent, const std::string& level, bool make);

  // Creates path.file in folder: a plain single-link file there is truncated and rewritten;
  // anything else but a folder is removed first, and the new file made with O_EXCL.
  ExtractedFile create_file(const Folder& folder, const std::string& name);

  size_t folders_made() const { return folders_made_.load(); }
  const Folder& root() const { return root_; }

 private:
  Folder root_;
  FileIdentity keep_;
  std::atomic<size_t> folders_made_ = 0;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_OUTPUT_TREE_H_
