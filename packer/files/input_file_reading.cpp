// Opening, checking and reading the scanned input files.
#include "packer/files/input_file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "packer/files/fd_io.h"
#include "packer/pack_error.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

// The most that one read asks for, 1 MiB; smaller files get a buffer of their own size plus one
// byte.
constexpr size_t kPieceBytes = size_t{1} << 20;

// Owns one descriptor from open to close. Checks and reads both go through it and not through the
// path, so they speak of the same file even if the name is given to another one meanwhile.
class OpenInput {
 public:
  // O_NOFOLLOW: a link put at the name after the scan is refused, not followed. O_NONBLOCK: a
  // FIFO put there cannot hang the open; it is refused by the check that follows.
  explicit OpenInput(const fs::path& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) {
      // Saved first, because building the message may itself change errno.
      int err = errno;
      if (err == ELOOP)
        throw PackError(path.string() + ": is now a symbolic link; it was none when scanned");
      throw PackError(path.string() + ": cannot be read: " + std::strerror(err));
    }
  }
  ~OpenInput() { ::close(fd_); }
  OpenInput(const OpenInput&) = delete;
  OpenInput& operator=(const OpenInput&) = delete;

  ScannedIdentity identity() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0)
      throw PackError(path_.string() + ": cannot be read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
      throw PackError(path_.string() +
                      ": a special file (device, pipe or socket) cannot be packed");
    ScannedIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<uint64_t>(st.st_size);
    // Widened to 64 bits before multiplying; 2 s and 5 ns become 2000000005.
    id.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    id.changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    // Drops the file type bits. check_unchanged does not compare the mode, but a chmod shows there
    // as a new status-change time.
    id.mode = static_cast<uint32_t>(st.st_mode & 07777);
    return id;
  }

  // count bytes, fewer only at the end of the file.
  size_t read(uint8_t* into, size_t count) const {
    FdTransfer read = read_fully(fd_, std::span<uint8_t>(into, count));
    if (read.error != 0)
      throw PackError(path_.string() + ": read failed: " + std::strerror(read.error));
    return read.bytes;
  }

  // Stops the run when the file is not, or no longer, the one the scan saw.
  void check_unchanged(const ScannedIdentity& scanned) const {
    ScannedIdentity now = identity();
    std::string what;
    // Tested before size and times, which mean nothing when the file is another one.
    if (now.device != scanned.device || now.inode != scanned.inode)
      throw PackError(path_.string() +
                      ": is no longer the file that was scanned (another file now stands at its "
                      "name); nothing was written");
    if (now.size != scanned.size)
      what = "its size went from " + std::to_string(scanned.size) + " to " +
             std::to_string(now.size) + " bytes";
    else if (now.modified_ns != scanned.modified_ns)
      what = "its modification time changed";
    else if (now.changed_ns != scanned.changed_ns)
      what = "its status-change time changed";
    if (!what.empty())
      throw PackError(path_.string() + ": changed while being packed (" + what +
                      "); nothing was written");
  }

 private:
  // A reference, so the caller's path must outlive this object.
  const fs::path& path_;
  int fd_;
};

// Reads to the end; a file that grew or shrank since the scan shows in the count.
void read_through(const OpenInput& input, const ScannedIdentity& scanned, const fs::path& path,
                  const std::function<void(std::span<const uint8_t>)>& sink) {
  // The extra byte lets a small file end in one short read: with 10 bytes scanned, the buffer
  // holds 11, the read gives 10 and the loop stops. An empty file still gets a 1-byte buffer, so
  // growth is noticed.
  std::vector<uint8_t> piece(
      static_cast<size_t>(std::min<uint64_t>(scanned.size + 1, kPieceBytes)));
  uint64_t total = 0;
  for (;;) {
    size_t n = input.read(piece.data(), piece.size());
    if (n == 0) break;
    total += n;
    // Leaves before the sink is called, so the sink never gets more than scanned.size bytes and a
    // file that keeps growing cannot hold the loop.
    if (total > scanned.size) break;
    sink(std::span<const uint8_t>(piece.data(), n));
    if (n < piece.size()) break;  // the end of the file
  }
  // By now the sink has had its pieces, so a caller must discard them when this or the count below
  // throws.
  input.check_unchanged(scanned);
  if (total != scanned.size)
    throw PackError(path.string() + ": changed while being packed (" +
                    std::to_string(scanned.size) + " bytes when scanned, " + std::to_string(total) +
                    (total > scanned.size ? " or more" : "") + " read); nothing was written");
}

}  // namespace

ScannedIdentity identify_input(const fs::path& path) {
  return OpenInput(path).identity();
}

void stream_scanned_file(const fs::path& path, const ScannedIdentity& scanned,
                         const std::function<void(std::span<const uint8_t>)>& sink) {
  OpenInput input(path);
  // Checked before the first read, so that no byte of a replaced file reaches the sink.
  input.check_unchanged(scanned);
  read_through(input, scanned, path, sink);
}

std::vector<uint8_t> read_scanned_file(const fs::path& path, const ScannedIdentity& scanned) {
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(scanned.size));
  stream_scanned_file(path, scanned, [&](std::span<const uint8_t> bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
  });
  return data;
}

bool scanned_files_equal(const fs::path& a, const ScannedIdentity& a_scanned, const fs::path& b,
                         const ScannedIdentity& b_scanned) {
  // Answered from the scan alone: neither file is opened or checked here.
  if (a_scanned.size != b_scanned.size) return false;
  OpenInput a_input(a), b_input(b);
  a_input.check_unchanged(a_scanned);
  b_input.check_unchanged(b_scanned);
  size_t piece = static_cast<size_t>(std::min<uint64_t>(a_scanned.size + 1, kPieceBytes));
  std::vector<uint8_t> a_piece(piece), b_piece(piece);
  bool equal = true;
  for (;;) {
    size_t a_n = a_input.read(a_piece.data(), piece);
    size_t b_n = b_input.read(b_piece.data(), piece);
    // The counts are compared first, since bytes past b_n would be left over from an earlier
    // piece. Two equal files of 2.5 MiB take three rounds, the last one short.
    if (a_n != b_n || !std::equal(a_piece.begin(), a_piece.begin() + a_n, b_piece.begin())) {
      equal = false;
      break;
    }
    if (a_n < piece) break;  // both at their ends
  }
  // Also reached after a difference, which may come from a write during the comparison; that
  // throws instead of returning false.
  a_input.check_unchanged(a_scanned);
  b_input.check_unchanged(b_scanned);
  return equal;
}

}  // namespace sfx
