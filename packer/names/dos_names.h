// Host names as the archive stores them: folded to upper case and checked as DOS 8.3 names, or
// made into unique short names on request.
#ifndef SELFEXTRACT_PACKER_DOS_NAMES_H_
#define SELFEXTRACT_PACKER_DOS_NAMES_H_

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sfx {

// Lower-case ASCII letters become upper case; every other byte stays.
std::string fold_upper(std::string_view name);

// Empty when name (already folded) is a DOS 8.3 name the stub can store and DOS can create:
// 1 to 8 characters, optionally '.' and 1 to 3 more, every byte 0x21 to 0x60, none of
// \ / : and none that DOS refuses in names (" * + , ; < = > ? [ ] |), and no DOS device name
// (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CLOCK$) before the '.'. Otherwise the reason.
std::optional<std::string> dos_name_problem(std::string_view name);

// A short name for host_name that is valid and not in taken (names already used in the same
// folder, folded): the usable characters of the base cut to make room for "_N", and of the
// extension cut to 3. The marker is '_', not the '~' of other systems: '~' lies above 0x60,
// where the stub's pattern matching and path folding would change it.
std::string mangle_dos_name(std::string_view host_name, const std::set<std::string>& taken);

// The builtin_name for an output file name: its folded form when that is a valid 8.3 name,
// else empty (the field is then all NULs).
std::string builtin_name_for(std::string_view output_file_name);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_DOS_NAMES_H_
