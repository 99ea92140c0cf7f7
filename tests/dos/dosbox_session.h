// Runs DOS programs under DOSBox, headless and bounded in time, and collects what each one left.
//
// One session starts DOSBox once (about 0.7 s) and runs any number of programs from one batch
// file, so callers gather their cases into few sessions. DOSBox cannot hand a program's exit
// status to the host, so the batch file turns ERRORLEVEL into a file through a ladder of IF lines;
// before each program a five-byte .COM sets ERRORLEVEL to kNotRunStatus, which is what a program
// that failed to load leaves behind.
#ifndef SELFEXTRACT_TESTS_DOS_DOSBOX_SESSION_H_
#define SELFEXTRACT_TESTS_DOS_DOSBOX_SESSION_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct DosRun {
  std::string directory;  // working directory below C:\, an upper-case 8.3 name; made if missing
  std::string program;    // DOS path of the program, for instance C:\SFX\A.EXE
  std::string tail;       // what follows the program name; no redirection, % or | in it
  std::string version = "5 0";  // the DOS version the program is shown (major, minor)
};

constexpr int kNotRunStatus = 211;

struct DosOutcome {
  std::string console;  // every byte the program wrote to standard output
  int exit_status;      // 0 to 255; kNotRunStatus if it did not run; -1 if none was recorded
};

struct DosSession {
  bool completed;                // DOSBox ran the whole batch and ended by itself
  std::string failure;           // why not, when !completed
  std::vector<DosOutcome> runs;  // one per DosRun, in order, when completed
};

// A fresh, empty scratch folder (tests/support/scratch_root.h) for one test's files, named after
// label; a test removes it when it passed and leaves it for a look when it failed.
std::filesystem::path scratch_directory(const std::string& label);

// The dosbox program: the one found when the build was configured, else the first on PATH.
std::optional<std::filesystem::path> find_dosbox();

// Mounts drive_c as C: and runs every DosRun in order in one DOSBox session, which is killed after
// timeout_seconds. Writes its own files into drive_c (DOSBOX.CNF, RUN.BAT, PRESET.COM, LOG\).
DosSession run_dos_session(const std::filesystem::path& dosbox,
                           const std::filesystem::path& drive_c, const std::vector<DosRun>& runs,
                           int timeout_seconds);

#endif  // SELFEXTRACT_TESTS_DOS_DOSBOX_SESSION_H_
