// `sfxpack create`: checks everything first, then packs the files on all cores and writes the
// self-extracting file through a temporary file that is renamed into place only when complete.
//
// The directory's size depends on names alone, so its place is reserved right behind the stub
// and the blocks are written behind it in directory order as they come out of the workers;
// the directory, with the block offsets now known, and its CRC are written last.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "packer/archive_writer.h"
#include "packer/block_encoder.h"
#include "packer/block_header.h"
#include "packer/commands.h"
#include "packer/dos_names.h"
#include "packer/input_tree.h"
#include "packer/method1_format.h"
#include "packer/output_safety.h"
#include "packer/pack_error.h"
#include "packer/printable.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

// run_create turns the scanned tree into two lists in the same order: records with the names for
// the directory, and items with the files to pack. PackingPool's workers fill one result slot per
// item, and the main thread takes the slots in order, so writing is sequential whichever worker
// ends first. A failure in a worker is rethrown by take; unwinding then joins the threads and
// removes the temporary file.
constexpr size_t kPathCharacters = 79;
constexpr size_t kDestinationRoomWanted = 16;

// Tries to read past expected_size to notice a file that grew: for 100 bytes the full buffer is
// stretched to 101, and the next read gives either 0 at the end or a 101st byte, which ends the
// loop and fails the size test. A file that shrank fails it too.
std::vector<uint8_t> read_whole_file(const fs::path& path, uint64_t expected_size) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw PackError(path.string() + ": cannot be read: " + std::strerror(errno));
  std::vector<uint8_t> data(expected_size);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) data.resize(done + 1);  // probe for growth
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so it is saved first.
      int err = errno;
      ::close(fd);
      throw PackError(path.string() + ": read failed: " + std::strerror(err));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > expected_size) break;
  }
  ::close(fd);
  if (done != expected_size)
    throw PackError(path.string() + ": changed size while being packed (" +
                    std::to_string(expected_size) + " bytes before, " + std::to_string(done) +
                    (done > expected_size ? " or more" : "") + " now)");
  data.resize(done);
  return data;
}

// For a program at /b/packer/sfxpack this tries /b/packer/selfextract, then
// /b/platform/selfextract.
fs::path default_stub_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw PackError("cannot find this program's own folder; give the stub with --stub PATH");
  fs::path beside = self.parent_path() / "selfextract";
  if (fs::exists(beside)) return beside;
  // In a build tree the stub is built in the platform folder next to this one.
  fs::path built = self.parent_path().parent_path() / "platform" / "selfextract";
  if (fs::exists(built)) return built;
  throw PackError("no stub: " + beside.string() + " does not exist; give one with --stub PATH");
}

// A packed file on its way to the output: a block in memory, or a stored block whose bytes are
// copied from the input file while writing (for files too large for method 1, or level 0).
struct PackedBlock {
  std::vector<uint8_t> bytes;
  bool copy_from_input = false;
};

// file points into the InputTree, which must stay alive and unchanged while items are in use.
struct WorkItem {
  const InputFile* file;
  std::string archive_path;
};

// Owns the temporary file until commit places it. write appends and advances position_; pwrite_all
// leaves position_ alone, which lets run_create go back and fill in the directory. It has no lock:
// only the thread in run_create uses it.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& output) {
    fd_ = create_temporary_output(output, temp_path_);
    // The umask is read by setting it, and it belongs to the whole process, so this must run
    // before PackingPool starts threads. A mask of 022 gives mode 0755.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0777 & ~mask);  // an executable, as far as the umask allows
  }
  // After a commit fd_ is -1 and temp_path_ is empty, so nothing is closed or deleted here.
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    forget_temporary_output();
  }

  void write(std::span<const uint8_t> bytes) {
    pwrite_all(bytes, position_);
    position_ += bytes.size();
  }
  void pwrite_all(std::span<const uint8_t> bytes, uint64_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw PackError(temp_path_ + ": write failed: " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
  }
  uint64_t position() const { return position_; }

  void commit(const fs::path& output, bool replace) {
    if (::close(fd_) != 0) throw PackError(temp_path_ + ": write failed: " + std::strerror(errno));
    fd_ = -1;
    // If this throws, temp_path_ is still set and the destructor deletes the temporary file.
    place_output(temp_path_, output, replace);
    temp_path_.clear();
  }

 private:
  int fd_ = -1;
  std::string temp_path_;
  uint64_t position_ = 0;
};

// The cast to 32 bits loses nothing because run_create has already checked that the block ends
// below 4 GiB.
void copy_stored_input(OutputFile& out, const InputFile& file) {
  std::vector<uint8_t> header = stored_block_header(static_cast<uint32_t>(file.size));
  out.write(header);
  stream_scanned_file(file.host_path, file.identity,
                      [&](std::span<const uint8_t> bytes) { out.write(bytes); });
}

std::string human_bytes(uint64_t n) {
  char text[32];
  if (n < 10 * 1024)
    std::snprintf(text, sizeof text, "%llu B", (unsigned long long)n);
  else if (n < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", n / 1048576.0);
  return text;
}

// Runs the packing of all items on worker threads; hands the results out in order.
class PackingPool {
 public:
  // Keeps a reference to items, which must outlive the pool. lookahead_ is set before the first
  // worker starts because work reads it; with 4 threads it is 10, so items 0 to 9 may start before
  // anything is taken.
  PackingPool(const std::vector<WorkItem>& items, int level)
      : items_(items), level_(level), results_(items.size()) {
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    lookahead_ = 2 * threads + 2;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
  // Workers finish the item they are on, then see stopping_ and return; items not yet started are
  // dropped.
  ~PackingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Waits for item i; rethrows what packing it threw.
  PackedBlock take(size_t i) {
    std::unique_lock lock(mutex_);
    // Index 0 is std::monostate: no result yet.
    changed_.wait(lock, [&] { return results_[i].index() != 0; });
    if (auto* error = std::get_if<std::exception_ptr>(&results_[i])) std::rethrow_exception(*error);
    PackedBlock block = std::move(std::get<PackedBlock>(results_[i]));
    // Empties the slot, so a second take of the same item would wait forever, as would a first
    // take beyond the lookahead window. Take each item once, from 0 upwards.
    results_[i] = std::monostate{};
    taken_ = i + 1;
    changed_.notify_all();
    return block;
  }

 private:
  void work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        // Memory stays bounded: no item starts far ahead of the writer.
        changed_.wait(lock, [&] {
          return stopping_ || next_ >= items_.size() || next_ < taken_ + lookahead_;
        });
        if (stopping_ || next_ >= items_.size()) return;
        // Claiming the index under the lock gives each item to one worker; the packing itself runs
        // unlocked.
        i = next_++;
      }
      std::variant<std::monostate, PackedBlock, std::exception_ptr> result;
      try {
        result = pack(*items_[i].file);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it travels through
        // the slot instead.
        result = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        results_[i] = std::move(result);
      }
      // Workers and the taking thread wait on one condition variable for different things, so
      // notify_one could wake the wrong one.
      changed_.notify_all();
    }
  }

  PackedBlock pack(const InputFile& file) {
    PackedBlock block;
    // Workers do not read such files; run_create streams them when their turn comes, so their
    // bytes take no room in the result slots.
    if (level_ == 0 || file.size > kMaxCompressibleBytes) {
      block.copy_from_input = true;
      return block;
    }
    std::vector<uint8_t> data = read_scanned_file(file.host_path, file.identity);
    block.bytes = encode_block(data, level_);
    return block;
  }

  const std::vector<WorkItem>& items_;
  int level_;
  std::vector<std::variant<std::monostate, PackedBlock, std::exception_ptr>> results_;
  size_t lookahead_;
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
};

}  // namespace

int run_create(const CreateOptions& options) {
  fs::path output(options.output);
  std::error_code ec;
  install_interrupt_cleanup();
  check_output_target(output, options.force);
  fs::path stub_path = options.stub.empty() ? default_stub_path() : fs::path(options.stub);
  if (!fs::is_regular_file(stub_path, ec))
    throw PackError(stub_path.string() + ": no such stub file");
  check_output_is_not_the_stub(output, stub_path);
  std::vector<uint8_t> stub = read_whole_file(stub_path, fs::file_size(stub_path, ec));

  InputTree tree = scan_inputs(options.inputs, options.mangle);
  check_not_empty(tree, options.inputs);
  check_output_target(output, options.force, &tree);
  for (const std::string& line : tree.mangled)
    std::fprintf(stderr, "sfxpack: %s\n", printable(line).c_str());

  std::vector<ArchiveRecord> records;  // names only: the blocks go straight to the file
  std::vector<WorkItem> items;
  for (const InputFolder& folder : tree.folders) {
    ArchiveRecord record{folder.directory_name, {}};
    for (const InputFile& file : folder.files) {
      // Records and items grow in step, so the n-th block offset belongs to the n-th entry counted
      // across all records.
      record.entries.push_back({file.name, {}});
      std::string archive_path = folder.directory_name + file.name;
      items.push_back({&file, archive_path});
      // A path of 63 characters still leaves the 16 wanted (63 + 16 = 79); from 64 on the warning
      // appears. std::min keeps the unsigned difference at 0 for paths over 79.
      if (archive_path.size() + kDestinationRoomWanted > kPathCharacters)
        std::fprintf(stderr,
                     "sfxpack: warning: %s takes %zu of the stub's %zu path characters, leaving "
                     "%zu for the destination\n",
                     printable(archive_path).c_str(), archive_path.size(), kPathCharacters,
                     kPathCharacters - std::min(archive_path.size(), kPathCharacters));
    }
    records.push_back(std::move(record));
  }
  // Computed while the offsets are still unknown; build_archive_header must later give exactly
  // this many bytes, or it would run into the first block or leave a gap.
  size_t header_length = directory_header_length(records);
  if (header_length > kMaxHeaderLength)
    throw PackError("the directory of " + std::to_string(items.size()) + " files in " +
                    std::to_string(records.size()) + " folders would take " +
                    std::to_string(header_length) + " header bytes; at most 65,535 fit");

  std::string builtin_name = builtin_name_for(output.filename().string());
  try {
    fill_builtin_name(stub, builtin_name);
  } catch (const std::invalid_argument& e) {
    throw PackError(stub_path.string() + ": " + e.what());
  }

  OutputFile out(output);
  out.write(stub);
  uint64_t header_offset = out.position();
  out.write(std::vector<uint8_t>(header_length, 0));

  bool show_progress = ::isatty(STDERR_FILENO);
  uint64_t bytes_in = 0;
  std::vector<uint64_t> offsets;
  {
    PackingPool pool(items, options.level);
    for (size_t i = 0; i < items.size(); ++i) {
      PackedBlock block = pool.take(i);
      const InputFile& file = *items[i].file;
      // A stored block is 8 header bytes and then the file. The 4 in the test below is the
      // trailer, so the finished file, not just this block, stays within 32 bits.
      uint64_t block_size = block.copy_from_input ? 8 + file.size : block.bytes.size();
      if (out.position() + block_size + 4 > UINT32_MAX)
        throw PackError(items[i].archive_path +
                        ": the self-extracting file would reach 4 GiB, "
                        "beyond what block_offset and the trailer can address");
      offsets.push_back(out.position());
      if (block.copy_from_input)
        copy_stored_input(out, file);
      else
        out.write(block.bytes);
      bytes_in += file.size;
      if (show_progress) {
        // Counts the reserved directory too, so many tiny files can show more than 100%.
        uint64_t packed = out.position() - header_offset;
        std::fprintf(stderr, "\rsfxpack: %zu/%zu files, %s -> %s (%.1f%%)   ", i + 1, items.size(),
                     human_bytes(bytes_in).c_str(), human_bytes(packed).c_str(),
                     bytes_in ? 100.0 * packed / bytes_in : 100.0);
      }
    }
  }
  if (show_progress) std::fputc('\n', stderr);
  std::vector<uint8_t> trailer;
  append_be32(trailer, static_cast<uint32_t>(header_offset));
  out.write(trailer);
  // Overwrites the zeros reserved at header_offset, now that the offset of every block is known.
  out.pwrite_all(build_archive_header(records, offsets), header_offset);
  check_output_target(output, options.force, &tree);  // once more: the packing took time
  out.commit(output, options.force);
  return 0;
}

}  // namespace sfx
