// The 8086 opcode table and the decoder over it.
#include "tests/dos/i8086/i8086_decoder.h"

#include <array>
#include <cstdio>

namespace i8086 {

namespace {

// What follows the opcode byte.
enum class Operands : uint8_t {
  none,
  modrm,        // ModRM and its displacement
  modrm_imm8,   // ... then an 8-bit immediate
  modrm_imm16,  // ... then a 16-bit immediate
  group3,       // F6/F7: ModRM; an immediate of the operand's width for test (reg 0) only
  imm8,
  imm16,
  rel8,
  rel16,
  far_pointer,  // offset16, segment16
  moffs,        // a 16-bit absolute address
  segment_prefix,
  rep_prefix,
  lock_prefix,
  imm16_imm8,  // enter (186)
};

struct Entry {
  Operands operands;
  Transfer transfer;
  const char* problem;
};

constexpr Entry N{Operands::none, Transfer::none, ""};
constexpr Entry M{Operands::modrm, Transfer::none, ""};
constexpr Entry MB{Operands::modrm_imm8, Transfer::none, ""};
constexpr Entry MW{Operands::modrm_imm16, Transfer::none, ""};
constexpr Entry B{Operands::imm8, Transfer::none, ""};
constexpr Entry W{Operands::imm16, Transfer::none, ""};
constexpr Entry JCC{Operands::rel8, Transfer::conditional, ""};
constexpr Entry LOOP{Operands::rel8, Transfer::loop, ""};
constexpr Entry SEG{Operands::segment_prefix, Transfer::none, ""};
constexpr Entry G3{Operands::group3, Transfer::none, ""};
constexpr Entry AO{Operands::moffs, Transfer::none, ""};
constexpr Entry RET{Operands::none, Transfer::return_near, ""};
constexpr Entry RETW{Operands::imm16, Transfer::return_near, ""};
constexpr Entry RETF{Operands::none, Transfer::return_far, ""};
constexpr Entry RETFW{Operands::imm16, Transfer::return_far, ""};
constexpr Entry INT{Operands::none, Transfer::interrupt, ""};
constexpr Entry INTB{Operands::imm8, Transfer::interrupt, ""};
constexpr Entry FAR{Operands::far_pointer, Transfer::far_direct, ""};
constexpr Entry CALL{Operands::rel16, Transfer::call, ""};
constexpr Entry JMP16{Operands::rel16, Transfer::jump, ""};
constexpr Entry JMP8{Operands::rel8, Transfer::jump, ""};
constexpr Entry LOCK{Operands::lock_prefix, Transfer::none, ""};
constexpr Entry REP{Operands::rep_prefix, Transfer::none, ""};
constexpr Entry HLT{Operands::none, Transfer::halt, ""};

// An opcode the 8086 lacks, with the operands it has on the processor that brought it, so that
// a sweep over later code stays in step; after a prefix or the 0Fh map nothing is certain, and
// the sweep goes on at the next byte.
constexpr Entry refused(const char* problem, Operands operands = Operands::none) {
  return {operands, Transfer::none, problem};
}

constexpr Entry kPushSp{Operands::none, Transfer::none,
                        "push sp (an 8086 pushes the value after the decrement)"};
constexpr Entry kPopCs = refused("pop cs / the 0Fh map of the 286 and later");
constexpr Entry kEscape = refused("coprocessor escape (no 8087 may be assumed)");

// One entry per first byte, from the 8086's opcode map, sixteen to a row.
// clang-format off
constexpr std::array<Entry, 256> kTable = {{
    // 00: add, push/pop es, or, push cs, (0F)
    M, M, M, M, B, W, N, N, M, M, M, M, B, W, N, kPopCs,
    // 10: adc, push/pop ss, sbb, push/pop ds
    M, M, M, M, B, W, N, N, M, M, M, M, B, W, N, N,
    // 20: and, es:, daa, sub, cs:, das
    M, M, M, M, B, W, SEG, N, M, M, M, M, B, W, SEG, N,
    // 30: xor, ss:, aaa, cmp, ds:, aas
    M, M, M, M, B, W, SEG, N, M, M, M, M, B, W, SEG, N,
    // 40: inc r16, dec r16
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
    // 50: push r16 (54: push sp), pop r16
    N, N, N, N, kPushSp, N, N, N, N, N, N, N, N, N, N, N,
    // 60: the 186/286/386 row; an 8086 decodes it as a second copy of 70-7F
    refused("pusha (186)"), refused("popa (186)"),
    refused("bound (186)", Operands::modrm), refused("arpl (286)", Operands::modrm),
    refused("fs: prefix (386)"), refused("gs: prefix (386)"),
    refused("operand-size prefix 66h (386)"), refused("address-size prefix 67h (386)"),
    refused("push imm16 (186)", Operands::imm16),
    refused("imul r16, r/m16, imm16 (186)", Operands::modrm_imm16),
    refused("push imm8 (186)", Operands::imm8),
    refused("imul r16, r/m16, imm8 (186)", Operands::modrm_imm8),
    refused("insb (186)"), refused("insw (186)"), refused("outsb (186)"), refused("outsw (186)"),
    // 70: jcc rel8
    JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC, JCC,
    // 80: group 1, test, xchg, mov, mov from/to segment registers, lea, pop r/m
    MB, MW, MB, MB, M, M, M, M, M, M, M, M, M, M, M, M,
    // 90: xchg ax (90: nop), cbw, cwd, call far, wait, pushf, popf, sahf, lahf
    N, N, N, N, N, N, N, N, N, N, FAR, N, N, N, N, N,
    // A0: mov al/ax with moffs, string operations, test al/ax
    AO, AO, AO, AO, N, N, N, N, B, W, N, N, N, N, N, N,
    // B0: mov r8, imm8; mov r16, imm16
    B, B, B, B, B, B, B, B, W, W, W, W, W, W, W, W,
    // C0: (shift imm), ret, les, lds, mov r/m imm, (enter, leave), retf, int3, int, into, iret
    refused("shift/rotate r/m8 by an immediate count (186)", Operands::modrm_imm8),
    refused("shift/rotate r/m16 by an immediate count (186)", Operands::modrm_imm8),
    RETW, RET, M, M, MB, MW,
    refused("enter (186)", Operands::imm16_imm8), refused("leave (186)"),
    RETFW, RETF, INT, INTB, INT, RETF,
    // D0: shifts by 1 and by CL, aam, aad, (salc), xlat, escapes
    M, M, M, M, B, B, refused("salc (undocumented)"), N,
    kEscape, kEscape, kEscape, kEscape, kEscape, kEscape, kEscape, kEscape,
    // E0: loops, jcxz, in/out imm8, call, jmp, jmp far, jmp short, in/out dx
    LOOP, LOOP, LOOP, LOOP, B, B, B, B, CALL, JMP16, FAR, JMP8, N, N, N, N,
    // F0: lock, (F1), repne, rep, hlt, cmc, group 3, flags, group 4, group 5
    LOCK, refused("F1h (undefined)"), REP, REP, HLT, N, G3, G3, N, N, N, N, N, N, M, M,
}};
// clang-format on
static_assert(kTable[0x0F].problem == kPopCs.problem && kTable[0x54].problem == kPushSp.problem &&
                  kTable[0x9A].transfer == Transfer::far_direct &&
                  kTable[0xC3].transfer == Transfer::return_near &&
                  kTable[0xE3].transfer == Transfer::loop &&
                  kTable[0xF4].transfer == Transfer::halt &&
                  kTable[0xFF].operands == Operands::modrm,
              "a row of the table holds more or fewer than sixteen entries");

bool is_string_operation(uint8_t opcode) {
  return (opcode >= 0xA4 && opcode <= 0xA7) || (opcode >= 0xAA && opcode <= 0xAF);
}

// The width of the operand, where the opcode names one.
bool word_operation(uint8_t opcode) {
  if (opcode < 0x40) return (opcode & 7) < 6 && (opcode & 1);
  if (opcode < 0x60) return true;
  if (opcode == 0x82) return false;
  if (opcode == 0x83) return true;
  if (opcode >= 0x80 && opcode <= 0x8B) return opcode & 1;
  if (opcode >= 0x8C && opcode <= 0x99) return true;
  if (opcode >= 0xA0 && opcode <= 0xAF) return opcode & 1;
  if (opcode >= 0xB0 && opcode <= 0xB7) return false;
  if (opcode >= 0xB8 && opcode <= 0xBF) return true;
  if (opcode == 0xC4 || opcode == 0xC5) return true;
  if (opcode == 0xC6 || opcode == 0xC7) return opcode & 1;
  if (opcode >= 0xD0 && opcode <= 0xD3) return opcode & 1;
  if ((opcode >= 0xE4 && opcode <= 0xE7) || (opcode >= 0xEC && opcode <= 0xEF)) return opcode & 1;
  if (opcode == 0xF6 || opcode == 0xF7) return opcode & 1;
  if (opcode == 0xFF) return true;
  return false;
}

// The ModRM forms an opcode does not have on an 8086; "" for one it has.
const char* modrm_problem(uint8_t opcode, uint8_t modrm) {
  const unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7;
  switch (opcode) {
    case 0x8C:
      return reg >= 4 ? "mov from fs/gs (386) or a segment register the 8086 lacks" : "";
    case 0x8E:
      if (reg == 1) return "mov to cs";
      return reg >= 4 ? "mov to fs/gs (386) or a segment register the 8086 lacks" : "";
    case 0x8D:
      return mod == 3 ? "lea with a register operand (undefined)" : "";
    case 0xC4:
    case 0xC5:
      return mod == 3 ? "les/lds with a register operand (undefined)" : "";
    case 0x8F:
    case 0xC6:
    case 0xC7:
      return reg != 0 ? "undefined group member (reg field not 0)" : "";
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return reg == 6 ? "shift group member 6 (undefined on the 8086)" : "";
    case 0xF6:
    case 0xF7:
      return reg == 1 ? "test alias of group 3 (undefined)" : "";
    case 0xFE:
      return reg >= 2 ? "group 4 member beyond inc/dec (undefined)" : "";
    case 0xFF:
      if (reg == 7) return "group 5 member 7 (undefined)";
      if ((reg == 3 || reg == 5) && mod == 3) return "far call/jmp through a register (undefined)";
      if (reg == 6 && modrm == 0xF4)
        return "push sp (an 8086 pushes the value after the decrement)";
      return "";
    default:
      return "";
  }
}

// Bytes a ModRM byte brings with it: its displacement.
unsigned displacement_bytes(uint8_t modrm) {
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  if (mod == 0) return rm == 6 ? 2 : 0;
  if (mod == 1) return 1;
  if (mod == 2) return 2;
  return 0;
}

}  // namespace

Instruction decode(const uint8_t* bytes, size_t available) {
  Instruction instruction;
  size_t at = 0;
  // Prefixes: the 8086 takes any number of them, in any order.
  for (;;) {
    if (at >= available) {
      instruction.problem = "cut off";
      return instruction;
    }
    const Entry& entry = kTable[bytes[at]];
    if (entry.operands == Operands::segment_prefix) {
      instruction.segment_override = true;
    } else if (entry.operands == Operands::rep_prefix) {
      instruction.rep = true;
    } else if (entry.operands != Operands::lock_prefix) {
      break;
    }
    ++at;
  }
  const uint8_t opcode = bytes[at++];
  const Entry& entry = kTable[opcode];
  instruction.opcode = opcode;
  instruction.transfer = entry.transfer;
  instruction.problem = entry.problem;
  instruction.string = is_string_operation(opcode);
  instruction.word_operand = word_operation(opcode);

  size_t operand_bytes = 0;
  bool modrm = false;
  switch (entry.operands) {
    case Operands::modrm:
    case Operands::group3:
      modrm = true;
      break;
    case Operands::modrm_imm8:
      modrm = true;
      operand_bytes = 1;
      break;
    case Operands::modrm_imm16:
      modrm = true;
      operand_bytes = 2;
      break;
    case Operands::imm8:
    case Operands::rel8:
      operand_bytes = 1;
      break;
    case Operands::imm16:
    case Operands::rel16:
    case Operands::moffs:
      operand_bytes = 2;
      break;
    case Operands::imm16_imm8:
      operand_bytes = 3;
      break;
    case Operands::far_pointer:
      operand_bytes = 4;
      break;
    default:
      break;
  }
  if (modrm) {
    if (at >= available) {
      instruction.problem = "cut off";
      return instruction;
    }
    instruction.has_modrm = true;
    instruction.modrm = bytes[at++];
    instruction.memory_operand = (instruction.modrm >> 6) != 3;
    operand_bytes += displacement_bytes(instruction.modrm);
    if (entry.operands == Operands::group3 && ((instruction.modrm >> 3) & 7) == 0) {
      operand_bytes += (opcode & 1) ? 2 : 1;  // test r/m, imm
    }
    if (*instruction.problem == '\0')
      instruction.problem = modrm_problem(opcode, instruction.modrm);
    if (opcode == 0xFF) {
      const unsigned reg = (instruction.modrm >> 3) & 7;
      if (reg == 2 || reg == 3) instruction.transfer = Transfer::indirect_call;
      if (reg == 4 || reg == 5) instruction.transfer = Transfer::indirect_jump;
    }
  }
  if (entry.operands == Operands::moffs || instruction.string || opcode == 0xD7) {
    instruction.memory_operand = true;
  }
  if (at + operand_bytes > available) {
    instruction.problem = "cut off";
    return instruction;
  }
  if (entry.operands == Operands::rel8) {
    instruction.displacement = static_cast<int8_t>(bytes[at]);
  } else if (entry.operands == Operands::rel16) {
    instruction.displacement = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
  }
  at += operand_bytes;
  instruction.length = static_cast<uint8_t>(at);

  if (*instruction.problem == '\0' && instruction.rep) {
    // An 8086 resumes an interrupted string instruction with only its last prefix; before
    // anything but a string instruction a REP changes what some instructions do (it negates
    // the result of mul and div, for one).
    if (!instruction.string) {
      instruction.problem = "rep prefix on an instruction that is no string operation";
    } else if (instruction.segment_override) {
      instruction.problem = "rep with a segment override (an interrupt loses the override)";
    }
  }
  return instruction;
}

std::string hex_bytes(const uint8_t* bytes, size_t count, size_t max_bytes) {
  std::string text;
  for (size_t i = 0; i < count && i < max_bytes; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  if (count > max_bytes) text += " ...";
  return text;
}

}  // namespace i8086
