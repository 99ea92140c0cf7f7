// sfxpack with each DOS stub: the packer recognises the MZ stub, fills builtin_name at file offset
// 0x94, and the file it writes extracts under DOSBox to the tree it was made from, also when DOS
// is older than 3.0 and the stub has only builtin_name to find itself by; so do its volumes, each
// by its own name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/dos/stub_archives.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
  std::string text(1, '\'');
  text += path.string();
  text += '\'';
  return text;
}

// Every file below root, by relative path, and nothing else.
std::map<std::string, Bytes> files_below(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[fs::relative(item.path(), root).generic_string()] = read_bytes(item.path());
    }
  }
  return files;
}

}  // namespace

class DosStubSfxpack : public testing::TestWithParam<std::string> {};

TEST_P(DosStubSfxpack, MakesDosFilesThatExtract) {
  SKIP_WITHOUT_DOSBOX();
  const DosStub& dos = dos_stub(GetParam());
  SKIP_UNLESS_BUILT(dos);
  const fs::path scratch = scratch_directory("sfxpack-" + dos.name);
  const fs::path source = scratch / "source", drive_c = scratch / "dos";
  write_bytes(source / "README.TXT", text_bytes(2500, 31));
  write_bytes(source / "BIN" / "TOOL.COM", binary_bytes(3000, 32));
  write_bytes(source / "DOC" / "GUIDE.TXT", text_bytes(90000, 33));
  write_bytes(source / "DOC" / "OLD" / "NOTES.TXT", text_bytes(700, 34));
  const fs::path packed = drive_c / "SFX" / "PACKED.EXE";
  fs::create_directories(packed.parent_path());
  const std::string command = quoted(SELFEXTRACT_SFXPACK) + " create -o " + quoted(packed) +
                              " --stub " + quoted(fs::path(dos.path)) + " --level 6 " +
                              quoted(source) + " >" + quoted(scratch / "create.txt");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_EQ(std::system((quoted(SELFEXTRACT_SFXPACK) + " test " + quoted(packed) + " >" +
                         quoted(scratch / "test.txt"))
                            .c_str()),
            0);

  // The stub is there byte for byte, but for builtin_name; the archive starts right behind it.
  const Bytes stub = read_bytes(dos.path), file = read_bytes(packed);
  ASSERT_GT(file.size(), stub.size());
  EXPECT_EQ(std::string(file.begin() + 0x94, file.begin() + 0x94 + 13),
            std::string("PACKED.EXE\0\0\0", 13));
  Bytes stub_part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(stub.size()));
  for (size_t i = 0x94; i < 0x94 + 13; ++i) stub_part[i] = stub[i];
  EXPECT_TRUE(stub_part == stub);
  EXPECT_EQ(be32_at(file, file.size() - 4), stub.size());
  // A copy under another name, whose builtin_name still says PACKED.EXE.
  fs::create_directories(drive_c / "W2");
  fs::copy_file(packed, drive_c / "W2" / "RENAMED.EXE");

  // The same tree as volumes a little smaller than the whole, each of which holds its own name
  // as builtin_name.
  const fs::path volumes = drive_c / "VOL";
  fs::create_directories(volumes);
  ASSERT_EQ(
      std::system((quoted(SELFEXTRACT_SFXPACK) + " create -q -o " + quoted(volumes / "SETUP.EXE") +
                   " --stub " + quoted(fs::path(dos.path)) + " --level 6 --volume-size " +
                   std::to_string(file.size() - 100) + " " + quoted(source))
                      .c_str()),
      0);
  std::vector<std::string> volume_names = {"SETUP.EXE"};
  while (fs::exists(volumes / ("SETUP" + std::to_string(volume_names.size() + 1) + ".EXE")))
    volume_names.push_back("SETUP" + std::to_string(volume_names.size() + 1) + ".EXE");
  ASSERT_GE(volume_names.size(), 2u);

  std::vector<DosRun> runs = {
      {"W0", "C:\\SFX\\PACKED.EXE", "OUT"},
      // DOS 2 gives no program path: the stub opens builtin_name in the current directory.
      {"SFX", "PACKED.EXE", "OUT", "2 11"},
      {"W1", "C:\\SFX\\PACKED.EXE", "OUT", "2 11"},
      {"W2", "RENAMED.EXE", "OUT", "2 11"},
  };
  for (const std::string& name : volume_names) runs.push_back({"VOL", name, "OUT", "2 11"});
  const DosSession session = run_dos_session(*find_dosbox(), drive_c, runs, 120);
  ASSERT_TRUE(session.completed) << session.failure;
  const auto expected = files_below(source);
  EXPECT_EQ(session.runs[0].exit_status, 4);
  EXPECT_TRUE(files_below(drive_c / "W0" / "OUT") == expected);
  EXPECT_EQ(session.runs[1].exit_status, 4);
  EXPECT_TRUE(files_below(drive_c / "SFX" / "OUT") == expected);
  // Not in the current directory under its builtin_name: the banner, then status 0.
  for (size_t i : {2, 3}) {
    SCOPED_TRACE(runs[i].directory);
    EXPECT_EQ(session.runs[i].exit_status, 0);
    EXPECT_EQ(session.runs[i].console.find("\r\n\n"), 73u);
    EXPECT_EQ(session.runs[i].console.size(), 76u);
    EXPECT_FALSE(fs::exists(drive_c / runs[i].directory / "OUT"));
  }
  // Each volume found itself and wrote its part; together they are the tree.
  int extracted = 0;
  for (size_t i = 4; i < runs.size(); ++i) {
    EXPECT_GT(session.runs[i].exit_status, 0) << runs[i].program;
    extracted += session.runs[i].exit_status;
  }
  EXPECT_EQ(extracted, 4);
  EXPECT_TRUE(files_below(volumes / "OUT") == expected);
  if (!HasFailure()) fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Stubs, DosStubSfxpack, DOS_STUB_NAMES);
