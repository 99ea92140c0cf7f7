// The file a self-extracting file grows in until it is complete.
//
// For a named output it is NAME.sfxpack-XXXXXX beside the output (see output_safety.h), removed
// when the run fails or is interrupted and renamed into place by commit(). For standard output it
// is an unnamed file, which needs no removal, copied out by commit_to_standard_output(). Either
// way nothing reaches the output before the archive is whole.
#ifndef SELFEXTRACT_PACKER_TEMPORARY_OUTPUT_H_
#define SELFEXTRACT_PACKER_TEMPORARY_OUTPUT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "packer/files/file_identity.h"

namespace sfx {

// Where an unnamed temporary file is made: folder, or (when empty) $TMPDIR, else /tmp.
struct UnnamedIn {
  std::string folder;
};

class TemporaryOutput {
 public:
  // For standard output: an unnamed file in $TMPDIR, else /tmp. Throws PackError.
  TemporaryOutput() : TemporaryOutput(UnnamedIn{}) {}
  // An unnamed file in the folder given, gone when closed: for standard output, and for blocks
  // held until the volumes they go into are known. Throws PackError.
  explicit TemporaryOutput(const UnnamedIn& where);
  // For output: the temporary file beside it, executable as far as the umask allows. Throws
  // PackError.
  explicit TemporaryOutput(const std::filesystem::path& output);
  ~TemporaryOutput();  // removes the temporary file unless it was placed
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Appends at the end of what was written; throws PackError.
  void write(std::span<const uint8_t> bytes);
  // Writes at an offset already written (the directory, once the blocks are in); throws
  // PackError.
  void pwrite_all(std::span<const uint8_t> bytes, uint64_t at);
  // Appends count bytes of from, starting at its offset at; throws PackError.
  void append_copy(const TemporaryOutput& from, uint64_t at, uint64_t count);
  uint64_t position() const { return position_; }

  // Closes a named file that is complete, so that many can wait for their commit without
  // holding a descriptor each; commit() then only places it. Throws PackError.
  void close_file();

  // Closes the file and gives it the output's name (see place_output); throws PackError.
  void commit(const std::filesystem::path& output, bool replace);
  // Copies the whole file to standard output; throws PackError.
  void commit_to_standard_output();

  // The file the archive is in after a commit, by device and inode: the placed output, or what
  // standard output is; nothing before a commit.
  const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  int fd_ = -1;
  std::string temp_path_;   // the named temporary file beside the output
  std::string shown_name_;  // the unnamed one for standard output, as messages name it
  uint64_t position_ = 0;
  std::optional<FileIdentity> identity_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_TEMPORARY_OUTPUT_H_
