// The file names of the volumes of one set: the first keeps the name given with -o, volume N
// (from 2 on) puts N in front of the extension: SETUP.EXE, SETUP2.EXE, ... SETUP10.EXE. When the
// first name is a DOS 8.3 name, the others stay 8.3 names too: the base is cut to make room for
// the number (INSTALLR.EXE, INSTALL2.EXE, ... INSTAL10.EXE), so the DOS stub can find each one
// by its builtin_name. The case of the given name is kept.
#ifndef SELFEXTRACT_PACKER_VOLUME_NAMES_H_
#define SELFEXTRACT_PACKER_VOLUME_NAMES_H_

#include <string>
#include <vector>

namespace sfx {

// The names of count volumes whose first is first (a file name, no folder). Throws PackError
// when two of them fold to the same name (a first name that ends in digits can cause that).
std::vector<std::string> volume_file_names(const std::string& first, size_t count);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_VOLUME_NAMES_H_
