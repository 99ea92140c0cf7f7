// Reading a volume size.
#include "packer/cli/volume_size.h"

#include "packer/cli/usage.h"
#include "packer/names/dos_names.h"

namespace sfx {

uint64_t parse_volume_size(const std::string& text) {
  struct Preset {
    const char* name;
    uint64_t bytes;
  };
  static constexpr Preset kFloppies[] = {
      {"360K", 362496}, {"720K", 730112}, {"1.2M", 1213952}, {"1.44M", 1457664}};
  std::string folded = fold_upper(text);
  for (const Preset& preset : kFloppies)
    if (folded == preset.name) return preset.bytes;
  auto refuse = [&](const std::string& why) -> uint64_t {
    throw UsageError(
        "--volume-size takes bytes (with K, M or G) or 360K, 720K, 1.2M, 1.44M, not '" + text +
        "'" + why);
  };
  size_t digits = 0;
  uint64_t value = 0;
  while (digits < folded.size() && folded[digits] >= '0' && folded[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(folded[digits] - '0');
    if (value > UINT32_MAX) return refuse(": a self-extracting file stays below 4 GiB");
    ++digits;
  }
  if (digits == 0 || value == 0) return refuse("");
  std::string unit = folded.substr(digits);
  uint64_t scale = unit.empty()  ? 1
                   : unit == "K" ? 1u << 10
                   : unit == "M" ? 1u << 20
                   : unit == "G" ? 1u << 30
                                 : 0;
  if (scale == 0) return refuse("");
  if (value * scale > UINT32_MAX) return refuse(": a self-extracting file stays below 4 GiB");
  return value * scale;
}

}  // namespace sfx
