// The progress line of stdfconv on standard error: redrawn in place at most ten times a second
// and erased at the end.
#ifndef VANTU_TOOLS_STDFCONV_PROGRESS_H_
#define VANTU_TOOLS_STDFCONV_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vantu {
class StdfReader;
}

namespace stdfconv {

// Draws `text` as the progress line (cut to the terminal's width) and erases it with an empty
// text. Used by the line below and by the batch parent.
void drawProgressLine(const std::string& text);

// The progress of the conversion running in this process: a thread samples the reader's
// position (that of the reader given to watch) ten times a second. The parts are
// counted by the caller. All operations are no-ops when the line is off.
class ProgressLine {
 public:
  explicit ProgressLine(bool on);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool on() const { return on_; }
  // The reader whose position the line shows (not owned; must outlive the line's use of it, up
  // to stop(); null: no position).
  void watch(const vantu::StdfReader* reader);
  // The input being read next (called before its read starts).
  void beginInput(const std::string& name);
  // Called from the reading thread once per part.
  void countPart() { parts_.fetch_add(1, std::memory_order_relaxed); }
  // Reading is over; the datalog is being written.
  void beginWriting();
  // Erases the line and stops the thread.
  void stop();

 private:
  void run();
  std::string compose();

  const bool on_;
  std::atomic<long long> parts_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool writing_ = false;
  std::string name_;
  long long fileSize_ = -1;
  bool compressed_ = false;
  bool archive_ = false;
  std::chrono::steady_clock::time_point inputStart_;
  const vantu::StdfReader* reader_ = nullptr;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace stdfconv

#endif  // VANTU_TOOLS_STDFCONV_PROGRESS_H_
