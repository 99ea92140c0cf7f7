// Planning volumes: a walk over the records in directory order that places whole folders where
// they fit and splits only what fits nowhere whole.
#include "packer/container/volume_plan.h"

namespace sfx {
namespace {

constexpr size_t kArchiveHeaderBytes = 8;
constexpr uint64_t kTrailerBytes = 4;
constexpr size_t kNoVolume = SIZE_MAX;

class Planner {
 public:
  Planner(const std::vector<PlanRecord>& records, const std::vector<uint64_t>& block_bytes,
          const VolumeLimits& limits)
      : records_(records),
        block_bytes_(block_bytes),
        limits_(limits),
        block_volume_(block_bytes.size(), kNoVolume),
        block_seen_(block_bytes.size(), 0),
        subtree_end_(records.size(), records.size()) {
    // Records come in directory order, so a folder's subtree is the run of records behind it
    // whose names start with its own.
    std::vector<size_t> open;
    for (size_t j = 0; j < records.size(); ++j) {
      while (!open.empty() &&
             !records[j].directory_name.starts_with(records[open.back()].directory_name)) {
        subtree_end_[open.back()] = j;
        open.pop_back();
      }
      open.push_back(j);
    }
  }

  VolumePlan run() {
    if (records_.empty()) return {};
    open_volume();
    place_subtree(0);
    return std::move(plan_);
  }

 private:
  struct Cost {
    size_t header = 0;
    uint64_t blocks = 0;
  };

  Volume& current() { return plan_.volumes.back(); }
  size_t current_index() const { return plan_.volumes.size() - 1; }
  static size_t record_bytes(const PlanRecord& record) {
    return kPlanRecordBytes + record.directory_name.size();
  }
  static size_t entry_bytes(const PlanEntry& entry) { return entry.name_bytes + kPlanEntryBytes; }

  bool fits(size_t header, uint64_t blocks) const {
    return header <= limits_.header_bytes &&
           limits_.stub_bytes + header + blocks + kTrailerBytes <= limits_.file_bytes;
  }
  bool fits_current(const Cost& more) {
    return fits(current().header_length + more.header, blocks_bytes_ + more.blocks);
  }

  void open_volume() {
    plan_.volumes.emplace_back();
    current().parts.push_back({0, 0, 0});  // the root record comes first in every volume
    current().header_length = kArchiveHeaderBytes + record_bytes(records_[0]);
    blocks_bytes_ = 0;
    update_file_bytes();
  }

  void update_file_bytes() {
    current().file_bytes =
        limits_.stub_bytes + current().header_length + blocks_bytes_ + kTrailerBytes;
  }

  // Whether the current volume holds nothing yet but its root record: a new one would hold no
  // more.
  bool current_is_empty() {
    return current().parts.size() == 1 && current().parts[0].entry_count == 0;
  }

  // Whether a record needs a part of its own in the current volume, and so its header bytes.
  bool needs_part(size_t record) { return record != 0 && current().parts.back().record != record; }

  // What records [first, end) with all their entries add: to the current volume, or to a fresh
  // one. Blocks the current volume holds already cost nothing there; each other block counts once.
  Cost cost_of(size_t first, size_t end, bool fresh) {
    Cost cost;
    ++epoch_;
    for (size_t r = first; r < end; ++r) {
      if (r != 0 && (fresh || needs_part(r))) cost.header += record_bytes(records_[r]);
      for (const PlanEntry& entry : records_[r].entries) {
        cost.header += entry_bytes(entry);
        if (!fresh && block_volume_[entry.block] == current_index()) continue;
        if (block_seen_[entry.block] == epoch_) continue;
        block_seen_[entry.block] = epoch_;
        cost.blocks += block_bytes_[entry.block];
      }
    }
    return cost;
  }

  void add_record(size_t record) {
    if (!needs_part(record)) return;
    current().parts.push_back({record, 0, 0});
    current().header_length += record_bytes(records_[record]);
    update_file_bytes();
  }

  void add_entry(size_t record, size_t index) {
    add_record(record);
    VolumePart& part = current().parts.back();
    if (part.entry_count == 0) part.first_entry = index;
    ++part.entry_count;
    const PlanEntry& entry = records_[record].entries[index];
    current().header_length += entry_bytes(entry);
    ++current().entry_count;
    if (block_volume_[entry.block] != current_index()) {
      block_volume_[entry.block] = current_index();
      current().blocks.push_back(entry.block);
      blocks_bytes_ += block_bytes_[entry.block];
    }
    update_file_bytes();
  }

  void add_records(size_t first, size_t end) {
    for (size_t r = first; r < end; ++r) {
      add_record(r);
      for (size_t e = 0; e < records_[r].entries.size(); ++e) add_entry(r, e);
    }
  }

  // Records [first, end) as a group: into the current volume, or a new one; false when neither
  // holds them.
  bool place_whole(size_t first, size_t end) {
    if (fits_current(cost_of(first, end, false))) {
      add_records(first, end);
      return true;
    }
    if (current_is_empty()) return false;
    Cost fresh = cost_of(first, end, true);
    if (!fits(kArchiveHeaderBytes + record_bytes(records_[0]) + fresh.header, fresh.blocks))
      return false;
    open_volume();
    add_records(first, end);
    return true;
  }

  void place_entry(size_t record, size_t index) {
    const PlanEntry& entry = records_[record].entries[index];
    auto cost = [&] {
      Cost c;
      c.header = entry_bytes(entry) + (needs_part(record) ? record_bytes(records_[record]) : 0);
      if (block_volume_[entry.block] != current_index()) c.blocks = block_bytes_[entry.block];
      return c;
    };
    if (!fits_current(cost()) && !current_is_empty()) open_volume();
    if (!fits_current(cost()))
      plan_.oversized.push_back(
          {record, index,
           single_entry_volume_bytes(limits_.stub_bytes,
                                     record == 0 ? 0 : records_[record].directory_name.size(),
                                     entry.name_bytes, block_bytes_[entry.block])});
    add_entry(record, index);
  }

  void place_subtree(size_t record) {
    size_t end = subtree_end_[record];
    if (place_whole(record, end)) return;
    if (!place_whole(record, record + 1)) {
      if (records_[record].entries.empty()) {  // an empty folder too large for the current one
        if (!current_is_empty()) open_volume();
        add_record(record);
      }
      for (size_t e = 0; e < records_[record].entries.size(); ++e) place_entry(record, e);
    }
    for (size_t child = record + 1; child < end; child = subtree_end_[child]) place_subtree(child);
  }

  const std::vector<PlanRecord>& records_;
  const std::vector<uint64_t>& block_bytes_;
  VolumeLimits limits_;
  VolumePlan plan_;
  uint64_t blocks_bytes_ = 0;         // of the current volume
  std::vector<size_t> block_volume_;  // the latest volume that holds each block
  std::vector<uint64_t> block_seen_;  // for cost_of: counted in this epoch
  uint64_t epoch_ = 0;
  std::vector<size_t> subtree_end_;
};

}  // namespace

uint64_t single_entry_volume_bytes(uint64_t stub_bytes, size_t directory_name_bytes,
                                   size_t name_bytes, uint64_t block_bytes) {
  return stub_bytes + kArchiveHeaderBytes + kPlanRecordBytes +
         (directory_name_bytes ? kPlanRecordBytes + directory_name_bytes : 0) + name_bytes +
         kPlanEntryBytes + block_bytes + kTrailerBytes;
}

VolumePlan plan_volumes(const std::vector<PlanRecord>& records,
                        const std::vector<uint64_t>& block_bytes, const VolumeLimits& limits) {
  return Planner(records, block_bytes, limits).run();
}

}  // namespace sfx
