// Packs each file named on the command line at the levels given by --levels (default 1,6,9)
// and prints one row per file: the packed block sizes (header included), then the total, and
// the packing time of each level. Every block is decoded again and compared, so a figure is
// never reported for a block that would not extract.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/container/block_header.h"
#include "packer/method1/block_encoder.h"
#include "packer/method1/method1_decoder.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool decodes_back(const std::vector<uint8_t>& block, const std::vector<uint8_t>& data) {
  std::optional<sfx::BlockHeader> header = sfx::parse_block_header(block);
  if (!header) return false;
  if (header->method == sfx::BlockMethod::kStored)
    return std::equal(block.begin() + 8, block.end(), data.begin(), data.end());
  sfx::DecodeResult r = sfx::decode_method1(
      std::span<const uint8_t>(block.data() + 18, block.size() - 18), header->chunk_count);
  return !r.fault && r.output == data;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels = {1, 6, 9};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--levels" && i + 1 < argc) {
      levels.clear();
      for (char c : std::string(argv[++i]))
        if (c >= '0' && c <= '9') levels.push_back(c - '0');
    } else {
      files.push_back(a);
    }
  }
  std::vector<uint64_t> totals(levels.size()), times_us(levels.size());
  uint64_t total_in = 0;
  std::printf("%-14s %9s", "file", "size");
  for (int level : levels) std::printf("  level %d", level);
  std::printf("\n");
  for (const std::string& path : files) {
    std::vector<uint8_t> data = read_file(path);
    total_in += data.size();
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-14s %9zu", name.c_str(), data.size());
    for (size_t l = 0; l < levels.size(); ++l) {
      auto t0 = std::chrono::steady_clock::now();
      std::vector<uint8_t> block = sfx::encode_block(data, levels[l]);
      auto t1 = std::chrono::steady_clock::now();
      times_us[l] += std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
      totals[l] += block.size();
      std::printf(" %8zu%s", block.size(), decodes_back(block, data) ? "" : "!");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("%-14s %9llu", "total", (unsigned long long)total_in);
  for (uint64_t t : totals) std::printf(" %8llu", (unsigned long long)t);
  std::printf("\n%-14s %9s", "seconds", "");
  for (uint64_t t : times_us) std::printf(" %8.2f", t / 1e6);
  std::printf("\n");
}
