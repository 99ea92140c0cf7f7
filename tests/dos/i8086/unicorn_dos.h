// Runs one DOS program on an emulated x86 CPU (Unicorn, in 16-bit real mode) with the DOS of the
// machine tests, and checks every instruction it executes against the 8086 table.
//
// The memory, the program's start and the INT 21h functions are those of the machine tests'
// boot loader (bochs/loader.S): the PSP at segment 1000h with the command tail and the
// environment (PATH, then the program path from DOS 3.0 on), the image loaded through the end of
// the last page its header declares, the minimum allocation checked against a memory top at
// A000h, DS = ES = the PSP, and garbage in the high halves of the 32-bit registers. Memory that
// nothing loads holds garbage too, as under DOS after other programs, so a program that counts
// on zeroed memory fails here; a run may ask for zeroed memory, as the emulated PCs give. The
// functions served are 02h, 30h, 39h, 3Ch to 40h, 42h and 4Ch, and INT 20h; any other request
// or interrupt, a divide error, an invalid opcode and a transfer that passes its segment's end
// fail the run. Files live in memory: the program itself (read-only, at its DOS path), and the
// working directory, which may hold files and directories at the start and which the program
// changes as DOS would: a create below a missing directory or over a directory, and a directory
// over an existing name, fail with DOS's error codes; a name outside the working directory
// fails the run.
//
// Every block the CPU executes is decoded with the 8086 table (a block hook, so the emulator
// keeps its speed): the lengths must add up to the block the emulator ran, and every instruction
// must be an 8086 instruction. A write into the code (the image from the entry on) fails the
// run. The outcome carries the coverage (which instructions ran) and, when asked, a profile of
// each instruction's runs for a cost model.
#ifndef SELFEXTRACT_TESTS_DOS_I8086_UNICORN_DOS_H_
#define SELFEXTRACT_TESTS_DOS_I8086_UNICORN_DOS_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/dos/file_tree.h"

namespace i8086 {

struct DosMachineRun {
  std::string program_path;    // the DOS path of the program, e.g. C:\SFX\TREE.EXE
  Bytes program;               // the whole file: MZ image and anything appended
  std::string tail;            // what follows the program name, without the leading blank
  uint8_t dos_major = 5;       // below 3: no program path behind the environment, as DOS 2.x
  Tree working_directory;      // the current directory's contents at the start
  uint32_t code_start = 0x81;  // image offset where the code begins (writes there fail)
  uint64_t block_budget = 200'000'000;  // executed blocks before the run counts as hung
  bool garbage_memory = true;           // false: memory that nothing loads holds zeros
  // The environment's memory control block: its type ('M', 'Z' for the last block, anything
  // else for none) and its size in paragraphs.
  char environment_block_type = 'M';
  uint16_t environment_paragraphs = 0x10;
  // A created file holds at most this many bytes, as under a file size limit: a write that
  // would pass it writes what fits and reports that count.
  uint32_t file_size_limit = 0xFFFFFFFF;
  uint32_t failing_read = 0;  // the read request (1 for the first) that fails with error 5
  bool profile = false;       // fill DosMachineOutcome::profile
  // Count every executed instruction with the emulator's own decoder, through a hook on each
  // (slow): the count for code that is no 8086 code, which the table cannot split rightly.
  bool count_every_instruction = false;
};

// How often one instruction ran, for a cost model.
struct InstructionProfile {
  uint64_t runs = 0;        // executions, a repeated string instruction counted once
  uint64_t taken = 0;       // a conditional jump or loop: the runs that went to its target
  uint64_t iterations = 0;  // a REP string instruction: the elements it moved or compared
  uint64_t shift_bits = 0;  // a shift or rotate by CL: the counts it ran with, added up
};

struct DosMachineOutcome {
  bool completed = false;  // ended through 4Ch or INT 20h, and nothing failed
  std::string failure;     // the first reason the run did not complete
  std::string console;     // every byte written through 02h or to handles 1 and 2
  int exit_status = -1;
  Tree tree;  // the working directory at the end, names in upper case
  // Executed instructions an 8086 lacks or runs differently, one line each, in the order met:
  // "image 0x0082 (CS:IP 1000:0182)  66 0F B7 E4  operand-size prefix 66h (386)".
  std::vector<std::string> not_8086;
  std::set<uint32_t> executed;  // image offsets of every instruction start that ran
  uint64_t instructions = 0;    // executed, a repeated string instruction counted once
  uint64_t string_iterations = 0;
  uint16_t lowest_sp = 0xFFFF;  // the lowest SP at the start of a block
  // With count_every_instruction: the emulator's count, a repeated string instruction once (and a
  // one-instruction loop too), and the further elements of repeated string instructions.
  uint64_t counted_instructions = 0;
  uint64_t counted_repeats = 0;
  std::map<uint32_t, InstructionProfile> profile;  // with profile: per image offset
};

DosMachineOutcome run_dos_program(const DosMachineRun& run);

}  // namespace i8086

#endif  // SELFEXTRACT_TESTS_DOS_I8086_UNICORN_DOS_H_
