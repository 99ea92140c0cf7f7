// The emulated DOS machine on small hand-assembled programs: what it serves, what it catches
// (an instruction an 8086 lacks, a write into the code, a fault, a hang, a request it does not
// serve, a transfer past a segment's end) and what it counts.
#include "tests/dos/i8086/unicorn_dos.h"

#include <gtest/gtest.h>

#include "tests/dos/i8086/stub_images.h"

namespace {

// An MZ file in the stub's layout: CS = DS = the PSP, the entry at image offset 0x81 (IP 0x181)
// behind 0x81 bytes of texts, code there and data at image offset 0x180 (address 0x280).
Bytes program(const Bytes& code, const std::string& data = "", const Bytes& texts = {}) {
  Bytes file(32 + (data.empty() ? 0x81 + code.size() : 0x180 + data.size()), 0x90);
  std::fill(file.begin(), file.begin() + 32 + 0x81, 0);
  std::copy(texts.begin(), texts.end(), file.begin() + 32);
  std::copy(code.begin(), code.end(), file.begin() + 32 + 0x81);
  std::copy(data.begin(), data.end(), file.begin() + 32 + 0x180);
  put_stub_like_header(file);
  return file;
}

i8086::DosMachineOutcome run(const Bytes& file, bool profile = false) {
  i8086::DosMachineRun run;
  run.program_path = "C:\\T\\TEST.EXE";
  run.program = file;
  run.block_budget = 100000;
  run.profile = profile;
  run.count_every_instruction = profile;
  return i8086::run_dos_program(run);
}

}  // namespace

TEST(UnicornDos, ServesTheConsoleAndTheExit) {
  // mov dl,'A'; mov ah,2; int 21h; mov ax,4C07h; int 21h
  const auto outcome =
      run(program({0xB2, 0x41, 0xB4, 0x02, 0xCD, 0x21, 0xB8, 0x07, 0x4C, 0xCD, 0x21}));
  EXPECT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_EQ(outcome.console, "A");
  EXPECT_EQ(outcome.exit_status, 7);
  EXPECT_TRUE(outcome.not_8086.empty());
  EXPECT_EQ(outcome.executed, (std::set<uint32_t>{0x81, 0x83, 0x85, 0x87, 0x8A}));
  EXPECT_EQ(outcome.instructions, 5u);
}

// Files as DOS keeps them: a create below a missing directory fails with 3, a directory over an
// existing one with 5; a created file takes what is written. The exit code is the sum of the
// error codes met.
TEST(UnicornDos, FilesAndDirectoriesAsDosAnswers) {
  const Bytes code = {
      0x31, 0xFF,              // xor di, di
      0xBA, 0x80, 0x02,        // mov dx, "OUT\A.TXT"
      0x31, 0xC9,              // xor cx, cx
      0xB4, 0x3C, 0xCD, 0x21,  // create: no OUT yet
      0x73, 0x02, 0x01, 0xC7,  // jnc +2; add di, ax
      0xBA, 0x8A, 0x02,        // mov dx, "OUT"
      0xB4, 0x39, 0xCD, 0x21,  // make directory
      0x73, 0x02, 0x01, 0xC7,  // jnc +2; add di, ax
      0xBA, 0x80, 0x02,        // mov dx, "OUT\A.TXT"
      0xB4, 0x3C, 0xCD, 0x21,  // create
      0x73, 0x02, 0x01, 0xC7,  // jnc +2; add di, ax
      0x89, 0xC3,              // mov bx, ax
      0xB9, 0x02, 0x00,        // mov cx, 2
      0xBA, 0x8E, 0x02,        // mov dx, "hi"
      0xB4, 0x40, 0xCD, 0x21,  // write
      0xB4, 0x3E, 0xCD, 0x21,  // close
      0xBA, 0x8A, 0x02,        // mov dx, "OUT"
      0xB4, 0x39, 0xCD, 0x21,  // make directory: it exists
      0x73, 0x02, 0x01, 0xC7,  // jnc +2; add di, ax
      0x89, 0xF8,              // mov ax, di
      0xB4, 0x4C, 0xCD, 0x21,  // exit
  };
  const auto outcome = run(program(code, std::string("OUT\\A.TXT\0OUT\0hi", 16)));
  EXPECT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_EQ(outcome.exit_status, 3 + 5);
  EXPECT_EQ(outcome.tree, (Tree{{"OUT/", ""}, {"OUT/A.TXT", "hi"}}));
}

// Each program fails the run, or completes with a finding, for one reason.
TEST(UnicornDos, CatchesWhatAn8086CannotRunAndWhatDosWouldNotDo) {
  const struct {
    const char* what;
    Bytes code;
    const char* failure;  // nullptr: the run completes
    const char* finding;  // in not_8086; nullptr: none
  } cases[] = {
      {"push imm8", {0x6A, 0x05, 0x58, 0xB4, 0x4C, 0xCD, 0x21}, nullptr, "push imm8"},
      {"shift by CL = 33",
       {0xB1, 0x21, 0xD3, 0xE0, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
       nullptr,
       "CL = 33"},
      // mov byte [0x188], 90h: image offset 0x88, inside the code
      {"write into the code",
       {0xC6, 0x06, 0x88, 0x01, 0x90, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
       "into the code at image offset 0x0088",
       nullptr},
      {"divide error",
       {0x31, 0xC9, 0xF7, 0xF1, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
       "divide error",
       nullptr},
      {"hang", {0xEB, 0xFE}, "no end", nullptr},
      {"print string", {0xB4, 0x09, 0xCD, 0x21}, "AH=09h", nullptr},
      {"BIOS call", {0xCD, 0x10}, "interrupt 10h", nullptr},
      // write 16 bytes from DS:FFF8 to standard output
      {"transfer past the segment's end",
       {0xB4, 0x40, 0xBB, 0x01, 0x00, 0xB9, 0x10, 0x00, 0xBA, 0xF8, 0xFF, 0xCD, 0x21},
       "passes its segment's end",
       nullptr},
      // jmp to image offset 0, in the texts, which hold mov ax, 4C00h; int 21h here
      {"run outside the code", {0xE9, 0x7C, 0xFF}, nullptr, "outside the code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = run(program(c.code, "", {0xB8, 0x00, 0x4C, 0xCD, 0x21}));
    if (c.failure) {
      EXPECT_FALSE(outcome.completed);
      EXPECT_NE(outcome.failure.find(c.failure), std::string::npos) << outcome.failure;
    } else {
      EXPECT_TRUE(outcome.completed) << outcome.failure;
    }
    if (c.finding) {
      ASSERT_FALSE(outcome.not_8086.empty());
      EXPECT_NE(outcome.not_8086[0].find(c.finding), std::string::npos) << outcome.not_8086[0];
    } else {
      EXPECT_TRUE(outcome.not_8086.empty()) << outcome.not_8086[0];
    }
  }
}

// The counts a cost model takes: a REP string instruction once with its elements, a loop's
// branch with how often it went back; the blocks' count agrees with the emulator's own.
TEST(UnicornDos, CountsRepeatedStringsAndTakenBranches) {
  const Bytes code = {
      0xB9, 0x05, 0x00,  // 0x81 mov cx, 5
      0xBF, 0x00, 0x03,  // 0x84 mov di, 300h
      0xF3, 0xAA,        // 0x87 rep stosb
      0xB9, 0x03, 0x00,  // 0x89 mov cx, 3
      0x49,              // 0x8C dec cx
      0x75, 0xFD,        // 0x8D jnz 0x8C
      0xF3, 0xAA,        // 0x8F rep stosb, with CX = 0
      0xB8, 0x00, 0x4C,  // 0x91 mov ax, 4C00h
      0xCD, 0x21,        // 0x94 int 21h
  };
  const auto outcome = run(program(code), true);
  EXPECT_TRUE(outcome.completed) << outcome.failure;
  EXPECT_EQ(outcome.instructions, 3u + 1 + 3 * 2 + 1 + 2);
  EXPECT_EQ(outcome.string_iterations, 5u);
  EXPECT_EQ(outcome.counted_instructions, outcome.instructions);
  EXPECT_EQ(outcome.counted_repeats, outcome.string_iterations);
  EXPECT_EQ(outcome.profile.at(0x87).runs, 1u);
  EXPECT_EQ(outcome.profile.at(0x87).iterations, 5u);
  EXPECT_EQ(outcome.profile.at(0x8F).iterations, 0u);
  EXPECT_EQ(outcome.profile.at(0x8D).runs, 3u);
  EXPECT_EQ(outcome.profile.at(0x8D).taken, 2u);
  EXPECT_EQ(outcome.lowest_sp, 0xFFFE);
}
