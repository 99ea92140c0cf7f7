// What `sfxpack create` does so that writing the output never destroys anything else.
//
// The output may not be an input, nor any file found below the inputs, nor anything but a
// regular file: a device, a FIFO, a socket or a link at its name is left alone, even under
// --force, as is a folder. The archive grows in a temporary file beside the output that is
// removed when the run fails or is interrupted, and it takes the output's name only when
// complete: without --force by a rename that never replaces what another run put there meanwhile.
#ifndef SELFEXTRACT_PACKER_OUTPUT_SAFETY_H_
#define SELFEXTRACT_PACKER_OUTPUT_SAFETY_H_

#include <filesystem>
#include <string>

#include "packer/files/input_tree.h"

namespace sfx {

// Throws PackError when output may not be written: it exists without force, or it is not a
// regular file, or (given the scanned tree) it is one of the input files, by device and inode.
void check_output_target(const std::filesystem::path& output, bool force,
                         const InputTree* tree = nullptr);

// Throws PackError when output is the stub file itself (by device and inode).
void check_output_is_not_the_stub(const std::filesystem::path& output,
                                  const std::filesystem::path& stub);

// Throws PackError when the name map and the output are one file by their paths: the same once
// made absolute and normal, with the links of their existing levels resolved, though neither
// exists yet. write_name_map compares them once more by device and inode when both are open.
void check_name_map_is_not_the_output(const std::filesystem::path& name_map,
                                      const std::filesystem::path& output);

// Throws PackError when the inputs hold no file at all.
void check_not_empty(const InputTree& tree, const std::vector<std::string>& inputs);

// Removes the temporary file when SIGINT, SIGTERM or SIGHUP arrives, then ends the process by
// that signal (shells show it as status 128 + the signal's number). SIGXFSZ is ignored, so a
// file size limit makes a write fail with a message and the temporary file is removed as after
// any failure. Called once, before the temporary file exists.
void install_interrupt_cleanup();

// Creates the temporary file for output (NAME.sfxpack-XXXXXX beside it) and registers it for
// removal on a signal, with the signals held off in between; several may be registered at once
// (the volumes of a set). Returns its descriptor and sets temp_path; throws PackError when it
// cannot be made.
int create_temporary_output(const std::filesystem::path& output, std::string& temp_path);

// Gives the complete temporary file the output's name: with replace (--force) by rename(),
// otherwise only when nothing stands at the name yet. Throws PackError otherwise; the temporary
// file is then still there for the caller to remove. Unregisters it on success.
void place_output(const std::string& temp_path, const std::filesystem::path& output, bool replace);

// Unregisters the temporary file temp_path (after it was removed or placed).
void forget_temporary_output(const std::string& temp_path);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_OUTPUT_SAFETY_H_
