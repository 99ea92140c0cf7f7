// The emulated PC: the disk and configuration, the run, and the replay of the loader's records.
#include "tests/dos/bochs/bochs_machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/dos/host_run.h"

namespace fs = std::filesystem;

namespace {

// Builds a bootable disk image from the loader, a manifest sector and the program, runs it in
// Bochs, and works out what the program did from the bytes the loader logged. run_on_machine
// drives the whole path: image and configuration go into scratch, the emulator's standard output
// becomes the log, and replay turns that log into console text, a file tree and an exit status.
// The sector layout is shared with the loader, and the disk geometry with the generated
// configuration, so each pair must change together. find_bochs is the separate check for whether
// such a run is possible here.
constexpr const char* kBios = "/usr/share/bochs/BIOS-bochs-latest";
constexpr const char* kVgaBios = "/usr/share/vgabios/vgabios.bin";
constexpr size_t kSector = 512;
constexpr size_t kLoaderBytes = 16 * kSector;  // sectors 0 to 15, the manifest in 16
// 16 heads of 63 sectors, 1008 sectors or 516,096 bytes: the same geometry the ata0-master line of
// the configuration states.
constexpr size_t kCylinderSectors = 16 * 63;
constexpr uint8_t kStartMagic[] = {0, 'B', 'X', 'L', 'O', 'G', 1, 0xFF};

// Little-endian. Nothing is checked or grown: at + 1 must already lie inside bytes, and bits of
// value above the low 16 are dropped.
void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  put16(bytes, at, value & 0xFFFF);
  put16(bytes, at + 2, value >> 16);
}

// The manifest sector: DOS 5.0, one file, the command tail and an environment whose program
// path names that file. Gives "" or why the run cannot be described.
std::string write_manifest(std::vector<uint8_t>& disk, const MachineRun& run) {
  std::vector<uint8_t> manifest(kSector, 0);
  manifest[0] = 'S';
  manifest[1] = 'F';
  manifest[2] = 'X';
  manifest[3] = 'M';
  manifest[4] = 5;
  manifest[5] = 0;
  manifest[6] = 1;
  manifest[7] = 0;
  // DOS keeps the blank that separates the program name from its arguments, so "X" is stored as "
  // X" with length 2. The length byte leaves out the CR, which here lands at 9 + 2 = 11.
  const std::string tail = run.tail.empty() ? "" : " " + run.tail;
  // 126 bytes of text end at offset 134 and put the CR at 135, the last byte before the
  // environment's size word at 136.
  if (tail.size() > 126) return "the command tail is too long";
  manifest[8] = static_cast<uint8_t>(tail.size());
  std::copy(tail.begin(), tail.end(), manifest.begin() + 9);
  manifest[9 + tail.size()] = 0x0D;
  // One variable, the empty string that ends the list, the count word 1, then the program path and
  // its NUL. The NULs are appended one at a time because a C string literal would stop at the
  // first.
  std::string environment = "PATH=Z:\\";
  environment += '\0';
  environment += '\0';
  environment += '\1';
  environment += '\0';
  environment += run.program_path;
  environment += '\0';
  // The environment may fill 138 up to 384, where the file record starts: 246 bytes. The path may
  // take 55 of the record's first 56 bytes, so that a zero still ends it before the sector number
  // at 440. With 13 bytes around the path, the 55-byte limit is the one reached first.
  if (environment.size() > 246 || run.program_path.size() > 55) return "the path is too long";
  put16(manifest, 136, static_cast<uint32_t>(environment.size()));
  std::copy(environment.begin(), environment.end(), manifest.begin() + 138);
  std::copy(run.program_path.begin(), run.program_path.end(), manifest.begin() + 384);
  // The program's first sector, (8192 + 512) / 512 = 17, directly behind the manifest; its exact
  // size in bytes follows, since the image is padded.
  put32(manifest, 384 + 56, static_cast<uint32_t>((kLoaderBytes + kSector) / kSector));
  put32(manifest, 384 + 60, static_cast<uint32_t>(run.program.size()));
  disk.insert(disk.end(), manifest.begin(), manifest.end());
  return "";
}

// digits is a minimum width: hex(0x1A, 4) gives "001A", while a wider value is printed in full.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A DOS name as the replay files it: upper case, '/' separated; "" for a name that leaves the
// working directory or is not a plain relative path.
std::string replay_name(const std::string& dos_name) {
  std::string name;
  for (char c : dos_name) {
    if (c == '\\') c = '/';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    name += c;
  }
  if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return "";
  std::istringstream parts(name);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == "." || part == "..") return "";
  }
  // getline yields no empty part after a final '/', so "A/" passes the loop and has to be refused
  // here.
  if (name.back() == '/') return "";
  return name;
}

// Keeps the slash, because the tree files directories under names that end in one: "SUB/A.TXT"
// gives "SUB/". A name at the top level gives "".
std::string parent_of(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// Replays the records behind the start magic into outcome.
void replay(const std::vector<uint8_t>& log, MachineOutcome& outcome) {
  // Whatever was printed before the magic, such as firmware messages, is skipped.
  const auto start =
      std::search(log.begin(), log.end(), std::begin(kStartMagic), std::end(kStartMagic));
  if (start == log.end()) {
    outcome.failure = "the loader never started";
    return;
  }
  size_t at = static_cast<size_t>(start - log.begin()) + sizeof kStartMagic;
  // Past the end of the log this gives -1 and stays there, so a cut-off record cannot read outside
  // the vector and the next tag falls to the default case.
  const auto byte = [&]() -> int { return at < log.size() ? log[at++] : -1; };
  const auto word = [&]() {
    // Separate declarators are evaluated left to right, so the bytes are taken in log order; the
    // records below rely on the same rule. Arguments of a single call would have no such order.
    // Bytes 34 12 give 0x1234.
    const int low = byte(), high = byte();
    return low < 0 || high < 0 ? -1 : low | high << 8;
  };
  const auto name = [&]() {
    std::string text;
    for (int c = byte(); c > 0; c = byte()) text += static_cast<char>(c);
    return text;
  };
  std::map<int, std::string> open_files;  // created handle -> replay name
  int psp = 0;
  const auto fail = [&](const std::string& why) {
    // The first reason is kept, as later ones are often its consequences.
    if (outcome.failure.empty()) outcome.failure = why;
  };
  for (;;) {
    const int tag = byte();
    switch (tag) {
      case 'P':
        psp = word();
        break;
      case 'C':
        outcome.console += static_cast<char>(byte());
        break;
      case 'D': {
        // DOS refuses a directory below a missing one or over a taken name; the stub ignores
        // the answer, so the replay only leaves such a directory out.
        const std::string dos_name = name();
        const std::string path = replay_name(dos_name);
        if (path.empty()) {
          fail("a directory outside the working directory: " + dos_name);
        } else if ((parent_of(path).empty() || outcome.tree.count(parent_of(path))) &&
                   !outcome.tree.count(path)) {
          // The trailing slash sets a directory apart from a file of the same name; its content
          // stays empty.
          outcome.tree[path + "/"] = "";
        }
        break;
      }
      case 'O': {
        const int handle = byte();
        const std::string dos_name = name();
        const std::string path = replay_name(dos_name);
        if (path.empty()) {
          fail("a file created outside the working directory: " + dos_name);
        } else if (!parent_of(path).empty() && !outcome.tree.count(parent_of(path))) {
          fail("created in a missing directory, which DOS refuses: " + dos_name);
        } else if (outcome.tree.count(path + "/")) {
          fail("created over a directory, which DOS refuses: " + dos_name);
        } else {
          // Creating a file that exists empties it, as DOS does, so only bytes written after the
          // latest create remain.
          outcome.tree[path] = "";
          open_files[handle] = path;
        }
        break;
      }
      case 'W': {
        const int handle = byte(), count = word();
        // Checked before the iterators are formed, since a count larger than what is left would
        // put them past the end of the log.
        if (count < 0 || at + static_cast<size_t>(count) > log.size()) {
          fail("the log ends inside a write");
          return;
        }
        const std::string bytes(log.begin() + static_cast<std::ptrdiff_t>(at),
                                log.begin() + static_cast<std::ptrdiff_t>(at) + count);
        at += static_cast<size_t>(count);
        if (handle == 1) {
          outcome.console += bytes;
        } else if (open_files.count(handle)) {
          outcome.tree[open_files[handle]] += bytes;
        }
        break;
      }
      case 'K':
        open_files.erase(byte());
        break;
      case 'X':
        outcome.exit_status = byte();
        // Provisional: reading goes on after the exit record, and a failure found later takes
        // completed back at 'E'.
        outcome.completed = outcome.failure.empty();
        break;
      case 'F': {
        const int vector = byte(), cs = word(), ip = word();
        std::string where =
            hex(static_cast<unsigned>(cs), 4) + ":" + hex(static_cast<unsigned>(ip), 4);
        // When CS is the segment given by the last 'P' record, IP is an offset in the program's
        // own segment and can be looked up in its link map. Vector 0Dh at 1234:0150 with that PSP
        // reads "segment fault at 1234:0150, link address 0x0150 (exception 0Dh)".
        if (cs == psp) where += ", link address 0x" + hex(static_cast<unsigned>(ip), 4);
        outcome.fault =
            (vector == 0x0D || vector == 0x0C ? "segment fault at " : "processor fault at ") +
            where + " (exception " + hex(static_cast<unsigned>(vector), 2) + "h)";
        fail(outcome.fault);
        break;
      }
      case 'T': {
        const int function = byte(), ds = word(), dx = word(), cx = word();
        outcome.fault = "INT 21h/" + hex(static_cast<unsigned>(function), 2) + "h transfer of " +
                        std::to_string(cx) + " bytes at " + hex(static_cast<unsigned>(ds), 4) +
                        ":" + hex(static_cast<unsigned>(dx), 4) + " passes its segment's end";
        fail(outcome.fault);
        break;
      }
      case 'U': {
        const int function = byte(), al = byte();
        fail("a DOS request this layer does not serve: AH=" +
             hex(static_cast<unsigned>(function), 2) + "h AL=" + hex(static_cast<unsigned>(al), 2) +
             "h");
        break;
      }
      case 'L':
        fail(std::string("the program did not load (") + static_cast<char>(byte()) + ")");
        break;
      case 'E':
        if (!outcome.failure.empty()) outcome.completed = false;
        return;
      default:
        // Records carry no length of their own, so after an unknown tag the next record cannot be
        // found and the replay has to stop. A log without a closing 'E' ends here too, even if an
        // exit was recorded.
        fail("the log ends early or is garbled");
        outcome.completed = false;
        return;
    }
  }
}

// Runs the emulator in scratch with standard input from /dev/null, standard output into
// stdout_file and its chatter on standard error into a file beside it. Gives false when it had
// to be killed after timeout_seconds.
bool run_emulator(const fs::path& bochs, const fs::path& scratch, const fs::path& stdout_file,
                  int timeout_seconds) {
  // The child uses these paths after its chdir, so scratch must be absolute: a relative one would
  // be looked up below itself.
  const std::string program = bochs.string(), config = (scratch / "bochsrc").string(),
                    commands = (scratch / "debugger.rc").string();
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((scratch / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(scratch.c_str()) != 0) {
      // _exit leaves the stdio buffers copied from the parent unflushed, which would otherwise be
      // written twice. The parent still sees a child that ended in time; the failed start shows up
      // as a log without the magic.
      _exit(127);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // -q skips the start menu, and -rc hands the debugger its commands, here "c" for continue, so
    // that a build with the debugger does not wait at its prompt.
    execl(program.c_str(), program.c_str(), "-q", "-f", config.c_str(), "-rc", commands.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return false;
  return wait_within(child, timeout_seconds).has_value();
}

// The SDL display plugin (Debian's bochs-sdl), which runs headless with SDL's dummy drivers; the
// emulator refuses to start without a display library.
bool has_sdl_display() {
  std::error_code error;
  // Covers one level of subfolders, where multiarch systems keep their libraries; a folder that
  // cannot be listed ends the loop through error instead of throwing.
  for (const auto& library : fs::directory_iterator("/usr/lib", error)) {
    if (fs::exists(library.path() / "bochs/plugins/libbx_sdl2_gui.so", error)) return true;
  }
  return fs::exists("/usr/lib/bochs/plugins/libbx_sdl2_gui.so", error);
}

}  // namespace

std::optional<fs::path> find_bochs() {
  if (!fs::exists(kBios) || !fs::exists(kVgaBios) || !has_sdl_display()) return std::nullopt;
  std::string configured = SELFEXTRACT_BOCHS;
  // A configured path that does not exist is no error: the search goes on through PATH.
  if (!configured.empty() && fs::exists(configured)) return fs::path(configured);
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / "bochs";
    if (!directory.empty() && fs::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

MachineOutcome run_on_machine(const fs::path& bochs, const fs::path& scratch, const MachineRun& run,
                              int timeout_seconds) {
  MachineOutcome outcome;
  std::vector<uint8_t> disk = read_bytes(SELFEXTRACT_BOCHS_LOADER);
  if (disk.size() <= kSector || disk.size() > kLoaderBytes) {
    outcome.failure = "the loader is missing or too big";
    return outcome;
  }
  // Pads the loader to exactly 16 sectors. write_manifest appends at the end of the disk, so
  // without this the manifest would miss sector 16.
  disk.resize(kLoaderBytes, 0);
  outcome.failure = write_manifest(disk, run);
  if (!outcome.failure.empty()) return outcome;
  disk.insert(disk.end(), run.program.begin(), run.program.end());
  // Rounded up to whole cylinders, as the geometry can describe no part of one: a 100,000-byte
  // program makes 108,704 bytes, which becomes one cylinder.
  const size_t cylinders =
      (disk.size() + kCylinderSectors * kSector - 1) / (kCylinderSectors * kSector);
  disk.resize(cylinders * kCylinderSectors * kSector, 0);
  {
    std::ofstream out(scratch / "disk.img", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(disk.data()),
              static_cast<std::streamsize>(disk.size()));
  }
  // No display, sound or mouse; an instruction count for time, so that runs do not depend on
  // the host's speed; a triple fault ends the emulator instead of rebooting into the loader.
  std::ofstream config(scratch / "bochsrc");
  // port_e9_hack makes Bochs copy each byte the guest sends to port E9h to its standard output,
  // which is how the loader's records reach the log file.
  config << "megs: 16\n"
         << "romimage: file=" << kBios << "\n"
         << "vgaromimage: file=" << kVgaBios << "\n"
         << "display_library: sdl2\n"
         << "ata0-master: type=disk, path=" << (scratch / "disk.img").string()
         << ", mode=flat, cylinders=" << cylinders << ", heads=16, spt=63\n"
         << "boot: disk\n"
         << "cpu: count=1, ips=50000000, reset_on_triple_fault=0\n"
         << "clock: sync=none\n"
         << "port_e9_hack: enabled=1\n"
         << "speaker: enabled=0\n"
         << "sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy\n"
         << "mouse: enabled=0\n"
         << "log: " << (scratch / "bochs.log").string() << "\n"
         << "panic: action=fatal\n";
  // Closed now so that the text is on disk before the emulator reads it; the image's stream ends
  // with its block for the same reason.
  config.close();
  std::ofstream(scratch / "debugger.rc") << "c\n";
  const fs::path log_file = scratch / "e9.log";
  const bool ended = run_emulator(bochs, scratch, log_file, timeout_seconds);
  const std::vector<uint8_t> log = read_bytes(log_file);
  MachineOutcome replayed;
  replay(log, replayed);
  replayed.ended = ended;
  // What was replayed before the time ran out is kept. The timeout is named only when the log
  // itself closed properly with 'E'; otherwise the replay has already given a reason, and that one
  // stands.
  if (!ended) {
    replayed.completed = false;
    if (replayed.failure.empty()) {
      replayed.failure =
          "the emulator did not end within " + std::to_string(timeout_seconds) + " s";
    }
  }
  return replayed;
}
