// Decodes one instruction of 16-bit real-mode code with the instruction set of the 8086/8088
// alone, and says what an 8086 would do differently or could not do at all.
//
// The table behind it is written from the 8086's own opcode map, one entry per first byte: how
// long the instruction is (ModRM byte, displacement, immediates), whether it transfers control,
// and why it is refused when it is: an opcode or prefix of the 186, 286 or 386 (the 0Fh map,
// push immediate, shifts by an immediate count, pusha/popa, enter/leave, bound, ins/outs, imul
// with an immediate, the FS/GS and size prefixes), a form the 8086 runs differently (PUSH SP,
// a REP with a segment override, which an interrupt loses), a move to CS, or an encoding the
// 8086 leaves undefined. The 8087's escape opcodes are refused too: the stub cannot count on a
// coprocessor. The decoder reads nothing past the bytes it is given.
#ifndef SELFEXTRACT_TESTS_DOS_I8086_I8086_DECODER_H_
#define SELFEXTRACT_TESTS_DOS_I8086_I8086_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace i8086 {

enum class Transfer : uint8_t {
  none,
  jump,           // jmp rel8/rel16
  conditional,    // jcc rel8
  loop,           // loop, loopz, loopnz, jcxz: rel8
  call,           // call rel16
  far_direct,     // call/jmp ptr16:16: its target segment is known only at run time
  indirect_jump,  // jmp through a register or memory, near or far
  indirect_call,  // call through a register or memory, near or far
  return_near,    // ret, ret imm16
  return_far,     // retf, retf imm16, iret
  interrupt,      // int n, int3, into
  halt,           // hlt
};

struct Instruction {
  uint8_t length = 0;        // prefixes included; 0 when the bytes end inside the instruction
  const char* problem = "";  // "" on an 8086; otherwise why not, in a few words
  Transfer transfer = Transfer::none;
  int32_t displacement = 0;  // of a relative transfer: target = address + length + displacement
  // The parts a cost model needs.
  uint8_t opcode = 0;  // the first byte after the prefixes
  bool has_modrm = false;
  uint8_t modrm = 0;
  bool memory_operand = false;  // a ModRM memory operand, a moffs16, or a string operand
  bool word_operand = false;    // a 16-bit operand (the opcode's w bit, where it has one)
  bool rep = false;             // an F2h or F3h prefix
  bool segment_override = false;
  bool string = false;  // movs, cmps, stos, lods, scas
};

// Decodes the instruction at bytes[0]; available is how many bytes may be read. An
// instruction that does not fit gives length 0 and the problem "cut off".
Instruction decode(const uint8_t* bytes, size_t available);

// The instruction's bytes in hex, "66 0F B7 E4", at most max_bytes of them.
std::string hex_bytes(const uint8_t* bytes, size_t count, size_t max_bytes = 8);

}  // namespace i8086

#endif  // SELFEXTRACT_TESTS_DOS_I8086_I8086_DECODER_H_
