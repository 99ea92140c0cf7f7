// Writes the seed corpus for stub_fuzzer: one file per seed case, named after it, into the
// directory given as the only argument.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/fuzz/seed_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  std::filesystem::path directory(argv[1]);
  std::filesystem::create_directories(directory);
  int written = 0;
  for (const SeedCase& seed : seed_cases()) {
    Bytes bytes = seed.fuzz_input();
    std::ofstream out(directory / ("seed-" + seed.name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", seed.name.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d seeds in %s\n", written, argv[1]);
  return 0;
}
