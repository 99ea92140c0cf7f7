// The registry of partial files and the thread that cleans up on an interrupt.
#include "packer/files/partial_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "packer/interrupt_signals.h"

namespace sfx {
namespace {

struct Registry {
  std::shared_mutex gate;
  std::mutex mutex;  // the map; a gate holder takes it for a moment
  std::map<uint64_t, std::pair<int, std::string>> files;
  uint64_t next = 1;
  std::atomic<uint64_t> placed = 0;
  std::string archive, destination;
  bool terminal = false;  // stderr may hold a progress line
};

Registry& registry() {
  static Registry* const kRegistry = new Registry;  // outlives every thread that uses it
  return *kRegistry;
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "SIGHUP";
  }
}

[[noreturn]] void clean_up_and_end(int signal_number) {
  Registry& r = registry();
  r.gate.lock();  // never released: the process ends holding it
  size_t removed = 0;
  {
    std::lock_guard lock(r.mutex);
    for (const auto& [id, file] : r.files)
      removed += ::unlinkat(file.first, file.second.c_str(), 0) == 0;
  }
  uint64_t placed = r.placed.load();
  std::string line = r.terminal ? "\r\033[K" : "";
  line += "sfxpack: " + r.archive + ": interrupted by " + signal_name(signal_number) + "; " +
          std::to_string(placed) + (placed == 1 ? " file" : " files") + " written whole below " +
          r.destination + (placed == 1 ? " stays" : " stay");
  if (removed != 0)
    line += ", " + std::to_string(removed) + " partly written " +
            (removed == 1 ? "file was" : "files were") + " removed";
  line += "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);  // pending on this thread until it is unblocked here
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);  // not reached: the default action ends the process
}

}  // namespace

void watch_interrupts(const std::string& archive, const std::string& destination) {
  Registry& r = registry();
  r.archive = archive;
  r.destination = destination;
  r.terminal = ::isatty(STDERR_FILENO) == 1;
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t set = interrupt_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    clean_up_and_end(signal_number);
  }).detach();
}

PartialFileGate::PartialFileGate() {
  registry().gate.lock_shared();
}

PartialFileGate::~PartialFileGate() {
  registry().gate.unlock_shared();
}

uint64_t note_partial_file(int folder_fd, const std::string& name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  uint64_t id = r.next++;
  r.files.emplace(id, std::make_pair(folder_fd, name));
  return id;
}

void forget_partial_file(uint64_t registration, bool placed) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.files.erase(registration);
  if (placed) r.placed.fetch_add(1);
}

}  // namespace sfx
