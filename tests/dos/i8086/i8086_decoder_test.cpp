// The 8086 table: every instruction it accepts has the length GNU objdump decodes for it, and
// every later or ambiguous form is refused with its reason.
#include "tests/dos/i8086/i8086_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/dos/host_run.h"
#include "tests/support/scratch_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The offsets at which objdump starts an instruction in a raw 16-bit blob.
std::set<size_t> objdump_starts(const Bytes& blob) {
  const ScratchFolder scratch("sfx-i8086-");
  const std::filesystem::path file = scratch.path() / "blob.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  const std::string listing = command_output(
      std::string(SELFEXTRACT_OBJDUMP) + " -D -b binary -m i8086 --insn-width=16 " + file.string());
  std::set<size_t> starts;
  size_t line_start = 0;
  while (line_start < listing.size()) {
    size_t end = listing.find('\n', line_start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(line_start, end - line_start);
    line_start = end + 1;
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const std::string address = line.substr(0, colon);
    const size_t digits = address.find_first_not_of(' ');
    if (digits == std::string::npos) continue;
    starts.insert(std::stoul(address.substr(digits), nullptr, 16));
  }
  return starts;
}

}  // namespace

// Every opcode the table takes, with every ModRM byte where it has one, and a few with prefixes,
// back to back in one blob: the instruction starts must be the ones objdump finds. A length that
// is one byte off anywhere moves every later start.
TEST(I8086Decoder, LengthsAgreeWithObjdump) {
  Bytes blob;
  std::set<size_t> starts;
  size_t accepted = 0;
  const auto add = [&](Bytes instruction) {
    instruction.resize(instruction.size() + 8, 0x01);  // operand bytes: add r/m, reg
    const i8086::Instruction decoded = i8086::decode(instruction.data(), instruction.size());
    if (*decoded.problem || decoded.length == 0) return;
    starts.insert(blob.size());
    blob.insert(blob.end(), instruction.begin(), instruction.begin() + decoded.length);
    ++accepted;
  };
  for (unsigned opcode = 0; opcode < 256; ++opcode) {
    const uint8_t op = static_cast<uint8_t>(opcode);
    if (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0xF0 || op == 0xF2 ||
        op == 0xF3) {
      continue;  // prefixes: below, in front of instructions
    }
    const i8086::Instruction probe = i8086::decode(Bytes{op, 0, 0, 0, 0, 0, 0}.data(), 7);
    if (!probe.has_modrm) {
      add({op});
      continue;
    }
    for (unsigned modrm = 0; modrm < 256; ++modrm) add({op, static_cast<uint8_t>(modrm)});
  }
  add({0x26, 0x8B, 0x07});              // mov ax, es:[bx]
  add({0x2E, 0xC7, 0x06, 0x34, 0x12});  // mov word cs:[1234h], imm16
  add({0xF3, 0xA4});                    // rep movsb
  add({0xF2, 0xAE});                    // repne scasb
  add({0x3E, 0xAC});                    // lodsb from ds, explicitly
  add({0xF0, 0x87, 0x07});              // lock xchg [bx], ax
  EXPECT_GT(accepted, 13000u);
  EXPECT_EQ(objdump_starts(blob), starts);
}

// What the table refuses, and why; each case is a complete instruction.
TEST(I8086Decoder, RefusesWhatAn8086LacksOrRunsDifferently) {
  const struct {
    Bytes bytes;
    const char* problem;  // a piece of the reason
  } cases[] = {
      {{0x0F, 0xB7, 0xE4}, "0Fh map"},
      {{0x66, 0x89, 0xC8}, "66h"},
      {{0x67, 0x8A, 0x03}, "67h"},
      {{0x64, 0x8B, 0x07}, "fs:"},
      {{0x65, 0x8B, 0x07}, "gs:"},
      {{0x26, 0x66, 0x8B, 0x07}, "66h"},  // behind another prefix too
      {{0x68, 0x34, 0x12}, "push imm16"},
      {{0x6A, 0x01}, "push imm8"},
      {{0xC0, 0xE0, 0x04}, "immediate count"},
      {{0xC1, 0xE8, 0x02}, "immediate count"},
      {{0x60}, "pusha"},
      {{0x61}, "popa"},
      {{0xC8, 0x04, 0x00, 0x00}, "enter"},
      {{0xC9}, "leave"},
      {{0x62, 0x07}, "bound"},
      {{0x6C}, "insb"},
      {{0x6F}, "outsw"},
      {{0x69, 0xC0, 0x34, 0x12}, "imul"},
      {{0x6B, 0xC0, 0x03}, "imul"},
      {{0x8E, 0xC8}, "mov to cs"},
      {{0x8E, 0xE8}, "fs/gs"},
      {{0x8C, 0xE0}, "fs/gs"},
      {{0x54}, "push sp"},
      {{0xFF, 0xF4}, "push sp"},
      {{0xF3, 0x26, 0xA4}, "segment override"},
      {{0x2E, 0xF3, 0xA5}, "segment override"},
      {{0xF3, 0xF7, 0xE3}, "no string operation"},  // rep mul: an 8086 negates the product
      {{0xD8, 0xC0}, "coprocessor"},
      {{0xD6}, "salc"},
      {{0xF1}, "F1h"},
      {{0xF6, 0xC8, 0x01}, "test alias"},
      {{0xD0, 0xF0}, "group member 6"},
      {{0xFE, 0xD0}, "group 4"},
      {{0xFF, 0xF8}, "member 7"},
      {{0xFF, 0xD8}, "far call/jmp through a register"},
      {{0x8D, 0xC0}, "lea with a register"},
      {{0xC4, 0xC0}, "les/lds"},
      {{0x8F, 0xC8}, "reg field not 0"},
      {{0xC7, 0xC8, 0x00, 0x00}, "reg field not 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(i8086::hex_bytes(c.bytes.data(), c.bytes.size()));
    const i8086::Instruction decoded = i8086::decode(c.bytes.data(), c.bytes.size());
    EXPECT_NE(std::string(decoded.problem).find(c.problem), std::string::npos) << decoded.problem;
  }
}

// Transfers, their displacements, and an instruction the bytes end inside. Each buffer has
// exactly the bytes given, so a read past them shows under the sanitizers.
TEST(I8086Decoder, TransfersAndCutOffInstructions) {
  const struct {
    Bytes bytes;
    i8086::Transfer transfer;
    int32_t displacement;
    uint8_t length;
  } cases[] = {
      {{0x74, 0xFE}, i8086::Transfer::conditional, -2, 2},
      {{0xE2, 0x10}, i8086::Transfer::loop, 16, 2},
      {{0xE3, 0x80}, i8086::Transfer::loop, -128, 2},
      {{0xEB, 0x05}, i8086::Transfer::jump, 5, 2},
      {{0xE9, 0x00, 0x80}, i8086::Transfer::jump, -32768, 3},
      {{0xE8, 0x34, 0x12}, i8086::Transfer::call, 0x1234, 3},
      {{0xFF, 0xD3}, i8086::Transfer::indirect_call, 0, 2},
      {{0xFF, 0x27}, i8086::Transfer::indirect_jump, 0, 2},
      {{0x2E, 0xFF, 0x2E, 0x00, 0x01}, i8086::Transfer::indirect_jump, 0, 5},
      {{0xEA, 0x00, 0x00, 0xFF, 0xFF}, i8086::Transfer::far_direct, 0, 5},
      {{0xC2, 0x02, 0x00}, i8086::Transfer::return_near, 0, 3},
      {{0xCF}, i8086::Transfer::return_far, 0, 1},
      {{0xCD, 0x21}, i8086::Transfer::interrupt, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(i8086::hex_bytes(c.bytes.data(), c.bytes.size()));
    const auto copy = std::make_unique<uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
    const i8086::Instruction decoded = i8086::decode(copy.get(), c.bytes.size());
    EXPECT_STREQ(decoded.problem, "");
    EXPECT_EQ(decoded.transfer, c.transfer);
    EXPECT_EQ(decoded.displacement, c.displacement);
    EXPECT_EQ(decoded.length, c.length);
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      const i8086::Instruction short_one = i8086::decode(copy.get(), cut);
      EXPECT_EQ(short_one.length, 0) << "cut at " << cut;
      EXPECT_STREQ(short_one.problem, "cut off");
    }
  }
}
