// The plan of an extraction and its windows: folders and blocks as tasks on every core, reports
// in directory order.
#include "packer/cli/extraction.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packer/cli/progress.h"
#include "packer/container/archive_check.h"
#include "packer/container/block_judge.h"
#include "packer/files/free_space.h"
#include "packer/names/extract_names.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"
#include "packer/parallel_tasks.h"

namespace sfx {
namespace {

// What a window may hold: open folders, and steps. Decoded output is held only while a block's
// files are written, one block per thread.
constexpr size_t kWindowFolders = 512;
constexpr size_t kWindowSteps = 8192;
constexpr size_t kCopyPiece = size_t{1} << 20;
constexpr size_t kNone = ~size_t{0};

// The stub writes such blocks whole, and so does extract: a block that lies before the
// directory's end, bytes behind the last chunk, a header that declares another size (warned).
constexpr BlockFaults kTolerated = {BlockFault::kBeforeBlocks, BlockFault::kUnusedTail,
                                    BlockFault::kSizeDiffers};

struct Block {
  uint32_t offset = 0;
  std::optional<JudgedBlock> judged;  // the verdict, kept for the run
  bool output_held = false;           // judged->decoded holds its output, while it is used
};

struct Step {
  const RecordView* record = nullptr;
  const EntryView* entry = nullptr;  // null: the folder of a record without entries
  std::string stored;                // as the messages name it
  bool makes_record_folder = false;  // an entry: the first chosen one of its record
  TreePath path;                     // an entry: where it goes
  std::string refusal;               // an entry: why it is not written anywhere
  size_t block = kNone;              // an entry that is not refused: its block
  // The record's folder, where this step makes it: a record without entries, or the first
  // chosen entry of a record.
  std::optional<std::vector<std::string>> record_levels;
  size_t folder = 0;         // an entry: the folder of its path
  size_t record_folder = 0;  // where record_levels is set: that folder
};

// A folder below the destination that the run may open: its level and the folder above it;
// folder 0 is the destination.
struct FolderNode {
  size_t parent = 0;
  std::string level;
  size_t depth = 0;
  bool exact = false;  // a host name from the name map, never matched by case
};

struct Line {
  bool warning;
  std::string text;
};

// What a step did, reported when its window is done.
struct Outcome {
  std::vector<Line> lines;
  bool failed = false;
  bool written = false;
  bool kept = false;          // an existing file left as it was, by --overwrite
  std::string shown;          // written or kept: the host path, for -v
  uint64_t stored_bytes = 0;  // written from a stored block
  void fail(std::string cause) {
    lines.push_back({false, std::move(cause)});
    failed = true;
  }
  void warn(std::string cause) { lines.push_back({true, std::move(cause)}); }
};

}  // namespace

class Extraction {
 public:
  Extraction(const ExtractOptions& options, const ArchiveFile& file, const ArchiveView& archive,
             const NameMap& map, OverwriteQuestion* question)
      : options_(options),
        file_(file),
        archive_(archive),
        map_(map),
        question_(question),
        shown_(printable(file.path())) {
    plan();
  }

  WriteDemand demand(uint64_t unit) const;
  int run(OutputTree& tree);

 private:
  // ---- the plan
  void plan();
  bool entry_chosen(const RecordView& record, const EntryView& entry);
  bool excluded(const RecordView& record, const EntryView* entry);
  std::optional<TreePath> record_path(const RecordView& record, std::string& refusal) const;
  Step entry_step(const RecordView& record, const EntryView& entry,
                  const std::optional<TreePath>& record_folder) const;
  size_t block_for(uint32_t offset);

  // ---- the windows
  size_t window_end(size_t begin) const;
  bool window_is_independent(size_t begin, size_t end) const;
  void prepare_step(size_t i);
  void judge(Block& block, std::vector<uint8_t>& space);
  void let_go(Block& block, std::vector<uint8_t>& space);
  void write_block(size_t block, const std::vector<size_t>& steps);
  void write_entry(size_t i);
  void report_step(size_t i);
  size_t intern_folder(const std::vector<std::string>& levels, size_t exact_levels);
  const Folder& folder_for(const TreePath& path, size_t folder);
  void make_record_folder(const RecordView& record, size_t folder, Outcome* report_to);

  const ExtractOptions& options_;
  const ArchiveFile& file_;
  const ArchiveView& archive_;
  const NameMap& map_;
  OutputTree* tree_ = nullptr;                 // from run() on
  OverwriteQuestion* question_;                // --overwrite=ask
  std::unique_ptr<ExtractProgress> progress_;  // made once the plan counts the chosen files
  const std::string shown_;

  std::vector<Pattern> patterns_;
  std::vector<bool> pattern_used_;
  bool given_patterns_ = false;
  std::vector<Pattern> excludes_;
  std::vector<bool> exclude_used_;
  std::vector<Step> steps_;
  std::vector<Outcome> outcomes_;
  std::vector<Block> blocks_;
  std::map<uint32_t, size_t> block_of_offset_;
  size_t chosen_ = 0;
  // Every folder the plan names, and the open ones of the current window, each opened once from
  // the one above it by whichever task needs it first, and kept open until the window is done.
  std::vector<FolderNode> folder_nodes_ = {FolderNode{}};
  std::map<std::vector<std::string>, size_t> folder_ids_;
  std::map<std::pair<size_t, std::string>, size_t> folder_children_;  // (parent, level) -> id
  struct FolderSlot {
    std::mutex mutex;
    std::unique_ptr<Folder> folder;
  };
  std::unique_ptr<FolderSlot[]> folders_;
  // Run step by step: the block last decoded, for the entries behind it that share it.
  size_t held_block_ = kNone;
  // Every file this run has written, to say when an entry replaces one of them.
  std::map<std::string, std::string> written_paths_;
  size_t done_ = 0, written_ = 0, failures_ = 0, replaced_ = 0, kept_ = 0;
  size_t stored_files_ = 0;
  uint64_t stored_bytes_ = 0;
};

// ---- the plan ---------------------------------------------------------------------------------

bool Extraction::entry_chosen(const RecordView& record, const EntryView& entry) {
  bool chosen = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (select_record(patterns_[i], record.directory_name, options_.recurse) &&
        match_name(patterns_[i], entry.name)) {
      chosen = true;
      pattern_used_[i] = true;
    }
  }
  return chosen && !excluded(record, &entry);
}

// Whether an --exclude pattern leaves out the entry, or (entry null) the folder of a record
// without entries: an exclude pattern leaves out what it would choose, but a folder only when
// the pattern has a folder part, so that `*.TMP` with -r does not take every empty folder along.
bool Extraction::excluded(const RecordView& record, const EntryView* entry) {
  bool out = false;
  for (size_t i = 0; i < excludes_.size(); ++i) {
    const Pattern& pattern = excludes_[i];
    if (!select_record(pattern, record.directory_name, options_.recurse)) continue;
    if (entry ? match_name(pattern, entry->name) : pattern.directory_length != 0) {
      out = true;
      exclude_used_[i] = true;
    }
  }
  return out;
}

std::optional<TreePath> Extraction::record_path(const RecordView& record,
                                                std::string& refusal) const {
  ComposedPath composed = compose_record_path(record.directory_name, options_.lower);
  if (!composed.refusal.empty()) {
    refusal = composed.refusal;
    return std::nullopt;
  }
  if (std::optional<TreePath> mapped = map_.folder(record.directory_name, composed.path))
    return mapped;
  return composed.path;
}

// record_folder: record_path of the record, composed once for all its entries.
Step Extraction::entry_step(const RecordView& record, const EntryView& entry,
                            const std::optional<TreePath>& record_folder) const {
  Step step;
  step.record = &record;
  step.entry = &entry;
  step.stored = record.directory_name + entry.name;
  if (const MappedName* mapped = map_.file(step.stored)) {
    step.path = mapped->path;
    step.refusal = mapped->refusal;
    return step;
  }
  ComposedPath composed = compose_entry_path(record.directory_name, entry.name, options_.lower);
  step.path = composed.path;
  step.refusal = composed.refusal;
  if (step.refusal.empty() && record_folder) {
    // The record's own levels come first in the entry's path; the map may rename them.
    std::copy(record_folder->levels.begin(), record_folder->levels.end(), step.path.levels.begin());
    step.path.exact_levels = record_folder->exact_levels;
  }
  return step;
}

// The first exact_levels levels are taken as the map gives them, the others matched by case: the
// same names may stand for different folders, so each level's key carries which it is.
size_t Extraction::intern_folder(const std::vector<std::string>& levels, size_t exact_levels) {
  if (levels.empty()) return 0;
  std::vector<std::string> keys;
  for (size_t i = 0; i < levels.size(); ++i)
    keys.push_back((i < exact_levels ? "=" : "~") + levels[i]);
  if (auto known = folder_ids_.find(keys); known != folder_ids_.end()) return known->second;
  size_t id = 0;
  std::vector<std::string> prefix;
  for (size_t i = 0; i < levels.size(); ++i) {
    prefix.push_back(keys[i]);
    auto [known, added] = folder_ids_.emplace(prefix, folder_nodes_.size());
    if (added) {
      folder_nodes_.push_back({id, levels[i], prefix.size(), i < exact_levels});
      folder_children_.emplace(std::pair(id, levels[i]), known->second);
    }
    id = known->second;
  }
  return id;
}

size_t Extraction::block_for(uint32_t offset) {
  auto [known, added] = block_of_offset_.emplace(offset, blocks_.size());
  if (added) blocks_.push_back(Block{offset, std::nullopt, false});
  return known->second;
}

void Extraction::plan() {
  for (const std::string& argument : options_.patterns)
    for (Pattern& pattern : pattern_words(argument)) patterns_.push_back(std::move(pattern));
  given_patterns_ = !patterns_.empty();
  if (patterns_.empty()) patterns_.push_back(Pattern{});  // the empty pattern: everything
  pattern_used_.assign(patterns_.size(), false);
  for (const std::string& argument : options_.excludes)
    for (Pattern& pattern : pattern_words(argument)) excludes_.push_back(std::move(pattern));
  exclude_used_.assign(excludes_.size(), false);
  for (const RecordView& record : archive_.records) {
    bool record_chosen = false;
    for (const Pattern& pattern : patterns_)
      record_chosen |= select_record(pattern, record.directory_name, options_.recurse);
    if (!record_chosen) continue;
    std::string refusal;
    const std::optional<TreePath> record_folder = record_path(record, refusal);
    const std::vector<std::string> no_levels;
    const std::vector<std::string>& levels = record_folder ? record_folder->levels : no_levels;
    const size_t exact = record_folder ? record_folder->exact_levels : 0;
    bool any_entry = false;
    for (const EntryView& entry : record.entries) {
      if (!entry_chosen(record, entry)) continue;
      Step step = entry_step(record, entry, record_folder);
      step.makes_record_folder = !any_entry;
      if (!any_entry) {
        step.record_levels = levels;
        step.record_folder = intern_folder(levels, exact);
      }
      step.folder = intern_folder(step.path.levels, step.path.exact_levels);
      any_entry = true;
      if (step.refusal.empty()) step.block = block_for(entry.block_offset);
      steps_.push_back(std::move(step));
      ++chosen_;
    }
    if (record.entries.empty()) {
      // An empty folder is chosen by every pattern that chooses its record.
      for (size_t i = 0; i < patterns_.size(); ++i)
        if (select_record(patterns_[i], record.directory_name, options_.recurse))
          pattern_used_[i] = true;
      if (excluded(record, nullptr)) continue;
      Step step;
      step.record = &record;
      step.stored = record.directory_name;
      step.record_levels = levels;
      step.record_folder = intern_folder(levels, exact);
      steps_.push_back(std::move(step));
    }
  }
  outcomes_.resize(steps_.size());
  folders_ = std::make_unique<FolderSlot[]>(folder_nodes_.size());
  progress_ = std::make_unique<ExtractProgress>(chosen_, !options_.quiet);
}

// ---- the windows ------------------------------------------------------------------------------

size_t Extraction::window_end(size_t begin) const {
  if (question_) return begin + 1;  // each entry reported before the next question
  std::set<size_t> folders;         // every folder the window opens
  auto count_new = [&](size_t folder, bool add) {
    size_t added = 0;
    for (; folder != 0 && !folders.count(folder); folder = folder_nodes_[folder].parent) {
      ++added;
      if (add) folders.insert(folder);
    }
    return added;
  };
  size_t end = begin;
  for (; end < steps_.size() && end - begin < kWindowSteps; ++end) {
    const Step& step = steps_[end];
    size_t record = step.record_levels ? step.record_folder : 0;
    size_t entry = step.entry ? step.folder : 0;
    if (end > begin &&
        folders.size() + count_new(record, false) + count_new(entry, false) > kWindowFolders)
      break;
    count_new(record, true);
    count_new(entry, true);
  }
  return end;
}

// No file of the window is written twice, and none stands where a folder of the window goes:
// the order of the file writes then cannot change what they do.
bool Extraction::window_is_independent(size_t begin, size_t end) const {
  if (question_) return false;
  std::set<size_t> folders;
  std::set<std::pair<size_t, std::string>> files;
  auto add_folders = [&](size_t folder) {
    for (; folder != 0 && folders.insert(folder).second; folder = folder_nodes_[folder].parent) {
    }
  };
  for (size_t i = begin; i < end; ++i) {
    const Step& step = steps_[i];
    if (step.record_levels) add_folders(step.record_folder);
    if (!step.entry) continue;
    add_folders(step.folder);
    if (!files.emplace(step.folder, step.path.file).second) return false;
  }
  for (const auto& file : files) {
    auto folder = folder_children_.find(file);
    if (folder != folder_children_.end() && folders.count(folder->second)) return false;
  }
  return true;
}

// Judges the block unless it was judged before and its output is not to be written; decodes
// it again when its output is to be written and was let go. Its output goes into space's room.
void Extraction::judge(Block& block, std::vector<uint8_t>& space) {
  if (block.judged) {
    const JudgedBlock& judged = *block.judged;
    bool writes_output =
        !judged.stored() && (options_.keep_damaged || !judged.first_fault(kTolerated));
    if (!writes_output || block.output_held) return;
  }
  block.judged = judge_block(
      file_, archive_, block.offset,
      options_.keep_damaged ? BlockReading::kKeepAll : BlockReading::kKeepSound, std::move(space));
  block.output_held = true;
}

// Gives the block's output room back to space.
void Extraction::let_go(Block& block, std::vector<uint8_t>& space) {
  space = std::move(block.judged->decoded);
  block.judged->decoded.clear();
  block.output_held = false;
}

// folder: path's folder as interned. Each level is opened once in a window, from the one above.
const Folder& Extraction::folder_for(const TreePath& path, size_t folder) {
  size_t depth = folder_nodes_[folder].depth;
  std::vector<size_t> chain(depth);
  for (size_t at = folder, i = depth; at != 0; at = folder_nodes_[at].parent) chain[--i] = at;
  const Folder* open = &tree_->root();
  for (size_t node : chain) {
    FolderSlot& slot = folders_[node];
    std::lock_guard lock(slot.mutex);
    // Not kept when it fails: the next entry below it tries again, as it would alone.
    if (!slot.folder)
      slot.folder = std::make_unique<Folder>(tree_->open_level(
          *open, folder_nodes_[node].level, folder_nodes_[node].depth <= path.made_levels,
          folder_nodes_[node].exact));
    open = slot.folder.get();
  }
  return *open;
}

// report_to: where a refused name or a folder that cannot be made is reported; the entries of a
// record report it each for themselves.
void Extraction::make_record_folder(const RecordView& record, size_t folder, Outcome* report_to) {
  std::string refusal;
  std::optional<TreePath> path = record_path(record, refusal);
  if (!path) {
    if (report_to) report_to->fail("refused: " + refusal);
    return;
  }
  if (path->levels.empty()) return;
  try {
    folder_for(*path, folder);
  } catch (const TreeError& e) {
    if (report_to) report_to->fail(e.what());
  }
}

// The folder pass of one step, in directory order: its record's folders, and its refusal.
void Extraction::prepare_step(size_t i) {
  const Step& step = steps_[i];
  Outcome& outcome = outcomes_[i];
  if (!step.entry) return make_record_folder(*step.record, step.record_folder, &outcome);
  if (step.makes_record_folder) make_record_folder(*step.record, step.record_folder, nullptr);
  if (!step.refusal.empty()) outcome.fail("refused: " + step.refusal);
}

// The entries of a window that one block fills, in directory order, with the block decoded once
// into this thread's room. Safe to run beside the other blocks of an independent window.
void Extraction::write_block(size_t b, const std::vector<size_t>& steps) {
  thread_local std::vector<uint8_t> space;
  Block& block = blocks_[b];
  judge(block, space);
  for (size_t i : steps) write_entry(i);
  let_go(block, space);  // the room for the next block
}

// An entry that was not refused: its block's fault, or its folder and its file.
void Extraction::write_entry(size_t i) {
  const Step& step = steps_[i];
  Outcome& outcome = outcomes_[i];
  const JudgedBlock& block = *blocks_[step.block].judged;
  const BlockFinding* fault = block.first_fault(kTolerated);
  if (fault && !options_.keep_damaged) return outcome.fail("not written: " + fault->message);
  try {
    const Folder& folder = folder_for(step.path, step.folder);
    FileTarget target;
    std::optional<ExtractedFile> made =
        tree_->create_new_file(folder, step.path.file, step.path.exact_file, target);
    if (!made && options_.overwrite != Overwrite::kAlways) {
      bool keep = true;
      if (question_) {  // one entry at a time: see window_end
        progress_->clear();
        keep = !question_->replace(printable(target.shown));
      }
      if (keep) {
        outcome.kept = true;
        outcome.shown = target.shown;
        return;
      }
    }
    if (!made) made.emplace(tree_->create_replacement(folder, target));
    ExtractedFile& out = *made;
    try {
      if (block.stored()) {
        for (uint64_t done = 0; done < block.stored_size;) {
          uint64_t left = block.stored_size - done;
          size_t piece = left < kCopyPiece ? static_cast<size_t>(left) : kCopyPiece;
          out.write(file_.read_at(block.stored_offset + done, piece));
          done += piece;
        }
      } else {
        out.write(block.decoded);
      }
    } catch (const std::exception& e) {
      if (!options_.keep_damaged) throw;  // out removes what it wrote
      std::string cause = e.what();
      out.place();
      return outcome.fail(cause + "; what was written is kept in " + out.shown());
    }
    out.place();
    if (fault)
      return outcome.fail(fault->message + "; what it decoded to is kept in " + out.shown());
    if (const BlockFinding* size = block.finding(BlockFault::kSizeDiffers))
      outcome.warn(size->message);
    outcome.written = true;
    outcome.shown = out.shown();
    if (block.stored()) outcome.stored_bytes = block.stored_size;
  } catch (const TreeError& e) {
    outcome.fail(e.what());
  } catch (const PackError& e) {
    outcome.fail(e.what());
  }
}

void Extraction::report_step(size_t i) {
  const Step& step = steps_[i];
  Outcome& outcome = outcomes_[i];
  if (step.entry) progress_->show(++done_, printable(step.stored));
  if (outcome.written) {
    // By the host path as written: names of another case that led to one file count as one.
    auto [earlier, first] = written_paths_.emplace(outcome.shown, step.stored);
    if (!first) {
      outcome.lines.insert(
          outcome.lines.begin(),
          {true, "replaces the file that " + earlier->second + " wrote earlier in this run"});
      earlier->second = step.stored;
      ++replaced_;
    }
  }
  for (const Line& line : outcome.lines) {
    if (line.warning && options_.quiet) continue;
    progress_->clear();
    std::fprintf(stderr, "sfxpack: %s: %s: %s%s\n", shown_.c_str(), printable(step.stored).c_str(),
                 line.warning ? "warning: " : "", printable(line.text).c_str());
  }
  if (options_.verbose && (outcome.written || outcome.kept)) {
    progress_->clear();
    std::printf("%s%s\n", printable(outcome.shown).c_str(), outcome.kept ? ": exists, kept" : "");
  }
  failures_ += outcome.failed;
  written_ += outcome.written;
  kept_ += outcome.kept;
  if (outcome.written && steps_[i].block != kNone && blocks_[steps_[i].block].judged->stored()) {
    ++stored_files_;
    stored_bytes_ += outcome.stored_bytes;
  }
  outcome = Outcome{};
}

// Every chosen file that is not refused counts with the size its block's header declares (a
// stored block with what it holds before the trailer; no header, nothing). The headers are read
// in offset order, many at a time: the blocks of a tree mostly lie close together.
WriteDemand Extraction::demand(uint64_t unit) const {
  constexpr size_t kHeaderRead = 64 * 1024;
  std::map<uint32_t, size_t> users;  // block offset -> the chosen files it fills
  for (const Step& step : steps_)
    if (step.entry && step.block != kNone) ++users[blocks_[step.block].offset];
  WriteDemand demand;
  const uint64_t end = archive_.blocks_end();
  std::vector<uint8_t> window;
  uint64_t window_start = 0;
  for (const auto& [offset, files] : users) {
    uint64_t size = 0;
    if (offset < end) {
      if (offset < window_start || offset + 18 > window_start + window.size()) {
        window_start = offset;
        try {
          file_.read_into(
              offset, static_cast<size_t>(std::min<uint64_t>(kHeaderRead, end - offset)), window);
        } catch (const PackError&) {
          window.clear();  // judged, and reported, when the block's turn comes
        }
      }
      std::span<const uint8_t> at(window);
      if (offset - window_start < window.size())
        if (std::optional<BlockHeader> header =
                parse_block_header(at.subspan(static_cast<size_t>(offset - window_start))))
          size = header->method == BlockMethod::kCompressed
                     ? header->unpacked_size
                     : std::min<uint64_t>(header->unpacked_size, end - offset - header->size());
    }
    demand.files += files;
    demand.bytes += files * size;
    demand.room += files * room_for(size, unit);
    if (files > 1) {
      demand.sharing_files += files;
      ++demand.shared_blocks;
    }
  }
  return demand;
}

int Extraction::run(OutputTree& tree) {
  tree_ = &tree;
  const size_t folders_before = tree_->folders_made();  // the DEST may be shared with other files
  for (size_t begin = 0; begin < steps_.size();) {
    size_t end = window_end(begin);
    if (window_is_independent(begin, end)) {
      // One task for each block with the entries it fills, and one for the folders each record
      // makes.
      // Files made in one folder wait for each other (the system locks the folder), so the
      // blocks are dealt out folder by folder in turn: those that run together mostly write in
      // different folders. The order of the tasks changes nothing that is written or said.
      std::map<size_t, std::vector<size_t>> by_block;
      std::vector<std::function<void()>> tasks, folder_tasks;
      std::map<size_t, std::vector<size_t>> blocks_by_folder;
      std::vector<size_t> folder_order;
      for (size_t i = begin; i < end; ++i) {
        const Step& step = steps_[i];
        Outcome* outcome = &outcomes_[i];
        if (!step.entry || step.makes_record_folder)
          folder_tasks.push_back([this, &step, outcome] {
            make_record_folder(*step.record, step.record_folder, step.entry ? nullptr : outcome);
          });
        if (!step.entry) continue;
        if (!step.refusal.empty()) {
          outcome->fail("refused: " + step.refusal);
          continue;
        }
        std::vector<size_t>& users = by_block[step.block];
        if (users.empty()) {
          auto [group, added] = blocks_by_folder.try_emplace(step.folder);
          if (added) folder_order.push_back(step.folder);
          group->second.push_back(step.block);
        }
        users.push_back(i);
      }
      for (size_t round = 0, left = by_block.size(); left > 0; ++round) {
        for (size_t folder : folder_order) {
          const std::vector<size_t>& blocks = blocks_by_folder.at(folder);
          if (round >= blocks.size()) continue;
          tasks.push_back([this, b = blocks[round], &by_block] { write_block(b, by_block.at(b)); });
          --left;
        }
      }
      // The records' folders last: most were opened by then for the files in them.
      tasks.insert(tasks.end(), folder_tasks.begin(), folder_tasks.end());
      run_parallel(tasks);
    } else {
      // Step by step, as the stub goes; a block stays decoded for the entries behind it.
      std::vector<uint8_t> space;
      for (size_t i = begin; i < end; ++i) {
        prepare_step(i);
        size_t b = steps_[i].block;
        if (b == kNone || outcomes_[i].failed) continue;
        if (held_block_ != b && held_block_ != kNone) let_go(blocks_[held_block_], space);
        judge(blocks_[b], space);
        held_block_ = b;
        write_entry(i);
      }
    }
    if (held_block_ != kNone) {
      std::vector<uint8_t> space;
      let_go(blocks_[held_block_], space);
      held_block_ = kNone;
    }
    for (size_t i = begin; i < end; ++i) report_step(i);
    for (size_t i = 0; i < folder_nodes_.size(); ++i) folders_[i].folder.reset();
    begin = end;
  }
  progress_->clear();
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (pattern_used_[i] || !given_patterns_) continue;
    std::fprintf(stderr, "sfxpack: %s: the pattern %s chooses nothing\n", shown_.c_str(),
                 printable(patterns_[i].word).c_str());
    ++failures_;
  }
  for (size_t i = 0; i < excludes_.size(); ++i)
    if (!exclude_used_[i] && !options_.quiet)
      std::fprintf(stderr, "sfxpack: %s: warning: --exclude %s leaves out nothing\n",
                   shown_.c_str(), printable(excludes_[i].word).c_str());
  const std::string kept = kept_ == 0 ? ""
                                      : ", " + std::to_string(kept_) + " existing file" +
                                            (kept_ == 1 ? "" : "s") + " kept";
  std::string stored;
  if (stored_files_)
    stored = shown_ + ": " + stored_files_text(stored_files_, stored_bytes_) +
             (stored_files_ == 1 ? " carries" : " carry") + " no checksum and " +
             (stored_files_ == 1 ? "was" : "were") + " not verified\n";
  if (failures_ != 0) {
    std::fprintf(stderr, "sfxpack: %s: %zu of %zu chosen files written%s, %zu failure%s\n",
                 shown_.c_str(), written_, chosen_, kept.c_str(), failures_,
                 failures_ == 1 ? "" : "s");
    if (!stored.empty()) std::fprintf(stderr, "sfxpack: %s", stored.c_str());
    return 1;
  }
  if (options_.quiet) return 0;
  const size_t folders = tree_->folders_made() - folders_before;
  std::printf(
      "%s: %zu file%s written%s%s, %zu folder%s made below %s\n", shown_.c_str(), written_,
      written_ == 1 ? "" : "s",
      replaced_ == 0 ? ""
                     : (" (" + std::to_string(replaced_) + " over one this run wrote)").c_str(),
      kept.c_str(), folders, folders == 1 ? "" : "s", printable(tree_->root().shown()).c_str());
  std::fputs(stored.c_str(), stdout);
  return 0;
}

ExtractionPlan::ExtractionPlan(const ExtractOptions& options, const ArchiveFile& file,
                               const ArchiveView& archive, const NameMap& map,
                               OverwriteQuestion* question)
    : extraction_(std::make_unique<Extraction>(options, file, archive, map, question)) {}

ExtractionPlan::~ExtractionPlan() = default;
ExtractionPlan::ExtractionPlan(ExtractionPlan&&) noexcept = default;

WriteDemand ExtractionPlan::demand(uint64_t unit) const {
  return extraction_->demand(unit);
}

int ExtractionPlan::run(OutputTree& tree) {
  return extraction_->run(tree);
}

}  // namespace sfx
