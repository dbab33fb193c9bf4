// The one read of this process: the library's reading and printing state is process-wide, so
// every read of the extension (conversions, tables, record streams) takes the slot first.
#ifndef VANTU_PYTHON_SRC_READ_SLOT_H_
#define VANTU_PYTHON_SRC_READ_SLOT_H_

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vantu::python {

// Raised when a thread asks for the slot while its own record stream still holds it (waiting
// would never end).
class SlotDeadlock : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReadSlot {
 public:
  static ReadSlot& instance();

  // Waits until the slot is free and takes it for `owner` (the Python thread that asked).
  // Call without the GIL. Throws SlotDeadlock when `owner` itself holds it for a record stream.
  void acquire(std::thread::id owner, bool forRecords);
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool busy_ = false;
  bool heldByRecords_ = false;
  std::thread::id owner_;
};

// Holds the slot for one scope.
class ReadSlotScope {
 public:
  ReadSlotScope() { ReadSlot::instance().acquire(std::this_thread::get_id(), false); }
  ~ReadSlotScope() { ReadSlot::instance().release(); }
  ReadSlotScope(const ReadSlotScope&) = delete;
  ReadSlotScope& operator=(const ReadSlotScope&) = delete;
};

// While it lives, the library's diagnostic lines on standard output go to /dev/null.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_READ_SLOT_H_
