// The regions of the memory plan as static storage, reserved for the whole process: shared by the
// host platforms (POSIX and in-memory), which differ only in the services around them.
#include <cstdio>
#include <cstdlib>

#include "platform/dos_services.h"
#include "unpack/stream_state.h"

namespace {

alignas(64) uint8_t directory_region[kRegionBytes];
alignas(64) uint8_t window_region[kRegionBytes];
alignas(64) uint8_t output_region[kRegionBytes];
TableRegion table_region;

}  // namespace

DirectoryBytes dos_directory_buffer() {
  return directory_region;
}
WindowBytes dos_input_window() {
  return window_region;
}
OutputBytes dos_output_buffer() {
  return output_region;
}
TableRegion* dos_table_region() {
  return &table_region;
}

#if defined(SELFEXTRACT_CHECKED_REGIONS)
void dos_region_fault(RegionName region, int64_t offset, uint32_t width) {
  static const char* const kNames[] = {"directory_buffer", "input_window", "output_buffer",
                                       "environment"};
  std::fprintf(stderr, "region fault: %u-byte access at offset %lld of %s, past its segment\n",
               static_cast<unsigned>(width), static_cast<long long>(offset), kNames[region]);
  std::abort();
}
#endif
