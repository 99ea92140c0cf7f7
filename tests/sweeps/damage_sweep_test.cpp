// Cuts good self-extracting files at every length and flips their archive bits one at a time,
// and runs the stub on each damaged copy: every run must end with an exit status, make nothing
// outside the destination, show only well-formed status lines, and never report as extracted a
// file whose bytes are not those of some entry of the intact archive (stored blocks carry no
// check, so a flip inside one may change what it extracts).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "tests/fuzz/run_checks.h"
#include "tests/fuzz/seed_archives.h"
#include "tests/support/archive_bytes.h"

namespace {

// Beyond these, cuts and flips inside block data are sampled evenly; every cut and flip that
// touches the directory or a block header is always made.
constexpr size_t kMaxCutsPerArchive = 3000;
constexpr size_t kMaxFlipsPerArchive = 3000;
constexpr size_t kFailuresShown = 5;

struct SweepArchive {
  const char* name = "";
  Bytes file;
  uint8_t entries = 0;
  uint32_t header_offset = 0;
  uint16_t header_length = 0;
  // [begin, end) of the bytes where a flip may change what an entry extracts: stored blocks,
  // and the method byte of a compressed block, which a flip turns into a stored one.
  std::vector<std::pair<uint32_t, uint32_t>> unchecked_ranges;
  std::vector<uint32_t> block_offsets;

  // The byte lies in the header and directory or in the first 18 bytes of a block.
  bool is_structure(size_t byte) const {
    if (byte >= header_offset && byte < size_t{header_offset} + header_length) return true;
    for (uint32_t block : block_offsets) {
      if (byte >= block && byte < size_t{block} + 18) return true;
    }
    return false;
  }
};

// Reads back where an intact archive keeps its directory and blocks.
SweepArchive survey(const char* name, const Bytes& file, uint8_t entries) {
  SweepArchive sweep;
  sweep.name = name;
  sweep.file = file;
  sweep.entries = entries;
  sweep.header_offset = be32_at(file, file.size() - 4);
  sweep.header_length = be16_at(file, sweep.header_offset + 4);
  size_t record = sweep.header_offset + 8;
  size_t end = sweep.header_offset + sweep.header_length;
  while (record < end) {
    size_t next = sweep.header_offset + be16_at(file, record);
    size_t at = record + 2;
    while (file[at] != 0) ++at;  // directory_name
    for (++at; file[at] != 0;) {
      while (file[at] != 0) ++at;  // name
      uint32_t block = be32_at(file, at + 1);
      sweep.block_offsets.push_back(block);
      at += 5;
      if (file[block + 3] == 0) {
        sweep.unchecked_ranges.push_back({block, block + 8 + be32_at(file, block + 4)});
      } else {
        sweep.unchecked_ranges.push_back({block + 3, block + 4});
      }
    }
    record = next;
  }
  return sweep;
}

std::string run_on(const Bytes& file, const std::string& tail) {
  return run_fuzz_case(FuzzCase{tail, file});
}

// The contents of every file the run created, the archive itself left out, as byte strings
// (ordered by std::string: the three-way order of vectors sets off a false bounds warning in
// GCC 12).
using Contents = std::set<std::string>;

std::string as_string(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Contents extracted_contents() {
  Contents contents;
  for (const auto& [path, bytes] : memory_platform().files) {
    if (path != memory_platform().program_path) contents.insert(as_string(bytes));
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
    // Several records from the packer (stored and compressed, one entry of several chunks), the
    // hand-made six chunks whose matches reach across flushes, and one stored file.
    archives_.push_back(survey("packer records", packer_archive(), 4));
    archives_.push_back(survey("multi-chunk compressed", multi_chunk_archive().file, 1));
    archives_.push_back(survey("stored", stored_archive(3000).file, 1));

    for (SweepArchive& sweep : archives_) {
      ASSERT_EQ(run_on(sweep.file, tail_), "") << sweep.name;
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
      const Contents& originals = originals_[sweep.name];
      for (const std::string& path : succeeded_paths()) {
        if (!originals.count(as_string(memory_platform().files[path]))) {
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
    RecordProperty(std::string(sweep_kind) + "_runs", static_cast<int>(runs_));
    EXPECT_EQ(failure_count_, 0u) << failure_count_ << " of " << runs_ << " " << sweep_kind
                                  << " runs broke a check:" << shown;
  }

  const std::string tail_ = "OUT";
  std::vector<SweepArchive> archives_;
  std::map<std::string, Contents> originals_;
  size_t runs_ = 0;
  size_t failure_count_ = 0;
  std::vector<std::string> failures_;
};

TEST_F(DamageSweep, EveryCutLengthEndsCleanly) {
  for (const SweepArchive& sweep : archives_) {
    const Bytes& file = sweep.file;
    size_t stride = std::max<size_t>(1, file.size() / kMaxCutsPerArchive);
    for (size_t length = 0; length < file.size(); ++length) {
      // A cut leaves the 4 bytes before it as the trailer; cuts in or just behind structure and
      // near the end (where those bytes are still a trailer of sorts) are always made.
      bool near_structure =
          length + 8 >= file.size() || (length >= 4 && sweep.is_structure(length - 4));
      if (!near_structure && length % stride != 0) continue;
      judge(sweep, Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(length)), false,
            "cut to " + std::to_string(length) + " bytes");
    }
  }
  expect_clean("cut");
}

TEST_F(DamageSweep, EveryFlippedArchiveBitEndsCleanly) {
  for (const SweepArchive& sweep : archives_) {
    const Bytes& file = sweep.file;
    size_t first_bit = size_t{sweep.header_offset} * 8;
    size_t bits = file.size() * 8 - first_bit;
    size_t stride = std::max<size_t>(1, bits / kMaxFlipsPerArchive);
    for (size_t bit = first_bit; bit < file.size() * 8; ++bit) {
      if (!sweep.is_structure(bit / 8) && (bit - first_bit) % stride != 0) continue;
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
