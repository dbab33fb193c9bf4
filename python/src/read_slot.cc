// The process-wide read slot and the quiet standard output of the extension.
#include "python/src/read_slot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vantu::python {

// A function-local static, so the single slot is built on first use, and C++11 makes that
// construction thread-safe.
ReadSlot& ReadSlot::instance() {
  static ReadSlot slot;
  return slot;
}

void ReadSlot::acquire(std::thread::id owner, bool forRecords) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked before waiting: this thread's own record iterator holds the slot and could never
  // release it while this thread blocks here.
  if (busy_ && heldByRecords_ && owner_ == owner) {
    throw SlotDeadlock(
        "a vantu.records iterator of this thread is still reading; exhaust or close() it "
        "before starting another read");
  }
  freed_.wait(lock, [this] { return !busy_; });
  busy_ = true;
  heldByRecords_ = forRecords;
  owner_ = owner;
}

void ReadSlot::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    heldByRecords_ = false;
    owner_ = std::thread::id();
  }
  // Notified after the lock is dropped; the woken waiter rechecks !busy_ in its predicate.
  freed_.notify_one();
}

QuietStdout::QuietStdout() {
  // Flushed first so output buffered before the redirect still reaches the real standard output.
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ >= 0 && ::dup2(null, STDOUT_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(null);
}

QuietStdout::~QuietStdout() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace vantu::python
