// Field-by-field method-1 streams for tests; see stream_writer.h.
#include "tests/fuzz/stream_writer.h"

// Bits and whole bytes share one growing buffer. put_bits reserves a two-byte word, low byte
// first, only when a bit is needed and the last word is full, so bytes from put_literals land
// behind a word that later bits still fill. The code, value and table writers all come down to
// put_bits, and write_chunks drives them while building the expected output alongside.
void StreamWriter::put_bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    if (word_bits_ == 16) {
      word_at_ = stream_.size();
      stream_.push_back(0);
      stream_.push_back(0);
      word_bits_ = 0;
    }
    if ((value >> i) & 1) {
      uint16_t bit = static_cast<uint16_t>(1u << word_bits_);
      stream_[word_at_] |= static_cast<uint8_t>(bit);
      stream_[word_at_ + 1] |= static_cast<uint8_t>(bit >> 8);
    }
    ++word_bits_;
  }
}

void StreamWriter::put_code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) put_bits((code >> i) & 1, 1);
}

void StreamWriter::put_literals(const uint8_t* bytes, size_t count) {
  stream_.insert(stream_.end(), bytes, bytes + count);
}

void StreamWriter::put_flat_table() {
  put_bits(16, 5);
  for (int symbol = 0; symbol < 16; ++symbol) put_bits(4, 4);
}

void StreamWriter::put_value(uint32_t value) {
  // The symbol is the value's bit length: 5 gives symbol 3, then 5 - 4 = 1 in two extra bits; 0
  // and 1 take no extra bits.
  int symbol = 0;
  while (symbol < 16 && (value >> symbol) != 0) ++symbol;
  put_code(static_cast<uint32_t>(symbol), 4);
  if (symbol >= 2) put_bits(value - (1u << (symbol - 1)), symbol - 1);
}

Bytes StreamWriter::finish() {
  // Only a word that still ends the stream can lose its high byte; with literals behind it, that
  // byte lies inside the stream.
  if (word_bits_ <= 8 && word_at_ + 2 == stream_.size()) stream_.pop_back();
  return stream_;
}

Bytes write_chunks(const std::vector<std::vector<ChunkCommand>>& chunks, Bytes* expanded) {
  StreamWriter writer;
  Bytes output;
  writer.put_bits(0, 2);  // the two bits the decoder skips
  for (const std::vector<ChunkCommand>& commands : chunks) {
    writer.put_flat_table();  // run_table
    writer.put_flat_table();  // distance_table
    writer.put_flat_table();  // length_table
    writer.put_bits(static_cast<uint32_t>(commands.size()), 16);
    for (size_t i = 0; i < commands.size(); ++i) {
      const ChunkCommand& command = commands[i];
      writer.put_value(static_cast<uint32_t>(command.literals.size()));
      writer.put_literals(command.literals.data(), command.literals.size());
      output.insert(output.end(), command.literals.begin(), command.literals.end());
      if (i + 1 == commands.size()) break;
      writer.put_value(command.distance - 1);
      writer.put_value(command.length - 2);
      // Copying byte by byte lets a match read its own output: distance 1 repeats the last byte.
      for (uint32_t k = 0; k < command.length; ++k) {
        // A distance before the first byte is a damaged stream; it expands to zeros here.
        uint8_t copied =
            command.distance <= output.size() ? output[output.size() - command.distance] : 0;
        output.push_back(copied);
      }
    }
  }
  if (expanded) *expanded = output;
  return writer.finish();
}
