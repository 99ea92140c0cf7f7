// The test stream writer: the writer's rules and canonical codes.
#include "tests/support/stream_builder.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tests/support/block_builder.h"

// Writes bit fields and literal bytes into one byte vector. Bits go into 16-bit words, each
// reserved at the end when the one before is full, while literals are appended behind a word that
// may still be filling. define_table remembers the codes of a slot, so it must run with real
// lengths before put_value uses that slot. Script and write_chunks send commands through this
// writer and expand them into the expected output alongside.
void StreamBuilder::put_bit(uint32_t bit) {
  if (!has_word_ || word_bits_ == 16) {
    // Reserve a new bit word at the stream end, behind any literal bytes.
    word_at_ = bytes_.size();
    bytes_.push_back(0);
    bytes_.push_back(0);
    has_word_ = true;
    word_bits_ = 0;
  }
  // The low byte fills first, from its lowest bit: bit 9 of a word is 0x02 in its second byte.
  if (bit) bytes_[word_at_ + word_bits_ / 8] |= static_cast<uint8_t>(1u << (word_bits_ % 8));
  ++word_bits_;
}

void StreamBuilder::put_bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) put_bit((value >> i) & 1);
}

void StreamBuilder::put_code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) put_bit((code >> i) & 1);
}

void StreamBuilder::put_literals(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void StreamBuilder::define_table(TableSlot slot, const std::vector<int>& lengths) {
  put_bits(static_cast<uint32_t>(lengths.size()), 5);
  for (int length : lengths) put_bits(static_cast<uint32_t>(length), 4);
  if (lengths.empty()) return;
  // Textbook canonical codes: by length, then by symbol; the code doubles at each longer length.
  length_[slot].fill(0);
  uint32_t code = 0;
  for (int length = 1; length <= 15; ++length) {
    // Symbols past 15 are still written to the stream above, but get no code, since a slot holds
    // 16.
    for (size_t s = 0; s < lengths.size() && s < 16; ++s) {
      if (lengths[s] != length) continue;
      code_[slot][s] = static_cast<int>(code++);
      length_[slot][s] = length;
    }
    // Lengths 2,1,2 give symbol 1 the code 0; the next code, 1, doubles to 2, so symbols 0 and 2
    // get 10 and 11 in binary.
    code <<= 1;
  }
}

void StreamBuilder::flat_chunk_start(uint32_t command_count_value) {
  define_flat_table(kRunTable);
  define_flat_table(kDistanceTable);
  define_flat_table(kLengthTable);
  command_count(command_count_value);
}

void StreamBuilder::put_value(TableSlot slot, uint32_t value) {
  // The symbol is the value's bit length: 5 gives symbol 3, then its low two bits, 01. Values 0
  // and 1 need no extra bits.
  int symbol = 0;
  while ((value >> symbol) != 0) ++symbol;
  if (symbol > 15 || length_[slot][symbol] == 0) throw std::logic_error("symbol has no code");
  put_code(static_cast<uint32_t>(code_[slot][symbol]), length_[slot][symbol]);
  if (symbol >= 2) put_bits(value - (1u << (symbol - 1)), symbol - 1);
}

void StreamBuilder::literal_run(const Bytes& bytes) {
  put_value(kRunTable, static_cast<uint32_t>(bytes.size()));
  put_literals(bytes);
}

void StreamBuilder::match(uint32_t distance, uint32_t length) {
  // Distances are stored less 1 and lengths less 2, so distance 3 with length 8 writes 2 and 6.
  put_value(kDistanceTable, distance - 1);
  put_value(kLengthTable, length - 2);
}

Bytes StreamBuilder::finish(bool final_word_rule) const {
  Bytes stream = bytes_;
  // The high byte may go only while the word is still the last thing in the stream; with literals
  // behind it, pop_back would drop one of those.
  if (final_word_rule && has_word_ && word_at_ + 2 == stream.size() && word_bits_ <= 8) {
    stream.pop_back();
  }
  return stream;
}

void Script::reuse_chunk(uint32_t commands) {
  stream.define_table(kRunTable, {});
  stream.define_table(kDistanceTable, {});
  stream.define_table(kLengthTable, {});
  stream.command_count(commands);
  ++chunks;
}

void Script::filler(size_t count, uint32_t seed) {
  const Bytes bytes = random_bytes(count, seed);
  // 20,000 bytes make chunks of 16,000 and 4,000. They reuse tables, so an earlier chunk must have
  // defined them.
  for (size_t done = 0; done < count; done += 16000) {
    reuse_chunk(1);
    literals(Bytes(bytes.begin() + done, bytes.begin() + std::min(count, done + 16000)));
  }
}

void Script::literals(const Bytes& bytes) {
  stream.literal_run(bytes);
  output.insert(output.end(), bytes.begin(), bytes.end());
}

void Script::match(uint32_t distance, uint32_t length) {
  stream.match(distance, length);
  // Reads from the growing end, so a match longer than its distance repeats bytes it has just
  // added. The distance must not exceed the output so far.
  for (uint32_t i = 0; i < length; ++i) output.push_back(output[output.size() - distance]);
}

Bytes Script::block(bool final_word_rule) const {
  // 256 chunks wrap to 0, which is how the field expresses 256.
  return compressed_block(stream.finish(final_word_rule), output, static_cast<uint8_t>(chunks));
}

Bytes write_chunks(const std::vector<std::vector<ChunkCommand>>& chunks, Bytes* expanded) {
  StreamBuilder stream;
  Bytes output;
  stream.lead();
  for (const std::vector<ChunkCommand>& commands : chunks) {
    stream.flat_chunk_start(static_cast<uint32_t>(commands.size()));
    for (size_t i = 0; i < commands.size(); ++i) {
      const ChunkCommand& command = commands[i];
      stream.literal_run(command.literals);
      output.insert(output.end(), command.literals.begin(), command.literals.end());
      // The last command's distance and length are ignored.
      if (i + 1 == commands.size()) break;
      stream.match(command.distance, command.length);
      for (uint32_t k = 0; k < command.length; ++k) {
        uint8_t copied =
            command.distance <= output.size() ? output[output.size() - command.distance] : 0;
        output.push_back(copied);
      }
    }
  }
  if (expanded) *expanded = output;
  return stream.finish();
}

Bytes random_bytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}
