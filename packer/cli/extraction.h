// The pipeline of `sfxpack extract`: which files and folders a run writes, where, and in what
// order, and the work of writing them spread over every usable core.
//
// A run is planned whole before anything is written: every chosen entry with its output path
// or the reason it is refused, every folder it opens, numbered, and every distinct block with
// the entries that use it. The plan is then carried out in windows of steps (at most a few
// hundred folders open at once):
//
//   1. one task makes the folders of each record, and one task judges each block, decoding it
//      once into a room its thread reuses, and at once writes the files of the entries that
//      use it; the tasks run on every usable core, those of different folders side by side;
//   2. what each step did is reported, in directory order.
//
// A window in which two steps name the same file, or a file stands where a folder goes, runs
// step by step in directory order instead, as the stub would. So the messages, their order,
// the files and the exit status do not depend on the cores. A judged block keeps its verdict
// for the run: a damaged block named by many entries is judged once, and one whose packed CRC
// fails is never decoded unless its bytes are to be kept.
#ifndef SELFEXTRACT_PACKER_CLI_EXTRACTION_H_
#define SELFEXTRACT_PACKER_CLI_EXTRACTION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "packer/cli/commands.h"
#include "packer/cli/overwrite_question.h"
#include "packer/container/archive_reader.h"
#include "packer/files/output_tree.h"
#include "packer/names/name_map_reader.h"

namespace sfx {

// What writing the chosen files of an archive takes, as their block headers declare it.
struct WriteDemand {
  size_t files = 0;          // chosen and not refused
  uint64_t bytes = 0;        // their sizes
  uint64_t room = 0;         // the same in whole allocation units of the destination
  size_t sharing_files = 0;  // chosen files whose block another chosen file uses as well
  size_t shared_blocks = 0;  // the blocks they use
};

class Extraction;

// One archive's extraction: planned when made, which reads nothing from the disk; written by run.
class ExtractionPlan {
 public:
  // question asks about existing files under --overwrite=ask; the run then goes one entry at a
  // time, each reported before the next is asked.
  ExtractionPlan(const ExtractOptions& options, const ArchiveFile& file, const ArchiveView& archive,
                 const NameMap& map, OverwriteQuestion* question);
  ~ExtractionPlan();
  ExtractionPlan(ExtractionPlan&&) noexcept;

  // Reads the header of each block the chosen files use; unit is the destination's allocation
  // unit (1 for bytes).
  WriteDemand demand(uint64_t unit) const;

  // Writes the chosen files below tree and reports on stderr (the closing count on stdout);
  // returns the exit status: 0 when every chosen file was written whole or kept by --overwrite,
  // else 1. On a terminal, stderr shows the progress.
  int run(OutputTree& tree);

 private:
  std::unique_ptr<Extraction> extraction_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_CLI_EXTRACTION_H_
