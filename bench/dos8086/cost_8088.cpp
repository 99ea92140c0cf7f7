// The 8088 cost model: the 8086 timing tables by instruction form, and the bus bound.
#include "bench/dos8086/cost_8088.h"

#include <algorithm>

namespace {

// The effective-address time of a ModRM memory form (8086 tables), a segment override included.
unsigned effective_address(uint8_t modrm, bool segment_override) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  unsigned cycles;
  if (mod == 0 && rm == 6) {
    cycles = 6;  // disp16
  } else if (rm >= 4) {
    cycles = mod == 0 ? 5 : 9;  // [si], [di], [bx]; [bp+disp] and the others with disp
  } else if (rm == 0 || rm == 3) {
    cycles = mod == 0 ? 7 : 11;  // [bx+si], [bp+di]
  } else {
    cycles = mod == 0 ? 8 : 12;  // [bx+di], [bp+si]
  }
  return cycles + (segment_override ? 2 : 0);
}

// One run of an instruction: execution cycles on an 8086 and the data it moves.
struct Form {
  unsigned cycles = 2;          // not taken, first element of nothing
  unsigned taken_cycles = 0;    // a branch that goes to its target: these instead
  unsigned element_cycles = 0;  // a REP string instruction: per element
  unsigned accesses = 0;        // memory accesses of the operand's width
  unsigned stack_words = 0;     // words pushed or popped
  unsigned element_accesses = 0;
};

Form form_of(const i8086::Instruction& in) {
  Form f;
  const uint8_t op = in.opcode;
  const bool memory = in.has_modrm && (in.modrm >> 6) != 3;
  const unsigned reg = (in.modrm >> 3) & 7;
  const unsigned ea = memory ? effective_address(in.modrm, in.segment_override) : 0;
  const auto rm_form = [&](unsigned register_cycles, unsigned memory_cycles, unsigned accesses) {
    f.cycles = memory ? memory_cycles + ea : register_cycles;
    f.accesses = memory ? accesses : 0;
  };
  if (op < 0x40 && (op & 7) < 6) {  // add, or, adc, sbb, and, sub, xor, cmp
    const bool compare = (op & 0xF8) == 0x38;
    if ((op & 7) < 2) {
      rm_form(3, compare ? 9 : 16, compare ? 1 : 2);
    } else if ((op & 7) < 4) {
      rm_form(3, 9, 1);
    } else {
      f.cycles = 4;
    }
    return f;
  }
  switch (op) {
    case 0x06:
    case 0x0E:
    case 0x16:
    case 0x1E:  // push seg
      f.cycles = 10, f.stack_words = 1;
      return f;
    case 0x07:
    case 0x17:
    case 0x1F:  // pop seg
      f.cycles = 8, f.stack_words = 1;
      return f;
    case 0x27:
    case 0x2F:
      f.cycles = 4;
      return f;
    case 0x37:
    case 0x3F:
      f.cycles = 8;
      return f;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
      rm_form(4, reg == 7 ? 10 : 17, reg == 7 ? 1 : 2);
      return f;
    case 0x84:
    case 0x85:
      rm_form(3, 9, 1);
      return f;
    case 0x86:
    case 0x87:
      rm_form(4, 17, 2);
      return f;
    case 0x88:
    case 0x89:
    case 0x8C:
      rm_form(2, 9, 1);
      return f;
    case 0x8A:
    case 0x8B:
    case 0x8E:
      rm_form(2, 8, 1);
      return f;
    case 0x8D:
      f.cycles = 2 + ea;
      return f;
    case 0x8F:
      rm_form(8, 17, 1), f.stack_words = 1;
      return f;
    case 0x90:
      f.cycles = 3;
      return f;
    case 0x98:
      f.cycles = 2;
      return f;
    case 0x99:
      f.cycles = 5;
      return f;
    case 0x9A:
      f.cycles = 28, f.stack_words = 2;
      return f;
    case 0x9B:
      f.cycles = 3;
      return f;
    case 0x9C:
      f.cycles = 10, f.stack_words = 1;
      return f;
    case 0x9D:
      f.cycles = 8, f.stack_words = 1;
      return f;
    case 0x9E:
    case 0x9F:
      f.cycles = 4;
      return f;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
      f.cycles = 10, f.accesses = 1;
      return f;
    case 0xA8:
    case 0xA9:
      f.cycles = 4;
      return f;
    case 0xC2:  // the returns at the figures most tables give; the 8086 manual's are lower
      f.cycles = 20, f.stack_words = 1;
      return f;
    case 0xC3:
      f.cycles = 16, f.stack_words = 1;
      return f;
    case 0xC4:
    case 0xC5:
      f.cycles = 16 + ea, f.stack_words = 2;
      return f;  // two words read
    case 0xC6:
    case 0xC7:
      rm_form(4, 10, 1);
      return f;
    case 0xCA:
      f.cycles = 25, f.stack_words = 2;
      return f;
    case 0xCB:
      f.cycles = 26, f.stack_words = 2;
      return f;
    case 0xCC:
      f.cycles = 52, f.stack_words = 5;
      return f;
    case 0xCD:
      f.cycles = 51, f.stack_words = 5;
      return f;
    case 0xCE:
      f.cycles = 4, f.taken_cycles = 53, f.stack_words = 0;
      return f;
    case 0xCF:
      f.cycles = 24, f.stack_words = 3;
      return f;
    case 0xD0:
    case 0xD1:
      rm_form(2, 15, 2);
      return f;
    case 0xD2:
    case 0xD3:
      rm_form(8, 20, 2);
      return f;  // and 4 per bit
    case 0xD4:
      f.cycles = 83;
      return f;
    case 0xD5:
      f.cycles = 60;
      return f;
    case 0xD7:
      f.cycles = 11;
      return f;  // one byte read, counted below
    case 0xE0:
      f.cycles = 5, f.taken_cycles = 19;
      return f;
    case 0xE1:
      f.cycles = 6, f.taken_cycles = 18;
      return f;
    case 0xE2:
      f.cycles = 5, f.taken_cycles = 17;
      return f;
    case 0xE3:
      f.cycles = 6, f.taken_cycles = 18;
      return f;
    case 0xE4:
    case 0xE5:
    case 0xE6:
    case 0xE7:
      f.cycles = 10;
      return f;
    case 0xEC:
    case 0xED:
    case 0xEE:
    case 0xEF:
      f.cycles = 8;
      return f;
    case 0xE8:
      f.cycles = 19, f.stack_words = 1;
      return f;
    case 0xE9:
    case 0xEA:
    case 0xEB:
      f.cycles = 15;
      return f;
    case 0xF4:
    case 0xF5:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
      f.cycles = 2;
      return f;
    case 0xF6:
    case 0xF7: {
      const bool word = op & 1;
      static const unsigned kRegister[2][8] = {{5, 5, 3, 3, 74, 89, 85, 106},
                                               {5, 5, 3, 3, 126, 141, 153, 174}};
      static const unsigned kMemory[2][8] = {{11, 11, 16, 16, 80, 92, 91, 112},
                                             {11, 11, 16, 16, 132, 144, 159, 180}};
      rm_form(kRegister[word][reg], kMemory[word][reg], reg == 2 || reg == 3 ? 2 : 1);
      return f;
    }
    case 0xFE:
      rm_form(3, 15, 2);
      return f;
    case 0xFF:
      switch (reg) {
        case 0:
        case 1:
          rm_form(3, 15, 2);
          return f;
        case 2:
          rm_form(16, 21, 1), f.stack_words = 1;
          return f;
        case 3:
          f.cycles = 37 + ea, f.accesses = 2, f.stack_words = 2;
          return f;
        case 4:
          rm_form(11, 18, 1);
          return f;
        case 5:
          f.cycles = 24 + ea, f.accesses = 2;
          return f;
        default:
          rm_form(11, 16, 1), f.stack_words = 1;
          return f;
      }
    default:
      break;
  }
  if (op >= 0x40 && op < 0x50) f.cycles = 2;                       // inc/dec r16
  if (op >= 0x50 && op < 0x58) f.cycles = 11, f.stack_words = 1;   // push r16
  if (op >= 0x58 && op < 0x60) f.cycles = 8, f.stack_words = 1;    // pop r16
  if (op >= 0x70 && op < 0x80) f.cycles = 4, f.taken_cycles = 16;  // jcc
  if (op > 0x90 && op < 0x98) f.cycles = 3;                        // xchg ax, r16
  if (op >= 0xB0 && op < 0xC0) f.cycles = 4;                       // mov r, imm
  if (in.string) {
    // movs, cmps, stos, lods, scas: once, or 9 and then per element under REP
    static const unsigned kOnce[] = {18, 22, 0, 11, 12, 15};
    static const unsigned kElement[] = {17, 22, 0, 10, 13, 15};
    static const unsigned kAccesses[] = {2, 2, 0, 1, 1, 1};
    const unsigned kind = (op - 0xA4) / 2;  // A8h, test, is no string operation
    if (in.rep) {
      f.cycles = 9;
      f.element_cycles = kElement[kind];
      f.element_accesses = kAccesses[kind];
    } else {
      f.cycles = kOnce[kind] + (in.segment_override ? 2 : 0);
      f.accesses = kAccesses[kind];
    }
  }
  return f;
}

}  // namespace

uint64_t cycles_8088(const i8086::Instruction& instruction, const i8086::InstructionProfile& runs) {
  const Form f = form_of(instruction);
  const unsigned width = instruction.word_operand ? 2 : 1;
  // The 8088 moves a word as two bytes: 4 cycles more for each.
  const unsigned data_bytes =
      f.accesses * width + f.stack_words * 2 + (instruction.opcode == 0xD7 ? 1 : 0);
  const unsigned word_extra = 4 * (f.accesses * (width - 1) + f.stack_words);
  const uint64_t bus = 4 * (instruction.length + data_bytes);
  const uint64_t once = std::max<uint64_t>(f.cycles + word_extra, bus);
  uint64_t cycles = runs.runs * once;
  if (f.taken_cycles) {
    cycles += runs.taken * (std::max<uint64_t>(f.taken_cycles + word_extra, bus) - once);
  }
  if (instruction.opcode == 0xD2 || instruction.opcode == 0xD3) cycles += 4 * runs.shift_bits;
  if (f.element_cycles) {
    const unsigned element_bytes = f.element_accesses * width;
    const uint64_t element = std::max<uint64_t>(
        f.element_cycles + 4 * f.element_accesses * (width - 1), 4 * element_bytes);
    cycles += runs.iterations * element;
  }
  return cycles;
}
