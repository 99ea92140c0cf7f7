// The DOSBox session runner: configuration, batch file with the errorlevel ladder, and results.
#include "tests/dos/dosbox_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch_root.h"

namespace fs = std::filesystem;

namespace {

// Everything but the CPU and one drive is switched off: nothing may wait for a device, and the
// dynamic core at a fixed cycle count is the fastest for short programs.
constexpr const char* kConfiguration =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=dynamic\ncycles=fixed 1000000\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\noplmode=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=false\nems=false\numb=false\n";

// mov ax, 4CD3h; int 21h: ends at once with kNotRunStatus.
constexpr unsigned char kPresetProgram[] = {0xB8, kNotRunStatus, 0x4C, 0xCD, 0x21};

std::string numbered(char prefix, size_t index) {
  std::string name = std::to_string(1000 + index) + ".TXT";
  name[0] = prefix;
  return name;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Appends the ladder that writes ERRORLEVEL, as a decimal line, to file. The test "errorlevel N"
// holds for every status of N or more, so each line pins one value between two tests. The
// appending ">>" matters: the DOSBox shell carries out a ">" even on an IF line that fails.
void append_ladder(std::string& batch, const std::string& file) {
  batch += "if errorlevel 255 echo 255>>" + file + "\r\n";
  for (int n = 254; n >= 0; --n) {
    batch += "if errorlevel " + std::to_string(n) + " if not errorlevel " + std::to_string(n + 1) +
             " echo " + std::to_string(n) + ">>" + file + "\r\n";
  }
}

int parse_status(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size() || text[at] < '0' || text[at] > '9') return -1;
  return std::atoi(text.c_str() + at);
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

}  // namespace

fs::path scratch_directory(const std::string& label) {
  const fs::path directory = make_scratch_folder("selfextract-dos-" + label + "-");
  if (directory.empty()) throw std::runtime_error("cannot make a scratch folder for " + label);
  return directory;
}

std::optional<fs::path> find_dosbox() {
  const fs::path configured = SELFEXTRACT_DOSBOX;
  if (!configured.empty() && fs::exists(configured)) return configured;
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const fs::path candidate = fs::path(directory) / "dosbox";
    if (!directory.empty() && fs::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

DosSession run_dos_session(const fs::path& dosbox, const fs::path& drive_c,
                           const std::vector<DosRun>& runs, int timeout_seconds) {
  fs::create_directories(drive_c / "LOG");
  write_file(drive_c / "PRESET.COM",
             std::string(reinterpret_cast<const char*>(kPresetProgram), sizeof kPresetProgram));

  std::string batch = "@echo off\r\n";
  for (size_t i = 0; i < runs.size(); ++i) {
    fs::create_directories(drive_c / runs[i].directory);
    batch += "cd \\" + runs[i].directory + "\r\n";
    batch += "ver set " + runs[i].version + "\r\n";
    batch += "C:\\PRESET.COM\r\n";
    batch += runs[i].program + (runs[i].tail.empty() ? "" : " ") + runs[i].tail + " >C:\\LOG\\" +
             numbered('C', i) + "\r\n";
    append_ladder(batch, "C:\\LOG\\" + numbered('E', i));
  }
  write_file(drive_c / "RUN.BAT", batch);
  // The batch file is entered with CALL: started bare it would never come back for the EXIT.
  write_file(drive_c / "DOSBOX.CNF", std::string(kConfiguration) + "[autoexec]\nmount c \"" +
                                         fs::absolute(drive_c).string() +
                                         "\"\nc:\ncall RUN.BAT\nexit\n");

  const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 " +
                              std::to_string(timeout_seconds) + " " + quoted(dosbox) + " -conf " +
                              quoted(drive_c / "DOSBOX.CNF") + " -noconsole </dev/null >" +
                              quoted(drive_c / "DOSBOX.LOG") + " 2>&1";
  const int status = std::system(command.c_str());
  DosSession session{false, "", {}};
  if (status != 0) {
    session.failure = WIFEXITED(status) && WEXITSTATUS(status) == 124
                          ? "DOSBox did not finish within " + std::to_string(timeout_seconds) + " s"
                          : "DOSBox failed (status " + std::to_string(status) +
                                "): " + read_file(drive_c / "DOSBOX.LOG");
    return session;
  }
  session.completed = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    session.runs.push_back({read_file(drive_c / "LOG" / numbered('C', i)),
                            parse_status(read_file(drive_c / "LOG" / numbered('E', i)))});
  }
  return session;
}
