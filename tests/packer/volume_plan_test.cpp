// Planning volumes, naming them and reading their size: every entry in exactly one volume, every
// volume within its limits and complete, folders kept whole where they fit, and the plan a
// function of its inputs alone.
#include "packer/container/volume_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "packer/cli/usage.h"
#include "packer/cli/volume_size.h"
#include "packer/names/volume_names.h"
#include "packer/pack_error.h"

namespace sfx {
namespace {

constexpr uint64_t kStub = 1000;

VolumeLimits limits(uint64_t file_bytes, size_t header_bytes = 65535) {
  return {kStub, file_bytes, header_bytes};
}

// What a volume must be, recomputed from its parts: the root record first, each entry's block
// held once, and its header and bytes as the plan says and within the limits (unless it holds an
// entry reported as oversized). Counts in seen how often each entry was placed.
void check_volume(const Volume& volume, const std::vector<PlanRecord>& records,
                  const std::vector<uint64_t>& block_bytes, const VolumeLimits& lim,
                  bool has_oversized, std::map<std::pair<size_t, size_t>, int>& seen) {
  ASSERT_FALSE(volume.parts.empty());
  EXPECT_EQ(volume.parts[0].record, 0u);
  size_t header = 8 + 4;
  std::set<size_t> needed;
  size_t entries = 0;
  for (size_t p = 0; p < volume.parts.size(); ++p) {
    const VolumePart& part = volume.parts[p];
    if (p > 0) {
      EXPECT_LT(volume.parts[p - 1].record, part.record) << "records once each, in order";
      header += 4 + records[part.record].directory_name.size();
    }
    for (size_t e = part.first_entry; e < part.first_entry + part.entry_count; ++e) {
      ++seen[{part.record, e}];
      header += records[part.record].entries[e].name_bytes + 5;
      needed.insert(records[part.record].entries[e].block);
      ++entries;
    }
  }
  std::set<size_t> held(volume.blocks.begin(), volume.blocks.end());
  EXPECT_EQ(held.size(), volume.blocks.size()) << "each block once";
  EXPECT_EQ(held, needed);
  uint64_t bytes = kStub + header + 4;
  for (size_t block : volume.blocks) bytes += block_bytes[block];
  EXPECT_EQ(volume.header_length, header);
  EXPECT_EQ(volume.file_bytes, bytes);
  EXPECT_EQ(volume.entry_count, entries);
  if (!has_oversized) {
    EXPECT_LE(volume.file_bytes, lim.file_bytes);
    EXPECT_LE(volume.header_length, lim.header_bytes);
  }
}

// Plans and checks every volume, that every entry is placed exactly once, and that an entry is
// reported as too large only when a volume of its own could not hold it either.
VolumePlan checked_plan(const std::vector<PlanRecord>& records,
                        const std::vector<uint64_t>& block_bytes, const VolumeLimits& lim) {
  VolumePlan plan = plan_volumes(records, block_bytes, lim);
  std::set<std::pair<size_t, size_t>> oversized;
  for (const OversizedEntry& o : plan.oversized) {
    oversized.insert({o.record, o.entry});
    const PlanEntry& entry = records[o.record].entries[o.entry];
    size_t directory = o.record == 0 ? 0 : records[o.record].directory_name.size();
    size_t header = 8 + 4 + (directory ? 4 + directory : 0) + entry.name_bytes + 5;
    EXPECT_TRUE(o.alone_bytes > lim.file_bytes || header > lim.header_bytes)
        << "record " << o.record << " entry " << o.entry << " fits a volume of its own";
  }
  std::map<std::pair<size_t, size_t>, int> seen;
  for (const Volume& volume : plan.volumes) {
    bool holds_oversized = false;
    for (const VolumePart& part : volume.parts)
      for (size_t e = part.first_entry; e < part.first_entry + part.entry_count; ++e)
        holds_oversized |= oversized.count({part.record, e}) != 0;
    check_volume(volume, records, block_bytes, lim, holds_oversized, seen);
  }
  for (size_t r = 0; r < records.size(); ++r)
    for (size_t e = 0; e < records[r].entries.size(); ++e)
      EXPECT_EQ((seen[{r, e}]), 1) << "record " << r << " entry " << e;
  return plan;
}

// The volume that holds entry e of record r.
size_t volume_of(const VolumePlan& plan, size_t r, size_t e) {
  for (size_t v = 0; v < plan.volumes.size(); ++v)
    for (const VolumePart& part : plan.volumes[v].parts)
      if (part.record == r && e >= part.first_entry && e < part.first_entry + part.entry_count)
        return v;
  return SIZE_MAX;
}

// Records of n entries with 1-byte names, block i for entry i, counting on from first_block.
PlanRecord record(const std::string& name, size_t n, size_t& next_block) {
  PlanRecord r{name, {}};
  for (size_t i = 0; i < n; ++i) r.entries.push_back({1, next_block++});
  return r;
}

TEST(VolumePlan, ATreeThatFitsIsOneVolume) {
  size_t block = 0;
  std::vector<PlanRecord> records = {record("", 2, block), record("A\\", 2, block),
                                     record("A\\B\\", 0, block)};
  VolumePlan plan = checked_plan(records, std::vector<uint64_t>(block, 100), limits(1 << 20));
  ASSERT_EQ(plan.volumes.size(), 1u);
  EXPECT_EQ(plan.volumes[0].parts.size(), 3u);  // the empty folder keeps its record
  EXPECT_TRUE(plan.oversized.empty());
}

// Root 100 bytes, A\ 600, B\ 600, in volumes that hold 1,000 bytes of blocks: A\ fits beside the
// root, B\ then does not but fits a volume of its own, so it goes there whole, not split.
TEST(VolumePlan, AFolderGoesWholeIntoTheNextVolumeWhenItFitsThere) {
  size_t block = 0;
  std::vector<PlanRecord> records = {record("", 1, block), record("A\\", 3, block),
                                     record("B\\", 3, block)};
  std::vector<uint64_t> sizes = {100, 200, 200, 200, 200, 200, 200};
  uint64_t limit = kStub + 200 + 1000;  // room for the directories and 1,000 bytes of blocks
  VolumePlan plan = checked_plan(records, sizes, limits(limit));
  ASSERT_EQ(plan.volumes.size(), 2u);
  for (size_t e = 0; e < 3; ++e) {
    EXPECT_EQ(volume_of(plan, 1, e), 0u);
    EXPECT_EQ(volume_of(plan, 2, e), 1u);
  }
  EXPECT_EQ(plan.volumes[1].parts[0].entry_count, 0u);  // a root record of its own, empty
}

// A folder larger than any volume is split file by file; its subfolders still go whole.
TEST(VolumePlan, OnlyAFolderTooLargeForAnyVolumeIsSplit) {
  size_t block = 0;
  std::vector<PlanRecord> records = {record("", 0, block), record("BIG\\", 8, block),
                                     record("BIG\\SUB\\", 2, block)};
  std::vector<uint64_t> sizes(block, 300);
  VolumePlan plan = checked_plan(records, sizes, limits(kStub + 200 + 1000));
  // BIG\'s files three to a volume: 3, 3, 2; SUB\ does not fit beside the last 2, so it goes whole
  // into a fourth.
  EXPECT_EQ(plan.volumes.size(), 4u);
  EXPECT_EQ(volume_of(plan, 2, 0), volume_of(plan, 2, 1)) << "SUB\\ stays together";
  EXPECT_TRUE(plan.oversized.empty());
}

// A block that entries in two volumes share is written into each; within one volume, once.
TEST(VolumePlan, ASharedBlockIsHeldOnceInEachVolumeThatNeedsIt) {
  std::vector<PlanRecord> records = {{"", {{1, 0}, {1, 0}, {1, 1}}}, {"A\\", {{1, 2}, {1, 0}}}};
  std::vector<uint64_t> sizes = {500, 400, 600};
  VolumePlan plan = checked_plan(records, sizes, limits(kStub + 200 + 1000));
  ASSERT_EQ(plan.volumes.size(), 2u);
  EXPECT_EQ(plan.volumes[0].blocks, (std::vector<size_t>{0, 1}));  // the root: block 0 counted once
  EXPECT_EQ(plan.volumes[1].blocks, (std::vector<size_t>{2, 0}));
}

TEST(VolumePlan, TheDirectoryLimitSplitsToo) {
  size_t block = 0;
  std::vector<PlanRecord> records = {record("", 30, block)};
  // Each volume: 8 + 4 header bytes, then 6 per entry; 100 bytes hold 14 entries.
  VolumePlan plan = checked_plan(records, std::vector<uint64_t>(block, 8), limits(1 << 20, 100));
  ASSERT_EQ(plan.volumes.size(), 3u);
  EXPECT_EQ(plan.volumes[0].entry_count, 14u);
  EXPECT_EQ(plan.volumes[2].entry_count, 2u);
}

TEST(VolumePlan, AnEntryTooLargeForAVolumeIsReportedAndPlacedAlone) {
  std::vector<PlanRecord> records = {{"", {{1, 0}}}, {"DEEP\\", {{5, 1}, {1, 2}}}};
  std::vector<uint64_t> sizes = {10, 5000, 10};
  VolumePlan plan = checked_plan(records, sizes, limits(kStub + 1000));
  ASSERT_EQ(plan.oversized.size(), 1u);
  EXPECT_EQ(plan.oversized[0].record, 1u);
  EXPECT_EQ(plan.oversized[0].entry, 0u);
  EXPECT_EQ(plan.oversized[0].alone_bytes, single_entry_volume_bytes(kStub, 5, 5, 5000));
  EXPECT_EQ(plan.oversized[0].alone_bytes, kStub + 8 + 4 + 4 + 5 + 5 + 5 + 5000 + 4);
  EXPECT_EQ(plan.volumes[volume_of(plan, 1, 0)].entry_count, 1u);
}

// Random trees with shared blocks under random limits keep every rule, and the same inputs
// give the same plan.
TEST(VolumePlan, RandomTreesKeepEveryRule) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<PlanRecord> records = {{"", {}}};
    std::vector<std::string> folders = {""};
    size_t blocks = 1 + rng() % 40;
    std::vector<uint64_t> sizes(blocks);
    for (uint64_t& size : sizes) size = 8 + rng() % 3000;
    size_t folder_count = rng() % 12;
    for (size_t f = 0; f < folder_count; ++f)
      folders.push_back(folders[rng() % folders.size()] + "F" + std::to_string(f) + "\\");
    // Sometimes a chain of empty folders with long names, whose records alone fill directories,
    // and a file at its end.
    std::set<std::string> empty_folders;
    if (rng() % 4 == 0)
      for (size_t level = 0, n = 1 + rng() % 30; level < n; ++level) {
        if (level > 0) empty_folders.insert(folders.back());
        folders.push_back(folders.back() + "LONGNAME\\");
      }
    std::sort(folders.begin(), folders.end());  // directory order: a folder, then those below
    records.clear();
    for (const std::string& folder : folders) {
      PlanRecord r{folder, {}};
      size_t entries = empty_folders.count(folder) ? 0 : rng() % 6;
      for (size_t e = 0; e < entries; ++e) r.entries.push_back({1 + rng() % 12, rng() % blocks});
      records.push_back(r);
    }
    VolumeLimits lim = limits(kStub + 300 + rng() % 12000, 300 + rng() % 400);
    SCOPED_TRACE(round);
    VolumePlan plan = checked_plan(records, sizes, lim);
    VolumePlan again = plan_volumes(records, sizes, lim);
    ASSERT_EQ(again.volumes.size(), plan.volumes.size());
    for (size_t v = 0; v < plan.volumes.size(); ++v)
      EXPECT_EQ(again.volumes[v].blocks, plan.volumes[v].blocks);
    if (HasFailure()) break;
  }
}

TEST(VolumeNames, NumbersGoBeforeTheExtensionAndDosNamesStay83) {
  EXPECT_EQ(volume_file_names("SETUP.EXE", 3),
            (std::vector<std::string>{"SETUP.EXE", "SETUP2.EXE", "SETUP3.EXE"}));
  std::vector<std::string> twelve = volume_file_names("installr.exe", 12);
  EXPECT_EQ(twelve[1], "install2.exe");  // the case given is kept
  EXPECT_EQ(twelve[9], "instal10.exe");
  EXPECT_EQ(volume_file_names("my-installer.run", 2)[1], "my-installer2.run");  // no 8.3 name
  EXPECT_EQ(volume_file_names("SETUP", 2)[1], "SETUP2");
  EXPECT_EQ(volume_file_names(".hidden", 2)[1], ".hidden2");
  // ABCDEF1Z: volume 2 is ABCDEF12.EXE, and so is volume 12.
  EXPECT_THROW(volume_file_names("ABCDEF1Z.EXE", 12), PackError);
}

TEST(VolumeSize, BytesWithUnitsAndTheFloppyPresets) {
  struct Case {
    const char* text;
    uint64_t bytes;
  } cases[] = {{"360K", 362496},   {"720k", 730112},      {"1.2M", 1213952},
               {"1.44m", 1457664}, {"100000", 100000},    {"64K", 65536},
               {"3M", 3145728},    {"3G", 3221225472ull}, {"4294967295", 4294967295ull}};
  for (const Case& c : cases) EXPECT_EQ(parse_volume_size(c.text), c.bytes) << c.text;
  for (const char* bad : {"", "0", "K", "1.5M", "12X", "4G", "4294967296", "-1", "99999999999"})
    EXPECT_THROW(parse_volume_size(bad), UsageError) << bad;
}

}  // namespace
}  // namespace sfx
