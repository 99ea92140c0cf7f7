// The static proof that a DOS stub is 8086 code: a linear sweep of its MZ image from the entry
// to the image's end, every byte of which must be an 8086 instruction, with every direct jump,
// call and loop landing on an instruction start of the same sweep.
//
// The sweep reads the image the header describes (the stub file alone, or the front of a
// self-extracting file): no relocation, the entry at a fixed image offset, and from there on
// nothing but code. Indirect and far transfers cannot be followed statically; they are listed,
// and the run under the emulator checks where they go.
#ifndef SELFEXTRACT_TESTS_DOS_I8086_IMAGE_SWEEP_H_
#define SELFEXTRACT_TESTS_DOS_I8086_IMAGE_SWEEP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace i8086 {

// The MZ header's view of a stub: where the image lies in the file and where it starts.
struct MzImage {
  uint32_t header_bytes = 0;  // the image starts at this file offset
  uint32_t image_bytes = 0;   // the load module: the bytes the header's pages declare
  int32_t entry = 0;          // image offset of CS:IP (CS relative to the load segment)
  uint16_t entry_ip = 0;      // IP itself: image offset entry runs at this IP
  uint16_t minimum_paragraphs = 0;
  uint16_t relocations = 0;
  std::string problem;  // "" for a header the stub's rules allow
};

// Reads the header of file; problem says what is wrong with it (no MZ signature, relocations,
// an image that is not all in the file).
MzImage read_mz_image(const std::vector<uint8_t>& file);

struct SweepItem {
  uint32_t offset;    // image offset of the instruction
  std::string bytes;  // its bytes in hex
  std::string what;
};

struct Sweep {
  MzImage image;
  std::vector<uint32_t> starts;          // every instruction start, in image offsets
  std::vector<SweepItem> not_8086;       // instructions and prefixes an 8086 lacks
  std::vector<SweepItem> stray_targets;  // direct transfers that miss an instruction start
  std::vector<SweepItem> indirect;       // jumps and calls through a register or memory
  std::vector<SweepItem> far_transfers;  // direct far calls and jumps
  bool ok() const { return image.problem.empty() && not_8086.empty() && stray_targets.empty(); }
};

// Sweeps file's image from image offset entry (the stub's entry, 0x81) to its end. A header
// whose CS:IP is not at entry is a problem of the image.
Sweep sweep_image(const std::vector<uint8_t>& file, uint32_t entry = 0x81);

// The findings, one per line ("0x0082 (IP 0x0182)  66 0F B7 E4  operand-size prefix..."), at
// most max_lines of each kind, with the count of each kind first.
std::string describe(const Sweep& sweep, size_t max_lines = 40);

}  // namespace i8086

#endif  // SELFEXTRACT_TESTS_DOS_I8086_IMAGE_SWEEP_H_
