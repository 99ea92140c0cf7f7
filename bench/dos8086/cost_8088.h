// A rough model of the time an 8088 takes for 8086 code, from how often each instruction ran.
//
// Each instruction costs the larger of two figures:
// - its execution time from the 8086's published timing tables (register, memory and immediate
//   forms, the effective-address time of its ModRM form, 2 more for a segment override, taken
//   and untaken branches apart, shifts by CL at 4 per bit, REP string instructions at their
//   per-element rate), plus 4 for every word the 8088's 8-bit bus moves as two bytes;
// - the time the 8-bit bus needs to fetch its code and move its data: 4 cycles per byte.
// The second figure stands for the prefetch queue running dry, which is the 8088's usual state
// in code of short instructions. Neither wait states, DRAM refresh (about 5% on a PC) nor the
// queue's actual contents are modelled, and mul/div take the middle of their range, so the
// result is an estimate, good to perhaps a quarter either way.
#ifndef SELFEXTRACT_BENCH_DOS8086_COST_8088_H_
#define SELFEXTRACT_BENCH_DOS8086_COST_8088_H_

#include <cstdint>

#include "tests/dos/i8086/i8086_decoder.h"
#include "tests/dos/i8086/unicorn_dos.h"

// The cycles of all the runs of one instruction.
uint64_t cycles_8088(const i8086::Instruction& instruction, const i8086::InstructionProfile& runs);

#endif  // SELFEXTRACT_BENCH_DOS8086_COST_8088_H_
