// Cuts good self-extracting files at every length and flips their archive bits one at a time,
// and runs the stub on each damaged copy: every run must end with an exit status, make nothing
// outside the destination, show only well-formed status lines, and never report as extracted a
// file whose bytes are not those of some entry of the intact archive (stored blocks carry no
// check, so a flip inside one may change what it extracts).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/fuzz/run_checks.h"
#include "tests/fuzz/seed_archives.h"

namespace {

constexpr size_t kMaxFlipsPerArchive = 3000;  // beyond it, block bits are sampled evenly
constexpr size_t kFailuresShown = 5;

struct SweepArchive {
  const char* name;
  BuiltArchive archive;
  // [begin, end) of the bytes where a flip may change what an entry extracts: stored blocks,
  // and the method byte of a compressed block, which a flip turns into a stored one.
  std::vector<std::pair<uint32_t, uint32_t>> unchecked_ranges;
  uint8_t entries;
};

std::string run_on(const Bytes& file, const std::string& tail) {
  return run_fuzz_case(FuzzCase{tail, file});
}

// The contents of every file the run created, the archive itself left out.
std::set<Bytes> extracted_contents() {
  std::set<Bytes> contents;
  for (const auto& [path, bytes] : memory_platform().files) {
    if (path != memory_platform().program_path) contents.insert(bytes);
  }
  return contents;
}

// Successes are the lines that end in LF CR without a failure word.
std::vector<std::string> succeeded_paths() {
  std::vector<std::string> paths;
  const std::string& console = memory_platform().console;
  size_t start = console.find("\r\n\n");
  start = start == std::string::npos ? console.size() : start + 3;
  while (start < console.size()) {
    size_t end = console.find("\n\r", start);
    if (end == std::string::npos) break;
    std::string line = console.substr(start, end - start);
    if (line.find(" File Error!") == std::string::npos) paths.push_back(line);
    start = end + 2;
  }
  return paths;
}

class DamageSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    BuiltArchive records = several_records_archive();
    // README, MAIN.TXT and DATA.BIN are stored; MAN.TXT is the compressed block behind them.
    uint32_t compressed_at = records.block_offsets[3];
    archives_.push_back(
        {"several records", records, {{records.block_offsets[0], compressed_at}}, 4});
    BuiltArchive multi = multi_chunk_archive();
    archives_.push_back({"multi-chunk compressed", multi, {}, 1});
    BuiltArchive stored = stored_archive(3000);
    uint32_t stored_end = static_cast<uint32_t>(stored.file.size() - 4);
    archives_.push_back({"stored", stored, {{stored.block_offsets[0], stored_end}}, 1});

    for (SweepArchive& sweep : archives_) {
      ASSERT_EQ(run_on(sweep.archive.file, tail_), "") << sweep.name;
      ASSERT_EQ(memory_platform().exit_code, sweep.entries) << sweep.name;
      originals_[sweep.name] = extracted_contents();
    }
  }

  // Runs one damaged copy and notes what went wrong, if anything.
  void judge(const SweepArchive& sweep, const Bytes& file, bool unchecked,
             const std::string& damage) {
    ++runs_;
    std::string breach = run_on(file, tail_);
    if (breach.empty() && !unchecked) {
      const std::set<Bytes>& originals = originals_[sweep.name];
      for (const std::string& path : succeeded_paths()) {
        if (!originals.count(memory_platform().files[path])) {
          breach = "extracted " + path + " with bytes no entry holds";
          break;
        }
      }
    }
    if (!breach.empty()) {
      if (failures_.size() < kFailuresShown) {
        failures_.push_back(std::string(sweep.name) + ", " + damage + ": " + breach);
      }
      ++failure_count_;
    }
  }

  void expect_clean(const char* sweep_kind) {
    std::string shown;
    for (const std::string& failure : failures_) shown += "\n  " + failure;
    EXPECT_EQ(failure_count_, 0u) << failure_count_ << " of " << runs_ << " " << sweep_kind
                                  << " runs broke a check:" << shown;
  }

  const std::string tail_ = "OUT";
  std::vector<SweepArchive> archives_;
  std::map<std::string, std::set<Bytes>> originals_;
  size_t runs_ = 0;
  size_t failure_count_ = 0;
  std::vector<std::string> failures_;
};

TEST_F(DamageSweep, EveryCutLengthEndsCleanly) {
  for (const SweepArchive& sweep : archives_) {
    const Bytes& file = sweep.archive.file;
    for (size_t length = 0; length < file.size(); ++length) {
      judge(sweep, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)), false,
            "cut to " + std::to_string(length) + " bytes");
    }
  }
  expect_clean("cut");
}

TEST_F(DamageSweep, EveryFlippedArchiveBitEndsCleanly) {
  for (const SweepArchive& sweep : archives_) {
    const Bytes& file = sweep.archive.file;
    size_t first_bit = size_t{sweep.archive.header_offset} * 8;
    size_t bits = file.size() * 8 - first_bit;
    // Header, directory and the first block's header: every bit. The rest: evenly sampled.
    size_t dense_end = first_bit + (size_t{sweep.archive.header_length} + 18) * 8;
    size_t stride = std::max<size_t>(1, bits / kMaxFlipsPerArchive);
    for (size_t bit = first_bit; bit < file.size() * 8; bit += bit < dense_end ? 1 : stride) {
      Bytes damaged = file;
      damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      uint32_t byte = static_cast<uint32_t>(bit / 8);
      bool unchecked = false;
      for (const auto& [begin, end] : sweep.unchecked_ranges)
        unchecked |= byte >= begin && byte < end;
      judge(sweep, damaged, unchecked,
            "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(byte) + " flipped");
    }
  }
  expect_clean("bit-flip");
}

}  // namespace
