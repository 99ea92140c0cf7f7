// What sfxpack tells its user: names only in escaped form, every bad name of a scan at once,
// scans that end as soon as the directory cannot fit, DOS device names refused, and `test`,
// `list` and `extract` reporting what the stub would really do with shared, nested and
// wrong-sized blocks, names it writes twice, a file and a folder of one name and paths it cannot
// compose, and what none of them verified.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cli_files.h"
#include "packer/container/archive_writer.h"
#include "packer/container/block_header.h"
#include "packer/method1/block_encoder.h"
#include "packer/names/dos_names.h"
#include "packer/names/printable.h"
#include "run_program.h"
#include "test_data.h"
#include "tests/support/archive_builder.h"
#include "tests/support/child_process.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::write_file;

const std::string kSfxpack = SFXPACK_PATH;
const std::string kStubText = testing::marker_stub("stub ");

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// True when text holds no byte outside 0x20 to 0x7E but its line ends.
bool only_printable_lines(const std::string& text) {
  for (unsigned char c : text)
    if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

TEST(Printable, EscapesEveryByteOutsideThePrintableRangeAndKeepsItUnambiguous) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"PLAIN.TXT", "PLAIN.TXT"},
      {"SUB\\DEEP\\A.TXT", "SUB\\DEEP\\A.TXT"},  // the archive's separators stay readable
      {std::string("a\x1b[2Jb"), "a\\x1b[2Jb"},
      {"bell\a cr\r lf\n", "bell\\x07 cr\\x0d lf\\x0a"},
      {std::string("nul\0!", 5), "nul\\x00!"},
      {"\x7f\xff\x80 ~", "\\x7f\\xff\\x80 ~"},
      {"\\x41", "\\x5cx41"},  // the text \x41 cannot pass for an escaped byte
      {"end\\", "end\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}

TEST(DosNames, DeviceNamesAreRefusedWithAnyExtensionAndOthersAreNot) {
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "CLOCK$",
                             "CON.TXT", "NUL.", "LPT3.DOC", "AUX.C"}) {
    std::optional<std::string> problem = dos_name_problem(device);
    ASSERT_TRUE(problem) << device;
    if (std::string(device) != "NUL.") {  // refused for its end in '.' before the device rule
      EXPECT_NE(problem->find("is the name of a DOS device"), std::string::npos) << device;
    }
  }
  for (const char* name : {"CONX", "CO", "COM", "COM0", "COM10", "LPT0", "NULL.TXT", "CLOCK",
                           "XCON.TXT", "TXT.CON", "CON_1.TXT"})
    EXPECT_FALSE(dos_name_problem(name)) << name;
  EXPECT_EQ(builtin_name_for("con.exe"), "");  // the stub must never open a device as itself
}

TEST(SfxpackScan, DeviceNamesAreRefusedOrMangled) {
  ScratchFolder scratch;
  write_file(scratch.path() / "stub", kStubText);
  write_file(scratch.path() / "in/con.txt", {'c'});
  write_file(scratch.path() / "in/Lpt1/x", {'x'});
  Ran refused =
      run_program(kSfxpack, {"create", "-o", "A.EXE", "--stub", "stub", "in"}, scratch.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("con.txt: cannot be stored as a DOS 8.3 name (CON is the name"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("Lpt1: cannot be stored"), std::string::npos) << refused.err;
  Ran mangled = run_program(kSfxpack, {"create", "-o", "B.EXE", "--stub", "stub", "--mangle", "in"},
                            scratch.path());
  ASSERT_EQ(mangled.status, 0) << mangled.err;
  EXPECT_NE(mangled.err.find("con.txt -> CON_1.TXT"), std::string::npos) << mangled.err;
  EXPECT_NE(mangled.err.find("Lpt1 -> LPT1_1"), std::string::npos) << mangled.err;
}

TEST(SfxpackScan, EveryBadNameOfARunIsReportedUpToALimit) {
  ScratchFolder scratch;
  write_file(scratch.path() / "stub", kStubText);
  for (int i = 0; i < 25; ++i)
    write_file(scratch.path() / "in" / std::string("long name ").append(std::to_string(10 + i)),
               {'x'});
  write_file(scratch.path() / "in/GOOD.TXT", {'g'});
  Ran ran =
      run_program(kSfxpack, {"create", "-o", "A.EXE", "--stub", "stub", "in"}, scratch.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(count(ran.err, ": cannot be stored as a DOS 8.3 name"), 20u) << ran.err;
  EXPECT_NE(ran.err.find("long name 10: cannot"), std::string::npos);
  EXPECT_NE(ran.err.find("sfxpack: ... and 5 more of these\n"
                         "sfxpack: nothing was written: 25 names stop this run\n"
                         "sfxpack: ways past them: --mangle for the names\n"),
            std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "A.EXE"));
}

// Each level holds two links to the next: 2^24 ways down, each a folder of the archive. Unbounded,
// the walk never ends; bounded, it stops at four directories' worth of folders (standard output
// takes one file, so its bound is the smallest; a named output's is 16 times as large).
TEST(SfxpackScan, LinksThatBranchInsideTheInputEndTheScanWhenTheDirectoryIsFull) {
  ScratchFolder scratch;
  write_file(scratch.path() / "stub", kStubText);
  fs::path in = scratch.path() / "in";
  constexpr int kDepth = 24;
  for (int level = 0; level < kDepth; ++level) {
    fs::path folder = in / (std::string("L").append(std::to_string(level)));
    fs::create_directories(folder);
    if (level + 1 < kDepth) {
      std::string next = std::string("../L").append(std::to_string(level + 1));
      fs::create_symlink(next, folder / "A");
      fs::create_symlink(next, folder / "B");
    }
  }
  write_file(in / (std::string("L").append(std::to_string(kDepth - 1))) / "END.TXT", {'e'});
  ChildSetup setup;
  setup.directory = scratch.path().string();
  setup.timeout_seconds = 60;
  ChildRun ran = run_child(kSfxpack, {"create", "-o", "-", "--stub", "stub", "in"}, setup);
  EXPECT_EQ(ran.exit_status, 1) << ran.err;
  EXPECT_NE(ran.err.find("the directory passes 262,140 header bytes at "), std::string::npos)
      << ran.err;
}

Bytes stub_bytes() {
  return Bytes(kStubText.begin(), kStubText.end());
}

// A self-extracting file whose entries name the given blocks by index; blocks lie back to back.
Bytes archive_sharing_blocks(const std::vector<Bytes>& blocks,
                             const std::vector<std::pair<std::string, size_t>>& entries,
                             const std::vector<uint64_t>& extra_offsets = {}) {
  std::vector<ArchiveRecord> records = {{"", {}}};
  for (const auto& [name, block] : entries) records[0].entries.push_back({name, {}});
  for (size_t i = 0; i < extra_offsets.size(); ++i)
    records[0].entries.push_back({std::string("X").append(std::to_string(i)), {}});
  Bytes file = stub_bytes();
  uint64_t first = file.size() + directory_header_length(records);
  std::vector<uint64_t> block_at;
  uint64_t at = first;
  for (const Bytes& block : blocks) {
    block_at.push_back(at);
    at += block.size();
  }
  std::vector<uint64_t> offsets;
  for (const auto& [name, block] : entries) offsets.push_back(block_at[block]);
  for (uint64_t extra : extra_offsets) offsets.push_back(first + extra);
  Bytes header = build_archive_header(records, offsets);
  uint32_t header_offset = static_cast<uint32_t>(file.size());
  file.insert(file.end(), header.begin(), header.end());
  for (const Bytes& block : blocks) file.insert(file.end(), block.begin(), block.end());
  append_be32(file, header_offset);
  return file;
}

struct Judged {
  Ran test, list;
};

Judged judge(const Bytes& file) {
  ScratchFolder scratch;
  write_file(scratch.path() / "F.EXE", file);
  return {run_program(kSfxpack, {"test", "F.EXE"}, scratch.path()),
          run_program(kSfxpack, {"list", "F.EXE"}, scratch.path())};
}

// One block for many entries is how files with the same bytes are stored once: sound, and said.
TEST(SfxpackTest, EntriesSharingOneBlockAreSoundAndCounted) {
  Bytes block = encode_block(Bytes(1 << 20, 'z'), 9);  // a megabyte in a few hundred bytes
  std::vector<std::pair<std::string, size_t>> entries;
  for (int i = 0; i < 1000; ++i)
    entries.push_back({std::string("B").append(std::to_string(1000 + i)), 0});
  entries.push_back({"OWN.TXT", 1});
  Judged judged =
      judge(archive_sharing_blocks({block, encode_block(Bytes(1000, 'o'), 9)}, entries));
  EXPECT_EQ(judged.test.status, 0) << judged.test.err;
  EXPECT_NE(judged.test.out.find("F.EXE: 1001 files in 1 record, all sound (1000 entries share 1 "
                                 "block: files with the same bytes, stored once)\n"),
            std::string::npos)
      << judged.test.out;
  EXPECT_EQ(judged.list.status, 0);
  EXPECT_EQ(judged.list.out.find('!'), std::string::npos) << judged.list.out;
  EXPECT_NE(judged.list.out.find("\n1000 entries share 1 block: files with the same bytes, stored "
                                 "once\n"),
            std::string::npos)
      << judged.list.out;
}

TEST(SfxpackTest, ABlockInsideAnotherAndAWrongSizeAreFlagged) {
  // A stored block whose bytes are themselves a stored block: an entry pointed inside it
  // overlaps the outer one.
  Bytes inner = encode_block(Bytes(50, 'i'), 0);
  Bytes outer = stored_block_header(static_cast<uint32_t>(inner.size()));
  outer.insert(outer.end(), inner.begin(), inner.end());
  // A compressed block that decodes to 8 MB while its header says 1 byte; both CRCs hold.
  Bytes lying = encode_block(Bytes(8 << 20, 'q'), 9);
  ASSERT_EQ(lying[3], 1);
  lying[4] = lying[5] = lying[6] = 0;
  lying[7] = 1;
  Judged judged = judge(archive_sharing_blocks({outer, lying}, {{"OUTER", 0}, {"LIAR.TXT", 1}},
                                               {8}));  // X0 at the inner block
  EXPECT_EQ(judged.test.status, 1);
  EXPECT_NE(judged.test.err.find("the block at "), std::string::npos) << judged.test.err;
  EXPECT_NE(judged.test.err.find("(X0) lies inside the block at "), std::string::npos)
      << judged.test.err;
  EXPECT_NE(judged.test.err.find("LIAR.TXT: block at "), std::string::npos);
  EXPECT_NE(judged.test.err.find(": decodes to 8388608 bytes with both CRCs right, the header "
                                 "says 1; the stub writes all 8388608"),
            std::string::npos)
      << judged.test.err;
  EXPECT_NE(judged.test.err.find(": 2 faults (2 entries have blocks that overlap another, 1 entry "
                                 "decodes to another size than its header says)\n"),
            std::string::npos)
      << judged.test.err;
  // list shows the header's size; it decodes nothing, so only the overlap is marked.
  EXPECT_NE(judged.list.out.find("         1 "), std::string::npos) << judged.list.out;
  EXPECT_NE(judged.list.out.find("LIAR.TXT\n"), std::string::npos) << judged.list.out;
  EXPECT_NE(judged.list.out.find("OUTER !\n"), std::string::npos);
  EXPECT_NE(judged.list.out.find("X0 !\n"), std::string::npos);
  EXPECT_NE(judged.list.out.find("! marks 2 entries"), std::string::npos);
}

TEST(SfxpackTest, ASoundArchiveHasNoMarksAndNoLegend) {
  Judged judged = judge(archive_sharing_blocks(
      {encode_block(Bytes(10, 'a'), 0), encode_block(testing::text_like(5000, 1), 9)},
      {{"A", 0}, {"B", 1}}));
  EXPECT_EQ(judged.test.status, 0) << judged.test.err;
  EXPECT_EQ(judged.list.status, 0);
  EXPECT_EQ(judged.list.out.find('!'), std::string::npos) << judged.list.out;
}

struct Run3 {
  Ran test, list, extract;
};

Run3 test_list_extract(const Bytes& file, ScratchFolder& scratch) {
  write_file(scratch.path() / "F.EXE", file);
  return {run_program(kSfxpack, {"test", "F.EXE"}, scratch.path()),
          run_program(kSfxpack, {"list", "F.EXE"}, scratch.path()),
          run_program(kSfxpack, {"extract", "F.EXE", "out"}, scratch.path())};
}

// Stored blocks carry no checksum: four bytes changed in one passed as "all sound".
TEST(SfxpackTest, StoredFilesAreSaidToBeUnverifiedEverywhere) {
  ScratchFolder scratch;
  Bytes stored = encode_block(testing::random_bytes(5000, 4), 9);
  ASSERT_EQ(stored[3], 0) << "noise is stored";
  stored[100] ^= 0xFF;
  Run3 ran = test_list_extract(
      write_self_extracting(
          stub_bytes(),
          {{"", {{"RAW.BIN", stored}, {"TXT.TXT", encode_block(Bytes(900, 't'), 9)}}}}, "F.EXE"),
      scratch);
  EXPECT_EQ(ran.test.status, 0);
  EXPECT_NE(ran.test.out.find("F.EXE: 2 files in 1 record, no fault found; 1 stored file (5000 "
                              "bytes) carries no checksum and was not verified\n"),
            std::string::npos)
      << ran.test.out;
  EXPECT_EQ(ran.test.out.find("all sound"), std::string::npos);
  EXPECT_NE(ran.list.out.find("\n1 stored file (5000 bytes) carries no checksum; sfxpack test "
                              "cannot verify it\n"),
            std::string::npos)
      << ran.list.out;
  EXPECT_EQ(ran.extract.status, 0) << ran.extract.err;
  EXPECT_NE(ran.extract.out.find("F.EXE: 1 stored file (5000 bytes) carries no checksum and was "
                                 "not verified\n"),
            std::string::npos)
      << ran.extract.out;
}

// The stub folds names before it writes them, so A.TXT and a.txt, or two records of SUB\, give
// one file twice: test said "all sound" and extract "4 files written" of two files.
TEST(SfxpackTest, FilesTheStubWritesTwiceAreFaultedAndExtractSaysWhatItReplaced) {
  ScratchFolder scratch;
  auto block = [](const char* text) { return encode_block(Bytes(text, text + strlen(text)), 0); };
  Run3 ran = test_list_extract(
      write_self_extracting(stub_bytes(),
                            {{"", {{"A.TXT", block("first")}, {"a.txt", block("second")}}},
                             {"SUB\\", {{"B.TXT", block("one")}}},
                             {"SUB\\", {{"B.TXT", block("two")}}}},
                            "F.EXE"),
      scratch);
  EXPECT_EQ(ran.test.status, 1);
  for (const char* fault :
       {"F.EXE: a.txt: the stub writes it to the same file as the earlier entry A.TXT, which it "
        "replaces\n",
        "F.EXE: record SUB\\: the stub makes the same folder as for the record SUB\\ at header "
        "offset ",
        "F.EXE: SUB\\B.TXT: the stub writes it to the same file as the earlier entry SUB\\B.TXT",
        "(1 record repeats a folder, 2 entries replace an earlier one of the same name)\n"})
    EXPECT_NE(ran.test.err.find(fault), std::string::npos) << fault << "\n" << ran.test.err;
  EXPECT_EQ(count(ran.list.out, " !\n"), 2u) << ran.list.out;  // a.txt is marked for its name too
  EXPECT_EQ(ran.extract.status, 0) << ran.extract.err;
  EXPECT_NE(ran.extract.out.find("F.EXE: 4 files written (2 over one this run wrote), 1 folder "
                                 "made below out\n"),
            std::string::npos)
      << ran.extract.out;
  EXPECT_NE(ran.extract.err.find("F.EXE: a.txt: warning: replaces the file that A.TXT wrote "
                                 "earlier in this run\n"),
            std::string::npos)
      << ran.extract.err;
  EXPECT_EQ(testing::slurp(scratch.path() / "out/A.TXT"), "second");
  EXPECT_EQ(testing::slurp(scratch.path() / "out/SUB/B.TXT"), "two");
}

// One name cannot be a file and a folder: the stub refuses whichever of the two comes later
// (Open), yet test called such archives sound. Names compare as the stub folds them, and only
// records with a file in them make folders.
TEST(SfxpackTest, AFileAndAFolderOfOneNameAreFaulted) {
  auto entry = [](const char* name) { return BuiltEntry{name, stored_block(std::string(name))}; };
  struct Case {
    const char* what;
    std::vector<BuiltRecord> records;
    std::string fault;  // empty: sound
  } cases[] = {
      {"root file, then its record",
       {{"", {entry("X")}}, {"X\\", {entry("IN.TXT")}}},
       "X\\IN.TXT: its folder X\\ cannot be made: the stub writes the earlier entry X there as a "
       "file, and refuses this one (Open)\n"},
      {"file in a record, then a deeper record",
       {{"", {}}, {"A\\", {entry("B")}}, {"A\\B\\", {entry("C.TXT")}}},
       "A\\B\\C.TXT: its folder A\\B\\ cannot be made: the stub writes the earlier entry A\\B "
       "there as a file, and refuses this one (Open)\n"},
      {"deeper record, then the file",
       {{"", {}}, {"A\\B\\", {entry("C.TXT")}}, {"A\\", {entry("B")}}},
       "A\\B: the stub makes the folder A\\B\\ here for the earlier entry A\\B\\C.TXT, and "
       "refuses this file (Open)\n"},
      {"another letter case",
       {{"", {}}, {"SUB\\", {entry("d")}}, {"sub\\D\\", {entry("IN.TXT")}}},
       "sub\\D\\IN.TXT: its folder SUB\\D\\ cannot be made: the stub writes the earlier entry "
       "SUB\\d there as a file, and refuses this one (Open)\n"},
      {"a name that only begins like the folder",
       {{"", {entry("A")}}, {"AB\\", {entry("C.TXT")}}},
       ""},
      {"a record without files makes no folder", {{"", {entry("X")}}, {"X\\", {}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    write_file(scratch.path() / "F.EXE", build_archive(stub_bytes(), c.records).file);
    Ran ran = run_program(kSfxpack, {"test", "F.EXE"}, scratch.path());
    if (c.fault.empty()) {
      EXPECT_EQ(ran.status, 0) << ran.err;
      continue;
    }
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("F.EXE: " + c.fault), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("(1 entry clashes with a folder or file of the same name)\n"),
              std::string::npos)
        << ran.err;
  }

  // The host stub on the first case: X is written, X\\IN.TXT refused.
  ScratchFolder scratch;
  write_executable((scratch.path() / "F.EXE").string(),
                   build_archive(read_file_bytes(SELFEXTRACT_STUB_PATH), cases[0].records).file);
  Ran stub = run_program((scratch.path() / "F.EXE").string(), {"OUT"}, scratch.path());
  EXPECT_EQ(stub.status, 1) << stub.out;
  EXPECT_NE(stub.out.find("OUT\\X\\IN.TXT Open File Error!"), std::string::npos) << stub.out;
  EXPECT_TRUE(fs::is_regular_file(scratch.path() / "OUT/X"));
}

// The stub composes destination, '\\', folder and name in 80 bytes with the NUL: a path of 79
// bytes fits only without a destination, one of 84 never. test called both sound.
TEST(SfxpackTest, PathsTheStubCannotComposeAreFaultedWithTheRoomLeftForADestination) {
  ScratchFolder scratch;
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/";
  write_file(scratch.path() / "in" / (deep + "HHH/ABCDEFGH.TXT"), "fits");  // 79 bytes
  write_file(scratch.path() / "in" / (deep + "HH/SHORT.TXT"), "short");     // 74 bytes
  auto create = [&](const char* output) {
    Ran made =
        run_program(kSfxpack, {"create", "-q", "-o", output, "--stub", SELFEXTRACT_STUB_PATH, "in"},
                    scratch.path());
    ASSERT_EQ(made.status, 0) << made.err;
  };
  create("FITS.EXE");
  Ran fits = run_program(kSfxpack, {"test", "FITS.EXE"}, scratch.path());
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_NE(
      fits.out.find("FITS.EXE: the longest path, " + std::string("AAAAAAAA\\BBBBBBBB\\") +
                    "CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHH\\ABCDEFGH.TXT, is 79 "
                    "bytes: the stub takes no destination\n"),
      std::string::npos)
      << fits.out;
  // The stub agrees: without a destination the file comes out, with one it is refused.
  Ran bare = run_program((scratch.path() / "FITS.EXE").string(), {}, scratch.path());
  EXPECT_EQ(bare.status, 2) << bare.out;
  EXPECT_EQ(testing::slurp(scratch.path() / deep / "HHH/ABCDEFGH.TXT"), "fits");
  Ran with_destination = run_program((scratch.path() / "FITS.EXE").string(), {"D"}, scratch.path());
  EXPECT_EQ(with_destination.status, 1);
  // It shows the 79 bytes that fitted, "D\" and the path cut by 2.
  EXPECT_NE(with_destination.out.find("\\HHH\\ABCDEFGH.T Open File Error!"), std::string::npos)
      << with_destination.out;

  write_file(scratch.path() / "in" / (deep + "HHHHHHHH/ABCDEFGH.TXT"), "long");  // 84 bytes
  create("LONG.EXE");
  Ran long_test = run_program(kSfxpack, {"test", "LONG.EXE"}, scratch.path());
  EXPECT_EQ(long_test.status, 1);
  EXPECT_NE(long_test.err.find("HHHHHHHH\\ABCDEFGH.TXT: its path is 84 bytes; the stub composes "
                               "at most 79, the destination included, and refuses it (Open)\n"),
            std::string::npos)
      << long_test.err;
  Ran long_list = run_program(kSfxpack, {"list", "LONG.EXE"}, scratch.path());
  EXPECT_NE(long_list.out.find("HHHHHHHH\\ABCDEFGH.TXT !\n"), std::string::npos) << long_list.out;
  EXPECT_NE(long_list.out.find("1 path is longer than the stub can compose"), std::string::npos);
}

TEST(SfxpackTest, HostileNamesReachTheTerminalOnlyEscaped) {
  std::vector<ArchiveRecord> records = {
      {"", {{"\x1b]0;owned\a", encode_block(Bytes(3, 'a'), 0)}}},
      {"EVIL\r\nsfxpack: all sound\\", {{"X\x1b[2J", encode_block(Bytes(3, 'b'), 0)}}},
  };
  Judged judged = judge(write_self_extracting(stub_bytes(), records, "F.EXE"));
  EXPECT_EQ(judged.test.status, 1);
  for (const std::string* text : {&judged.test.out, &judged.test.err, &judged.list.out})
    EXPECT_TRUE(only_printable_lines(*text)) << *text;
  EXPECT_NE(judged.test.err.find("\\x1b]0;owned\\x07: name: byte 0x1B"), std::string::npos)
      << judged.test.err;
  EXPECT_NE(judged.list.out.find("EVIL\\x0d\\x0asfxpack: all sound\\X\\x1b[2J"), std::string::npos)
      << judged.list.out;

  // And host names in sfxpack create's messages.
  ScratchFolder scratch;
  write_file(scratch.path() / "stub", stub_bytes());
  write_file(scratch.path() / "in" / "bad\x1b[31m\nname", {'x'});
  Ran ran =
      run_program(kSfxpack, {"create", "-o", "A.EXE", "--stub", "stub", "in"}, scratch.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(only_printable_lines(ran.err)) << ran.err;
  EXPECT_NE(ran.err.find("in/bad\\x1b[31m\\x0aname: cannot be stored"), std::string::npos)
      << ran.err;
}

}  // namespace
}  // namespace sfx
