// `sfxpack extract`: writes the files of a self-extracting file of this format, whatever its
// stub, below a folder, decoding every block with the packer's own decoder; nothing is run.
//
// Names, patterns and -r follow the stub: its folding, its refusals and its selection. Where the
// stub would write a damaged file, extract writes nothing unless asked to keep it, and says why.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packer/cli/commands.h"
#include "packer/cli/number_text.h"
#include "packer/cli/progress.h"
#include "packer/container/archive_reader.h"
#include "packer/container/crc16.h"
#include "packer/files/output_tree.h"
#include "packer/method1/method1_decoder.h"
#include "packer/method1/method1_format.h"
#include "packer/names/extract_names.h"
#include "packer/names/name_map_reader.h"
#include "packer/names/printable.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

constexpr size_t kCopyPiece = size_t{1} << 20;

// What a block holds, found out before anything is created for it.
struct BlockContents {
  bool stored = false;
  uint64_t stored_offset = 0, stored_size = 0;  // stored: the bytes to copy from the archive
  std::vector<uint8_t> decoded;                 // compressed: the decoded output
  std::string damage;                           // empty: sound
  std::string note;                             // sound, but the header's size is wrong
};

BlockContents read_block(const ArchiveFile& file, const ArchiveView& archive, uint32_t offset) {
  BlockContents block;
  const uint64_t end = archive.blocks_end();
  if (offset >= end) {
    block.damage = "block_offset " + std::to_string(offset) +
                   " lies beyond the end of the archive (" + std::to_string(end) + ")";
    return block;
  }
  const uint64_t room = end - offset;
  std::vector<uint8_t> head = file.read_at(offset, static_cast<size_t>(room < 18 ? room : 18));
  std::optional<BlockHeader> header = parse_block_header(head);
  if (!header) {
    bool signed_ok =
        head.size() >= 4 && head[0] == 'Q' && head[1] == 'V' && head[2] == 'X' && head[3] <= 1;
    block.damage =
        signed_ok ? "the block header is cut short by the end of the archive"
                  : "no block signature QVX with method 0 or 1 at offset " + std::to_string(offset);
    return block;
  }
  const uint64_t available = room - static_cast<uint64_t>(header->size());
  if (header->method == BlockMethod::kStored) {
    block.stored = true;
    block.stored_offset = uint64_t{offset} + 8;
    block.stored_size = header->unpacked_size;
    if (block.stored_size > available) {
      block.stored_size = available;
      block.damage = "the stored block of " + std::to_string(header->unpacked_size) +
                     " bytes is cut short by the end of the archive after " +
                     std::to_string(available);
    }
    return block;
  }
  uint64_t take = header->packed_size < available ? header->packed_size : available;
  if (take > kMaxStreamBytes) take = kMaxStreamBytes;
  std::vector<uint8_t> stream = file.read_at(uint64_t{offset} + 18, static_cast<size_t>(take));
  DecodeResult result = decode_method1(stream, header->chunk_count);
  block.decoded = std::move(result.output);
  uint16_t packed_crc = crc16(stream);
  uint16_t unpacked_crc = crc16(block.decoded);
  if (header->packed_size > kMaxStreamBytes) {
    block.damage =
        "packed_size " + std::to_string(header->packed_size) + " is more than 256 chunks can read";
  } else if (take < header->packed_size) {
    block.damage = "the stream of " + std::to_string(header->packed_size) +
                   " bytes is cut short by the end of the archive after " + std::to_string(take);
  } else if (packed_crc != header->packed_crc) {
    block.damage =
        "packed CRC " + hex16(packed_crc) + ", the header says " + hex16(header->packed_crc);
  } else if (result.fault && !result.fault->unused_tail) {
    block.damage = "damaged stream in chunk " + std::to_string(result.fault->chunk) + " of " +
                   std::to_string(header->chunk_count) + " near stream offset " +
                   std::to_string(result.fault->stream_offset) + ": " + result.fault->what;
  } else if (unpacked_crc != header->unpacked_crc) {
    block.damage =
        "unpacked CRC " + hex16(unpacked_crc) + ", the header says " + hex16(header->unpacked_crc);
  } else if (block.decoded.size() != header->unpacked_size) {
    block.note = "decodes to " + std::to_string(block.decoded.size()) +
                 " bytes with both CRCs right, the header says " +
                 std::to_string(header->unpacked_size);
  }
  return block;
}

class Extraction {
 public:
  Extraction(const ExtractOptions& options, const ArchiveFile& file, const ArchiveView& archive,
             const NameMap& map, OutputTree& tree)
      : options_(options), file_(file), archive_(archive), map_(map), tree_(tree) {
    for (const std::string& argument : options.patterns)
      for (Pattern& pattern : pattern_words(argument)) patterns_.push_back(std::move(pattern));
    given_patterns_ = !patterns_.empty();
    if (patterns_.empty()) patterns_.push_back(Pattern{});  // the empty pattern: everything
    pattern_used_.assign(patterns_.size(), false);
  }

  int run();

 private:
  bool record_chosen(const RecordView& record);
  bool entry_chosen(const RecordView& record, const EntryView& entry);
  std::optional<TreePath> record_path(const RecordView& record, std::string& refusal) const;
  void make_record_folder(const RecordView& record, bool report_refusal);
  void extract_entry(const RecordView& record, const EntryView& entry);
  void write_entry(const std::string& stored, const TreePath& path, uint32_t block_offset);
  const Folder& folder_for(const TreePath& path);
  std::shared_ptr<const BlockContents> block_at(uint32_t offset);

  void fail(const std::string& stored, const std::string& cause) {
    progress_->clear();
    std::fprintf(stderr, "sfxpack: %s: %s: %s\n", printable(file_.path()).c_str(),
                 printable(stored).c_str(), printable(cause).c_str());
    ++failures_;
  }
  void warn(const std::string& stored, const std::string& cause) {
    progress_->clear();
    std::fprintf(stderr, "sfxpack: %s: %s: warning: %s\n", printable(file_.path()).c_str(),
                 printable(stored).c_str(), printable(cause).c_str());
  }

  const ExtractOptions& options_;
  const ArchiveFile& file_;
  const ArchiveView& archive_;
  const NameMap& map_;
  OutputTree& tree_;
  std::vector<Pattern> patterns_;
  std::vector<bool> pattern_used_;
  bool given_patterns_ = false;
  std::unique_ptr<ExtractProgress> progress_;
  size_t done_ = 0, written_ = 0, failures_ = 0;
  // The folder last opened, kept for the entries behind it.
  std::optional<TreePath> open_path_;
  Folder open_folder_;
  // The compressed block last decoded, for entries that share it.
  uint32_t cached_offset_ = 0;
  std::shared_ptr<const BlockContents> cached_;
};

bool Extraction::record_chosen(const RecordView& record) {
  bool chosen = false;
  for (const Pattern& pattern : patterns_)
    chosen |= select_record(pattern, record.directory_name, options_.recurse);
  return chosen;
}

bool Extraction::entry_chosen(const RecordView& record, const EntryView& entry) {
  bool chosen = false;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (select_record(patterns_[i], record.directory_name, options_.recurse) &&
        match_name(patterns_[i], entry.name)) {
      chosen = true;
      pattern_used_[i] = true;
    }
  }
  return chosen;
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

const Folder& Extraction::folder_for(const TreePath& path) {
  TreePath folder_path = path;
  folder_path.file.clear();
  if (!open_path_ || open_path_->levels != folder_path.levels ||
      open_path_->made_levels < folder_path.made_levels) {
    open_path_.reset();
    open_folder_ = tree_.open_folder(folder_path);
    open_path_ = folder_path;
  }
  return open_folder_;
}

std::shared_ptr<const BlockContents> Extraction::block_at(uint32_t offset) {
  if (cached_ && cached_offset_ == offset) return cached_;
  auto block = std::make_shared<const BlockContents>(read_block(file_, archive_, offset));
  if (!block->stored) {
    cached_ = block;
    cached_offset_ = offset;
  }
  return block;
}

// report_refusal: whether a refused name or a folder that cannot be made is reported here; the
// entries of a record report it each for themselves.
void Extraction::make_record_folder(const RecordView& record, bool report_refusal) {
  std::string refusal;
  std::optional<TreePath> path = record_path(record, refusal);
  if (!path) {
    if (report_refusal) fail(record.directory_name, "refused: " + refusal);
    return;
  }
  if (path->levels.empty()) return;
  try {
    folder_for(*path);
  } catch (const TreeError& e) {
    if (report_refusal) fail(record.directory_name, e.what());
  }
}

void Extraction::extract_entry(const RecordView& record, const EntryView& entry) {
  const std::string stored = record.directory_name + entry.name;
  progress_->show(++done_, printable(stored));
  if (const MappedName* mapped = map_.file(stored)) {
    if (!mapped->refusal.empty()) return fail(stored, "refused: " + mapped->refusal);
    return write_entry(stored, mapped->path, entry.block_offset);
  }
  ComposedPath composed = compose_entry_path(record.directory_name, entry.name, options_.lower);
  if (!composed.refusal.empty()) return fail(stored, "refused: " + composed.refusal);
  std::string refusal;
  if (std::optional<TreePath> folder = record_path(record, refusal)) {
    // The record's own levels come first in the entry's path; the map may rename them.
    std::copy(folder->levels.begin(), folder->levels.end(), composed.path.levels.begin());
  }
  write_entry(stored, composed.path, entry.block_offset);
}

void Extraction::write_entry(const std::string& stored, const TreePath& path,
                             uint32_t block_offset) {
  std::shared_ptr<const BlockContents> block;
  try {
    block = block_at(block_offset);
  } catch (const PackError& e) {
    return fail(stored, e.what());
  }
  if (!block->damage.empty() && !options_.keep_damaged)
    return fail(stored, "not written: " + block->damage);
  try {
    const Folder& folder = folder_for(path);
    ExtractedFile out = tree_.create_file(folder, path.file);
    try {
      if (block->stored) {
        for (uint64_t done = 0; done < block->stored_size;) {
          uint64_t left = block->stored_size - done;
          size_t piece = left < kCopyPiece ? static_cast<size_t>(left) : kCopyPiece;
          out.write(file_.read_at(block->stored_offset + done, piece));
          done += piece;
        }
      } else {
        out.write(block->decoded);
      }
      out.close();
    } catch (const std::exception&) {
      if (!options_.keep_damaged) out.discard();
      throw;
    }
    if (!block->damage.empty())
      return fail(stored, block->damage + "; what it decoded to is kept in " + out.shown());
    if (!block->note.empty()) warn(stored, block->note);
    ++written_;
  } catch (const TreeError& e) {
    fail(stored, e.what());
  } catch (const PackError& e) {
    fail(stored, e.what());
  }
}

int Extraction::run() {
  size_t chosen = 0;
  for (const RecordView& record : archive_.records)
    for (const EntryView& entry : record.entries) chosen += entry_chosen(record, entry);
  progress_ = std::make_unique<ExtractProgress>(chosen);
  for (const RecordView& record : archive_.records) {
    if (!record_chosen(record)) continue;
    bool any_entry = false;
    for (const EntryView& entry : record.entries) {
      if (!entry_chosen(record, entry)) continue;
      if (!any_entry) make_record_folder(record, false);
      any_entry = true;
      extract_entry(record, entry);
    }
    if (record.entries.empty()) {
      // An empty folder is chosen by every pattern that chooses its record.
      for (size_t i = 0; i < patterns_.size(); ++i)
        if (select_record(patterns_[i], record.directory_name, options_.recurse))
          pattern_used_[i] = true;
      make_record_folder(record, true);
    }
  }
  progress_->clear();
  const std::string shown = printable(file_.path());
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (pattern_used_[i] || !given_patterns_) continue;
    std::fprintf(stderr, "sfxpack: %s: the pattern %s chooses nothing\n", shown.c_str(),
                 printable(patterns_[i].word).c_str());
    ++failures_;
  }
  if (failures_ != 0) {
    std::fprintf(stderr, "sfxpack: %s: %zu of %zu chosen files written, %zu failure%s\n",
                 shown.c_str(), written_, chosen, failures_, failures_ == 1 ? "" : "s");
    return 1;
  }
  std::printf("%s: %zu file%s written, %zu folder%s made below %s\n", shown.c_str(), written_,
              written_ == 1 ? "" : "s", tree_.folders_made(), tree_.folders_made() == 1 ? "" : "s",
              printable(tree_.root().shown()).c_str());
  return 0;
}

}  // namespace

const CommandHelp kExtractHelp = {
    "sfxpack extract [-r] [--lower] [--keep-damaged] [--name-map MAP] FILE [DEST]\n"
    "                       [PATTERN...]\n",
    "extract writes the files of FILE below DEST (default: the current folder) without running\n"
    "        it, with the stub's name rules; PATTERNs and -r choose files as for the stub\n"
    "  -r             a PATTERN also chooses the folders below its folder\n"
    "  --lower        write names in lower case\n"
    "  --keep-damaged also keep what a damaged file decoded to\n"
    "  --name-map MAP write each file that MAP names under its original path\n"};

ExtractOptions parse_extract_options(const std::vector<std::string>& args) {
  ExtractOptions options;
  std::vector<std::string> words;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      words.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (is_help_option(a)) {
      options.help = true;
      return options;
    } else if (a == "-r" || a == "--recurse") {
      options.recurse = true;
    } else if (a == "--lower") {
      options.lower = true;
    } else if (a == "--keep-damaged") {
      options.keep_damaged = true;
    } else if (a == "--name-map") {
      if (i + 1 >= args.size()) throw UsageError("--name-map needs a value");
      options.name_map = args[++i];
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (words.empty()) throw UsageError("extract needs a FILE");
  options.archive = words[0];
  if (words.size() > 1) options.destination = words[1];
  options.patterns.assign(words.begin() + std::min<size_t>(2, words.size()), words.end());
  return options;
}

int run_extract(const ExtractOptions& options) {
  NameMap map = options.name_map.empty() ? NameMap() : NameMap::read(options.name_map);
  ArchiveFile file(options.archive);
  ArchiveView archive = read_archive(file);
  std::unique_ptr<OutputTree> tree;
  try {
    tree = std::make_unique<OutputTree>(options.destination, file.identity());
  } catch (const TreeError& e) {
    throw PackError(e.what());
  }
  return Extraction(options, file, archive, map, *tree).run();
}

}  // namespace sfx
