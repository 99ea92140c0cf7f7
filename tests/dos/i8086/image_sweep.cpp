// The MZ header, the linear sweep and its report.
#include "tests/dos/i8086/image_sweep.h"

#include <algorithm>
#include <cstdio>

#include "tests/dos/i8086/i8086_decoder.h"

namespace i8086 {

namespace {

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

MzImage read_mz_image(const std::vector<uint8_t>& file) {
  MzImage image;
  if (file.size() < 0x1C || le16(file, 0) != 0x5A4D) {
    image.problem = "no MZ header";
    return image;
  }
  const uint32_t last_page = le16(file, 2), pages = le16(file, 4);
  const uint32_t file_bytes = pages * 512 - (last_page ? 512 - last_page : 0);
  image.header_bytes = le16(file, 8) * 16u;
  image.relocations = le16(file, 6);
  image.minimum_paragraphs = le16(file, 0x0A);
  const uint16_t ip = le16(file, 0x14), cs = le16(file, 0x16);
  image.entry_ip = ip;
  image.entry = static_cast<int16_t>(cs) * 16 + ip;
  if (pages == 0 || file_bytes <= image.header_bytes || file_bytes > file.size()) {
    image.problem = "the header's pages do not lie within the file";
    return image;
  }
  image.image_bytes = file_bytes - image.header_bytes;
  if (image.relocations != 0) image.problem = "the header has relocations";
  return image;
}

Sweep sweep_image(const std::vector<uint8_t>& file, uint32_t entry) {
  Sweep sweep;
  sweep.image = read_mz_image(file);
  if (!sweep.image.problem.empty()) return sweep;
  if (sweep.image.entry != static_cast<int32_t>(entry)) {
    sweep.image.problem =
        "the entry is at image offset " + hex(sweep.image.entry, 4) + ", not " + hex(entry, 4);
    return sweep;
  }
  const uint8_t* image = file.data() + sweep.image.header_bytes;
  const uint32_t end = sweep.image.image_bytes;
  // Image offset o runs at IP ip_base + o; a relative target wraps within the 64 KB segment.
  const uint16_t ip_base = static_cast<uint16_t>(sweep.image.entry_ip - entry);
  struct Target {
    uint32_t from;
    uint32_t to;
  };
  std::vector<Target> targets;
  for (uint32_t at = entry; at < end;) {
    const Instruction instruction = decode(image + at, end - at);
    const uint32_t length = instruction.length ? instruction.length : end - at;
    const auto item = [&](const std::string& what) {
      return SweepItem{at, hex_bytes(image + at, length), what};
    };
    sweep.starts.push_back(at);
    if (*instruction.problem) sweep.not_8086.push_back(item(instruction.problem));
    switch (instruction.transfer) {
      case Transfer::jump:
      case Transfer::conditional:
      case Transfer::loop:
      case Transfer::call: {
        const uint16_t ip = static_cast<uint16_t>(ip_base + at + length + instruction.displacement);
        targets.push_back({at, static_cast<uint16_t>(ip - ip_base)});
        break;
      }
      case Transfer::indirect_jump:
      case Transfer::indirect_call:
        sweep.indirect.push_back(item(
            instruction.transfer == Transfer::indirect_call ? "indirect call" : "indirect jump"));
        break;
      case Transfer::far_direct:
        sweep.far_transfers.push_back(item("direct far transfer"));
        break;
      default:
        break;
    }
    at += length;
  }
  for (const Target& target : targets) {
    if (!std::binary_search(sweep.starts.begin(), sweep.starts.end(), target.to)) {
      const Instruction instruction = decode(image + target.from, end - target.from);
      sweep.stray_targets.push_back(
          {target.from, hex_bytes(image + target.from, instruction.length),
           "target " + hex(target.to, 4) + " is no instruction start of the sweep"});
    }
  }
  return sweep;
}

std::string describe(const Sweep& sweep, size_t max_lines) {
  std::string text;
  if (!sweep.image.problem.empty()) text += "image: " + sweep.image.problem + "\n";
  const uint16_t ip_base = static_cast<uint16_t>(sweep.image.entry_ip - sweep.image.entry);
  const auto list = [&](const char* title, const std::vector<SweepItem>& items) {
    if (items.empty()) return;
    text += std::string(title) + ": " + std::to_string(items.size()) + "\n";
    for (size_t i = 0; i < items.size() && i < max_lines; ++i) {
      text += "  " + hex(items[i].offset, 4) + " (IP " +
              hex(static_cast<uint16_t>(ip_base + items[i].offset), 4) + ")  " + items[i].bytes +
              "  " + items[i].what + "\n";
    }
    if (items.size() > max_lines) text += "  ...\n";
  };
  text += "instructions: " + std::to_string(sweep.starts.size()) + "\n";
  list("not on an 8086", sweep.not_8086);
  list("direct transfers off the instruction starts", sweep.stray_targets);
  list("indirect transfers", sweep.indirect);
  list("far transfers", sweep.far_transfers);
  return text;
}

}  // namespace i8086
