// The checks behind `sfxpack test` and the marks of `sfxpack list`.
#include "packer/container/archive_check.h"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "packer/names/dos_names.h"
#include "packer/names/extract_names.h"
#include "packer/parallel_tasks.h"

namespace sfx {
namespace {

constexpr size_t kNamesShown = 3;

std::string directory_name_problem(const std::string& name) {
  if (name.empty()) return "";
  if (name.back() != '\\') return "does not end in a backslash";
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('\\', start);
    std::optional<std::string> problem = dos_name_problem(name.substr(start, end - start));
    if (problem) return "level '" + name.substr(start, end - start) + "': " + *problem;
    start = end + 1;
  }
  return "";
}

std::string record_shown(const std::string& directory_name) {
  return directory_name.empty() ? "\\ (root)" : directory_name;
}

// Every distinct block once: its header alone, or judged in full on every usable core.
void judge_blocks(const ArchiveFile& file, const ArchiveView& archive,
                  std::vector<CheckedBlock>& blocks, bool decode) {
  if (!decode) {
    for (CheckedBlock& block : blocks)
      block.judged = judge_block(file, archive, block.offset, BlockReading::kHeaderOnly);
    return;
  }
  std::vector<std::function<void()>> tasks;
  tasks.reserve(blocks.size());
  for (CheckedBlock& block : blocks)
    tasks.push_back([&file, &archive, &block] {
      block.judged = judge_block(file, archive, block.offset, BlockReading::kVerify);
    });
  run_parallel(tasks);
}

std::string some_names(const std::vector<CheckedEntry>& entries, const std::vector<size_t>& which) {
  std::string text;
  for (size_t i = 0; i < which.size() && i < kNamesShown; ++i)
    text += (i == 0 ? "" : ", ") + entries[which[i]].path;
  if (which.size() > kNamesShown)
    text += " and " + std::to_string(which.size() - kNamesShown) + " more";
  return text;
}

// Entries whose blocks start at the same offset (sound: one block for files with the same bytes),
// and blocks that start inside another one.
void find_shared_and_overlapping(ArchiveCheck& check) {
  std::map<uint32_t, std::vector<size_t>> by_offset;
  for (size_t i = 0; i < check.entries.size(); ++i)
    by_offset[check.entries[i].block_offset].push_back(i);
  for (const auto& [offset, users] : by_offset) {
    if (users.size() < 2) continue;
    ++check.shared_blocks;
    check.sharing_entries += users.size();
    for (size_t i : users) check.entries[i].shares_block = true;
  }
  // Blocks in offset order: one overlaps the furthest-reaching block that starts before it.
  std::optional<uint32_t> reach_owner;
  uint64_t reach = 0;
  for (const auto& [offset, users] : by_offset) {
    uint64_t length = check.blocks[check.entries[users[0]].block].judged.length;
    if (length == 0) continue;  // no header: already a fault of its own
    if (reach_owner && offset < reach) {
      const std::vector<size_t>& owners = by_offset[*reach_owner];
      for (size_t i : users) check.entries[i].overlaps_block = true;
      for (size_t i : owners) check.entries[i].overlaps_block = true;
      check.faults.push_back(
          "the block at " + std::to_string(offset) + " (" + some_names(check.entries, users) +
          ") lies inside the block at " + std::to_string(*reach_owner) + " (" +
          some_names(check.entries, owners) + "), which runs to " + std::to_string(reach));
    }
    if (!reach_owner || offset + length > reach) {
      reach_owner = offset;
      reach = offset + length;
    }
  }
  for (const CheckedEntry& entry : check.entries) check.overlapping_entries += entry.overlaps_block;
}

// The files and folders the stub leaves below its destination, as far as the directory shows
// them: one name cannot be both. Keys are folded levels joined by '\'.
struct StubTree {
  std::map<std::string, size_t> files;    // the entry that wrote each file
  std::map<std::string, size_t> folders;  // the first entry whose record made each folder
};

std::string joined_levels(const TreePath& path, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) key += (i == 0 ? "" : "\\") + path.levels[i];
  return key;
}

// Walks one entry as the stub does: its record's folders are made up to the first level that is
// a file already, then its file is written unless a level it needs is a file or a folder stands
// at its name. Returns the fault when the stub refuses it for that, or nothing.
std::optional<std::string> tree_clash(StubTree& tree, const std::vector<CheckedEntry>& entries,
                                      size_t index, const TreePath& path) {
  for (size_t level = 1; level <= path.levels.size(); ++level) {
    const std::string folder = joined_levels(path, level);
    auto file = tree.files.find(folder);
    if (file != tree.files.end())
      return "its folder " + folder + "\\ cannot be made: the stub writes the earlier entry " +
             entries[file->second].path + " there as a file, and refuses this one (Open)";
    // Levels that come from the entry's own name are needed but never made.
    if (level <= path.made_levels) tree.folders.emplace(folder, index);
  }
  const std::string levels = joined_levels(path, path.levels.size());
  const std::string file = levels.empty() ? path.file : levels + "\\" + path.file;
  auto folder = tree.folders.find(file);
  if (folder != tree.folders.end())
    return "the stub makes the folder " + file + "\\ here for the earlier entry " +
           entries[folder->second].path + ", and refuses this file (Open)";
  tree.files.emplace(file, index);
  return std::nullopt;
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string stored_files_text(size_t files, uint64_t bytes) {
  return counted(files, "stored file", "stored files") + " (" + std::to_string(bytes) + " byte" +
         (bytes == 1 ? "" : "s") + ")";
}

std::string ArchiveCheck::sharing() const {
  if (!sharing_entries) return "";
  return counted(sharing_entries, "entry", "entries") + " share " +
         counted(shared_blocks, "block", "blocks");
}

std::string ArchiveCheck::summary() const {
  std::vector<std::string> parts;
  if (overlapping_entries)
    parts.push_back(counted(overlapping_entries, "entry has a block", "entries have blocks") +
                    " that overlap another");
  if (size_differences)
    parts.push_back(counted(size_differences, "entry decodes", "entries decode") +
                    " to another size than its header says");
  if (same_folder_records)
    parts.push_back(
        counted(same_folder_records, "record repeats a folder", "records repeat a folder"));
  if (same_file_entries)
    parts.push_back(counted(same_file_entries, "entry replaces", "entries replace") +
                    " an earlier one of the same name");
  if (folder_clashes)
    parts.push_back(counted(folder_clashes, "entry clashes", "entries clash") +
                    " with a folder or file of the same name");
  if (long_paths)
    parts.push_back(counted(long_paths, "path is", "paths are") +
                    " longer than the stub can compose");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

ArchiveCheck check_archive(const ArchiveFile& file, const ArchiveView& archive, bool decode) {
  ArchiveCheck check;
  if (archive.directory_crc != archive.computed_directory_crc) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "directory: directory_crc is %04X, the directory's CRC is %04X",
                  archive.directory_crc, archive.computed_directory_crc);
    check.faults.push_back(text);
  }
  if (archive.records.empty() || !archive.records[0].directory_name.empty())
    check.faults.push_back("directory: the first record is not the root record");

  std::map<uint32_t, size_t> block_of;
  for (const RecordView& record : archive.records) {
    for (const EntryView& entry : record.entries) {
      auto [known, added] = block_of.emplace(entry.block_offset, check.blocks.size());
      if (added) check.blocks.push_back({entry.block_offset, {}});
      CheckedEntry checked;
      checked.path = record.directory_name + entry.name;
      checked.block_offset = entry.block_offset;
      checked.block = known->second;
      check.entries.push_back(std::move(checked));
    }
  }
  judge_blocks(file, archive, check.blocks, decode);

  // Names as the stub folds them into its path: a folder it makes twice, a file it writes twice.
  std::map<std::string, const RecordView*> folders;
  std::map<std::string, size_t> files;
  StubTree tree;
  size_t next_entry = 0;
  for (const RecordView& record : archive.records) {
    const std::string folder = fold_name(record.directory_name);
    std::string where = "record " + record_shown(record.directory_name);
    std::string problem = directory_name_problem(record.directory_name);
    if (!problem.empty()) check.faults.push_back(where + ": " + problem);
    auto [first_record, new_folder] = folders.emplace(folder, &record);
    if (!new_folder) {
      ++check.same_folder_records;
      check.faults.push_back(where + ": the stub makes the same folder as for the record " +
                             record_shown(first_record->second->directory_name) +
                             " at header offset " + std::to_string(first_record->second->offset));
    }
    for (const EntryView& entry : record.entries) {
      CheckedEntry& checked = check.entries[next_entry++];
      if (std::optional<std::string> bad = dos_name_problem(entry.name))
        checked.faults.push_back("name: " + *bad);
      const std::string stub_path = folder + fold_name(entry.name);
      if (stub_path.size() > kStubPathBytes) {
        checked.path_too_long = true;
        ++check.long_paths;
        checked.faults.push_back("its path is " + std::to_string(stub_path.size()) +
                                 " bytes; the stub composes at most " +
                                 std::to_string(kStubPathBytes) +
                                 ", the destination included, and refuses it (Open)");
      } else if (stub_path.size() > check.longest_path) {
        check.longest_path = stub_path.size();
        check.longest_path_name = checked.path;
      }
      auto [first_file, new_file] = files.emplace(stub_path, next_entry - 1);
      if (!new_file) {
        checked.same_file = true;
        ++check.same_file_entries;
        checked.faults.push_back("the stub writes it to the same file as the earlier entry " +
                                 check.entries[first_file->second].path + ", which it replaces");
      }
      // A path the stub refuses already makes and writes nothing.
      ComposedPath composed = compose_entry_path(record.directory_name, entry.name, false);
      if (!checked.path_too_long && composed.refusal.empty()) {
        if (std::optional<std::string> clash =
                tree_clash(tree, check.entries, next_entry - 1, composed.path)) {
          checked.folder_clash = true;
          ++check.folder_clashes;
          checked.faults.push_back(*clash);
        }
      }
      const JudgedBlock& block = check.blocks[checked.block].judged;
      for (const BlockFinding& finding : block.findings)
        checked.faults.push_back("block at " + std::to_string(entry.block_offset) + ": " +
                                 finding.message);
      checked.size_differs = block.finding(BlockFault::kSizeDiffers) != nullptr;
      check.size_differences += checked.size_differs;
      if (block.stored() && !block.first_fault({BlockFault::kBeforeBlocks})) {
        ++check.stored_files;
        check.stored_bytes += block.stored_size;
      }
      for (const std::string& fault : checked.faults)
        check.faults.push_back(checked.path + ": " + fault);
    }
  }
  find_shared_and_overlapping(check);
  return check;
}

}  // namespace sfx
