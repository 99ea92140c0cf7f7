// The signals that interrupt a command (SIGINT, SIGTERM, SIGHUP), and holding them off on the
// calling thread for a scope.
#ifndef SELFEXTRACT_PACKER_INTERRUPT_SIGNALS_H_
#define SELFEXTRACT_PACKER_INTERRUPT_SIGNALS_H_

#include <pthread.h>
#include <signal.h>

namespace sfx {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

inline sigset_t interrupt_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterruptSignals) sigaddset(&set, s);
  return set;
}

// Blocks the interrupt signals on this thread until the end of the scope; one that comes
// meanwhile waits, and threads started meanwhile inherit the block.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held = interrupt_signal_set();
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace sfx

#endif  // SELFEXTRACT_PACKER_INTERRUPT_SIGNALS_H_
