// Runs the same archives on a DOS stub under DOSBox and on the host stub, and compares what
// each run shows: its console bytes, its exit status and the tree it leaves behind.
//
// Both self-extracting files of an archive are written by the packer's archive writer from the
// same records, so they differ only in the stub in front. All DOS cases of one call share one
// DOSBox session; the host cases run meanwhile.
#ifndef SELFEXTRACT_TESTS_DOS_STUB_COMPARISON_H_
#define SELFEXTRACT_TESTS_DOS_STUB_COMPARISON_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "packer/container/archive_writer.h"
#include "tests/dos/dos_stubs.h"
#include "tests/dos/dosbox_session.h"
#include "tests/dos/file_tree.h"
#include "tests/dos/host_run.h"

struct ArchiveSpec {
  std::string name;  // an upper-case 8.3 base name: the DOS file is C:\SFX\<name>.EXE
  std::vector<sfx::ArchiveRecord> records;
  std::function<void(Bytes&)> finish;  // byte surgery on the whole file, the same for both stubs
};

// The archive's two self-extracting files: the same records behind the DOS stub and behind the
// host stub, with the same finish.
struct StubFiles {
  Bytes dos;
  Bytes host;
};
StubFiles self_extracting_files(const ArchiveSpec& archive, const DosStub& stub);

struct StubCase {
  std::string archive;                                        // the ArchiveSpec's name
  std::string tail;                                           // words separated by single blanks
  std::function<void(const std::filesystem::path&)> prepare;  // lays out the working directory
};

struct StubRun {
  HostOutcome host;
  DosOutcome dos;
  Tree host_tree;
  Tree dos_tree;
};

// Skip the test when has_dosbox() is false: nothing here installs DOSBox.
bool has_dosbox();

// Builds both files of every archive, runs every case on the DOS stub and the host stub, each in
// a fresh working directory below a scratch directory named after label and the DOS stub, and
// records a test failure for each difference. Gives the runs, in case order, so that a test can
// also check the outcome itself.
std::vector<StubRun> compare_stubs(const std::string& label, const DosStub& stub,
                                   const std::vector<ArchiveSpec>& archives,
                                   const std::vector<StubCase>& cases);

// Text-like and binary contents that differ for every seed.
Bytes text_bytes(size_t size, uint32_t seed);
Bytes binary_bytes(size_t size, uint32_t seed);

// An entry whose block the packer encodes from contents at level (0 stores).
sfx::ArchiveEntry packed_entry(const std::string& name, const Bytes& contents, int level = 6);

#endif  // SELFEXTRACT_TESTS_DOS_STUB_COMPARISON_H_
