// Runs a batch of independent tasks on a process-wide set of helper threads, one per usable
// core; the calling thread works on the batch too, so a batch always finishes even when every
// helper is busy with other callers' batches.
#ifndef SELFEXTRACT_PACKER_PARALLEL_TASKS_H_
#define SELFEXTRACT_PACKER_PARALLEL_TASKS_H_

#include <functional>
#include <vector>

namespace sfx {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

// Returns when every task has run; rethrows the first exception a task threw.
void run_parallel(const std::vector<std::function<void()>>& tasks);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PARALLEL_TASKS_H_
