// libFuzzer entry: every input is one whole stub run on the in-memory platform (see fuzz_case.h);
// a breach of the run checks is reported and ends the fuzzer like a crash.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCase fuzz_case = decode_fuzz_case(data, size);
  std::string breach = run_fuzz_case(fuzz_case);
  if (!breach.empty()) {
    std::fprintf(stderr, "run check failed: %s\n", breach.c_str());
    std::abort();
  }
  return 0;
}
