// The method-1 writer's rules: bit words reserved on demand, literals appended behind them.
#include "packer/method1/method1_writer.h"

namespace sfx {

void Method1Writer::store_word() {
  if (word_pos_ == kNoWord) return;
  bytes_[word_pos_] = static_cast<uint8_t>(word_);
  bytes_[word_pos_ + 1] = static_cast<uint8_t>(word_ >> 8);
}

void Method1Writer::reserve_word() {
  store_word();
  word_pos_ = bytes_.size();
  bytes_.push_back(0);
  bytes_.push_back(0);
  word_ = 0;
  word_bits_ = 0;
}

void Method1Writer::put_bits_across_words(uint32_t value, int n) {
  while (n > 0) {
    if (word_bits_ == 16) reserve_word();
    int take = 16 - word_bits_;
    if (take > n) take = n;
    word_ |= (value & ((uint32_t{1} << take) - 1)) << word_bits_;
    word_bits_ += take;
    value >>= take;
    n -= take;
  }
}

void Method1Writer::put_code(uint16_t code, int length) {
  // Reverse the code so that its top bit is written first by put_bits: reverse all 16 bits,
  // then drop the places below the code's length.
  uint32_t r = code;
  r = ((r >> 1) & 0x5555u) | ((r & 0x5555u) << 1);
  r = ((r >> 2) & 0x3333u) | ((r & 0x3333u) << 2);
  r = ((r >> 4) & 0x0F0Fu) | ((r & 0x0F0Fu) << 4);
  r = ((r >> 8) & 0x00FFu) | ((r & 0x00FFu) << 8);
  put_bits(r >> (16 - length), length);
}

void Method1Writer::put_literals(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

Method1Writer::Checkpoint Method1Writer::checkpoint() const {
  return {bytes_.size(), word_pos_, word_bits_, static_cast<uint16_t>(word_)};
}

void Method1Writer::rollback(const Checkpoint& point) {
  // Words reserved since the checkpoint go with the bytes; the one current then comes back with
  // its value then, wherever it stands.
  bytes_.resize(point.stream_end);
  word_pos_ = point.word_pos;
  word_bits_ = point.word_bits;
  word_ = point.word_value;
}

std::vector<uint8_t> Method1Writer::finish() {
  store_word();
  if (word_bits_ <= 8 && word_pos_ != kNoWord && word_pos_ + 2 == bytes_.size()) bytes_.pop_back();
  std::vector<uint8_t> out;
  out.swap(bytes_);
  word_pos_ = kNoWord;
  word_ = 0;
  word_bits_ = 16;
  return out;
}

}  // namespace sfx
