// Each DOS stub against the host stub on the same self-extracting files: every case must give the
// same console bytes, exit status and output tree under DOSBox as on the host. A few outcomes are
// also pinned outright, so that both stubs cannot agree on a wrong answer unnoticed.
#include "tests/dos/stub_comparison.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/dos/stub_archives.h"

namespace fs = std::filesystem;

class DosStubTest : public testing::TestWithParam<std::string> {
 protected:
  const DosStub& stub() const { return dos_stub(GetParam()); }
};

constexpr const char* kLongDestination =
    "DESTINAT\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7\\LEVEL8";
static_assert(std::char_traits<char>::length(kLongDestination) == 64);

// Destinations, patterns and passes, and every display mode, on one archive of three levels.
TEST_P(DosStubTest, PatternsPassesAndDisplayModes) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  const std::vector<StubCase> cases = {
      {"TREE", "", nullptr},
      {"TREE", "OUT", nullptr},
      {"TREE", "OUT *.TXT", nullptr},
      {"TREE", "OUT *.TXT -r", nullptr},
      {"TREE", "out *.dat *.txt -r", nullptr},
      {"TREE", "OUT SUB\\*.* -r", nullptr},
      {"TREE", "OUT ?AIN.* SUB\\DEEP\\*.TXT", nullptr},
      {"TREE", "OUT README README", nullptr},
      {"TREE", "A\\B\\C -r", nullptr},
      {"TREE", "OUT\\ -r", nullptr},
      {"TREE", "-s OUT", nullptr},
      {"TREE", "OUT -x -S -", nullptr},
      {"TREE", "OUT -n -r", nullptr},
      {"TREE", "OUT -l -r", nullptr},
      {"TREE", "OUT -l -n -r", nullptr},
      {"TREE", "OUT -s -r", nullptr},
      {"TREE", "OUT -c -r", nullptr},
      // A 64-byte destination: SUB\DEEP\MAN.TXT behind it passes the stub's 79-byte path limit
      // and is refused, README stays within the 80 bytes DOS allows for the whole path.
      {"TREE", std::string(kLongDestination) + " README SUB\\DEEP\\*.TXT", nullptr},
      // Destinations of 78 and 79 bytes: the backslash behind the first still fits, then no name
      // does; behind the second not even the backslash. Every entry is refused and shows what fit.
      {"TREE", std::string(kLongDestination) + "\\ABCDEFGHIJKLM -r", nullptr},
      {"TREE", std::string(kLongDestination) + "\\ABCDEFGHIJKLMN -r -n", nullptr},
  };
  const auto runs = compare_stubs("patterns", stub(), {tree_archive()}, cases);
  EXPECT_EQ(runs[1].host.exit_status, 8);  // no pattern: everything
  EXPECT_EQ(runs[3].host.exit_status, 4);  // the .TXT files of every level
  EXPECT_EQ(runs[15].host.console, "");
}

// Multi-chunk streams whose matches reach back across flushes, long runs, and a stored file of
// several window loads, decoded and copied raw.
TEST_P(DosStubTest, MultiChunkStreamsAndLargeFiles) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  const ArchiveSpec archive = multi_chunk_archive();
  const Bytes& stretch_block = archive.records[0].entries[0].block;
  ASSERT_EQ(stretch_block[3], 1);   // compressed, not stored
  ASSERT_GT(stretch_block[17], 3);  // chunk_count
  const auto runs = compare_stubs("multichunk", stub(), {archive},
                                  {{"MULTI", "OUT", nullptr}, {"MULTI", "OUT -c -l", nullptr}});
  EXPECT_EQ(runs[0].host.exit_status, 4);
  const Bytes stretches = repeated_stretches(20000, 15);
  ASSERT_TRUE(runs[0].dos_tree.count("OUT/STRETCH.BIN"));
  EXPECT_EQ(runs[0].dos_tree.at("OUT/STRETCH.BIN"),
            std::string(stretches.begin(), stretches.end()));
}

// Entries that share a block get its bytes each, decoded or copied raw, whichever chooses them.
TEST_P(DosStubTest, EntriesSharingBlocks) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  const auto runs = compare_stubs("shared", stub(), {shared_blocks_archive()},
                                  {{"SHARED", "OUT", nullptr},
                                   {"SHARED", "OUT C.TXT T.BIN -r", nullptr},
                                   {"SHARED", "OUT -c -r", nullptr}});
  ASSERT_EQ(runs[0].host.exit_status, 7);
  const Bytes text = shared_text(), binary = shared_binary();
  for (const char* path : {"OUT/A.TXT", "OUT/COPY.TXT", "OUT/SUB/B.TXT", "OUT/SUB/DEEP/C.TXT"}) {
    ASSERT_TRUE(runs[0].dos_tree.count(path)) << path;
    EXPECT_EQ(runs[0].dos_tree.at(path), std::string(text.begin(), text.end())) << path;
  }
  EXPECT_EQ(runs[0].dos_tree.at("OUT/SUB/T.BIN"), std::string(binary.begin(), binary.end()));
  EXPECT_EQ(runs[1].host.exit_status, 2);
}

// Every failure a block can have, with and without -e, on one line, silenced and copied raw.
TEST_P(DosStubTest, DamagedBlocks) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  const auto runs = compare_stubs("damaged", stub(), {damaged_archive()},
                                  {{"DAMAGED", "OUT", nullptr},
                                   {"DAMAGED", "OUT -e", nullptr},
                                   {"DAMAGED", "OUT -l", nullptr},
                                   {"DAMAGED", "OUT -s -e", nullptr},
                                   {"DAMAGED", "OUT -c", nullptr}});
  EXPECT_EQ(runs[0].host.exit_status, 2);
  EXPECT_EQ(runs[1].host.exit_status, 1);
}

// The exit status counts extracted entries modulo 256; a directory that fills its segment to
// the last bytes is walked to its end.
TEST_P(DosStubTest, ManyEntriesAndAFullDirectory) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  const ArchiveSpec big_directory = big_directory_archive();
  ASSERT_EQ(sfx::directory_header_length(big_directory.records), 65532u);
  const auto runs = compare_stubs(
      "many", stub(), {many_archive("MANY256", 256), many_archive("MANY257", 257), big_directory},
      {{"MANY256", "OUT -s", nullptr},
       {"MANY257", "OUT -s", nullptr},
       {"MANY257", "OUT -l -n", nullptr},
       {"BIGDIR", "OUT LAST*.*", nullptr},
       {"BIGDIR", "OUT F4677.TXT LAST2.TXT F0000.TXT -n", nullptr}});
  EXPECT_EQ(runs[0].host.exit_status, 0);
  EXPECT_EQ(runs[1].host.exit_status, 1);
  EXPECT_EQ(runs[0].dos_tree.size(), 257u);  // OUT/ and its files
  EXPECT_EQ(runs[3].host.exit_status, 2);
  EXPECT_EQ(runs[4].host.exit_status, 3);
}

// Archives that cannot be loaded end after the banner with status 0; an output file that cannot
// be created is reported for its entry alone.
TEST_P(DosStubTest, LoadFailuresAndCreateFailures) {
  SKIP_WITHOUT_DOSBOX();
  SKIP_UNLESS_BUILT(stub());
  ArchiveSpec truncated = tree_archive();
  truncated.name = "TRUNC";
  truncated.finish = [](Bytes& file) { file.resize(file.size() - 7); };
  ArchiveSpec bad_signature = tree_archive();
  bad_signature.name = "BADSIG";
  bad_signature.finish = [](Bytes& file) { file[be32_at(file, file.size() - 4) + 3] = 'B'; };
  const ArchiveSpec empty = {"EMPTY", {{"", {}}}, nullptr};
  const auto file_named_out = [](const fs::path& directory) {
    std::ofstream(directory / "OUT") << "in the way";
  };
  const auto runs =
      compare_stubs("failures", stub(), {tree_archive(), truncated, bad_signature, empty},
                    {{"TRUNC", "OUT", nullptr},
                     {"BADSIG", "OUT", nullptr},
                     {"EMPTY", "OUT", nullptr},
                     {"TREE", "OUT -r", file_named_out},
                     {"TREE", "OUT -r -e -l", file_named_out}});
  for (const StubRun& run : runs) EXPECT_EQ(run.host.exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Stubs, DosStubTest, DOS_STUB_NAMES);
