// The forms the unpack tests run against on the host: SELFEXTRACT_UNPACK_PATHS names a decoder
// and a CRC form ("reference/bytewise", "fast/fold", ...), so that CTest can run the whole suite
// with each form the machine can run. Unset, the forms are those the CPU is given by default.
#if !defined(SELFEXTRACT_COMPACT_UNPACK)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/unpack/form_comparison.h"

namespace {

class UnpackPathsEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const char* wanted = std::getenv("SELFEXTRACT_UNPACK_PATHS");
    if (wanted == nullptr) return;
    for (DecoderPath decoder : {kDecoderReference, kDecoderFast, kDecoderFastBmi2}) {
      for (CrcPath crc : {kCrcBytewise, kCrcFold, kCrcFoldWide}) {
        const UnpackPaths paths{decoder, crc};
        if (describe(paths) != wanted) continue;
        if (!unpack_paths_supported(paths)) GTEST_SKIP() << wanted << " does not run on this CPU";
        choose_unpack_paths(paths);
        return;
      }
    }
    FAIL() << "SELFEXTRACT_UNPACK_PATHS names no known forms: " << wanted;
  }
};

const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new UnpackPathsEnvironment);

}  // namespace
#endif
