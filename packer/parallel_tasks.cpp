// A shared queue of batches, and one of single tasks, served by helper threads that live as long
// as the process.
#include "packer/parallel_tasks.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "packer/interrupt_signals.h"

namespace sfx {
namespace {

struct Batch {
  const std::vector<std::function<void()>>* tasks;
  size_t next = 0;  // the first task nobody has taken yet
  size_t done = 0;
  std::exception_ptr error;
};

class Helpers {
 public:
  explicit Helpers(unsigned threads) { keep(threads); }

  // Helpers never take SIGINT, SIGTERM or SIGHUP: they start with them blocked, as a thread
  // inherits its creator's mask. The thread that runs the command gets them instead, so create's
  // cleanup, which holds them off on that thread while it registers a temporary file, is never
  // run on a helper in the middle of that (leaving the file behind).
  void keep(unsigned threads) {
    std::lock_guard lock(mutex_);
    InterruptsHeld held;
    for (; threads_ < threads; ++threads_) std::thread([this] { serve(); }).detach();
  }

  void start(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    loose_.push_back(std::move(task));
    work_.notify_one();
  }

  void run(const std::vector<std::function<void()>>& tasks) {
    auto batch = std::make_shared<Batch>();
    batch->tasks = &tasks;
    std::unique_lock lock(mutex_);
    open_.push_back(batch);
    work_.notify_all();
    while (batch->next < tasks.size()) run_one(lock, *batch);
    finished_.wait(lock, [&] { return batch->done == tasks.size(); });
    if (batch->error) std::rethrow_exception(batch->error);
  }

 private:
  // Takes the next task of batch and runs it with the lock released.
  void run_one(std::unique_lock<std::mutex>& lock, Batch& batch) {
    size_t i = batch.next++;
    if (batch.next == batch.tasks->size())
      std::erase_if(open_, [&](const std::shared_ptr<Batch>& b) { return b.get() == &batch; });
    lock.unlock();
    std::exception_ptr error;
    try {
      (*batch.tasks)[i]();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !batch.error) batch.error = error;
    if (++batch.done == batch.tasks->size()) finished_.notify_all();
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !open_.empty() || !loose_.empty(); });
      if (!open_.empty()) {
        std::shared_ptr<Batch> batch = open_.front();
        run_one(lock, *batch);
        continue;
      }
      std::function<void()> task = std::move(loose_.front());
      loose_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Batch>> open_;  // batches with tasks nobody has taken yet
  std::deque<std::function<void()>> loose_;  // single tasks, first come first served
  unsigned threads_ = 0;
};

// One helper fewer than usable cores, since a caller of run_parallel works too. Never destroyed:
// its threads may still wait on it while the process exits.
Helpers& helpers() {
  static Helpers* helpers = new Helpers(usable_cores() - 1);
  return *helpers;
}

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void run_parallel(const std::vector<std::function<void()>>& tasks) {
  if (tasks.size() <= 1) {
    for (const auto& task : tasks) task();
    return;
  }
  helpers().run(tasks);
}

void start_task(std::function<void()> task) {
  helpers().start(std::move(task));
}

void keep_helpers(unsigned threads) {
  helpers().keep(threads);
}

}  // namespace sfx
