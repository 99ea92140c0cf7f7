// Names from archives and from the host reach the terminal only through printable(): a name
// that holds ESC, BEL, CR or LF could otherwise drive the terminal or forge whole lines.
#ifndef SELFEXTRACT_PACKER_PRINTABLE_H_
#define SELFEXTRACT_PACKER_PRINTABLE_H_

#include <string>
#include <string_view>

namespace sfx {

// Every byte outside 0x20 to 0x7E becomes \xNN (two lower-case hex digits). A backslash stays,
// since it separates the archive's folder levels, except in front of an 'x', where it becomes
// \x5C: so \xNN in the result always stands for one byte, and any other backslash for itself.
std::string printable(std::string_view text);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PRINTABLE_H_
