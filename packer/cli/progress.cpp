// Drawing the progress lines.
#include "packer/cli/progress.h"

#include <unistd.h>

#include <cstdio>

#include "packer/cli/number_text.h"

namespace sfx {

// Draws two kinds of status line on stderr, each starting with a carriage return to overwrite the
// one before. Whether to draw is settled once, in the constructor. The packing line is redrawn at
// every call, while the extracting line is throttled and remembers in shown_ whether it stands on
// the screen, so that clear() can be called at any time.
PackingProgress::PackingProgress(size_t total, bool quiet)
    : on_(!quiet && ::isatty(STDERR_FILENO)), total_(total) {}

void PackingProgress::show(size_t done, uint64_t bytes_in, uint64_t bytes_out) {
  if (!on_) return;
  std::fprintf(stderr, "\rsfxpack: %zu/%zu files, %s -> %s (%.1f%%)   ", done, total_,
               human_bytes(bytes_in).c_str(), human_bytes(bytes_out).c_str(),
               bytes_in ? 100.0 * bytes_out / bytes_in : 100.0);
}

void PackingProgress::finish() {
  if (on_) std::fputc('\n', stderr);
}

ExtractProgress::ExtractProgress(size_t total, bool shown)
    : on_(shown && isatty(STDERR_FILENO) == 1), total_(total) {}

void ExtractProgress::show(size_t done, const std::string& name) {
  if (!on_) return;
  auto now = std::chrono::steady_clock::now();
  // The first call, and the first after clear(), draws without waiting.
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  char count[48];
  std::snprintf(count, sizeof count, "[%zu/%zu] ", done, total_);
  std::string line = count;
  line += name;
  // An 80-byte line keeps 69 bytes and gains three dots, 72 in all.
  if (line.size() > 72) line = line.substr(0, 69) + "...";
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ExtractProgress::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace sfx
