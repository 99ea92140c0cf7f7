// Grouping files by size, identity, hash and at last their bytes.
#include "packer/files/identical_files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <map>

#include "packer/parallel_tasks.h"

namespace sfx {
namespace {

// A 64-bit hash of a file's bytes, taken eight bytes at a time across the pieces in which the
// file is read. It only sorts files into buckets; equal hashes are confirmed byte for byte.
class ContentHash {
 public:
  void add(std::span<const uint8_t> bytes) {
    length_ += bytes.size();
    size_t i = 0;
    if (tail_size_ != 0) {  // complete the word the last piece began
      i = std::min(8 - tail_size_, bytes.size());
      std::memcpy(tail_ + tail_size_, bytes.data(), i);
      tail_size_ += i;
      if (tail_size_ < 8) return;
      take(load(tail_));
      tail_size_ = 0;
    }
    for (; i + 8 <= bytes.size(); i += 8) take(load(bytes.data() + i));
    tail_size_ = bytes.size() - i;
    std::memcpy(tail_, bytes.data() + i, tail_size_);
  }
  uint64_t finish() {
    std::memset(tail_ + tail_size_, 0, 8 - tail_size_);
    take(load(tail_));
    take(length_);
    uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
  }

 private:
  static uint64_t load(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  void take(uint64_t word) { state_ = std::rotl((state_ ^ word) * 0x9E3779B97F4A7C15ull, 29); }

  uint64_t state_ = 0x243F6A8885A308D3ull;
  uint64_t length_ = 0;
  uint8_t tail_[8];
  size_t tail_size_ = 0;
};

uint64_t hash_of(const InputFile& file) {
  ContentHash hash;
  stream_scanned_file(file.host_path, file.identity,
                      [&](std::span<const uint8_t> bytes) { hash.add(bytes); });
  return hash.finish();
}

}  // namespace

std::vector<size_t> find_identical_files(const std::vector<const InputFile*>& files) {
  std::vector<size_t> first(files.size());
  // The first file of each identity; the others are hard links of it.
  std::map<std::pair<uint64_t, uint64_t>, size_t> by_identity;
  std::map<uint64_t, std::vector<size_t>> by_size;  // distinct files only
  for (size_t i = 0; i < files.size(); ++i) {
    const ScannedIdentity& id = files[i]->identity;
    auto [known, fresh] = by_identity.try_emplace(
        {static_cast<uint64_t>(id.device), static_cast<uint64_t>(id.inode)}, i);
    first[i] = known->second;
    if (fresh) by_size[files[i]->size].push_back(i);
  }
  // Files of a size that no other file has are unique; empty files are all the same.
  std::vector<size_t> to_hash;
  for (auto& [size, group] : by_size) {
    if (group.size() < 2) continue;
    if (size == 0) {
      for (size_t i : group) first[i] = group[0];
      continue;
    }
    to_hash.insert(to_hash.end(), group.begin(), group.end());
  }
  std::vector<uint64_t> hashes(files.size());
  std::vector<std::function<void()>> tasks;
  tasks.reserve(to_hash.size());
  for (size_t i : to_hash) tasks.push_back([&, i] { hashes[i] = hash_of(*files[i]); });
  if (!tasks.empty()) run_parallel(tasks);
  for (auto& [size, group] : by_size) {
    if (group.size() < 2 || size == 0) continue;
    std::map<uint64_t, std::vector<size_t>> leaders;  // hash -> the first file of each content
    for (size_t i : group) {
      std::vector<size_t>& same_hash = leaders[hashes[i]];
      bool joined = false;
      for (size_t leader : same_hash) {
        if (scanned_files_equal(files[leader]->host_path, files[leader]->identity,
                                files[i]->host_path, files[i]->identity)) {
          first[i] = leader;
          joined = true;
          break;
        }
      }
      if (!joined) same_hash.push_back(i);
    }
  }
  // Hard links follow the file they name.
  for (size_t i = 0; i < files.size(); ++i) first[i] = first[first[i]];
  return first;
}

}  // namespace sfx
