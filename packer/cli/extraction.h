// The pipeline of `sfxpack extract`: which files and folders a run writes, where, and in what
// order, and the work of writing them spread over every usable core.
//
// A run is planned whole before anything is written: every chosen entry with its output path
// or the reason it is refused, and every distinct block with the entries that use it. The plan
// is then carried out in windows of steps, each holding a bounded amount of decoded output:
//
//   1. every block of the window not judged yet is judged, once for the whole run, and decoded
//      where its bytes are to be written (in parallel);
//   2. the folders are made and opened, step by step in directory order, and each damaged or
//      refused entry gets its failure;
//   3. the files are written (in parallel), unless two steps of the window name the same file,
//      or a file where another makes a folder: then the window runs step by step;
//   4. what each step did is reported, in directory order.
//
// So the messages, their order, the files and the exit status do not depend on the cores. A
// judged block keeps its verdict for the run: a damaged block named by many entries is read
// once, and a block whose packed CRC fails is never decoded unless its bytes are to be kept.
#ifndef SELFEXTRACT_PACKER_CLI_EXTRACTION_H_
#define SELFEXTRACT_PACKER_CLI_EXTRACTION_H_

#include <cstddef>
#include <string>

#include "packer/cli/commands.h"
#include "packer/container/archive_reader.h"
#include "packer/files/output_tree.h"
#include "packer/names/name_map_reader.h"

namespace sfx {

// Writes the chosen files and reports on stderr (the closing count on stdout); returns the exit
// status: 0 when every chosen file was written whole, else 1.
// On a terminal, stderr shows the progress.
int extract_files(const ExtractOptions& options, const ArchiveFile& file,
                  const ArchiveView& archive, const NameMap& map, OutputTree& tree);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_EXTRACTION_H_
