// Runs work on a process-wide set of helper threads, one fewer than the usable cores unless a
// caller asks for more: batches of tasks whose caller waits for them (and works on them too, so a
// batch always finishes even when every helper is busy), and single tasks started on their own.
#ifndef SELFEXTRACT_PACKER_PARALLEL_TASKS_H_
#define SELFEXTRACT_PACKER_PARALLEL_TASKS_H_

#include <functional>
#include <vector>

namespace sfx {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned usable_cores();

// Returns when every task has run; rethrows the first exception a task threw. A helper takes a
// task of a batch before any task of start_task, so a batch started from a started task (the
// chunks of a large file) goes ahead of the work queued behind it.
void run_parallel(const std::vector<std::function<void()>>& tasks);

// Queues task for the first helper free of batches, in the order of the calls; returns at once.
// The task must not throw. There is one helper fewer than usable cores (a caller of run_parallel
// works on its batch); a caller that only waits for its started tasks asks for more first.
void start_task(std::function<void()> task);

// Makes sure at least `threads` helpers serve the queues from now on.
void keep_helpers(unsigned threads);

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_PARALLEL_TASKS_H_
