// Output checks, the temporary file's removal on signals, and placing the finished output.
#include "packer/files/output_safety.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "packer/interrupt_signals.h"
#include "packer/pack_error.h"

namespace sfx {
namespace fs = std::filesystem;
namespace {

// What the signal handler may touch: a list of fixed copies of the temporary files' names. Slots
// are filled before they are linked in and never freed or reused, so the handler, which may run
// on any thread, only ever reads a complete name; a file that is placed or removed is disarmed.
struct TemporarySlot {
  const char* path = nullptr;  // a copy of its own, never changed once the slot is linked in
  std::atomic<int> armed{0};
  TemporarySlot* next = nullptr;
};
std::atomic<TemporarySlot*> g_temporaries{nullptr};

void on_interrupt(int signal_number) {
  for (TemporarySlot* slot = g_temporaries.load(); slot; slot = slot->next)
    if (slot->armed.load()) ::unlink(slot->path);
  static const char kText[] = "sfxpack: interrupted; nothing was written\n";
  ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  ::raise(signal_number);  // the handler was reset on entry: this ends the process
}

[[noreturn]] void someone_else_was_first(const fs::path& output) {
  throw PackError(output.string() +
                  ": was created by another program while this archive was made; it is left as "
                  "it is, and this archive is not kept");
}

// The path the system will take p for: absolute, normal, the links of its existing levels
// resolved. As far as that cannot be found out, as far as it goes lexically.
fs::path resolved_path(const fs::path& p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : resolved;
}

}  // namespace

void check_name_map_is_not_the_output(const fs::path& name_map, const fs::path& output) {
  if (resolved_path(name_map) == resolved_path(output))
    throw PackError(name_map.string() +
                    ": is the output itself; the name map needs a file of its own");
}

void check_output_target(const fs::path& output, bool force, const InputTree* tree) {
  struct stat st;
  if (::lstat(output.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw PackError(output.string() + ": cannot be checked: " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) throw PackError(output.string() + ": is a folder");
  if (!S_ISREG(st.st_mode))
    throw PackError(output.string() +
                    ": exists and is no regular file (a device, pipe, socket or symbolic link); "
                    "sfxpack replaces only regular files, even with --force");
  if (!force) throw PackError(output.string() + ": already exists; use --force to replace it");
  if (!tree) return;
  for (const InputFolder& folder : tree->folders)
    for (const InputFile& file : folder.files)
      if (file.identity.device == st.st_dev && file.identity.inode == st.st_ino)
        throw PackError(output.string() + ": is one of the input files (" +
                        file.host_path.string() + "); an archive never replaces its own input");
}

void check_output_is_not_the_stub(const fs::path& output, const fs::path& stub) {
  struct stat out, in;
  if (::stat(output.c_str(), &out) == 0 && ::stat(stub.c_str(), &in) == 0 &&
      out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    throw PackError(output.string() + ": is the stub (" + stub.string() +
                    "); an archive never replaces its own stub");
}

void check_not_empty(const InputTree& tree, const std::vector<std::string>& inputs) {
  if (tree.file_count() != 0) return;
  std::string names;
  for (const std::string& input : inputs) names += (names.empty() ? "" : ", ") + input;
  throw PackError(names + ": no file to pack; an archive without files is not written");
}

void install_interrupt_cleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int s : kInterruptSignals) ::sigaction(s, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

int create_temporary_output(const fs::path& output, std::string& temp_path) {
  fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  std::string pattern = (folder / (output.filename().string() + ".sfxpack-XXXXXX")).string();
  if (pattern.size() >= PATH_MAX) throw PackError(output.string() + ": the path is too long");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  InterruptsHeld held;  // the handler cannot run on this thread before the slot is in
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw PackError(output.string() + ": cannot be created: " + std::strerror(errno));
  auto* slot = new TemporarySlot;
  char* path = new char[name.size()];
  std::memcpy(path, name.data(), name.size());
  slot->path = path;
  slot->armed.store(1);
  slot->next = g_temporaries.load();
  g_temporaries.store(slot);  // only this thread adds slots: a plain store publishes it
  temp_path = name.data();
  return fd;
}

void forget_temporary_output(const std::string& temp_path) {
  for (TemporarySlot* slot = g_temporaries.load(); slot; slot = slot->next)
    if (slot->armed.load() && temp_path == slot->path) slot->armed.store(0);
}

void place_output(const std::string& temp_path, const fs::path& output, bool replace) {
  const char* temp = temp_path.c_str();
  if (replace) {
    if (::rename(temp, output.c_str()) != 0)
      throw PackError(output.string() + ": cannot be replaced: " + std::strerror(errno));
    forget_temporary_output(temp_path);
    return;
  }
  if (::renameat2(AT_FDCWD, temp, AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) {
    forget_temporary_output(temp_path);
    return;
  }
  if (errno == EEXIST) someone_else_was_first(output);
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    throw PackError(output.string() + ": cannot be created: " + std::strerror(errno));
  // A file system without the no-replace rename: a hard link is made only at a free name.
  if (::link(temp, output.c_str()) == 0) {
    ::unlink(temp);
    forget_temporary_output(temp_path);
    return;
  }
  if (errno == EEXIST) someone_else_was_first(output);
  // Nor hard links: claim the name first, then rename onto the claimed file.
  int claim = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claim < 0) {
    if (errno == EEXIST) someone_else_was_first(output);
    throw PackError(output.string() + ": cannot be created: " + std::strerror(errno));
  }
  ::close(claim);
  if (::rename(temp, output.c_str()) != 0) {
    int err = errno;
    ::unlink(output.c_str());
    throw PackError(output.string() + ": cannot be created: " + std::strerror(err));
  }
  forget_temporary_output(temp_path);
}

}  // namespace sfx
