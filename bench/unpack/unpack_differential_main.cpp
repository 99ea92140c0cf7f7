// The host's decoder and CRC forms against each other over the whole corpus: every file packed
// at levels 1, 4, 6 and 9, damaged copies of each block, and random blocks, each decoded with
// every form this machine can run. Any difference in result, output, requests or untouched
// region bytes is printed and makes the exit status 1.
//
//   unpack_differential [--corpus=DIR] [--tree=DIR] [--damaged=N] [--random=N]
//
// --damaged is the number of damaged copies per block (default 6), --random the number of random
// blocks (default 2000). tests/unpack runs a lean version of the same check.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packer/method1/block_encoder.h"
#include "tests/unpack/form_comparison.h"

namespace {

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_dir = SFX_CORPUS_DIR;
  std::string tree_dir;
  int damaged_per_block = 6;
  int random_blocks = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      corpus_dir = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--tree=", 7) == 0) {
      tree_dir = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--damaged=", 10) == 0) {
      damaged_per_block = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--random=", 9) == 0) {
      random_blocks = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<std::filesystem::path> paths;
  for (const char* set : {"canterbury", "calgary"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(corpus_dir) / set)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  if (!tree_dir.empty()) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_dir)) {
      if (entry.is_regular_file()) paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());

  std::string forms;
  for (UnpackPaths form : runnable_paths()) forms += " " + describe(form);
  std::printf("forms:%s\n", forms.c_str());

  std::mt19937 random(2026);
  long blocks = 0, failures = 0;
  auto check = [&](const Bytes& block, const std::string& what) {
    ++blocks;
    const std::string difference = compare_forms(block);
    if (!difference.empty()) {
      ++failures;
      std::printf("DIFFERENT %s: %s\n", what.c_str(), difference.c_str());
    }
  };
  for (const auto& path : paths) {
    const Bytes data = read_file(path);
    for (int level : {1, 4, 6, 9}) {
      const auto block = sfx::encode_compressed_block(data, level);
      if (!block) continue;  // more than 256 chunks
      const std::string what = path.string() + " level " + std::to_string(level);
      check(*block, what);
      for (int i = 0; i < damaged_per_block; ++i) {
        check(damaged_block(*block, random), what + " damaged " + std::to_string(i));
      }
    }
  }
  for (int i = 0; i < random_blocks; ++i)
    check(random_block(random), "random " + std::to_string(i));
  std::printf("%ld blocks, %ld with differences\n", blocks, failures);
  return failures == 0 ? 0 : 1;
}
