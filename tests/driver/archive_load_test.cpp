// Finding the stub's own file, loading the archive and the directory rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/archive_loader.h"
#include "driver/fixed_texts.h"
#include "tests/driver/sfx_fixture.h"

namespace {

// Drives the stub against an in-memory platform and checks how it finds its own file and which
// archives it agrees to walk. The path tests set up a DOS version and environment block, then ask
// for the path directly. The load tests build an archive, often damage one field of a copy, run
// the whole stub and judge the console, exit code, reads and created files. Platform state is
// shared between tests, so settings for a case must follow the reset or install that begins it.
// This archive is built once; tests that alter it work on copies.
const Bytes& one_file_archive() {
  static const Bytes sfx = make_sfx({{"", {entry("README")}}});
  return sfx;
}

// Clears the whole field first, so a shorter name leaves no tail of the previous one. The copy
// omits the NUL and relies on that clearing: name may have at most 12 characters in the 13-byte
// field.
void set_builtin_name(const char* name) {
  std::memset(builtin_name.name, 0, sizeof builtin_name.name);
  std::memcpy(builtin_name.name, name, std::strlen(name));
}

std::string own_path() {
  return reinterpret_cast<const char*>(find_own_path());
}

TEST(FindOwnPath, TakesTheProgramPathBehindTheEnvironmentOrFallsBackToBuiltinName) {
  set_builtin_name("SETUP.EXE");
  const std::string path79(79, 'P');
  struct Case {
    const char* what;
    uint8_t version;
    uint16_t word;
    std::string program_path;
    std::string expected;
  };
  // The last two rows pin the limit at 80 bytes including the NUL: 79 characters are taken whole,
  // while 80 are refused rather than cut, giving builtin_name.
  const Case cases[] = {
      {"DOS 5", 5, 1, "C:\\DIR\\SETUP.EXE", "C:\\DIR\\SETUP.EXE"},
      {"DOS 3.0 is the first with a path", 3, 1, "C:\\SETUP.EXE", "C:\\SETUP.EXE"},
      {"DOS 2 has no path", 2, 1, "C:\\SETUP.EXE", "SETUP.EXE"},
      {"word behind the two NULs is 2", 5, 2, "C:\\SETUP.EXE", "SETUP.EXE"},
      {"word 0x0100", 5, 0x100, "C:\\SETUP.EXE", "SETUP.EXE"},
      {"79 bytes and the NUL fit", 5, 1, path79, path79},
      {"80 bytes and the NUL do not fit", 5, 1, path79 + "P", "SETUP.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_memory_platform();
    memory_platform().version = c.version;
    memory_platform().environment_word = c.word;
    memory_platform().program_path = c.program_path;
    EXPECT_EQ(own_path(), c.expected);
  }
}

TEST(FindOwnPath, NeverReadsPastTheEnvironmentView) {
  set_builtin_name("SETUP.EXE");
  struct Case {
    const char* what;
    std::string block;
    std::string expected;
  };
  // Lengths are explicit because the blocks contain NULs, at which a plain literal would be cut.
  // In the last row the double NUL is at 0 and 1, the word 01 00 at 2 and the path at 4, so an
  // environment without variables still yields its path.
  const Case cases[] = {
      {"no double NUL", std::string("A=1\0B=2\0", 8), "SETUP.EXE"},
      {"double NUL at the very end", std::string("A=1\0\0", 5), "SETUP.EXE"},
      {"half a word", std::string("A=1\0\0\x01", 6), "SETUP.EXE"},
      {"path without its NUL", std::string("A=1\0\0\x01\0C:\\X", 10), "SETUP.EXE"},
      {"empty block", "", "SETUP.EXE"},
      {"empty strings", std::string("\0\0\x01\0C:\\X\0", 10), "C:\\X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_memory_platform();
    memory_platform().raw_environment = Bytes(c.block.begin(), c.block.end());
    EXPECT_EQ(own_path(), c.expected);
  }
}

TEST(LoadDirectory, UnderDos2TheStubOpensBuiltinNameInTheCurrentDirectory) {
  set_builtin_name("SETUP.EXE");
  install(one_file_archive(), "");
  memory_platform().version = 2;
  // With the program path's file gone, the archive can be opened only as SETUP.EXE. Exit code 1
  // then counts the one extracted entry.
  memory_platform().files.erase(kOwnPath);
  memory_platform().files["SETUP.EXE"] = one_file_archive();
  run_stub();
  EXPECT_EQ(memory_platform().console, kBanner + "README\n\r");
  EXPECT_EQ(memory_platform().exit_code, 1);

  install(one_file_archive(), "");  // the file is under another name: silent end
  memory_platform().version = 2;
  run_stub();
  EXPECT_EQ(memory_platform().console, kBanner);
  EXPECT_EQ(memory_platform().exit_code, 0);
}

TEST(LoadDirectory, TheTrailerHeaderAndDirectoryAreReadInThreeRequests) {
  const MemoryPlatform& platform = run(one_file_archive(), "-s");
  ASSERT_GE(platform.reads.size(), 3u);
  size_t length = one_file_archive().size();
  // The last 4 bytes hold header_offset, which here equals kFillerBytes. The 8 header bytes come
  // next, and they give the length for the third request.
  EXPECT_EQ(platform.reads[0].offset, length - 4);
  EXPECT_EQ(platform.reads[0].asked, 4);
  EXPECT_EQ(platform.reads[1].offset, kFillerBytes);
  EXPECT_EQ(platform.reads[1].asked, 8);
  EXPECT_EQ(platform.reads[2].offset, kFillerBytes + 8);
  // One record: next_record (2), the empty directory_name's NUL (1), "README" with its NUL (7),
  // block_offset (4) and end_mark (1), 15 bytes in all.
  EXPECT_EQ(platform.reads[2].asked, 2 + 1 + 7 + 4 + 1);
}

// A load failure ends the run after the banner with exit status 0, nothing made or created.
void expect_silent_end(const Bytes& sfx, const char* what) {
  SCOPED_TRACE(what);
  // The tail names a destination so that a run getting as far as an entry would make OUT and show
  // up in made_directories.
  const MemoryPlatform& platform = run(sfx, "OUT");
  EXPECT_EQ(platform.console, kBanner);
  EXPECT_EQ(platform.exit_code, 0);
  EXPECT_TRUE(platform.created.empty());
  EXPECT_TRUE(platform.made_directories.empty());
}

TEST(LoadDirectory, AnUnusableArchiveEndsTheRunSilently) {
  const Bytes good = one_file_archive();
  Bytes truncated(good.begin(), good.end() - 3);
  expect_silent_end(truncated, "truncated: the trailer is packed data");
  expect_silent_end(Bytes(good.begin(), good.begin() + 3), "shorter than a trailer");
  Bytes signature = good;
  signature[kFillerBytes + 3] = 'B';
  expect_silent_end(signature, "one wrong signature letter");
  Bytes far_offset = good;
  far_offset[far_offset.size() - 4] = 0x80;  // header_offset 2 GB and more, past the end
  expect_silent_end(far_offset, "header_offset past the end");
  Bytes too_long = good;
  too_long[kFillerBytes + 4] = 0x10;  // header_length 0x10nn, past the end of the file
  expect_silent_end(too_long, "header_length past the end");
  // header_length counts the 8 fixed header bytes themselves, so 7 is the largest value that is
  // too small; a length of exactly 8 is a valid empty directory.
  for (uint8_t length : {0, 7}) {
    Bytes short_header = good;
    short_header[kFillerBytes + 4] = 0;
    short_header[kFillerBytes + 5] = length;
    expect_silent_end(short_header, "header_length below 8");
  }
  install(good, "OUT");
  // Offset kFillerBytes + 8 is where the directory read starts, so the trailer and header are read
  // successfully and only the third request fails. The error is set after install and before
  // run_stub.
  memory_platform().read_error_at = kFillerBytes + 8;
  run_stub();
  EXPECT_EQ(memory_platform().console, kBanner);
  EXPECT_EQ(memory_platform().exit_code, 0);
}

TEST(LoadDirectory, ADirectoryThatBreaksARuleIsNeverWalked) {
  struct Case {
    const char* what;
    Bytes directory;  // from header offset 8
  };
  // Each case is a root record (at offset 8) followed where needed by more bytes; header_length
  // is 8 plus the bytes given.
  const Case cases[] = {
      {"next_record equals its own offset", {0, 8, 0, 0}},
      {"next_record behind its own offset", {0, 4, 0, 0}},
      {"next_record beyond header_length", {0, 13, 0, 0}},
      {"record shorter than 4 bytes", {0, 11, 0}},
      {"directory_name without a NUL", {0, 12, 'S', 'U'}},
      {"entry name runs up to next_record", {0, 14, 0, 'A', 'B', 'C'}},
      {"block_offset crosses next_record", {0, 16, 0, 'A', 0, 0, 0, 0, 0}},
      // The byte at next_record is a NUL (the next record's first byte), but it is not this
      // record's end_mark.
      {"no end_mark before next_record", {0, 17, 0, 'A', 0, 0, 0, 0, 0, 0, 21, 0, 0}},
      {"second record breaks the rules", {0, 12, 0, 0, 0, 12, 0, 0}},
  };
  // Offsets in a record count from the header's start, not the record's. In the last case the
  // first record fills 8 to 11 and properly names 12 as next; the record at 12 names 12 again,
  // which would loop forever if walked.
  for (const Case& c : cases) {
    expect_silent_end(
        sfx_with_directory(c.directory, static_cast<uint16_t>(8 + c.directory.size())), c.what);
  }
}

TEST(LoadDirectory, DirectoriesThatKeepTheRulesAreWalked) {
  // An empty directory: every pass ends at once.
  const MemoryPlatform& empty = run(sfx_with_directory({}, 8), "OUT A B");
  EXPECT_EQ(empty.console, kBanner);
  EXPECT_EQ(empty.exit_code, 0);
  // A wrong directory_crc over an intact directory does not matter.
  Bytes wrong_crc = one_file_archive();
  // Flipping all bits of one CRC byte guarantees a value different from the stored one. Exit code
  // 1 shows that README was still extracted.
  wrong_crc[kFillerBytes + 6] ^= 0xFF;
  EXPECT_EQ(run(wrong_crc, "").exit_code, 1);
  // Gaps between an end_mark and next_record are tolerated: the walk moves by next_record.
  Bytes gap = {0, 14, 0, 0, 0xAA, 0xBB};
  // The end_mark is at 11, the two gap bytes at 12 and 13, and next_record is 14, equal to
  // header_length, which ends the walk. Reading on from 12 would take 0xAABB for a next_record.
  EXPECT_EQ(run(sfx_with_directory(gap, 14), "").exit_code, 0);
  EXPECT_EQ(memory_platform().console, kBanner);
}

}  // namespace
