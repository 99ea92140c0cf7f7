// The progress lines of create and extract: one line on stderr that a terminal rewrites as the
// work goes on. Neither writes anything when stderr is no terminal.
#ifndef SELFEXTRACT_PACKER_PROGRESS_H_
#define SELFEXTRACT_PACKER_PROGRESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sfx {

// create: files written of all, input bytes so far, archive bytes so far and their ratio, after
// every block. Shown unless quiet; finish() ends the line.
class PackingProgress {
 public:
  PackingProgress(size_t total, bool quiet);
  void show(size_t done, uint64_t bytes_in, uint64_t bytes_out);
  void finish();

 private:
  bool on_;
  size_t total_;
};

// extract: the count and the name of the entry at hand, at most ten times a second; the line is
// cleared before anything else is written to stderr, and at the end.
class ExtractProgress {
 public:
  // shown false: never drawn, even on a terminal (extract -q).
  ExtractProgress(size_t total, bool shown);
  ~ExtractProgress() { clear(); }
  void show(size_t done, const std::string& name);
  void clear();

 private:
  bool on_;
  size_t total_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PROGRESS_H_
