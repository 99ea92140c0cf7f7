// Each DOS stub on an emulated PC that enforces real-mode segment limits, against the host stub:
// the same console bytes, exit status and tree, and no access past a segment's end on the way.
// Small programs that do reach past a segment's end show that the machine and the loader catch
// it.
#include <gtest/gtest.h>

#include <future>

#include "tests/dos/bochs/bochs_machine.h"
#include "tests/dos/stub_archives.h"
#include "tests/dos/stub_comparison.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMachineSeconds = 120;
constexpr int kHostSeconds = 60;
constexpr size_t kParallelMachines = 4;

#define SKIP_WITHOUT_BOCHS()                                                                      \
  if (!find_bochs()) {                                                                            \
    GTEST_SKIP() << "bochs is not installed (apt-get install bochs bochs-sdl bochsbios vgabios; " \
                    ".ci/run installs it)";                                                       \
  }

struct MachineCase {
  std::string archive;
  std::string tail;
};

struct MachineComparison {
  HostOutcome host;
  MachineOutcome machine;
};

// Runs every case on the host stub and on the machine, a few machines at a time, and records a
// failure for every difference and for every run the machine did not complete.
std::vector<MachineComparison> compare_on_machine(const std::string& label, const DosStub& stub,
                                                  const std::vector<ArchiveSpec>& archives,
                                                  const std::vector<MachineCase>& cases) {
  const fs::path scratch = scratch_directory("machine-" + label + "-" + stub.name);
  std::map<std::string, Bytes> dos_files;
  for (const ArchiveSpec& archive : archives) {
    StubFiles files = self_extracting_files(archive, stub);
    dos_files[archive.name] = std::move(files.dos);
    const fs::path host_path = scratch / (archive.name + ".EXE");
    write_bytes(host_path, files.host);
    fs::permissions(host_path, fs::perms::owner_all);
  }
  const fs::path bochs = *find_bochs();
  std::vector<MachineComparison> results(cases.size());
  std::vector<std::future<MachineOutcome>> machines(cases.size());
  const auto start_machine = [&](size_t i) {
    const fs::path directory = scratch / ("M" + std::to_string(i));
    fs::create_directories(directory);
    const MachineRun run = {"C:\\SFX\\" + cases[i].archive + ".EXE", dos_files[cases[i].archive],
                            cases[i].tail};
    machines[i] = std::async(
        std::launch::async, [=] { return run_on_machine(bochs, directory, run, kMachineSeconds); });
  };
  for (size_t i = 0; i < cases.size() && i < kParallelMachines; ++i) start_machine(i);
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path directory = scratch / ("H" + std::to_string(i));
    fs::create_directories(directory);
    results[i].host =
        run_host(scratch / (cases[i].archive + ".EXE"), directory, cases[i].tail, kHostSeconds);
    const Tree host_tree = upper_case(snapshot(directory));
    results[i].machine = machines[i].get();
    if (i + kParallelMachines < cases.size()) start_machine(i + kParallelMachines);
    SCOPED_TRACE(label + " case " + std::to_string(i) + " (" + stub.name +
                 "): " + cases[i].archive + ".EXE " + cases[i].tail);
    const MachineOutcome& machine = results[i].machine;
    EXPECT_TRUE(machine.completed) << machine.failure;
    EXPECT_EQ(machine.console, results[i].host.console);
    EXPECT_EQ(machine.exit_status, results[i].host.exit_status);
    EXPECT_TRUE(machine.tree == host_tree) << describe_difference(host_tree, machine.tree);
  }
  if (!testing::Test::HasFailure()) fs::remove_all(scratch);
  return results;
}

// An MZ program of one paragraph-aligned code block, started at CS:0 = the load segment.
Bytes mz_program(const Bytes& code) {
  const size_t bytes = 32 + code.size();
  Bytes file(bytes, 0);
  std::copy(code.begin(), code.end(), file.begin() + 32);
  const auto put16 = [&](size_t at, size_t value) {
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  put16(0, 0x5A4D);
  put16(2, bytes % 512);
  put16(4, (bytes + 511) / 512);
  put16(8, 2);        // header paragraphs
  put16(0x0A, 0x40);  // minimum allocation: a 1 KB stack behind the code
  put16(0x0C, 0xFFFF);
  put16(0x0E, 0);       // SS
  put16(0x10, 0x0400);  // SP
  put16(0x14, 0);       // IP
  put16(0x16, 0);       // CS
  return file;
}

class DosStubOnMachine : public testing::TestWithParam<std::string> {
 protected:
  const DosStub& stub() const { return dos_stub(GetParam()); }
  // Damaged copies per random test: all of them for the stub that ships, a third for the core's
  // real-mode build, whose decoder the host tests and the fuzzer drive too; the machine is slow.
  uint32_t damaged_count() const { return GetParam() == "8086" ? 48 : 16; }
};

}  // namespace

// Every display mode and pattern form on a tree of three levels, with stored and compressed files.
TEST_P(DosStubOnMachine, TreeWithPatternsAndDisplayModes) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const auto runs = compare_on_machine("tree", stub(), {tree_archive()},
                                       {{"TREE", ""},
                                        {"TREE", "OUT"},
                                        {"TREE", "OUT *.TXT -r"},
                                        {"TREE", "OUT SUB\\*.* -r -l"},
                                        {"TREE", "OUT -n -r"},
                                        {"TREE", "OUT -s -r"},
                                        {"TREE", "out *.dat *.txt -r"},
                                        {"TREE", "OUT ?AIN.* SUB\\DEEP\\*.TXT"},
                                        {"TREE", "OUT README README"},
                                        {"TREE", "A\\B\\C -r"},
                                        {"TREE", "OUT\\ -r"},
                                        {"TREE", "OUT -x -S -"},
                                        {"TREE", "OUT -l -n -r"},
                                        {"TREE", "OUT -c -r"}});
  EXPECT_EQ(runs[1].host.exit_status, 8);
}

// Blocks that several entries share, decoded and copied raw for each of them.
TEST_P(DosStubOnMachine, EntriesSharingBlocks) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const auto runs = compare_on_machine("shared", stub(), {shared_blocks_archive()},
                                       {{"SHARED", "OUT"}, {"SHARED", "OUT -c -r"}});
  EXPECT_EQ(runs[0].host.exit_status, 7);
}

// Multi-chunk streams, long runs and a stored file of several window loads; every block failure;
// a directory that fills its segment to the last bytes.
TEST_P(DosStubOnMachine, LargeStreamsDamagedBlocksAndAFullDirectory) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const ArchiveSpec big_directory = big_directory_archive();
  ASSERT_EQ(sfx::directory_header_length(big_directory.records), 65532u);
  const auto runs = compare_on_machine("streams", stub(),
                                       {multi_chunk_archive(), damaged_archive(), big_directory},
                                       {{"MULTI", "OUT"},
                                        {"MULTI", "OUT -c -l"},
                                        {"DAMAGED", "OUT"},
                                        {"DAMAGED", "OUT -e -l"},
                                        {"BIGDIR", "OUT LAST*.*"},
                                        {"BIGDIR", "OUT F4677.TXT LAST2.TXT F0000.TXT -n"}});
  EXPECT_EQ(runs[0].host.exit_status, 4);
  EXPECT_EQ(runs[2].host.exit_status, 2);
  EXPECT_EQ(runs[4].host.exit_status, 2);
}

// Names that would leave the destination are refused the same way, and nothing is created
// outside the working directory (the replay fails the run if it is).
TEST_P(DosStubOnMachine, HostileNames) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const auto runs = compare_on_machine("hostile", stub(), {hostile_names_archive()},
                                       {{"HOSTILE", "OUT -r"}, {"HOSTILE", "OUT -r -l -e"}});
  EXPECT_GE(runs[0].host.exit_status, 2);
}

// Archives that cannot be loaded, an exit status past 255, and a destination that takes a path
// to the stub's limit.
TEST_P(DosStubOnMachine, LoadFailuresManyEntriesAndLongPaths) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  ArchiveSpec truncated = tree_archive();
  truncated.name = "TRUNC";
  truncated.finish = [](Bytes& file) { file.erase(file.end() - 7, file.end()); };
  ArchiveSpec bad_signature = tree_archive();
  bad_signature.name = "BADSIG";
  bad_signature.finish = [](Bytes& file) { file[be32_at(file, file.size() - 4) + 3] = 'B'; };
  const ArchiveSpec empty = {"EMPTY", {{"", {}}}, nullptr};
  const std::string long_destination =
      "DESTINAT\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7\\LEVEL8";
  const auto runs = compare_on_machine(
      "failures", stub(),
      {tree_archive(), truncated, bad_signature, empty, many_archive("MANY257", 257)},
      {{"TRUNC", "OUT"},
       {"BADSIG", "OUT"},
       {"EMPTY", "OUT"},
       {"MANY257", "OUT -s"},
       {"TREE", long_destination + " README SUB\\DEEP\\*.TXT"}});
  EXPECT_EQ(runs[3].host.exit_status, 1);
}

// Damaged blocks, through every path of the block reader and the decoder: the same outcome on
// both stubs, and no access past a segment's end.
TEST_P(DosStubOnMachine, RandomlyDamagedBlocks) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const std::vector<ArchiveSpec> archives = damaged_copies(1, damaged_count(), true);
  std::vector<MachineCase> cases;
  for (size_t i = 0; i < archives.size(); ++i) {
    cases.push_back({archives[i].name, i % 3 == 0 ? "OUT -r -e -l" : "OUT -r"});
  }
  compare_on_machine("blocks", stub(), archives, cases);
}

// A damaged directory can name files DOS treats differently from the host (case, missing
// folders, offsets into the stub, which differs between the two files), so only what matters
// here is checked: the run ends, and nothing reaches past a segment's end.
TEST_P(DosStubOnMachine, RandomlyDamagedDirectories) {
  SKIP_WITHOUT_BOCHS();
  SKIP_UNLESS_BUILT(stub());
  const std::vector<ArchiveSpec> archives = damaged_copies(101, damaged_count(), false);
  const Bytes dos_stub = read_bytes(stub().path);
  const fs::path scratch = scratch_directory("machine-directories-" + stub().name);
  const fs::path bochs = *find_bochs();
  std::vector<std::future<MachineOutcome>> outcomes;
  for (size_t i = 0; i < archives.size(); ++i) {
    if (i >= kParallelMachines) outcomes[i - kParallelMachines].wait();
    Bytes file =
        sfx::write_self_extracting(dos_stub, archives[i].records, archives[i].name + ".EXE");
    archives[i].finish(file);
    const fs::path directory = scratch / ("M" + std::to_string(i));
    fs::create_directories(directory);
    const MachineRun run = {"C:\\SFX\\" + archives[i].name + ".EXE", file,
                            i % 2 == 0 ? "OUT -r -e" : "OUT -r -l"};
    outcomes.push_back(std::async(std::launch::async, [=] {
      return run_on_machine(bochs, directory, run, kMachineSeconds);
    }));
  }
  for (size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE(archives[i].name);
    const MachineOutcome outcome = outcomes[i].get();
    EXPECT_TRUE(outcome.ended) << outcome.failure;
    EXPECT_EQ(outcome.fault, "");
  }
  if (!testing::Test::HasFailure()) fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Stubs, DosStubOnMachine, DOS_STUB_NAMES);

// The machine faults on a word or doubleword that reaches past offset FFFFh and on a 32-bit
// address past it, through DS (#GP) and SS (#SS); a byte at FFFFh is allowed. A DOS read may end
// at the segment's end, and is stopped when it would pass it.
TEST(Machine, AccessPastASegmentsEndIsCaught) {
  SKIP_WITHOUT_BOCHS();
  struct Probe {
    const char* what;
    Bytes code;         // then mov ax, 4C07h; int 21h; and the program's path, at DS:0119h
                        // when code has 20 bytes
    const char* fault;  // nullptr: the program ends with status 7
  };
  const std::vector<Probe> probes = {
      {"byte at DS:FFFF", {0xBB, 0xFF, 0xFF, 0x8A, 0x07}, nullptr},
      {"word at DS:FFFF", {0xBB, 0xFF, 0xFF, 0x8B, 0x07}, "segment fault at 1010:0003"},
      {"dword at DS:FFFD", {0xBB, 0xFD, 0xFF, 0x66, 0x8B, 0x07}, "segment fault at 1010:0003"},
      {"byte at DS:10000 by a 32-bit address",
       {0x66, 0xBB, 0x00, 0x00, 0x01, 0x00, 0x67, 0x8A, 0x03},
       "segment fault at 1010:0006"},
      {"word at SS:FFFF", {0xBD, 0xFF, 0xFF, 0x8B, 0x46, 0x00}, "(exception 0Ch)"},
      // mov dx, 119h; mov ax, 3D00h; int 21h; mov bx, ax; mov ah, 3Fh; mov cx, N; mov dx, FFF0h;
      // int 21h
      {"DOS read of 16 bytes at DS:FFF0",
       {0xBA, 0x19, 0x01, 0xB8, 0x00, 0x3D, 0xCD, 0x21, 0x89, 0xC3,
        0xB4, 0x3F, 0xB9, 0x10, 0x00, 0xBA, 0xF0, 0xFF, 0xCD, 0x21},
       nullptr},
      {"DOS read of 32 bytes at DS:FFF0",
       {0xBA, 0x19, 0x01, 0xB8, 0x00, 0x3D, 0xCD, 0x21, 0x89, 0xC3,
        0xB4, 0x3F, 0xB9, 0x20, 0x00, 0xBA, 0xF0, 0xFF, 0xCD, 0x21},
       "transfer of 32 bytes at 1000:FFF0 passes its segment's end"},
  };
  const fs::path scratch = scratch_directory("machine-probes");
  const fs::path bochs = *find_bochs();
  std::vector<std::future<MachineOutcome>> outcomes;
  for (size_t i = 0; i < probes.size(); ++i) {
    Bytes code = probes[i].code;
    code.insert(code.end(), {0xB8, 0x07, 0x4C, 0xCD, 0x21});
    const std::string path = "C:\\PROBE.EXE";
    code.insert(code.end(), path.c_str(), path.c_str() + path.size() + 1);  // with its NUL
    const fs::path directory = scratch / ("P" + std::to_string(i));
    fs::create_directories(directory);
    const MachineRun run = {path, mz_program(code), ""};
    outcomes.push_back(std::async(std::launch::async, [=] {
      return run_on_machine(bochs, directory, run, kMachineSeconds);
    }));
  }
  for (size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(probes[i].what);
    const MachineOutcome outcome = outcomes[i].get();
    if (probes[i].fault) {
      EXPECT_FALSE(outcome.completed);
      EXPECT_NE(outcome.fault.find(probes[i].fault), std::string::npos) << outcome.failure;
    } else {
      EXPECT_TRUE(outcome.completed) << outcome.failure;
      EXPECT_EQ(outcome.exit_status, 7);
    }
  }
  if (!testing::Test::HasFailure()) fs::remove_all(scratch);
}
