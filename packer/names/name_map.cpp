// Writing the name map: text built up front (so a refused name stops the run before anything is
// written) and written in one go after the self-extracting file is complete.
#include "packer/names/name_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/files/fd_io.h"
#include "packer/pack_error.h"

namespace sfx {

std::string name_map_text(const InputTree& tree) {
  std::string text;
  for (const InputFolder& folder : tree.folders) {
    for (const InputFile& file : folder.files) {
      if (file.original.find_first_of("\t\n") != std::string::npos)
        throw PackError(file.host_path.string() +
                        ": its name holds a TAB or a line feed, which a line of the name map "
                        "cannot carry; rename it or leave out --name-map");
      text += file.original;
      text += '\t';
      text += folder.directory_name;
      text += file.name;
      text += '\n';
    }
  }
  return text;
}

void write_name_map(const std::string& path, const std::string& text,
                    const std::optional<FileIdentity>& archive) {
  bool to_stdout = path == "-";
  // Not truncated on opening: what stands at the name may turn out to be the archive itself.
  int fd = to_stdout ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  std::string shown = to_stdout ? "standard output" : path;
  if (fd < 0) throw PackError(shown + ": cannot be created: " + std::strerror(errno));
  auto fail = [&](const std::string& message) {
    if (!to_stdout) ::close(fd);
    throw PackError(shown + message);
  };
  if (archive && identity_of(fd) == archive)
    fail(": is the output itself; the name map needs a file of its own");
  if (!to_stdout && ::ftruncate(fd, 0) != 0)
    fail(std::string(": cannot be created: ") + std::strerror(errno));
  FdTransfer written =
      write_fully(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (written.error != 0) fail(std::string(": write failed: ") + std::strerror(written.error));
  if (!to_stdout && ::close(fd) != 0)
    throw PackError(shown + ": write failed: " + std::strerror(errno));
}

}  // namespace sfx
