// One command of a method-1 chunk: a literal run, then (except in the chunk's last command) a
// match. A chunk is a list of these whose last one has no match.
#ifndef SELFEXTRACT_PACKER_LZ_COMMAND_H_
#define SELFEXTRACT_PACKER_LZ_COMMAND_H_

#include <cstdint>

namespace sfx {

struct Command {
  uint32_t run;       // literal bytes, 0 to 32,767
  uint32_t distance;  // 1 to 32,768; unused when length is 0
  uint32_t length;    // 2 to 32,769, or 0 in the chunk's last command
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_LZ_COMMAND_H_
