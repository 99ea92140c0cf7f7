// Runs one DOS program on an emulated PC that enforces real-mode segment limits, with the test's
// own boot loader and INT 21h layer (loader.S) in place of DOS, and replays what it reported.
//
// A run writes a raw disk (the loader, a manifest, the program file) and a configuration into a
// scratch directory, starts the emulator headless, and reads the loader's records from the
// emulator's standard output. The records are replayed into the tree the program made; every
// request the layer could not answer as DOS would, every transfer past a segment's end and every
// processor fault fails the run with its reason.
#ifndef SELFEXTRACT_TESTS_DOS_BOCHS_BOCHS_MACHINE_H_
#define SELFEXTRACT_TESTS_DOS_BOCHS_BOCHS_MACHINE_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/dos/file_tree.h"

struct MachineRun {
  std::string program_path;      // the DOS path the program is shown, e.g. C:\SFX\TREE.EXE
  std::vector<uint8_t> program;  // the whole file: MZ image and anything appended
  std::string tail;              // what follows the program name
};

struct MachineOutcome {
  bool completed = false;  // the program ended through INT 21h/4Ch or INT 20h, nothing failed
  bool ended = false;      // the emulator ended by itself, within the time allowed
  std::string failure;     // why the run did not complete: the fault, a time-out, a request
                           // this layer could not answer as DOS would, ...
  std::string fault;       // a processor fault ("segment fault at CS:IP ...") or a transfer
                           // past a segment's end; "" when there was none
  std::string console;     // every byte written through 02h or to standard output
  int exit_status = -1;
  Tree tree;  // every file and directory the program made, names upper case as
              // DOS keeps them
};

// The emulator, when it, its SDL display and its BIOS images are installed.
std::optional<std::filesystem::path> find_bochs();

// Runs the program; the disk, the configuration and the emulator's log are written into scratch,
// an existing directory, where they stay for a look.
MachineOutcome run_on_machine(const std::filesystem::path& bochs,
                              const std::filesystem::path& scratch, const MachineRun& run,
                              int timeout_seconds);

#endif  // SELFEXTRACT_TESTS_DOS_BOCHS_BOCHS_MACHINE_H_
