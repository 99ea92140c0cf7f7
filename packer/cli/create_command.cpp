// `sfxpack create`: checks everything first, then packs the files on all cores and writes the
// self-extracting file through a temporary file that is renamed into place only when complete
// (or, for `-o -`, copied to standard output only when complete).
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

#include "packer/cli/commands.h"
#include "packer/cli/number_text.h"
#include "packer/cli/progress.h"
#include "packer/cli/stub_files.h"
#include "packer/container/archive_writer.h"
#include "packer/container/block_header.h"
#include "packer/files/fd_io.h"
#include "packer/files/input_tree.h"
#include "packer/files/output_safety.h"
#include "packer/files/temporary_output.h"
#include "packer/method1/block_encoder.h"
#include "packer/method1/method1_format.h"
#include "packer/names/dos_names.h"
#include "packer/names/name_map.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"
#include "packer/parallel_tasks.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

constexpr size_t kPathCharacters = 79;
constexpr size_t kDestinationRoomWanted = 16;

std::vector<uint8_t> read_whole_file(const fs::path& path, uint64_t expected_size) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw PackError(path.string() + ": cannot be read: " + std::strerror(errno));
  std::vector<uint8_t> data(expected_size + 1);  // one byte more: a file that grew shows
  FdTransfer read = read_fully(fd, data);
  ::close(fd);
  if (read.error != 0)
    throw PackError(path.string() + ": read failed: " + std::strerror(read.error));
  size_t done = read.bytes;
  if (done != expected_size)
    throw PackError(path.string() + ": changed size while being packed (" +
                    std::to_string(expected_size) + " bytes before, " + std::to_string(done) +
                    (done > expected_size ? " or more" : "") + " now)");
  data.resize(done);
  return data;
}

// A packed file on its way to the output: a block in memory, or a stored block whose bytes are
// copied from the input file while writing (for files too large for method 1, or level 0).
struct PackedBlock {
  std::vector<uint8_t> bytes;
  bool copy_from_input = false;
};

struct WorkItem {
  const InputFile* file;
  std::string archive_path;
};

// The name that stands for standard output in -o and --name-map.
constexpr const char* kStandardOutput = "-";

void copy_stored_input(TemporaryOutput& out, const InputFile& file) {
  std::vector<uint8_t> header = stored_block_header(static_cast<uint32_t>(file.size));
  out.write(header);
  stream_scanned_file(file.host_path, file.identity,
                      [&](std::span<const uint8_t> bytes) { out.write(bytes); });
}

// Runs the packing of all items on worker threads, one per usable core; hands the results out
// in order. Workers go on past an item that takes long (a large file, whose chunks the helper
// threads of run_parallel share) as far as the memory bound allows, so the cores stay busy.
class PackingPool {
 public:
  PackingPool(const std::vector<WorkItem>& items, int level)
      : items_(items), level_(level), results_(items.size()) {
    unsigned threads = usable_cores();
    lookahead_ = 2 * threads + 2;
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }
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
    changed_.wait(lock, [&] { return results_[i].index() != 0; });
    if (auto* error = std::get_if<std::exception_ptr>(&results_[i])) std::rethrow_exception(*error);
    PackedBlock block = std::move(std::get<PackedBlock>(results_[i]));
    results_[i] = std::monostate{};
    taken_ = i + 1;
    started_bytes_ -= items_[i].file->size;
    changed_.notify_all();
    return block;
  }

 private:
  void work() {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex_);
        // Memory stays bounded: an item starts only a few items ahead of the writer, or while
        // the input of the items started and not yet written stays within kLookaheadBytes.
        changed_.wait(lock, [&] {
          return stopping_ || next_ >= items_.size() || next_ < taken_ + lookahead_ ||
                 started_bytes_ + items_[next_].file->size <= kLookaheadBytes;
        });
        if (stopping_ || next_ >= items_.size()) return;
        i = next_++;
        started_bytes_ += items_[i].file->size;
      }
      std::variant<std::monostate, PackedBlock, std::exception_ptr> result;
      try {
        result = pack(*items_[i].file);
      } catch (...) {
        result = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        results_[i] = std::move(result);
      }
      changed_.notify_all();
    }
  }

  PackedBlock pack(const InputFile& file) {
    PackedBlock block;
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
  static constexpr uint64_t kLookaheadBytes = uint64_t{64} << 20;
  size_t lookahead_;
  uint64_t started_bytes_ = 0;  // input bytes of the items started and not yet taken
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> workers_;
};

// A regular file that standard output was sent to is an output as well: it may not be an input.
void check_standard_output(const InputTree& tree) {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (const InputFolder& folder : tree.folders)
    for (const InputFile& file : folder.files)
      if (file.identity.device == st.st_dev && file.identity.inode == st.st_ino)
        throw PackError("standard output is one of the input files (" + file.host_path.string() +
                        "); an archive never replaces its own input");
}

// The outputs -o and --name-map name, checked as check_output_target checks the archive.
void check_outputs(const CreateOptions& options, const InputTree* tree) {
  if (options.output == kStandardOutput) {
    if (tree) check_standard_output(*tree);
  } else {
    check_output_target(options.output, options.force, tree);
  }
  if (!options.name_map.empty() && options.name_map != kStandardOutput)
    check_output_target(options.name_map, options.force, tree);
}

}  // namespace

const CommandHelp kCreateHelp = {
    "sfxpack create -o OUTPUT [OPTION...] INPUT...\n",
    "create  packs every file below the INPUT files and folders into a self-extracting file.\n"
    "        A file goes into the archive's root; a folder gives its contents to the root and\n"
    "        its subfolders become folders of the archive. Names are folded to upper case and\n"
    "        must be DOS 8.3 names; the archive holds only these names.\n"
    "        Files over 8,421,120 bytes (256 chunks) cannot be compressed in this format and\n"
    "        are stored uncompressed, with a line for each.\n"
    "  -o OUTPUT      the self-extracting file to write; - writes it to standard output\n"
    "                 (not to a terminal)\n"
    "  --stub STUB    the stub: host (default: selfextract beside sfxpack), dos (SELFEXT.EXE,\n"
    "                 the real-mode stub, from the build tree or share/selfextract/), or a path\n"
    "  --level N, -N  0 stores, 1 to 9 compress harder and slower (default 9)\n"
    "  --force        replace OUTPUT (and the name map) if it exists\n"
    "  --mangle       give names that are no DOS 8.3 names unique short names instead of\n"
    "                 refusing them, with a line for each\n"
    "  --name-map FILE  write ORIGINAL<TAB>STORED for every file to FILE (- is standard\n"
    "                 output); names with a TAB or line feed are refused\n"
    "  --links=RULE   a symbolic link that leads out of its input folder, nowhere, or back\n"
    "                 into a folder that holds it: refuse stops (the default), skip leaves it\n"
    "                 out with a line, follow packs what it leads to; links inside are followed\n"
    "  -q, --quiet    print nothing but errors\n"};

CreateOptions parse_create_options(const std::vector<std::string>& args) {
  CreateOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (is_help_option(a)) {
      options.help = true;
      return options;
    } else if (a == "-o" || a == "--output") {
      options.output = value("-o");
    } else if (a == "--stub") {
      options.stub = value("--stub");
    } else if (a == "--level") {
      std::string level = value("--level");
      if (level.size() != 1 || level[0] < '0' || level[0] > '9')
        throw UsageError("--level takes 0 to 9, not '" + level + "'");
      options.level = level[0] - '0';
    } else if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9') {
      options.level = a[1] - '0';
    } else if (a == "--force" || a == "-f") {
      options.force = true;
    } else if (a == "--mangle") {
      options.mangle = true;
    } else if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (a == "--name-map") {
      options.name_map = value("--name-map");
      if (options.name_map.empty()) throw UsageError("--name-map needs a file name");
    } else if (a == "--links" || a.starts_with("--links=")) {
      std::string rule = a == "--links" ? value("--links") : a.substr(8);
      if (rule == "refuse")
        options.links = LinkRule::kRefuse;
      else if (rule == "skip")
        options.links = LinkRule::kSkip;
      else if (rule == "follow")
        options.links = LinkRule::kFollow;
      else
        throw UsageError("--links takes follow, skip or refuse, not '" + rule + "'");
    } else if (a == "--") {
      options.inputs.insert(options.inputs.end(), args.begin() + i + 1, args.end());
      break;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.output.empty()) throw UsageError("create needs -o OUTPUT");
  if (options.inputs.empty()) throw UsageError("create needs at least one INPUT");
  return options;
}

int run_create(const CreateOptions& options) {
  bool to_stdout = options.output == kStandardOutput;
  auto note = [&](const std::string& line) {
    if (!options.quiet) std::fprintf(stderr, "sfxpack: %s\n", printable(line).c_str());
  };
  fs::path output(options.output);
  std::error_code ec;
  install_interrupt_cleanup();
  // With standard output closed, a file opened later would take its number and the output would
  // land there.
  if ((to_stdout || options.name_map == kStandardOutput) && ::fcntl(STDOUT_FILENO, F_GETFD) < 0)
    throw PackError("standard output is closed");
  if (to_stdout && ::isatty(STDOUT_FILENO))
    throw PackError(
        "-o - writes the self-extracting file to standard output, which is a terminal here; "
        "redirect it to a file or a pipe");
  if (to_stdout && options.name_map == kStandardOutput)
    throw PackError("-o - and --name-map - cannot both have standard output");
  if (!to_stdout && !options.name_map.empty() && options.name_map != kStandardOutput)
    check_name_map_is_not_the_output(options.name_map, output);
  check_outputs(options, nullptr);
  fs::path stub_path = find_stub(options.stub);
  if (!fs::is_regular_file(stub_path, ec))
    throw PackError(stub_path.string() + ": no such stub file");
  if (!to_stdout) check_output_is_not_the_stub(output, stub_path);
  if (!options.name_map.empty() && options.name_map != kStandardOutput)
    check_output_is_not_the_stub(options.name_map, stub_path);
  std::vector<uint8_t> stub = read_whole_file(stub_path, fs::file_size(stub_path, ec));

  InputTree tree = scan_inputs(options.inputs, options.mangle, options.links);
  check_not_empty(tree, options.inputs);
  check_outputs(options, &tree);
  for (const std::string& line : tree.skipped) note(line);
  for (const std::string& line : tree.mangled) note(line);
  std::string name_map = options.name_map.empty() ? "" : name_map_text(tree);

  std::vector<ArchiveRecord> records;  // names only: the blocks go straight to the file
  std::vector<WorkItem> items;
  for (const InputFolder& folder : tree.folders) {
    ArchiveRecord record{folder.directory_name, {}};
    for (const InputFile& file : folder.files) {
      record.entries.push_back({file.name, {}});
      std::string archive_path = folder.directory_name + file.name;
      items.push_back({&file, archive_path});
      if (archive_path.size() + kDestinationRoomWanted > kPathCharacters)
        note("warning: " + archive_path + " takes " + std::to_string(archive_path.size()) +
             " of the stub's " + std::to_string(kPathCharacters) + " path characters, leaving " +
             std::to_string(kPathCharacters - std::min(archive_path.size(), kPathCharacters)) +
             " for the destination");
      if (options.level != 0 && file.size > kMaxCompressibleBytes)
        note(file.host_path.string() + ": " + with_commas(file.size) + " bytes, more than the " +
             with_commas(kMaxCompressibleBytes) +
             " that 256 method-1 chunks can hold; stored uncompressed");
    }
    records.push_back(std::move(record));
  }
  size_t header_length = directory_header_length(records);
  if (header_length > kMaxHeaderLength)
    throw PackError("the directory of " + std::to_string(items.size()) + " files in " +
                    std::to_string(records.size()) + " folders would take " +
                    std::to_string(header_length) + " header bytes; at most 65,535 fit");

  // Written to standard output, the file has no name of its own yet: the field stays empty.
  std::string builtin_name = to_stdout ? "" : builtin_name_for(output.filename().string());
  try {
    fill_builtin_name(stub, builtin_name);
  } catch (const std::invalid_argument& e) {
    throw PackError(stub_path.string() + ": " + e.what());
  }

  std::optional<TemporaryOutput> out_file;
  if (to_stdout)
    out_file.emplace();
  else
    out_file.emplace(output);
  TemporaryOutput& out = *out_file;
  out.write(stub);
  uint64_t header_offset = out.position();
  out.write(std::vector<uint8_t>(header_length, 0));

  PackingProgress progress(items.size(), options.quiet);
  uint64_t bytes_in = 0;
  std::vector<uint64_t> offsets;
  {
    PackingPool pool(items, options.level);
    for (size_t i = 0; i < items.size(); ++i) {
      PackedBlock block = pool.take(i);
      const InputFile& file = *items[i].file;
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
      progress.show(i + 1, bytes_in, out.position() - header_offset);
    }
  }
  progress.finish();
  std::vector<uint8_t> trailer;
  append_be32(trailer, static_cast<uint32_t>(header_offset));
  out.write(trailer);
  out.pwrite_all(build_archive_header(records, offsets), header_offset);
  check_outputs(options, &tree);  // once more: the packing took time
  if (to_stdout)
    out.commit_to_standard_output();
  else
    out.commit(output, options.force);
  if (!options.name_map.empty()) write_name_map(options.name_map, name_map, out.identity());
  return 0;
}

}  // namespace sfx
