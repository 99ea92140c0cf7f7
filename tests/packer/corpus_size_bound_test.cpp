// The packed size of the standard corpora stays near what the packer achieves today, so that a
// match finder or parser that quietly gets worse (or finds nothing at all, which every round trip
// would still pass) fails a test.
//
// Each corpus is packed file by file at one level and judged by its total, not per file: a better
// parse of one file may cost a few bytes on another. The bound is the recorded total plus 0.5%.
// When the packer gets better, lower the recorded totals to the new ones (the failure message and
// the test's output give them), so that the margin keeps guarding the gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "packer/method1/block_encoder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

struct SizeCase {
  const char* corpus;  // folder below SFX_CORPUS_DIR
  int level;
  uint64_t recorded;  // today's total of the packed blocks, headers included
};

// Packed totals when the bounds were set.
const SizeCase kCases[] = {
    {"canterbury", 1, 900682}, {"canterbury", 6, 798155}, {"canterbury", 9, 738705},
    {"calgary", 1, 1197423},   {"calgary", 6, 1081197},   {"calgary", 9, 1037908},
};

void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.corpus << " level " << c.level;
}

uint64_t bound_for(uint64_t recorded) {
  return recorded + recorded / 200;  // +0.5%
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CorpusSizeBound : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CorpusSizeBound, TotalStaysWithinHalfAPercentOfTheRecordedSize) {
  const SizeCase& c = GetParam();
  const fs::path folder = fs::path(SFX_CORPUS_DIR) / c.corpus;
  if (!fs::is_directory(folder)) {
    GTEST_SKIP() << "no corpus at " << folder.string()
                 << ": configure with -DSFX_CORPUS_DIR=DIR, DIR holding canterbury/ and calgary/";
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << folder.string();

  uint64_t input = 0, packed = 0;
  for (const fs::path& file : files) {
    const std::vector<uint8_t> data = read_file(file);
    input += data.size();
    packed += encode_block(data, c.level).size();
  }
  const std::string figures = std::string(c.corpus) + " level " + std::to_string(c.level) + ": " +
                              std::to_string(input) + " bytes packed to " + std::to_string(packed) +
                              ", recorded " + std::to_string(c.recorded) + ", bound " +
                              std::to_string(bound_for(c.recorded));
  RecordProperty("packed_bytes", std::to_string(packed));
  std::printf("%s\n", figures.c_str());
  EXPECT_LE(packed, bound_for(c.recorded)) << figures;
}

INSTANTIATE_TEST_SUITE_P(StandardCorpora, CorpusSizeBound, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.corpus) + "_level" +
                                  std::to_string(info.param.level);
                         });

}  // namespace
}  // namespace sfx
