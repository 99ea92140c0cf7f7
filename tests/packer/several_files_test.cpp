// list, test and extract given several files at once, as the volumes of one set come: each file
// judged on its own, the results and the exit status combined, one name map for all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli_files.h"
#include "run_program.h"
#include "tests/support/archive_builder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using testing::files_below;
using testing::Ran;
using testing::run_program;
using testing::ScratchFolder;
using testing::write_file;
using Files = std::map<std::string, std::string>;

const std::string kSfxpack = SFXPACK_PATH;
const Bytes kForeignStub = {'M', 'Z', 's', 't', 'u', 'b'};

class SeveralFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto entry = [](const std::string& name) { return BuiltEntry{name, stored_block(name)}; };
    // A set of two volumes: DOCS\ is split between them, as create splits a folder.
    write("SETUP.EXE", {{"", {entry("A.TXT")}}, {"DOCS\\", {entry("ONE.TXT")}}});
    write("SETUP2.EXE", {{"", {}}, {"DOCS\\", {entry("TWO.TXT")}}});
    write("OTHER.EXE", {{"", {entry("B.TXT")}}, {"DOCS\\", {entry("ONE.TXT")}}});
    BuiltArchive damaged = build_archive(kForeignStub, {{"", {entry("BAD.TXT")}}});
    put_be32(damaged.file, damaged.block_offset_fields[0], 0x7fffffff);
    write_executable((scratch_.path() / "BAD.EXE").string(), damaged.file);
    write_file(scratch_.path() / "NOT.EXE", std::string("no archive here"));
    write_file(
        scratch_.path() / "set.map",
        std::string("a.txt\tA.TXT\ndocs/one.txt\tDOCS\\ONE.TXT\ndocs/two.txt\tDOCS\\TWO.TXT\n"));
  }
  void write(const std::string& name, const std::vector<BuiltRecord>& records) {
    write_executable((scratch_.path() / name).string(), build_archive(kForeignStub, records).file);
  }
  Ran sfxpack(const std::vector<std::string>& args) {
    return run_program(kSfxpack, args, scratch_.path());
  }

  ScratchFolder scratch_;
};

TEST_F(SeveralFiles, ExtractWritesEveryVolumeIntoOneDestinationWithOneMap) {
  Ran ran = sfxpack({"extract", "--name-map", "set.map", "-d", "out", "SETUP.EXE", "SETUP2.EXE"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(files_below(scratch_.path() / "out"),
            (Files{{"a.txt", "A.TXT"}, {"docs/one.txt", "ONE.TXT"}, {"docs/two.txt", "TWO.TXT"}}));
  EXPECT_NE(ran.out.find("SETUP.EXE: 2 files written, 1 folder made below out\n"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("SETUP2.EXE: 1 file written, 0 folders made below out\n"),
            std::string::npos)
      << ran.out;

  // One volume alone with the set's map: the other's line names nothing here.
  Ran alone = sfxpack({"extract", "--name-map", "set.map", "SETUP.EXE", "alone"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("set.map:3: DOCS\\TWO.TXT names no file of SETUP.EXE\n"),
            std::string::npos)
      << alone.err;

  // A file that cannot be read is reported; the others are still written.
  Ran mixed = sfxpack({"extract", "--pattern", "*.TXT", "-d", "mixed", "NOT.EXE", "OTHER.EXE"});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("NOT.EXE"), std::string::npos) << mixed.err;
  EXPECT_EQ(files_below(scratch_.path() / "mixed"), (Files{{"B.TXT", "B.TXT"}}));
}

// Two files that hold the same stored path into one DEST: which one stays would depend on the
// order of the words, so nothing is written.
TEST_F(SeveralFiles, ExtractRefusesFilesThatBothHoldOnePath) {
  Ran ran = sfxpack({"extract", "-d", "out", "SETUP.EXE", "SETUP2.EXE", "OTHER.EXE"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("SETUP.EXE and OTHER.EXE both hold DOCS\\ONE.TXT\n"), std::string::npos)
      << ran.err;
  EXPECT_NE(ran.err.find("hold 1 file twice; nothing was written"), std::string::npos) << ran.err;
  EXPECT_FALSE(fs::exists(scratch_.path() / "out"));
}

TEST_F(SeveralFiles, ListAndTestJudgeEachFileAndCombineTheStatus) {
  Ran test = sfxpack({"test", "--name-map", "set.map", "SETUP.EXE", "BAD.EXE", "SETUP2.EXE"});
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.out.find("SETUP.EXE: 2 files in 2 records, no fault found"), std::string::npos)
      << test.out;
  EXPECT_NE(test.out.find("SETUP2.EXE: 1 file in 2 records, no fault found"), std::string::npos)
      << test.out;
  EXPECT_NE(test.err.find("sfxpack: BAD.EXE: BAD.TXT: block at"), std::string::npos) << test.err;
  EXPECT_EQ(test.err.find("set.map"), std::string::npos) << "every line names a file of the set";
  EXPECT_EQ(sfxpack({"test", "SETUP.EXE", "SETUP2.EXE"}).status, 0);

  Ran list = sfxpack({"list", "SETUP.EXE", "NOT.EXE", "SETUP2.EXE"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out.rfind("SETUP.EXE: stub 6 bytes", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("\n\nSETUP2.EXE: stub 6 bytes"), std::string::npos) << list.out;
  EXPECT_NE(list.err.find("NOT.EXE"), std::string::npos) << list.err;

  Ran json = sfxpack({"list", "--json", "SETUP.EXE", "SETUP2.EXE"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"file\": \"SETUP.EXE\""), std::string::npos);
  EXPECT_NE(json.out.find("    },\n    {\n      \"file\": \"SETUP2.EXE\""), std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace sfx
