// The SIZE of `sfxpack create --volume-size SIZE`: bytes, with K, M or G for 1,024, 1,048,576
// or 1,073,741,824 of them, or one of the floppy presets, which stand for the bytes a file can
// take on a freshly formatted DOS floppy of that kind (its data area, whole clusters):
//
//   360K   362,496      720K   730,112      1.2M   1,213,952      1.44M  1,457,664
#ifndef SELFEXTRACT_PACKER_VOLUME_SIZE_H_
#define SELFEXTRACT_PACKER_VOLUME_SIZE_H_

#include <cstdint>
#include <string>

namespace sfx {

// The bytes SIZE stands for; throws UsageError for anything else, and for a size of 4 GiB or
// more, which no self-extracting file can have.
uint64_t parse_volume_size(const std::string& text);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_VOLUME_SIZE_H_
