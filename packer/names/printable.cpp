// The one escaping of names for the terminal.
#include "packer/names/printable.h"

namespace sfx {
namespace {

void append_escape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that where char is signed a byte from 0x80 up still compares above 0x7E.
    unsigned char byte = static_cast<unsigned char>(text[i]);
    // The input text \x41, four characters, comes out as \x5cx41, so it cannot be mistaken for an
    // escaped byte 0x41.
    bool escape =
        byte < 0x20 || byte > 0x7E || (byte == '\\' && i + 1 < text.size() && text[i + 1] == 'x');
    if (escape)
      append_escape(out, byte);
    else
      out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace sfx
