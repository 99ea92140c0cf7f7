// The checks behind `sfxpack test` and the marks of `sfxpack list`.
#include "packer/container/archive_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "packer/container/crc16.h"
#include "packer/method1/method1_decoder.h"
#include "packer/method1/method1_format.h"
#include "packer/names/dos_names.h"
#include "packer/pack_error.h"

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

struct BlockVerdict {
  std::string problem;  // empty: sound
  bool size_differs = false;
  uint64_t length = 0;  // header and body, where the header could be read
};

BlockVerdict check_block(const ArchiveFile& file, const ArchiveView& archive, uint32_t offset) {
  BlockLook look = read_block_header(file, archive, offset);
  BlockVerdict verdict;
  if (look.header) {
    const BlockHeader& h = *look.header;
    verdict.length =
        h.size() + uint64_t{h.method == BlockMethod::kStored ? h.unpacked_size : h.packed_size};
  }
  if (!look.problem.empty()) {
    verdict.problem = look.problem;
    return verdict;
  }
  const BlockHeader& h = *look.header;
  if (h.method == BlockMethod::kStored) return verdict;
  if (h.packed_size > kMaxStreamBytes) {
    verdict.problem =
        "packed_size " + std::to_string(h.packed_size) + " exceeds what 256 chunks can hold";
    return verdict;
  }
  std::vector<uint8_t> stream = file.read_at(uint64_t{offset} + 18, h.packed_size);
  uint16_t packed_crc = crc16(stream);
  char text[96];
  if (packed_crc != h.packed_crc) {
    std::snprintf(text, sizeof text, "packed CRC %04X, the header says %04X", packed_crc,
                  h.packed_crc);
    verdict.problem = text;
    return verdict;
  }
  DecodeResult decoded = decode_method1(stream, h.chunk_count);
  if (decoded.fault) {
    verdict.problem = "damaged stream in chunk " + std::to_string(decoded.fault->chunk) + " of " +
                      std::to_string(h.chunk_count) + " near stream offset " +
                      std::to_string(decoded.fault->stream_offset) + ": " + decoded.fault->what;
    return verdict;
  }
  if (decoded.output.size() != h.unpacked_size) {
    verdict.problem = "decodes to " + std::to_string(decoded.output.size()) +
                      " bytes, the header says " + std::to_string(h.unpacked_size) +
                      "; the stub writes all " + std::to_string(decoded.output.size());
    verdict.size_differs = true;
    return verdict;
  }
  uint16_t unpacked_crc = crc16(decoded.output);
  if (unpacked_crc != h.unpacked_crc) {
    std::snprintf(text, sizeof text, "unpacked CRC %04X, the header says %04X", unpacked_crc,
                  h.unpacked_crc);
    verdict.problem = text;
  }
  return verdict;
}

std::string some_names(const std::vector<CheckedEntry>& entries, const std::vector<size_t>& which) {
  std::string text;
  for (size_t i = 0; i < which.size() && i < kNamesShown; ++i)
    text += (i == 0 ? "" : ", ") + entries[which[i]].path;
  if (which.size() > kNamesShown)
    text += " and " + std::to_string(which.size() - kNamesShown) + " more";
  return text;
}

// Entries whose blocks start at the same offset, and blocks that run into the next one.
void find_shared_and_overlapping(ArchiveCheck& check, const std::map<uint32_t, uint64_t>& lengths) {
  std::map<uint32_t, std::vector<size_t>> by_offset;
  for (size_t i = 0; i < check.entries.size(); ++i)
    by_offset[check.entries[i].block_offset].push_back(i);
  for (const auto& [offset, users] : by_offset) {
    if (users.size() < 2) continue;
    ++check.shared_blocks;
    check.sharing_entries += users.size();
    for (size_t i : users) check.entries[i].shares_block = true;
    check.faults.push_back(std::to_string(users.size()) + " entries share the block at " +
                           std::to_string(offset) + " (" + some_names(check.entries, users) +
                           "); the stub writes it once for each");
  }
  // Blocks in offset order: one overlaps the furthest-reaching block that starts before it.
  std::optional<uint32_t> reach_owner;
  uint64_t reach = 0;
  for (const auto& [offset, users] : by_offset) {
    auto length = lengths.find(offset);
    if (length == lengths.end()) continue;  // no header: already a fault of its own
    if (reach_owner && offset < reach) {
      const std::vector<size_t>& owners = by_offset[*reach_owner];
      for (size_t i : users) check.entries[i].overlaps_block = true;
      for (size_t i : owners) check.entries[i].overlaps_block = true;
      check.faults.push_back(
          "the block at " + std::to_string(offset) + " (" + some_names(check.entries, users) +
          ") lies inside the block at " + std::to_string(*reach_owner) + " (" +
          some_names(check.entries, owners) + "), which runs to " + std::to_string(reach));
    }
    if (!reach_owner || offset + length->second > reach) {
      reach_owner = offset;
      reach = offset + length->second;
    }
  }
  for (const CheckedEntry& entry : check.entries) check.overlapping_entries += entry.overlaps_block;
}

std::string counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string ArchiveCheck::summary() const {
  std::vector<std::string> parts;
  if (sharing_entries)
    parts.push_back(counted(sharing_entries, "entry", "entries") + " share " +
                    counted(shared_blocks, "block", "blocks"));
  if (overlapping_entries)
    parts.push_back(counted(overlapping_entries, "entry has a block", "entries have blocks") +
                    " that overlap another");
  if (size_differences)
    parts.push_back(counted(size_differences, "entry decodes", "entries decode") +
                    " to another size than its header says");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

ArchiveCheck check_archive(const ArchiveFile& file, const ArchiveView& archive) {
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
  std::map<uint32_t, BlockVerdict> verdicts;
  std::map<uint32_t, uint64_t> lengths;
  for (const RecordView& record : archive.records) {
    std::string where = record.directory_name.empty() ? "\\ (root)" : record.directory_name;
    std::string problem = directory_name_problem(record.directory_name);
    if (!problem.empty()) check.faults.push_back("record " + where + ": " + problem);
    for (const EntryView& entry : record.entries) {
      CheckedEntry checked;
      checked.path = record.directory_name + entry.name;
      checked.block_offset = entry.block_offset;
      if (std::optional<std::string> bad = dos_name_problem(entry.name))
        checked.faults.push_back("name: " + *bad);
      auto known = verdicts.find(entry.block_offset);
      if (known == verdicts.end()) {
        BlockVerdict verdict;
        try {
          verdict = check_block(file, archive, entry.block_offset);
        } catch (const PackError& e) {
          verdict.problem = e.what();
        }
        known = verdicts.emplace(entry.block_offset, verdict).first;
        if (verdict.length) lengths[entry.block_offset] = verdict.length;
      }
      if (!known->second.problem.empty())
        checked.faults.push_back("block at " + std::to_string(entry.block_offset) + ": " +
                                 known->second.problem);
      checked.size_differs = known->second.size_differs;
      check.size_differences += checked.size_differs;
      for (const std::string& fault : checked.faults)
        check.faults.push_back(checked.path + ": " + fault);
      check.entries.push_back(std::move(checked));
    }
  }
  find_shared_and_overlapping(check, lengths);
  return check;
}

}  // namespace sfx
