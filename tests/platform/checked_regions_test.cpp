// The checked build's region pointers: an access that reaches past a segment's end, for any byte
// of its width, ends the process, as the CPU would in real mode; everything inside passes. In
// other builds the region pointers are plain and there is nothing to check.
#include <gtest/gtest.h>

#include "platform/dos_services.h"

#if defined(SELFEXTRACT_CHECKED_REGIONS)
TEST(CheckedRegions, AccessesPastTheSegmentEndFault) {
  OutputBytes output = dos_output_buffer();
  WindowBytes window = dos_input_window();
  output[0] = 1;
  output[0xFFFF] = 2;
  EXPECT_EQ((window + 0xFFF0)[0xF], window[0xFFFF]);
  EXPECT_NE(window.word_at(0xFFFE), nullptr);
  EXPECT_DEATH(output[0x10000] = 0, "1-byte access at offset 65536 of output_buffer");
  EXPECT_DEATH((window + 0xFFF0)[0x10], "offset 65536 of input_window");
  EXPECT_DEATH(window.word_at(0xFFFF), "2-byte access at offset 65535");
  EXPECT_DEATH((dos_directory_buffer() - 1)[0], "offset -1 of directory_buffer");
}
#endif
