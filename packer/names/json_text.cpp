// Escaping bytes into JSON string literals.
#include "packer/names/json_text.h"

#include <cstdint>

namespace sfx {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none:
// no overlong form, no surrogate, nothing above U+10FFFF.
size_t utf8_length(std::string_view text, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = at(i);
  size_t length;
  uint32_t low, high;  // the range the code point must fall in
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, high = 0x7FF;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, high = 0xFFFF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, high = 0x10FFFF;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (at(i + k) & 0x3F);
  }
  if (code < low || code > high || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    size_t length = utf8_length(bytes, i);
    if (length == 0) {  // a byte of no UTF-8: the text \xNN
      out += "\\\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else if (byte == '\\') {
      out += i + 1 < bytes.size() && bytes[i + 1] == 'x' ? "\\\\x5c" : "\\\\";
    } else if (byte == '"') {
      out += "\\\"";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length == 0 ? 1 : length;
  }
  return out + "\"";
}

}  // namespace sfx
