// Numbers as the messages of sfxpack show them.
#ifndef SELFEXTRACT_PACKER_NUMBER_TEXT_H_
#define SELFEXTRACT_PACKER_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

namespace sfx {

// 8421120 as "8,421,120".
std::string with_commas(uint64_t n);

// A size for a progress line: bytes below 10 KiB, KiB below 10 MiB, else MiB, with one decimal
// ("812 B", "37.4 KiB", "12.0 MiB").
std::string human_bytes(uint64_t n);

// Four upper-case hexadecimal digits, as CRCs are shown.
std::string hex16(uint16_t value);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_NUMBER_TEXT_H_
