// `sfxpack create`: checks everything first, then packs the files on all cores and writes the
// self-extracting file through a temporary file that is renamed into place only when complete
// (or, for `-o -`, copied to standard output only when complete).
//
// The directory's size depends on names alone, so its place is reserved right behind the stub
// and the blocks are written behind it in directory order as they come out of the workers;
// the directory, with the block offsets now known, and its CRC are written last. Files with the
// same bytes are packed once and their entries share the block. A named output whose tree one
// file cannot hold (a directory over 65,535 bytes, or blocks past 4 GiB) is written as a set of
// volumes, as --volume-size asks for one; a set needs the packed sizes before it knows which file
// goes where: see volume_output.h.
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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "packer/cli/blocker_report.h"
#include "packer/cli/commands.h"
#include "packer/cli/drop_report.h"
#include "packer/cli/number_text.h"
#include "packer/cli/progress.h"
#include "packer/cli/stub_files.h"
#include "packer/cli/volume_output.h"
#include "packer/cli/volume_size.h"
#include "packer/container/archive_writer.h"
#include "packer/container/block_header.h"
#include "packer/container/volume_plan.h"
#include "packer/files/fd_io.h"
#include "packer/files/identical_files.h"
#include "packer/files/input_tree.h"
#include "packer/files/output_safety.h"
#include "packer/files/temporary_output.h"
#include "packer/method1/block_encoder.h"
#include "packer/method1/method1_format.h"
#include "packer/names/dos_names.h"
#include "packer/names/name_map.h"
#include "packer/names/printable.h"
#include "packer/names/volume_names.h"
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

// Runs the packing of all items on the helper threads of start_task, one per usable core; hands
// the results out in order. Items go on starting past one that takes long (a large file, whose
// chunks the same helpers share first) as far as the memory bound allows, so the cores stay busy.
class PackingPool {
 public:
  PackingPool(const std::vector<WorkItem>& items, int level)
      : items_(items), level_(level), results_(items.size()) {
    unsigned threads = usable_cores();
    keep_helpers(threads);  // this thread only waits and writes
    lookahead_ = 2 * threads + 2;
    std::lock_guard lock(mutex_);
    start_more();
  }
  // Waits for the items started; those not yet running return at once.
  ~PackingPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.wait(lock, [&] { return running_ == 0; });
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
    start_more();
    return block;
  }

 private:
  // Memory stays bounded: an item starts only a few items ahead of the writer, or while the
  // input of the items started and not yet written stays within kLookaheadBytes. Called with
  // the mutex held.
  void start_more() {
    while (next_ < items_.size() &&
           (next_ < taken_ + lookahead_ ||
            started_bytes_ + items_[next_].file->size <= kLookaheadBytes)) {
      size_t i = next_++;
      started_bytes_ += items_[i].file->size;
      ++running_;
      start_task([this, i] { work(i); });
    }
  }

  void work(size_t i) {
    std::variant<std::monostate, PackedBlock, std::exception_ptr> result;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      stopping = stopping_;
    }
    if (!stopping) {
      try {
        result = pack(*items_[i].file);
      } catch (...) {
        result = std::current_exception();
      }
    }
    std::lock_guard lock(mutex_);
    results_[i] = std::move(result);
    --running_;
    changed_.notify_all();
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
  size_t running_ = 0;  // items started whose task has not finished
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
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

// ---- Before anything is written: the blockers, and what the run tells its user.

// The scan's bounds: for standard output, which takes one file only, a little past what one
// self-extracting file can hold, so that a refusal can say how large the directory would be;
// for a named output, which takes as many volumes as the tree needs, 64 directories' worth.
constexpr size_t kSingleScanBound = 4 * kMaxHeaderLength;
constexpr size_t kVolumesScanBound = 64 * kMaxHeaderLength;

std::string files_in_folders(const InputTree& tree) {
  return counted(tree.file_count(), "file", "files") + " in " +
         counted(tree.folders.size(), "folder", "folders");
}

// Whether one self-extracting file surely holds the tree: its directory within 65,535 bytes, and
// its blocks within the 4 GiB that block_offset and the trailer address. A block takes at most
// its file's bytes and the 8-byte header (one that does not shrink is stored), and files with the
// same bytes count each time here, so a tree near 4 GiB may go the volumes' way and still end in
// one volume.
bool fits_one_file(const InputTree& tree, uint64_t stub_bytes) {
  if (!tree.blockers.cut_at.empty()) return false;
  size_t header_length = tree_header_length(tree);
  if (header_length > kMaxHeaderLength) return false;
  uint64_t bytes = stub_bytes + header_length + 4;
  for (const InputFolder& folder : tree.folders)
    for (const InputFile& file : folder.files) bytes += 8 + file.size;
  return bytes <= UINT32_MAX;
}

std::string too_large_for_volume(const std::string& path, uint64_t block_bytes, uint64_t alone,
                                 const VolumeLimits& limits, bool packed) {
  return path + ": its block takes " + with_commas(block_bytes) + " bytes" +
         (packed ? " packed" : " stored") + ", so a volume of it alone would take " +
         with_commas(alone) + " bytes; a volume takes at most " + with_commas(limits.file_bytes);
}

// Without --volume-size a volume already takes all that a self-extracting file can address.
std::string way_past_too_large(const CreateOptions& options) {
  return options.volume_size ? "a larger --volume-size" : "--exclude PATTERN";
}

// Gathers every blocker of the run into one report and throws it; returns when there is none.
// volumes: the limits when the tree goes into volumes.
void check_blockers(const InputTree& tree, const CreateOptions& options,
                    const std::optional<VolumeLimits>& volumes) {
  const ScanBlockers& b = tree.blockers;
  BlockerReport report;
  report.add(b.links, counted(b.links.size(), "link", "links"),
             b.a_link_can_be_followed ? "--links=skip or --links=follow" : "--links=skip",
             "the links");
  report.add(b.names, counted(b.names.size(), "name", "names"), "--mangle", "the names");
  report.add(b.special_files, counted(b.special_files.size(), "special file", "special files"),
             "--exclude PATTERN", "the special files");
  report.add(b.unreadable,
             counted(b.unreadable.size(), "file or folder that cannot be read",
                     "files and folders that cannot be read"),
             "--exclude PATTERN", "what cannot be read");
  report.add(b.too_large,
             counted(b.too_large.size(), "file of 4 GiB or more", "files of 4 GiB or more"),
             "--exclude PATTERN", "the files of 4 GiB or more");
  if (!volumes) {
    // A named output whose directory does not fit takes volumes: only -o - comes here with one.
    size_t header_length = tree_header_length(tree);
    std::string line;
    if (!b.cut_at.empty())
      line = "the directory passes " + with_commas(kSingleScanBound) + " header bytes at " +
             b.cut_at + ", where the scan stopped (" + files_in_folders(tree) + " so far)";
    else if (header_length > kMaxHeaderLength)
      line = "the directory needs " + with_commas(header_length) + " header bytes for " +
             files_in_folders(tree);
    if (!line.empty())
      report.add({line + "; one self-extracting file holds at most 65,535, and -o - writes one"},
                 "the directory's size", "a named -o OUTPUT (written as volumes)",
                 "the directory's size");
  } else {
    if (!b.cut_at.empty())
      report.add({"the directories of the volumes pass " + with_commas(kVolumesScanBound) +
                  " header bytes together at " + b.cut_at + ", where the scan stopped (" +
                  files_in_folders(tree) + " so far); one run packs no more"},
                 "the tree's size", "--exclude PATTERN", "the tree's size");
    // Blocks that will be stored have their size known now: those no volume can hold.
    std::vector<std::string> oversized;
    for (const InputFolder& folder : tree.folders)
      for (const InputFile& file : folder.files) {
        if (options.level != 0 && file.size <= kMaxCompressibleBytes) continue;
        uint64_t alone = single_entry_volume_bytes(
            volumes->stub_bytes, folder.directory_name.size(), file.name.size(), 8 + file.size);
        if (alone > volumes->file_bytes)
          oversized.push_back(
              too_large_for_volume(file.met_path.string(), 8 + file.size, alone, *volumes, false));
      }
    report.add(
        oversized,
        counted(oversized.size(), "file too large for a volume", "files too large for a volume"),
        way_past_too_large(options), "the files too large for a volume");
  }
  if (!report.empty()) report.raise();
}

// ---- Writing: one self-extracting file, or a set of volumes.

// What both writers take: the directory's names, each entry's block, and the blocks to pack.
struct Layout {
  std::vector<ArchiveRecord> records;             // names only: the blocks are written as they come
  std::vector<std::vector<size_t>> entry_blocks;  // per record, per entry: an index into items
  std::vector<std::vector<const InputFile*>> entry_files;  // per record, per entry
  std::vector<WorkItem> items;  // one per distinct content, in directory order
};

Layout lay_out(const InputTree& tree, const std::function<void(const std::string&)>& note,
               int level) {
  Layout layout;
  std::vector<const InputFile*> files;
  std::vector<std::string> paths;
  for (const InputFolder& folder : tree.folders) {
    ArchiveRecord record{folder.directory_name, {}};
    for (const InputFile& file : folder.files) {
      record.entries.push_back({file.name, {}});
      std::string archive_path = folder.directory_name + file.name;
      if (archive_path.size() + kDestinationRoomWanted > kPathCharacters)
        note("warning: " + archive_path + " takes " + std::to_string(archive_path.size()) +
             " of the stub's " + std::to_string(kPathCharacters) + " path characters, leaving " +
             std::to_string(kPathCharacters - std::min(archive_path.size(), kPathCharacters)) +
             " for the destination");
      files.push_back(&file);
      paths.push_back(std::move(archive_path));
    }
    layout.records.push_back(std::move(record));
  }
  // Files with the same bytes share the block of the first of them.
  std::vector<size_t> same = find_identical_files(files);
  std::vector<size_t> item_of(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (same[i] != i) {
      item_of[i] = item_of[same[i]];
      continue;
    }
    item_of[i] = layout.items.size();
    layout.items.push_back({files[i], paths[i]});
    if (level != 0 && files[i]->size > kMaxCompressibleBytes)
      note(files[i]->host_path.string() + ": " + with_commas(files[i]->size) +
           " bytes, more than the " + with_commas(kMaxCompressibleBytes) +
           " that 256 method-1 chunks can hold; stored uncompressed");
  }
  size_t next = 0;
  for (const ArchiveRecord& record : layout.records) {
    layout.entry_blocks.emplace_back();
    layout.entry_files.emplace_back();
    for (size_t e = 0; e < record.entries.size(); ++e, ++next) {
      layout.entry_blocks.back().push_back(item_of[next]);
      layout.entry_files.back().push_back(files[next]);
    }
  }
  return layout;
}

// The name map, once the self-extracting file (or the set) is in place.
void finish_name_map(const CreateOptions& options, const std::string& text,
                     const std::optional<FileIdentity>& archive) {
  if (!options.name_map.empty()) write_name_map(options.name_map, text, archive);
}

void write_single(const CreateOptions& options, const InputTree& tree, const Layout& layout,
                  std::vector<uint8_t>& stub, const std::string& name_map) {
  bool to_stdout = options.output == kStandardOutput;
  fs::path output(options.output);
  size_t header_length = directory_header_length(layout.records);
  if (header_length > kMaxHeaderLength)  // check_blockers has refused such a tree already
    throw PackError("the directory would take " + std::to_string(header_length) +
                    " header bytes; at most 65,535 fit");
  // Written to standard output, the file has no name of its own yet: the field stays empty.
  fill_builtin_name(stub, to_stdout ? "" : builtin_name_for(output.filename().string()));

  std::optional<TemporaryOutput> out_file;
  if (to_stdout)
    out_file.emplace();
  else
    out_file.emplace(output);
  TemporaryOutput& out = *out_file;
  out.write(stub);
  uint64_t header_offset = out.position();
  out.write(std::vector<uint8_t>(header_length, 0));

  const std::vector<WorkItem>& items = layout.items;
  PackingProgress progress(items.size(), options.quiet);
  uint64_t bytes_in = 0;
  std::vector<uint64_t> item_offsets;
  {
    PackingPool pool(items, options.level);
    for (size_t i = 0; i < items.size(); ++i) {
      PackedBlock block = pool.take(i);
      const InputFile& file = *items[i].file;
      uint64_t block_size = block.copy_from_input ? 8 + file.size : block.bytes.size();
      if (out.position() + block_size + 4 > UINT32_MAX)
        throw PackError(items[i].archive_path +
                        ": the self-extracting file would reach 4 GiB, "
                        "beyond what block_offset and the trailer can address" +
                        (to_stdout ? "; a named -o OUTPUT is written as volumes" : ""));
      item_offsets.push_back(out.position());
      if (block.copy_from_input)
        copy_stored_input(out, file);
      else
        out.write(block.bytes);
      bytes_in += file.size;
      progress.show(i + 1, bytes_in, out.position() - header_offset);
    }
  }
  progress.finish();
  std::vector<uint64_t> offsets;
  for (const std::vector<size_t>& record : layout.entry_blocks)
    for (size_t item : record) offsets.push_back(item_offsets[item]);
  std::vector<uint8_t> trailer;
  append_be32(trailer, static_cast<uint32_t>(header_offset));
  out.write(trailer);
  out.pwrite_all(build_archive_header(layout.records, offsets), header_offset);
  check_outputs(options, &tree);  // once more: the packing took time
  if (to_stdout)
    out.commit_to_standard_output();
  else
    out.commit(output, options.force);
  finish_name_map(options, name_map, out.identity());
}

// Why one self-extracting file could not hold the tree, for a set made without --volume-size.
std::string why_volumes(const InputTree& tree, uint64_t stub_bytes, const BlockSpool& spool) {
  size_t header_length = tree_header_length(tree);
  if (header_length > kMaxHeaderLength)
    return "the directory needs " + with_commas(header_length) + " header bytes for " +
           files_in_folders(tree) + ", more than the 65,535 one self-extracting file holds";
  uint64_t bytes = stub_bytes + header_length + 4;
  for (uint64_t block : spool.block_bytes()) bytes += block;
  return "the tree takes " + with_commas(bytes) +
         " bytes packed, more than the 4 GiB one self-extracting file can address";
}

void write_volumes(const CreateOptions& options, const InputTree& tree, const Layout& layout,
                   const std::vector<uint8_t>& stub, const fs::path& stub_path,
                   const VolumeLimits& limits, const std::string& name_map,
                   const std::function<void(const std::string&)>& note) {
  fs::path output(options.output);
  BlockSpool spool(output);
  const std::vector<WorkItem>& items = layout.items;
  PackingProgress progress(items.size(), options.quiet);
  uint64_t bytes_in = 0;
  {
    PackingPool pool(items, options.level);
    for (size_t i = 0; i < items.size(); ++i) {
      PackedBlock block = pool.take(i);
      if (block.copy_from_input)
        spool.add_stored_input(*items[i].file);
      else
        spool.add_block(block.bytes);
      bytes_in += items[i].file->size;
      progress.show(i + 1, bytes_in, spool.spooled_bytes());
    }
  }
  progress.finish();

  std::vector<PlanRecord> plan_records;
  for (size_t r = 0; r < layout.records.size(); ++r) {
    PlanRecord record{layout.records[r].directory_name, {}};
    for (size_t e = 0; e < layout.records[r].entries.size(); ++e)
      record.entries.push_back(
          {layout.records[r].entries[e].name.size(), layout.entry_blocks[r][e]});
    plan_records.push_back(std::move(record));
  }
  VolumePlan plan = plan_volumes(plan_records, spool.block_bytes(), limits);
  if (!plan.oversized.empty()) {
    std::vector<std::string> lines;
    for (const OversizedEntry& o : plan.oversized) {
      size_t block = layout.entry_blocks[o.record][o.entry];
      lines.push_back(too_large_for_volume(layout.entry_files[o.record][o.entry]->met_path.string(),
                                           spool.block_bytes()[block], o.alone_bytes, limits,
                                           true));
    }
    BlockerReport report;
    report.add(lines,
               counted(lines.size(), "file too large for a volume", "files too large for a volume"),
               way_past_too_large(options), "the files too large for a volume");
    report.raise();
  }

  std::vector<std::string> names =
      volume_file_names(output.filename().string(), plan.volumes.size());
  std::vector<fs::path> paths;
  for (const std::string& name : names) paths.push_back(output.parent_path() / name);
  auto check_targets = [&] {
    for (size_t v = 1; v < paths.size(); ++v) check_output_target(paths[v], options.force, &tree);
  };
  for (size_t v = 1; v < paths.size(); ++v) {
    check_output_is_not_the_stub(paths[v], stub_path);
    if (!options.name_map.empty() && options.name_map != kStandardOutput)
      check_name_map_is_not_the_output(options.name_map, paths[v]);
  }
  check_targets();

  std::vector<std::unique_ptr<TemporaryOutput>> outs;
  for (size_t v = 0; v < plan.volumes.size(); ++v) {
    outs.push_back(std::make_unique<TemporaryOutput>(paths[v]));
    std::vector<uint8_t> own_stub = stub;
    fill_builtin_name(own_stub, builtin_name_for(names[v]));
    write_volume(*outs.back(), own_stub, layout.records, layout.entry_blocks, plan.volumes[v],
                 spool);
  }
  check_outputs(options, &tree);  // once more: the packing took time
  check_targets();
  commit_volumes(outs, paths, options.force);
  // Without --volume-size a set is made only because one file could not hold the tree: it says
  // why, once. A tree that might have passed 4 GiB and fits one volume after all is one file like
  // any other, and nothing is said.
  bool by_need = options.volume_size == 0;
  if (!by_need || paths.size() > 1) {
    if (by_need)
      note(why_volumes(tree, stub.size(), spool) + ": written as " + std::to_string(paths.size()) +
           " volumes, " + paths.front().string() + (paths.size() == 2 ? " and " : " to ") +
           paths.back().string());
    for (size_t v = 0; v < plan.volumes.size(); ++v)
      note(paths[v].string() + ": volume " + std::to_string(v + 1) + " of " +
           std::to_string(plan.volumes.size()) + ", " +
           counted(plan.volumes[v].entry_count, "file", "files") + ", " +
           with_commas(plan.volumes[v].file_bytes) + " bytes");
    // A volume left from an earlier, larger set would be shipped with this one by mistake.
    fs::path after = output.parent_path() /
                     volume_file_names(output.filename().string(), paths.size() + 1).back();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(after, ec)))
      note("warning: " + after.string() + " is no volume of this set; it was left as it is");
  }
  finish_name_map(options, name_map, outs[0]->identity());
}

}  // namespace

const CommandHelp kCreateHelp = {
    "sfxpack create -o OUTPUT [OPTION...] INPUT...\n",
    "create  packs every file below the INPUT files and folders into a self-extracting file.\n"
    "        A file goes into the archive's root; a folder gives its contents to the root and\n"
    "        its subfolders become folders of the archive. Names are folded to upper case and\n"
    "        must be DOS 8.3 names; the archive holds only these names, and no modes, times\n"
    "        or links (a line says what is dropped). Files with the same bytes are stored once.\n"
    "        Files over 8,421,120 bytes (256 chunks) cannot be compressed in this format and\n"
    "        are stored uncompressed, with a line for each. A tree that one file cannot hold\n"
    "        (a directory over 65,535 bytes, about 3,500 files, or 4 GiB) is written as\n"
    "        several, volumes, each complete on its own: OUTPUT, then OUTPUT with 2, 3, ...\n"
    "        before its extension; a line says so. Everything that stops a run is reported\n"
    "        at once, with the options that get past it.\n"
    "  -o OUTPUT      the self-extracting file to write; - writes it to standard output\n"
    "                 (not to a terminal), which takes no volumes\n"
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
    "  --exclude PATTERN  leave out what PATTERN matches (repeatable): a shell glob (* ? [...])\n"
    "                 matched against the name at every level, or, when it holds a '/',\n"
    "                 against the whole path below the input folder; a '/' at its end matches\n"
    "                 folders only\n"
    "  --volume-size SIZE  volumes of at most SIZE bytes each (K, M, G), or 360K, 720K, 1.2M,\n"
    "                 1.44M: the bytes a file can take on such a DOS floppy\n"
    "  -v, --verbose  also name the files behind the summaries (dropped, left out)\n"
    "  -q, --quiet    print nothing but errors\n"};

CreateOptions parse_create_options(const std::vector<std::string>& args) {
  CreateOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    // --option VALUE or --option=VALUE
    auto joined_value = [&](const std::string& option) -> std::optional<std::string> {
      if (a == option) return value(option.c_str());
      if (a.starts_with(option + "=")) return a.substr(option.size() + 1);
      return std::nullopt;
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
    } else if (a == "-v" || a == "--verbose") {
      options.verbose = true;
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
    } else if (std::optional<std::string> pattern = joined_value("--exclude")) {
      if (pattern->empty()) throw UsageError("--exclude needs a pattern");
      options.excludes.push_back(*pattern);
    } else if (std::optional<std::string> size = joined_value("--volume-size")) {
      options.volume_size = parse_volume_size(*size);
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
  if (options.quiet && options.verbose) throw UsageError("-q and -v cannot go together");
  if (options.volume_size && options.output == kStandardOutput)
    throw UsageError("volumes need a named OUTPUT, not -o -");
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
  try {
    std::vector<uint8_t> probe = stub;
    fill_builtin_name(probe, "");
  } catch (const std::invalid_argument& e) {
    throw PackError(stub_path.string() + ": " + e.what());
  }
  std::optional<VolumeLimits> volumes;
  if (options.volume_size) {
    volumes.emplace();
    volumes->stub_bytes = stub.size();
    volumes->file_bytes = options.volume_size;
    uint64_t least = single_entry_volume_bytes(stub.size(), 0, 1, 8);
    if (least > volumes->file_bytes)
      throw PackError("a volume of " + with_commas(volumes->file_bytes) +
                      " bytes cannot hold the " + with_commas(stub.size()) +
                      "-byte stub and a file (" + with_commas(least) + " bytes at the least)");
  }

  ScanOptions scan;
  scan.mangle = options.mangle;
  scan.links = options.links;
  scan.excludes = options.excludes;
  scan.header_bound = to_stdout ? kSingleScanBound : kVolumesScanBound;
  InputTree tree = scan_inputs(options.inputs, scan);
  // A named output takes as many volumes as the tree needs; each may take all that a
  // self-extracting file can address.
  if (!volumes && !to_stdout && !fits_one_file(tree, stub.size()))
    volumes = VolumeLimits{.stub_bytes = stub.size(), .file_bytes = UINT32_MAX};
  check_blockers(tree, options, volumes);
  check_not_empty(tree, options.inputs);
  check_outputs(options, &tree);
  for (const std::string& line : tree.skipped) note(line);
  for (const std::string& line : tree.mangled) note(line);
  if (options.verbose)
    for (const fs::path& path : tree.excluded) note("left out by --exclude: " + path.string());
  DropReport dropped = drop_report(tree);
  if (dropped.loses_more_than_times() || options.verbose) note(dropped.summary(options.verbose));
  if (options.verbose)
    for (const std::string& line : dropped.lines) note(line);
  std::string name_map = options.name_map.empty() ? "" : name_map_text(tree);

  Layout layout = lay_out(tree, note, options.level);
  if (volumes)
    write_volumes(options, tree, layout, stub, stub_path, *volumes, name_map, note);
  else
    write_single(options, tree, layout, stub, name_map);
  return 0;
}

}  // namespace sfx
