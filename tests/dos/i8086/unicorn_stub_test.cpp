// The whole DOS stub on the emulated CPU against the host stub, with every instruction it
// executes checked against the 8086 table: the cases of the DOSBox comparisons and the machine
// tests, the DOS 2 fallback, and randomly damaged blocks and directories. The 8086 stub must
// match the host stub on each and execute nothing an 8086 lacks; the test reports which of the
// sweep's instructions ran. The C++ real-mode build must match the host stub too (which proves
// the emulated DOS) and must be caught executing 386 code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "packer/method1/block_encoder.h"
#include "tests/dos/i8086/image_sweep.h"
#include "tests/dos/i8086/stub_images.h"
#include "tests/dos/i8086/unicorn_dos.h"
#include "tests/dos/stub_archives.h"
#include "tests/dos/stub_comparison.h"
#include "tests/support/stream_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHostSeconds = 60;
constexpr unsigned kWorkers = 4;

struct EmulatedCase {
  std::string archive;
  std::string tail;
  std::function<void(const fs::path&)> prepare = nullptr;
  uint8_t dos_major = 5;               // 2: no program path behind the environment
  bool compare = true;                 // false: only that the run completes (a damaged directory)
  bool own_file_in_directory = false;  // a copy under its builtin_name, for the stub to find
  std::string host_archive = "";       // the archive the host stub runs, when not the same
  uint32_t file_size_limit = 0;        // for both stubs; 0: none
  std::function<void(i8086::DosMachineRun&)> machine = nullptr;  // other settings of the DOS
};

struct EmulatedRun {
  i8086::DosMachineOutcome machine;
  HostOutcome host;
  Tree host_tree;
};

// Calls job(i) for every i below count on a few threads.
void parallel_for(size_t count, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// Runs every case on dos_stub under the emulator and on the host stub, and records a failure
// for every difference and every run that did not complete; with expect_8086, also for every
// executed instruction an 8086 lacks.
std::vector<EmulatedRun> run_cases(const std::string& label, const Bytes& dos_stub,
                                   bool expect_8086, const std::vector<ArchiveSpec>& archives,
                                   const std::vector<EmulatedCase>& cases) {
  const fs::path scratch = scratch_directory("unicorn-" + label);
  const Bytes host_stub = read_bytes(SELFEXTRACT_HOST_STUB);
  std::map<std::string, Bytes> dos_files;
  for (const ArchiveSpec& archive : archives) {
    const std::string file_name = archive.name + ".EXE";
    Bytes dos = sfx::write_self_extracting(dos_stub, archive.records, file_name);
    Bytes host = sfx::write_self_extracting(host_stub, archive.records, file_name);
    if (archive.finish) {
      archive.finish(dos);
      archive.finish(host);
    }
    dos_files[archive.name] = std::move(dos);
    write_bytes(scratch / file_name, host);
    chmod((scratch / file_name).c_str(), 0755);
  }
  std::vector<EmulatedRun> runs(cases.size());
  parallel_for(cases.size(), [&](size_t i) {
    const EmulatedCase& c = cases[i];
    const fs::path host_directory = scratch / ("H" + std::to_string(i));
    const fs::path machine_directory = scratch / ("M" + std::to_string(i));
    fs::create_directories(host_directory);
    fs::create_directories(machine_directory);
    if (c.prepare) {
      c.prepare(host_directory);
      c.prepare(machine_directory);
    }
    i8086::DosMachineRun run;
    run.program_path = "C:\\SFX\\" + c.archive + ".EXE";
    run.program = dos_files.at(c.archive);
    run.tail = c.tail;
    run.dos_major = c.dos_major;
    if (c.file_size_limit) run.file_size_limit = c.file_size_limit;
    if (c.machine) c.machine(run);
    run.working_directory = upper_case(snapshot(machine_directory));
    if (c.own_file_in_directory) {
      run.working_directory[c.archive + ".EXE"] =
          std::string(run.program.begin(), run.program.end());
    }
    runs[i].machine = i8086::run_dos_program(run);
    runs[i].machine.tree.erase(c.archive + ".EXE");
    if (c.compare) {
      const std::string host_archive = c.host_archive.empty() ? c.archive : c.host_archive;
      fs::path program = scratch / (host_archive + ".EXE");
      if (c.file_size_limit) {
        // The host's file size limit, set for the stub alone.
        const fs::path launcher = scratch / ("H" + std::to_string(i) + ".sh");
        std::ofstream(launcher) << "#!/bin/sh\nexec prlimit --fsize=" << c.file_size_limit << " "
                                << program.string() << " \"$@\"\n";
        chmod(launcher.c_str(), 0755);
        program = launcher;
      }
      runs[i].host = run_host(program, host_directory, c.tail, kHostSeconds);
      runs[i].host_tree = upper_case(snapshot(host_directory));
    }
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    const EmulatedCase& c = cases[i];
    const i8086::DosMachineOutcome& machine = runs[i].machine;
    SCOPED_TRACE(label + " case " + std::to_string(i) + ": " + c.archive + ".EXE " + c.tail +
                 (c.dos_major < 3 ? " (DOS 2)" : ""));
    EXPECT_TRUE(machine.completed) << machine.failure;
    if (expect_8086) {
      EXPECT_TRUE(machine.not_8086.empty())
          << machine.not_8086.size() << " instructions an 8086 lacks, the first:\n"
          << machine.not_8086[0];
    }
    if (!c.compare) continue;
    EXPECT_EQ(machine.console, runs[i].host.console);
    EXPECT_EQ(machine.exit_status, runs[i].host.exit_status);
    EXPECT_TRUE(machine.tree == runs[i].host_tree)
        << describe_difference(runs[i].host_tree, machine.tree);
  }
  if (!testing::Test::HasFailure()) fs::remove_all(scratch);
  return runs;
}

constexpr const char* kLongDestination =
    "DESTINAT\\LEVEL1\\LEVEL2\\LEVEL3\\LEVEL4\\LEVEL5\\LEVEL6\\LEVEL7\\LEVEL8";

void file_named_out(const fs::path& directory) {
  std::ofstream(directory / "OUT") << "in the way";
}

ArchiveSpec truncated_archive() {
  ArchiveSpec archive = tree_archive();
  archive.name = "TRUNC";
  archive.finish = [](Bytes& file) { file.resize(file.size() - 7); };
  return archive;
}

// QVXA with its last byte, or its first, changed.
ArchiveSpec bad_signature_archive(const std::string& name, size_t at, uint8_t byte) {
  ArchiveSpec archive = tree_archive();
  archive.name = name;
  archive.finish = [at, byte](Bytes& file) { file[be32_at(file, file.size() - 4) + at] = byte; };
  return archive;
}

// TREE with one field of the archive header or of the root record changed: each breaks a rule
// that keeps the directory from being walked.
ArchiveSpec broken_directory(const std::string& name, size_t field_offset,
                             const std::function<uint16_t(uint16_t header_length)>& value) {
  ArchiveSpec archive = tree_archive();
  archive.name = name;
  archive.finish = [field_offset, value](Bytes& file) {
    const size_t archive_start = be32_at(file, file.size() - 4);
    const uint16_t header_length = be16_at(file, archive_start + 4);
    put_be16(file, archive_start + field_offset, value(header_length));
  };
  return archive;
}

// EDGEDIR: a directory of 65,535 header bytes whose last entry's name runs on to offset 0xFFFB,
// so that its block_offset would take the last four bytes of the 64 KB segment and pass
// header_length: the walk rules refuse it, and a position past 0xFFFF must not wrap round.
ArchiveSpec edge_directory_archive() {
  sfx::ArchiveRecord root{"", {}};
  const Bytes empty_block = sfx::encode_block({}, 0);
  for (size_t i = 0; i < 4679; ++i) {
    std::string name = std::to_string(10000 + i) + ".TXT";
    name[0] = 'F';
    root.entries.push_back({name, empty_block});
  }
  root.entries.push_back(packed_entry("LAST1234.TXT", text_bytes(50, 43), 0));
  return {"EDGEDIR", {root}, [](Bytes& file) {
            const size_t archive_start = be32_at(file, file.size() - 4);
            // LAST1234.TXT's NUL at 0xFFF9, its block_offset, the end_mark at 0xFFFE
            file[archive_start + 0xFFF9] = 'X';
            file[archive_start + 0xFFFA] = 'X';
            file[archive_start + 0xFFFB] = 0;
            for (size_t at = 0xFFFC; at <= 0xFFFE; ++at) file[archive_start + at] = 'Y';
          }};
}

// STREAMS: blocks that break a rule of the block reader or a limit of the decoder, between good
// files; each stream is longer than the window where that is the point, so that the window's
// end is a limit and not the stream's.
ArchiveSpec damaged_streams_archive() {
  Script too_many_symbols;  // a table of 17 symbols
  too_many_symbols.stream.lead();
  too_many_symbols.stream.put_bits(17, 5);
  Script empty_table;  // a literal run decoded from a table without codes
  empty_table.stream.lead();
  empty_table.stream.define_table(kRunTable, {0, 0});
  empty_table.stream.define_flat_table(kDistanceTable);
  empty_table.stream.define_flat_table(kLengthTable);
  empty_table.stream.command_count(1);
  empty_table.stream.put_bits(0, 16);
  Script long_literals;  // a literal run whose bytes would pass window offset 61,440
  long_literals.stream.lead();
  long_literals.flat_chunk(3);
  long_literals.literals(random_bytes(30000, 1));
  long_literals.match(1, 2);
  long_literals.literals(random_bytes(32000, 2));
  Script long_commands;  // literal bytes up to 61,000, then commands whose bit words pass it
  long_commands.stream.lead();
  long_commands.flat_chunk(402);
  long_commands.literals(random_bytes(30000, 3));
  long_commands.match(1, 2);
  long_commands.literals(random_bytes(31000, 4));
  for (int i = 0; i < 400; ++i) {
    long_commands.match(1, 2);
    long_commands.literals({});
  }
  Bytes third_signature_byte = sfx::encode_block(text_bytes(2000, 33), 6);
  third_signature_byte[2] = 'Y';  // QVY
  return {"STREAMS",
          {{"",
            {packed_entry("GOOD1.TXT", text_bytes(3000, 31)),
             {"SYMBOLS.TXT", too_many_symbols.block()},
             {"EMPTY.TXT", empty_table.block()},
             {"LITERALS.TXT", long_literals.block()},
             {"COMMANDS.TXT", long_commands.block()},
             {"QVY.TXT", third_signature_byte},
             packed_entry("GOOD2.TXT", text_bytes(3000, 32))}}},
          nullptr};
}

// REFILL: a compressed file whose stream is longer than the input window holds, so that the
// decoder refills the window between chunks.
ArchiveSpec refill_archive() {
  Bytes letters(240000);
  uint32_t state = 12345;
  for (uint8_t& letter : letters) {
    state = state * 1103515245u + 12345u;
    letter = static_cast<uint8_t>('a' + (state >> 16) % 23);
  }
  return {"REFILL", {{"", {packed_entry("LETTERS.TXT", letters, 9)}}}, nullptr};
}

std::vector<ArchiveSpec> fixed_archives() {
  return {tree_archive(),
          multi_chunk_archive(),
          damaged_archive(),
          many_archive("MANY256", 256),
          many_archive("MANY257", 257),
          big_directory_archive(),
          truncated_archive(),
          bad_signature_archive("BADSIG", 3, 'B'),
          bad_signature_archive("BADSIG1", 0, 'X'),
          {"EMPTY", {{"", {}}}, nullptr},
          hostile_names_archive(),
          // header_length 7; the root's next_record at its own start, past header_length, and
          // 2 bytes before header_length, where no record fits
          broken_directory("SHORTHDR", 4, [](uint16_t) { return 7; }),
          broken_directory("BACKNEXT", 8, [](uint16_t) { return 8; }),
          broken_directory("FARNEXT", 8, [](uint16_t length) { return length + 1; }),
          broken_directory("TINYREC", 8, [](uint16_t length) { return length - 2; }),
          edge_directory_archive(),
          damaged_streams_archive(),
          refill_archive()};
}

// The cases of the DOSBox comparisons and of the machine tests, and the DOS 2 fallback.
std::vector<EmulatedCase> fixed_cases() {
  std::vector<EmulatedCase> cases;
  for (const char* tail : {"", "OUT", "OUT *.TXT", "OUT *.TXT -r", "out *.dat *.txt -r",
                           "OUT SUB\\*.* -r", "OUT SUB\\*.* -r -l", "OUT ?AIN.* SUB\\DEEP\\*.TXT",
                           "OUT README README", "A\\B\\C -r", "OUT\\ -r", "-s OUT", "OUT -x -S -",
                           "OUT -n -r", "OUT -l -r", "OUT -l -n -r", "OUT -s -r", "OUT -c -r"}) {
    cases.push_back({"TREE", tail});
  }
  cases.push_back({"TREE", std::string(kLongDestination) + " README SUB\\DEEP\\*.TXT"});
  cases.push_back({"MULTI", "OUT"});
  cases.push_back({"MULTI", "OUT -c -l"});
  for (const char* tail : {"OUT", "OUT -e", "OUT -l", "OUT -s -e", "OUT -c", "OUT -e -l"}) {
    cases.push_back({"DAMAGED", tail});
  }
  cases.push_back({"MANY256", "OUT -s"});
  cases.push_back({"MANY257", "OUT -s"});
  cases.push_back({"MANY257", "OUT -l -n"});
  cases.push_back({"BIGDIR", "OUT LAST*.*"});
  cases.push_back({"BIGDIR", "OUT F4677.TXT LAST2.TXT F0000.TXT -n"});
  cases.push_back({"TRUNC", "OUT"});
  cases.push_back({"BADSIG", "OUT"});
  cases.push_back({"BADSIG1", "OUT"});
  cases.push_back({"EMPTY", "OUT"});
  cases.push_back({"TREE", "OUT -r", file_named_out});
  cases.push_back({"TREE", "OUT -r -e -l", file_named_out});
  // A destination that fills the path buffer to its last byte: no room for the '\' behind it.
  cases.push_back({"TREE", std::string(kLongDestination) + "\\LEVEL910ABCDEF -r"});
  // A disk that takes only 10,000 bytes of a file: MAIN.TXT and MAN.TXT fail in the write.
  cases.push_back({.archive = "TREE", .tail = "OUT -r", .file_size_limit = 10000});
  cases.push_back({.archive = "TREE", .tail = "OUT -r -e", .file_size_limit = 10000});
  // The stub's first read fails: it ends after the banner, as on an archive without files.
  cases.push_back({.archive = "TREE",
                   .tail = "OUT",
                   .host_archive = "EMPTY",
                   .machine = [](i8086::DosMachineRun& run) { run.failing_read = 1; }});
  // The environment's memory control block: the last block ('Z'); one that claims 64 KB; none,
  // so that the environment counts as empty and the stub opens builtin_name.
  cases.push_back({.archive = "TREE", .tail = "OUT", .machine = [](i8086::DosMachineRun& run) {
                     run.environment_block_type = 'Z';
                   }});
  cases.push_back({.archive = "TREE", .tail = "OUT", .machine = [](i8086::DosMachineRun& run) {
                     run.environment_paragraphs = 0x1000;
                   }});
  cases.push_back({.archive = "TREE",
                   .tail = "OUT",
                   .own_file_in_directory = true,
                   .machine = [](i8086::DosMachineRun& run) { run.environment_block_type = 0; }});
  for (const char* archive : {"SHORTHDR", "BACKNEXT", "FARNEXT", "TINYREC"}) {
    cases.push_back({archive, "OUT -r"});
  }
  cases.push_back({"EDGEDIR", "OUT LAST*.*"});
  cases.push_back({"STREAMS", "OUT"});
  cases.push_back({"STREAMS", "OUT -e"});
  cases.push_back({"REFILL", "OUT"});
  cases.push_back({"HOSTILE", "OUT -r"});
  cases.push_back({"HOSTILE", "OUT -r -l -e"});
  // DOS 2: the stub finds itself through builtin_name in the working directory, or, when its
  // file is not there, ends after the banner as the host stub does on an archive without files.
  cases.push_back(
      {.archive = "TREE", .tail = "OUT -r", .dos_major = 2, .own_file_in_directory = true});
  cases.push_back(
      {.archive = "DAMAGED", .tail = "OUT -l", .dos_major = 2, .own_file_in_directory = true});
  cases.push_back({.archive = "TREE", .tail = "OUT", .dos_major = 2, .host_archive = "EMPTY"});
  return cases;
}

// Damaged copies: blocks compared with the host stub, directories only run to their end (a
// damaged directory can name files that DOS treats otherwise than the host).
//
// A damaged stream can make the decoder take bytes of the input window that no read has filled
// yet and write them out before the packed CRC fails the entry; so both DOS stubs zero their
// window at start, as the host stub's starts, and the cases run in garbage memory. A stub that
// did not would differ from the host stub on the first seed already (D1001.EXE, OUT/MAIN.TXT).
void add_damaged(uint32_t blocks, uint32_t directories, std::vector<ArchiveSpec>& archives,
                 std::vector<EmulatedCase>& cases) {
  const std::vector<ArchiveSpec> block_copies = damaged_copies(1, blocks, true);
  for (size_t i = 0; i < block_copies.size(); ++i) {
    cases.push_back(
        {.archive = block_copies[i].name, .tail = i % 3 == 0 ? "OUT -r -e -l" : "OUT -r"});
  }
  const std::vector<ArchiveSpec> directory_copies = damaged_copies(5001, directories, false);
  for (size_t i = 0; i < directory_copies.size(); ++i) {
    cases.push_back({.archive = directory_copies[i].name,
                     .tail = i % 2 == 0 ? "OUT -r -e" : "OUT -r -l",
                     .compare = false});
  }
  archives.insert(archives.end(), block_copies.begin(), block_copies.end());
  archives.insert(archives.end(), directory_copies.begin(), directory_copies.end());
}

// The sweep's instruction starts that no run executed, as ranges of consecutive starts.
std::string coverage_gaps(const i8086::Sweep& sweep, const std::set<uint32_t>& executed) {
  std::string text;
  size_t missing = 0;
  for (size_t i = 0; i < sweep.starts.size();) {
    if (executed.count(sweep.starts[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < sweep.starts.size() && !executed.count(sweep.starts[j])) ++j;
    const uint32_t last =
        j < sweep.starts.size() ? sweep.starts[j] - 1 : sweep.image.image_bytes - 1;
    const uint16_t ip_base = static_cast<uint16_t>(sweep.image.entry_ip - sweep.image.entry);
    char line[96];
    std::snprintf(line, sizeof line, "  0x%04X-0x%04X (IP 0x%04X-0x%04X)  %zu instruction%s\n",
                  sweep.starts[i], last, (ip_base + sweep.starts[i]) & 0xFFFF,
                  (ip_base + last) & 0xFFFF, j - i, j - i == 1 ? "" : "s");
    text += line;
    missing += j - i;
    i = j;
  }
  return "executed " + std::to_string(sweep.starts.size() - missing) + " of " +
         std::to_string(sweep.starts.size()) + " instructions; not executed:\n" + text;
}

}  // namespace

// The damaged copies of the 8086 stub's run: SELFEXTRACT_UNICORN_DAMAGED=N runs N damaged blocks
// and N/2 damaged directories instead of the few the suite can afford.
uint32_t damaged_count() {
  const char* count = std::getenv("SELFEXTRACT_UNICORN_DAMAGED");
  return count ? static_cast<uint32_t>(std::strtoul(count, nullptr, 10)) : 24;
}

// The 8086 stub: every case, the damaged copies, and the coverage they reach.
TEST(StubOnUnicorn, The8086StubMatchesTheHostStubOnAn8086sInstructions) {
  if (stub_8086_path().empty()) {
    GTEST_SKIP() << "SELFEXT.EXE is still the C++ build: no 8086 stub in this tree";
  }
  const Bytes stub = read_bytes(stub_8086_path());
  ASSERT_EQ(sfx::directory_header_length(edge_directory_archive().records), 65535u);
  std::vector<ArchiveSpec> archives = fixed_archives();
  std::vector<EmulatedCase> cases = fixed_cases();
  add_damaged(damaged_count(), damaged_count() / 2, archives, cases);
  const std::vector<EmulatedRun> runs = run_cases("8086", stub, true, archives, cases);

  std::set<uint32_t> executed;
  uint16_t lowest_sp = 0xFFFF;
  for (const EmulatedRun& run : runs) {
    executed.insert(run.machine.executed.begin(), run.machine.executed.end());
    lowest_sp = std::min(lowest_sp, run.machine.lowest_sp);
  }
  const i8086::Sweep sweep = i8086::sweep_image(stub);
  ASSERT_TRUE(sweep.ok()) << i8086::describe(sweep);
  std::cout << coverage_gaps(sweep, executed);
  // Every instruction of the stub can run, and some case runs it: a new one needs a case.
  EXPECT_EQ(executed.size(), sweep.starts.size())
      << "instructions no case runs: give each a case, or say here why it cannot run";
  const uint16_t initial_sp = static_cast<uint16_t>(stub[0x10] | stub[0x11] << 8);
  std::cout << "stack: SP from 0x" << std::hex << initial_sp << " down to 0x" << lowest_sp
            << std::dec << " at a block's start (" << initial_sp - lowest_sp << " bytes)\n";
  for (uint32_t offset : executed) {
    EXPECT_TRUE(std::binary_search(sweep.starts.begin(), sweep.starts.end(), offset))
        << "executed 0x" << std::hex << offset << ", no instruction start of the sweep";
  }
}

// The C++ build behaves as the host stub here too, which shows that the emulated DOS answers as
// the real one does; and it is caught on its first 32-bit instruction. Of the patterns and
// display modes on TREE and of the large archives, whose runs take the longest, one case each:
// they try the stub more than the DOS, and DOSBox and Bochs run this build on all of them.
TEST(StubOnUnicorn, TheCppBuildMatchesTheHostStubAndIsCaught) {
  const Bytes stub = read_bytes(stub_386_path());
  std::vector<ArchiveSpec> archives = fixed_archives();
  std::vector<EmulatedCase> cases;
  std::set<std::string> archives_run;
  for (const EmulatedCase& c : fixed_cases()) {
    const bool plain = !c.prepare && !c.machine && c.dos_major >= 3 && !c.file_size_limit &&
                       c.host_archive.empty();
    const bool repeated = c.archive == "TREE" || c.archive == "MULTI" || c.archive == "BIGDIR" ||
                          c.archive == "MANY256" || c.archive == "MANY257";
    if (!(plain && repeated) || archives_run.insert(c.archive).second) cases.push_back(c);
  }
  add_damaged(12, 6, archives, cases);
  const std::vector<EmulatedRun> runs = run_cases("386", stub, false, archives, cases);
  for (const EmulatedRun& run : runs) {
    ASSERT_FALSE(run.machine.not_8086.empty());
    EXPECT_NE(run.machine.not_8086[0].find("image 0x0082"), std::string::npos)
        << run.machine.not_8086[0];
    EXPECT_NE(run.machine.not_8086[0].find("66h"), std::string::npos) << run.machine.not_8086[0];
  }
  std::cout << "the first run: " << runs[0].machine.not_8086.size()
            << " executed instructions an 8086 lacks, the first:\n  " << runs[0].machine.not_8086[0]
            << "\n";
}
