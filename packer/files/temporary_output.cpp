// Making, filling and placing the temporary file of `sfxpack create`.
#include "packer/files/temporary_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "packer/files/fd_io.h"
#include "packer/files/output_safety.h"
#include "packer/pack_error.h"

namespace sfx {

TemporaryOutput::TemporaryOutput(const UnnamedIn& where) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = !where.folder.empty() ? where.folder : tmpdir && *tmpdir ? tmpdir : "/tmp";
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {  // a file system without O_TMPFILE: a named file, removed at once
    std::string pattern = folder + "/sfxpack-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.data());
  }
  if (fd_ < 0) throw PackError(folder + ": cannot hold a temporary file: " + std::strerror(errno));
  shown_name_ = "the temporary file in " + folder;
}

TemporaryOutput::TemporaryOutput(const std::filesystem::path& output) {
  fd_ = create_temporary_output(output, temp_path_);
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0777 & ~mask);  // an executable, as far as the umask allows
}

TemporaryOutput::~TemporaryOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  if (!temp_path_.empty()) forget_temporary_output(temp_path_);
}

void TemporaryOutput::write(std::span<const uint8_t> bytes) {
  pwrite_all(bytes, position_);
  position_ += bytes.size();
}

void TemporaryOutput::pwrite_all(std::span<const uint8_t> bytes, uint64_t at) {
  FdTransfer written = pwrite_fully(fd_, bytes, at);
  if (written.error != 0)
    throw PackError((temp_path_.empty() ? shown_name_ : temp_path_) +
                    ": write failed: " + std::strerror(written.error));
}

void TemporaryOutput::append_copy(const TemporaryOutput& from, uint64_t at, uint64_t count) {
  FdTransfer copied = copy_range(from.fd_, at, fd_, position_, count);
  if (copied.error != 0)
    throw PackError((temp_path_.empty() ? shown_name_ : temp_path_) +
                    ": write failed: " + std::strerror(copied.error));
  position_ += count;
}

void TemporaryOutput::close_file() {
  if (fd_ < 0) return;
  identity_ = identity_of(fd_);  // a rename keeps the inode
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw PackError(temp_path_ + ": write failed: " + std::strerror(errno));
}

void TemporaryOutput::commit(const std::filesystem::path& output, bool replace) {
  close_file();
  place_output(temp_path_, output, replace);
  temp_path_.clear();
}

void TemporaryOutput::commit_to_standard_output() {
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t at = 0; at < position_;) {
    std::span<uint8_t> piece(buffer.data(), std::min<uint64_t>(buffer.size(), position_ - at));
    FdTransfer read = pread_fully(fd_, piece, at);
    if (read.bytes != piece.size())
      throw PackError(shown_name_ +
                      ": read failed: " + std::strerror(read.error ? read.error : EIO));
    FdTransfer written = write_fully(STDOUT_FILENO, piece);
    if (written.error != 0)
      throw PackError(std::string("standard output: write failed: ") +
                      std::strerror(written.error));
    at += piece.size();
  }
  identity_ = identity_of(STDOUT_FILENO);
}

}  // namespace sfx
