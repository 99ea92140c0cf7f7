// Cuts and flips a self-extracting file made by the packer and runs `sfxpack list` and `sfxpack
// test` on each damaged copy, in process: both must end with a status or a PackError (nothing
// else may escape, and the sanitizers watch every access), and `test` must call every copy
// faulty whose damage a check covers: all but stored data, stored sizes, a method byte (which
// may turn a compressed block into a plausible stored one) and the unused header byte 16.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "packer/cli/commands.h"
#include "packer/pack_error.h"
#include "tests/fuzz/seed_archives.h"
#include "tests/support/archive_bytes.h"
#include "tests/support/scratch_root.h"

namespace {

constexpr size_t kSampledCuts = 1500;
constexpr size_t kSampledFlips = 1500;
constexpr size_t kFailuresShown = 5;

struct Outcome {
  int status = -1;      // -1: a PackError ended the command
  std::string escaped;  // what else was thrown, if anything
};

class PackerReaderSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = make_scratch_folder("sfx-reader-sweep-");
    ASSERT_FALSE(directory_.empty());
    path_ = (directory_ / "SETUP.EXE").string();
    file_ = packer_archive();
    survey();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Where the directory and the blocks lie, and which bytes no check of `test` covers.
  void survey() {
    header_offset_ = be32_at(file_, file_.size() - 4);
    header_end_ = header_offset_ + be16_at(file_, header_offset_ + 4);
    for (size_t record = header_offset_ + 8; record < header_end_;) {
      size_t next = header_offset_ + be16_at(file_, record);
      size_t at = record + 2;
      while (file_[at] != 0) ++at;
      for (++at; file_[at] != 0; at += 5) {
        while (file_[at] != 0) ++at;
        uint32_t block = be32_at(file_, at + 1);
        blocks_.push_back(block);
        if (file_[block + 3] == 0) {
          uncovered_.push_back({block + 4, block + 8 + be32_at(file_, block + 4)});
        } else {
          uncovered_.push_back({block + 3, block + 4});
          uncovered_.push_back({block + 16, block + 17});
        }
      }
      record = next;
    }
  }

  bool is_structure(size_t byte) const {
    if (byte >= header_offset_ && byte < header_end_) return true;
    for (uint32_t block : blocks_) {
      if (byte >= block && byte < size_t{block} + 18) return true;
    }
    return byte + 4 >= file_.size();  // the trailer
  }
  bool is_covered(size_t byte) const {
    for (const auto& [begin, end] : uncovered_) {
      if (byte >= begin && byte < end) return false;
    }
    return true;
  }

  // Runs one command on the file with its console output sent to /dev/null.
  Outcome run_command(int (*command)(const std::string&)) {
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    Outcome outcome;
    try {
      outcome.status = command(path_);
    } catch (const sfx::PackError&) {
      outcome.status = -1;
    } catch (const std::exception& e) {
      outcome.escaped = e.what();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    close(null_fd);
    return outcome;
  }

  void judge(const Bytes& damaged, bool must_fail_test, const std::string& damage) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()),
               static_cast<std::streamsize>(damaged.size()));
    ++runs_;
    Outcome list = run_command(sfx::run_list);
    Outcome test = run_command(sfx::run_test);
    std::string breach;
    if (!list.escaped.empty())
      breach = "list let escape: " + list.escaped;
    else if (!test.escaped.empty())
      breach = "test let escape: " + test.escaped;
    else if (must_fail_test && test.status == 0)
      breach = "test calls it sound";
    if (breach.empty()) return;
    if (failures_.size() < kFailuresShown) failures_.push_back(damage + ": " + breach);
    ++failure_count_;
  }

  void expect_clean(const char* kind) {
    std::string shown;
    for (const std::string& failure : failures_) shown += "\n  " + failure;
    RecordProperty(std::string(kind) + "_runs", static_cast<int>(runs_));
    EXPECT_EQ(failure_count_, 0u) << failure_count_ << " of " << runs_ << " " << kind
                                  << " runs broke a rule:" << shown;
  }

  std::filesystem::path directory_;
  std::string path_;
  Bytes file_;
  size_t header_offset_ = 0, header_end_ = 0;
  std::vector<uint32_t> blocks_;
  std::vector<std::pair<size_t, size_t>> uncovered_;
  size_t runs_ = 0, failure_count_ = 0;
  std::vector<std::string> failures_;
};

TEST_F(PackerReaderSweep, IntactFileIsListedAndSound) {
  judge(file_, false, "intact");
  EXPECT_EQ(run_command(sfx::run_list).status, 0);
  EXPECT_EQ(run_command(sfx::run_test).status, 0);
  expect_clean("intact");
}

TEST_F(PackerReaderSweep, CutFilesAreRefusedCleanly) {
  size_t stride = std::max<size_t>(1, file_.size() / kSampledCuts);
  for (size_t length = 0; length < file_.size(); ++length) {
    if (length % stride != 0 && !(length >= 4 && is_structure(length - 4))) continue;
    judge(Bytes(file_.begin(), file_.begin() + static_cast<ptrdiff_t>(length)), true,
          "cut to " + std::to_string(length) + " bytes");
  }
  expect_clean("cut");
}

TEST_F(PackerReaderSweep, FlippedBitsAreFoundOrHarmless) {
  size_t first_bit = header_offset_ * 8;
  size_t stride = std::max<size_t>(1, (file_.size() * 8 - first_bit) / kSampledFlips);
  for (size_t bit = first_bit; bit < file_.size() * 8; ++bit) {
    if (!is_structure(bit / 8) && (bit - first_bit) % stride != 0) continue;
    Bytes damaged = file_;
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    judge(damaged, is_covered(bit / 8),
          "bit " + std::to_string(bit % 8) + " of byte " + std::to_string(bit / 8) + " flipped");
  }
  expect_clean("bit-flip");
}

}  // namespace
