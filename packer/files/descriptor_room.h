// Room in the process's table of file descriptors, made before extract starts its threads.
//
// The kernel grows the table by copying it to one twice the size. While the process has one
// thread that is cheap; once it has more, each growth waits for an RCU grace period, some 10 to
// 30 ms. extract keeps up to a window's folders open at once (hundreds) beside the files being
// written, so without this a run crossed 64, 128 and 256 descriptors at those waits, which on one
// core made the whole extraction of a 1,195-file tree half again as slow.
#ifndef SELFEXTRACT_PACKER_FILES_DESCRIPTOR_ROOM_H_
#define SELFEXTRACT_PACKER_FILES_DESCRIPTOR_ROOM_H_

namespace sfx {

// Grows the table to hold at least descriptors entries (at most the soft RLIMIT_NOFILE allows).
// Call while the process has a single thread. Nothing happens where the system refuses.
void make_descriptor_room(int descriptors);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_FILES_DESCRIPTOR_ROOM_H_
