// DOS 8.3 names: folding, checking and mangling.
#include "packer/names/dos_names.h"

#include <cstdio>
#include <string>

namespace sfx {
namespace {

// Turns host file names into upper-case 8.3 names, or gives the reason why one cannot be used. The
// same refused characters serve both ways: dos_name_problem reports the first bad byte, while
// usable_part drops such bytes for mangle_dos_name. Checking expects a folded name, because
// lower-case letters lie above 0x60; builtin_name_for therefore folds before it checks.
constexpr std::string_view kRefusedByDos = "\"*+,;<=>?[]|\\/:";

bool usable_byte(unsigned char c) {
  return c >= 0x21 && c <= 0x60 && c != '.' && kRefusedByDos.find(c) == std::string_view::npos;
}

std::string usable_part(std::string_view text, size_t limit) {
  std::string out;
  // Folding comes first, or lower-case letters would be dropped as unusable. The limit counts kept
  // bytes only.
  for (unsigned char c : fold_upper(text))
    if (usable_byte(c) && out.size() < limit) out.push_back(static_cast<char>(c));
  return out;
}

// DOS opens these devices under any extension and in every folder, so a file of such a name
// would be "extracted" into the console, a printer or a serial port.
bool is_dos_device(std::string_view base) {
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (std::string_view device : kDevices)
    if (base == device) return true;
  return base.size() == 4 && (base.substr(0, 3) == "COM" || base.substr(0, 3) == "LPT") &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string fold_upper(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::string> dos_name_problem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "'.' and '..' cannot be stored";
  for (unsigned char c : name) {
    // Dots pass here; their number and place are checked below.
    if (c == '.') continue;
    if (c < 0x21 || c > 0x60) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return std::string("byte ") + hex + " lies outside 0x21 to 0x60";
    }
    if (kRefusedByDos.find(c) != std::string_view::npos) {
      std::string text = "'?' is not allowed in a DOS name";
      text[1] = static_cast<char>(c);
      return text;
    }
  }
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty()) return "the name has nothing before its '.'";
  if (base.size() > 8) return "more than 8 characters before the extension";
  if (is_dos_device(base)) return std::string(base) + " is the name of a DOS device";
  // Must return before the extension is cut: npos + 1 wraps to 0, which would take the whole name
  // as extension.
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view extension = name.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return "more than one '.'";
  if (extension.empty()) return "the name ends in '.'";
  if (extension.size() > 3) return "more than 3 characters after the '.'";
  return std::nullopt;
}

std::string mangle_dos_name(std::string_view host_name, const std::set<std::string>& taken) {
  size_t dot = host_name.rfind('.');
  // A leading dot starts no extension: ".profile" gives the base "PROFILE".
  bool has_extension = dot != std::string_view::npos && dot > 0;
  std::string base = usable_part(has_extension ? host_name.substr(0, dot) : host_name, 8);
  std::string extension = has_extension ? usable_part(host_name.substr(dot + 1), 3) : "";
  if (base.empty()) base = "FILE";
  // A folder holds fewer than 10^7 names, so "_N" always leaves the base at least 1 character.
  for (unsigned n = 1;; ++n) {
    std::string suffix = std::to_string(n);
    // Base, '_' and digits share 8 characters: "LONGNAME" becomes "LONGNA_1", and from n = 10 on
    // "LONGN_10". The '_' also keeps device names out, as none contains one: "CON" becomes
    // "CON_1".
    size_t keep = suffix.size() < 7 ? 7 - suffix.size() : 0;
    std::string candidate = base.substr(0, keep);
    candidate.push_back('_');
    candidate.append(suffix);
    if (!extension.empty()) {
      candidate.push_back('.');
      candidate.append(extension);
    }
    // taken is not changed here, so the caller must add the result before asking for the next
    // name.
    if (!taken.count(candidate)) return candidate;
  }
}

std::string builtin_name_for(std::string_view output_file_name) {
  std::string folded = fold_upper(output_file_name);
  // A set optional means a problem, hence the empty string.
  return dos_name_problem(folded) ? std::string() : folded;
}

}  // namespace sfx
