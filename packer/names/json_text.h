// Names as JSON strings, for `sfxpack list --json`.
//
// JSON holds Unicode text, and a stored or mapped name is bytes. Valid UTF-8 passes through as it
// is; a byte that is not part of a valid UTF-8 sequence becomes the four characters \xNN (two
// lower-case hex digits), and a backslash in front of an 'x' becomes \x5c, as printable() does for
// the terminal: in a decoded string, \x always stands for one byte, and any other backslash for
// itself. Control characters are JSON escapes (\n, \t, \u0001, ...), so nothing is lost.
#ifndef SELFEXTRACT_PACKER_NAMES_JSON_TEXT_H_
#define SELFEXTRACT_PACKER_NAMES_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace sfx {

// The JSON string literal for bytes, quotes included.
std::string json_string(std::string_view bytes);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_NAMES_JSON_TEXT_H_
