// The static sweep: it passes on an 8086 stub and fails on the C++ real-mode build, and on small
// images it finds each kind of fault: a later instruction, a transfer that misses an instruction
// start, code cut off at the end, a header the stub's layout does not allow.
#include "tests/dos/i8086/image_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/dos/file_tree.h"
#include "tests/dos/i8086/stub_images.h"

namespace {

// An MZ file as the stub's layout has it: a 32-byte header, no relocations, CS = SS = the PSP
// (0xFFF0 relative to the load segment), the entry at image offset 0x81 (IP 0x181), and code
// behind 0x81 bytes of texts.
Bytes stub_like_file(const Bytes& code) {
  Bytes file(32 + 0x81 + code.size(), 0);
  std::copy(code.begin(), code.end(), file.begin() + 32 + 0x81);
  put_stub_like_header(file);
  return file;
}

bool has_finding(const std::vector<i8086::SweepItem>& items, uint32_t offset, const char* what) {
  return std::any_of(items.begin(), items.end(), [&](const i8086::SweepItem& item) {
    return item.offset == offset && item.what.find(what) != std::string::npos;
  });
}

}  // namespace

TEST(StubSweep, The8086StubPasses) {
  if (stub_8086_path().empty()) {
    GTEST_SKIP() << "SELFEXT.EXE is still the C++ build: no 8086 stub in this tree";
  }
  const i8086::Sweep sweep = i8086::sweep_image(read_bytes(stub_8086_path()));
  std::cout << i8086::describe(sweep);
  EXPECT_TRUE(sweep.ok()) << i8086::describe(sweep);
  EXPECT_GT(sweep.starts.size(), 300u);
}

// The C++ build is 32-bit code behind prefixes: the sweep must fail on it, from its second
// instruction on (movzwl %sp, %esp: 66 0F B7 E4).
TEST(StubSweep, TheCppBuildFails) {
  const i8086::Sweep sweep = i8086::sweep_image(read_bytes(stub_386_path()));
  std::cout << i8086::describe(sweep, 12);
  ASSERT_TRUE(sweep.image.problem.empty()) << sweep.image.problem;
  EXPECT_FALSE(sweep.ok());
  EXPECT_TRUE(has_finding(sweep.not_8086, 0x82, "66h")) << i8086::describe(sweep, 5);
  EXPECT_TRUE(has_finding(sweep.not_8086, 0x83, "0Fh map"));
  const auto count = [&](const char* what) {
    return std::count_if(
        sweep.not_8086.begin(), sweep.not_8086.end(),
        [&](const i8086::SweepItem& item) { return item.what.find(what) != std::string::npos; });
  };
  EXPECT_GT(count("66h"), 100);
  EXPECT_GT(count("fs/gs"), 0);  // the window and output segments in GS and FS
}

// Small images, each with one fault or none.
TEST(StubSweep, FindsEachKindOfFault) {
  const struct {
    const char* what;
    Bytes code;
    const char* finding;  // a piece of the one finding expected; nullptr: the sweep passes
    uint32_t offset;      // image offset of the finding
  } cases[] = {
      // cld; mov cx,3; L: call S; loop L; jmp E; S: ret; E: mov ax,4C00h; int 21h
      {"8086 code",
       {0xFC, 0xB9, 0x03, 0x00, 0xE8, 0x04, 0x00, 0xE2, 0xFB, 0xEB, 0x01, 0xC3, 0xB8, 0x00, 0x4C,
        0xCD, 0x21},
       nullptr,
       0},
      // jmp +1 lands inside mov ax, imm16
      {"jump into an instruction",
       {0xEB, 0x01, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
       "no instruction",
       0x81},
      // jz back into the texts before the entry
      {"jump before the entry", {0x74, 0x80, 0xCD, 0x20}, "no instruction", 0x81},
      // a jmp far beyond the image's end
      {"jump out of the image", {0xE9, 0x00, 0x70, 0xC3}, "no instruction", 0x81},
      // mov ax, imm16 with one byte of its immediate in the file
      {"cut off at the end", {0x90, 0xB8, 0x00}, "cut off", 0x82},
      {"push imm8", {0x6A, 0x00, 0xC3}, "push imm8", 0x81},
      {"shift by an immediate", {0xD1, 0xE0, 0xC1, 0xE0, 0x04, 0xC3}, "immediate count", 0x83},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const i8086::Sweep sweep = i8086::sweep_image(stub_like_file(c.code));
    ASSERT_TRUE(sweep.image.problem.empty()) << sweep.image.problem;
    if (!c.finding) {
      EXPECT_TRUE(sweep.ok()) << i8086::describe(sweep);
      EXPECT_EQ(sweep.starts.size(), 8u);
      continue;
    }
    EXPECT_FALSE(sweep.ok());
    const size_t findings = sweep.not_8086.size() + sweep.stray_targets.size();
    EXPECT_EQ(findings, 1u) << i8086::describe(sweep);
    EXPECT_TRUE(has_finding(sweep.not_8086, c.offset, c.finding) ||
                has_finding(sweep.stray_targets, c.offset, c.finding))
        << i8086::describe(sweep);
  }
}

// Indirect and far transfers pass the sweep but are listed: only the run shows where they go.
TEST(StubSweep, ListsIndirectAndFarTransfers) {
  // call bx; jmp word [si]; jmp far 0:0; call far 0:0
  const i8086::Sweep sweep = i8086::sweep_image(stub_like_file(
      {0xFF, 0xD3, 0xFF, 0x24, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(sweep.ok()) << i8086::describe(sweep);
  ASSERT_EQ(sweep.indirect.size(), 2u);
  EXPECT_EQ(sweep.indirect[0].what, "indirect call");
  EXPECT_EQ(sweep.indirect[1].offset, 0x83u);
  EXPECT_EQ(sweep.far_transfers.size(), 2u);
}

// Headers the stub's layout does not allow are the image's problem, and nothing is swept.
TEST(StubSweep, RefusesOtherLayouts) {
  const Bytes good = stub_like_file({0xC3});
  Bytes relocated = good;
  relocated[6] = 1;
  Bytes moved_entry = good;
  moved_entry[0x14] = 0x80;
  Bytes not_mz = good;
  not_mz[0] = 'Z';
  Bytes short_file = good;
  short_file.pop_back();
  for (const Bytes& file : {relocated, moved_entry, not_mz, short_file}) {
    const i8086::Sweep sweep = i8086::sweep_image(file);
    EXPECT_FALSE(sweep.image.problem.empty());
    EXPECT_FALSE(sweep.ok());
  }
  EXPECT_TRUE(i8086::sweep_image(good).ok());
}
