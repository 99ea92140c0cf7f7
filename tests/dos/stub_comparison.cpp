// The comparison engine: both files of each archive, the runs on both stubs, the differences.
#include "tests/dos/stub_comparison.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "packer/method1/block_encoder.h"

namespace fs = std::filesystem;

namespace {

// This limit covers one DOS session with all its cases, while kHostRunSeconds applies to each host
// run.
constexpr int kDosSessionSeconds = 240;
constexpr int kHostRunSeconds = 60;

std::string working_directory(size_t index) {
  // Index 12 gives W012. From index 1000 on the names would repeat, and two cases would share a
  // directory.
  std::string name = std::to_string(1000 + index);
  name[0] = 'W';
  return name;
}

}  // namespace

StubFiles self_extracting_files(const ArchiveSpec& archive, const DosStub& stub) {
  const Bytes dos_stub = read_bytes(stub.path);
  // The host stub is the same for every call and is read once; the DOS stub varies with the
  // argument.
  static const Bytes host_stub = read_bytes(SELFEXTRACT_HOST_STUB);
  const std::string file_name = archive.name + ".EXE";
  StubFiles files = {sfx::write_self_extracting(dos_stub, archive.records, file_name),
                     sfx::write_self_extracting(host_stub, archive.records, file_name)};
  // The change is applied to each finished file separately, so it must find its places from the
  // file's own contents.
  if (archive.finish) {
    archive.finish(files.dos);
    archive.finish(files.host);
  }
  return files;
}

bool has_dosbox() {
  return find_dosbox().has_value();
}

std::vector<StubRun> compare_stubs(const std::string& label, const DosStub& stub,
                                   const std::vector<ArchiveSpec>& archives,
                                   const std::vector<StubCase>& cases) {
  const fs::path scratch = scratch_directory(label + "-" + stub.name);
  const fs::path drive_c = scratch / "dos", host_root = scratch / "host";
  fs::create_directories(drive_c / "SFX");
  fs::create_directories(host_root);

  for (const ArchiveSpec& archive : archives) {
    const std::string file_name = archive.name + ".EXE";
    const StubFiles files = self_extracting_files(archive, stub);
    write_bytes(drive_c / "SFX" / file_name, files.dos);
    write_bytes(host_root / file_name, files.host);
    chmod((host_root / file_name).c_str(), 0755);
  }

  std::vector<DosRun> dos_runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string directory = working_directory(i);
    fs::create_directories(drive_c / directory);
    fs::create_directories(host_root / directory);
    // Both sides get the same starting files, and they must be in place before the DOS session
    // starts below.
    if (cases[i].prepare) {
      cases[i].prepare(drive_c / directory);
      cases[i].prepare(host_root / directory);
    }
    dos_runs.push_back({directory, "C:\\SFX\\" + cases[i].archive + ".EXE", cases[i].tail});
  }
  // Needs DOSBox to be present; callers test has_dosbox first, as SKIP_WITHOUT_DOSBOX does.
  const fs::path dosbox = *find_dosbox();
  // The DOS session runs beside the host runs, which work in a separate tree. The lambda holds
  // references to dosbox, drive_c and dos_runs, so these must stay unchanged until get() returns.
  auto dos_session = std::async(std::launch::async, [&] {
    return run_dos_session(dosbox, drive_c, dos_runs, kDosSessionSeconds);
  });

  std::vector<StubRun> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path directory = host_root / working_directory(i);
    runs[i].host = run_host(host_root / (cases[i].archive + ".EXE"), directory, cases[i].tail,
                            kHostRunSeconds);
    runs[i].host_tree = snapshot(directory);
  }
  const DosSession session = dos_session.get();
  // Without a complete session there is nothing to compare: the host halves are returned with the
  // DOS halves left at their defaults, and the scratch directory stays for inspection.
  if (!session.completed) {
    ADD_FAILURE() << label << ": " << session.failure;
    return runs;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    // The session's runs are matched to cases by index, which holds because dos_runs was filled in
    // case order.
    runs[i].dos = session.runs[i];
    runs[i].dos_tree = snapshot(drive_c / working_directory(i));
    SCOPED_TRACE(label + " case " + std::to_string(i) + " (" + stub.name +
                 "): " + cases[i].archive + ".EXE " + cases[i].tail);
    EXPECT_EQ(runs[i].dos.console, runs[i].host.console);
    EXPECT_EQ(runs[i].dos.exit_status, runs[i].host.exit_status);
    EXPECT_TRUE(runs[i].dos_tree == runs[i].host_tree)
        << describe_difference(runs[i].host_tree, runs[i].dos_tree);
  }
  // HasFailure covers the whole current test, so an earlier failure in it also keeps this scratch
  // directory.
  if (!testing::Test::HasFailure()) fs::remove_all(scratch);
  return runs;
}

Bytes text_bytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ",   "archive ", "stub ", "reads ",  "its ",
                                       "own ",   "file ",    "and ",  "writes ", "every ",
                                       "entry ", "below ",   "a ",    "folder ", "\r\n"};
  Bytes bytes;
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    // The word is picked from the upper bits, as the low bits of this kind of generator repeat
    // after few steps. The last word is cut to meet size exactly: seed 0 first picks word 8, so
    // text_bytes(3, 0) is "wri".
    for (const char* c = kWords[(state >> 16) % 15]; *c && bytes.size() < size; ++c) {
      bytes.push_back(static_cast<uint8_t>(*c));
    }
  }
  return bytes;
}

Bytes binary_bytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  // A state of zero would stay zero through the shifts below and give only zero bytes; adding 7
  // keeps seed 0 away from that.
  uint32_t state = seed * 2246822519u + 7;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

// The entry holds the whole encoded block, header included, which lets damaged_archive put edited
// blocks in its place. Level 0 stores the contents uncompressed.
sfx::ArchiveEntry packed_entry(const std::string& name, const Bytes& contents, int level) {
  return {name, sfx::encode_block(contents, level)};
}
