// Replays every input kept in tests/fuzz/regressions through the fuzzer's own harness, and runs
// the seed archives as cases that must extract cleanly, so that the checks are known to pass on
// good input and a breach found once stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_case.h"
#include "tests/fuzz/seed_archives.h"

namespace {

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, EveryKeptInputPassesTheRunChecks) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(SELFEXTRACT_FUZZ_REGRESSIONS)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    Bytes bytes = read_file(path);
    EXPECT_EQ(run_fuzz_case(decode_fuzz_case(bytes.data(), bytes.size())), "") << path.filename();
  }
}

TEST(FuzzRegressions, SeedsExtractEveryEntry) {
  for (const SeedCase& seed : seed_cases()) {
    Bytes bytes = seed.fuzz_input();
    FuzzCase fuzz_case = decode_fuzz_case(bytes.data(), bytes.size());
    EXPECT_EQ(run_fuzz_case(fuzz_case), "") << seed.name;
    ASSERT_TRUE(memory_platform().exit_code) << seed.name;
    EXPECT_EQ(*memory_platform().exit_code, seed.expected_extracted)
        << seed.name << " tail " << fuzz_case.tail;
  }
}

}  // namespace
