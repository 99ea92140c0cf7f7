// The files `sfxpack extract` is writing (under their own names where nothing stood, else under
// temporary names beside them) and what becomes of them when the run is interrupted.
//
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own rather than by a handler, so that
// the cleanup may lock: file creation and placing hold a shared gate, the cleanup takes it whole.
// Once it has it, no file is half made or half placed, and none can be made behind its back;
// it removes every file still registered, says on stderr what stays, and ends the process by the
// signal (shells show it as status 128 + the signal's number). SIGXFSZ is ignored, so a file size
// limit makes a write fail with EFBIG like a full disk, and the run goes on with the next file.
#ifndef SELFEXTRACT_PACKER_PARTIAL_FILES_H_
#define SELFEXTRACT_PACKER_PARTIAL_FILES_H_

#include <cstdint>
#include <string>

namespace sfx {

// Blocks the three signals in the calling thread and in every thread it starts from now on, and
// starts the thread that waits for them. archive names the run in the closing line and
// destination is where the files go. Call once, before any other thread is started.
void watch_interrupts(const std::string& archive, const std::string& destination);

// Held while a partial file is made and registered, and while it is placed or removed and
// forgotten: the cleanup waits for every holder, and no holder starts once it has begun.
class PartialFileGate {
 public:
  PartialFileGate();
  ~PartialFileGate();
  PartialFileGate(const PartialFileGate&) = delete;
  PartialFileGate& operator=(const PartialFileGate&) = delete;
};

// Registers the file name in the folder folder_fd (which must stay open until it is forgotten)
// for removal on an interrupt; returns the registration. Call with a PartialFileGate held.
uint64_t note_partial_file(int folder_fd, const std::string& name);

// Ends a registration; placed counts the file as written whole. Call with a PartialFileGate held.
void forget_partial_file(uint64_t registration, bool placed);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PARTIAL_FILES_H_
