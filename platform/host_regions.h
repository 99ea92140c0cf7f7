// Plain pointers to the regions for host code: the platforms and the tests.
//
// In the checked build (SELFEXTRACT_CHECKED_REGIONS) the region pointer types are checked
// offsets that do not convert to plain pointers; host code that hands a region to the C library
// or compares its bytes takes the address through host_bytes, in every build alike.
#ifndef SELFEXTRACT_PLATFORM_HOST_REGIONS_H_
#define SELFEXTRACT_PLATFORM_HOST_REGIONS_H_

#include <stdint.h>

#include "platform/dos_services.h"

inline uint8_t* host_bytes(uint8_t* bytes) {
  return bytes;
}
inline const uint8_t* host_bytes(const uint8_t* bytes) {
  return bytes;
}

#if defined(SELFEXTRACT_CHECKED_REGIONS)
template <typename Byte, RegionName kRegion>
Byte* host_bytes(CheckedRegionBytes<Byte, kRegion> bytes) {
  return bytes.host_pointer();
}
#endif

#endif  // SELFEXTRACT_PLATFORM_HOST_REGIONS_H_
