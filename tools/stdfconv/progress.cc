// The progress line: what it shows and how it is drawn.
#include "tools/stdfconv/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "input/stdf_reader.h"
#include "platform/platform.h"

namespace stdfconv {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(100);  // at most ten redraws a second

// Splits only on '/'; a path with no slash comes back whole, and one ending in '/' gives an empty
// name.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Rounds to whole seconds and prints M:SS below an hour, H:MM:SS from an hour on: 65.4 s gives
// "1:05", 3725.4 s gives "1:02:05"; negative inputs count as zero.
std::string duration(double seconds) {
  if (seconds < 0) seconds = 0;
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

void drawProgressLine(const std::string& text) {
  // The carriage return puts the cursor back at column zero, so each draw overwrites the previous
  // line; an empty text only erases it.
  std::string line = "\r";
  if (!text.empty()) {
    size_t width = 80;
    const int columns = vantu::platform::terminalColumns(STDERR_FILENO);
    // A reported width of 1 or less falls back to 80, and one column is kept free so the text
    // never reaches the last column and wraps.
    if (columns > 1) width = static_cast<size_t>(columns);
    line += text.substr(0, width - 1);
  }
  line += "\x1b[K";  // erase the rest of the line
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

ProgressLine::ProgressLine(bool on) : on_(on) {
  // The sampling thread starts at once but draws nothing until beginInput sets a name.
  if (on_) thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
  stop();
}

void ProgressLine::beginInput(const std::string& name) {
  if (!on_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the per-input fields are reset here; parts_, writing_ and the watched reader carry over
  // from the previous input.
  name_ = name;
  fileSize_ = -1;
  compressed_ = archive_ = false;
  struct stat info {};
  // If stat fails, fileSize_ stays -1 and compose shows megabytes read instead of a percentage.
  if (::stat(name.c_str(), &info) == 0) fileSize_ = info.st_size;
  if (FILE* file = std::fopen(name.c_str(), "rb")) {
    unsigned char magic[2] = {0, 0};
    // Only the first two bytes are checked: 0x1f 0x8b marks the input compressed, 'P' 'K' marks it
    // an archive, for which no percentage is shown.
    if (std::fread(magic, 1, 2, file) == 2) {
      compressed_ = magic[0] == 0x1f && magic[1] == 0x8b;
      archive_ = magic[0] == 'P' && magic[1] == 'K';
    }
    std::fclose(file);
  }
  // The clock restarts per input, so rate and time left refer to this input alone.
  inputStart_ = std::chrono::steady_clock::now();
}

void ProgressLine::watch(const vantu::StdfReader* reader) {
  if (!on_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  reader_ = reader;
}

void ProgressLine::beginWriting() {
  if (!on_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  writing_ = true;
}

void ProgressLine::stop() {
  // Returns at once when the line is off or the thread was already joined, so the destructor's
  // call after an explicit stop does nothing.
  if (!on_ || !thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // The erase comes after the join, so the thread cannot redraw the line once it is cleared.
  drawProgressLine("");
}

std::string ProgressLine::compose() {
  const long long parts = parts_.load(std::memory_order_relaxed);
  const std::string partsText = "  " + std::to_string(parts) + " parts";
  char text[512];
  // compose runs with mutex_ held by run, which keeps writing_, reader_ and the per-input fields
  // consistent while they are read here.
  if (writing_) {
    std::snprintf(text, sizeof text, "%s  writing the datalog%s", baseName(name_).c_str(),
                  partsText.c_str());
    return text;
  }
  // The watched reader's position (its calls are safe from this thread).
  const long long position = reader_ != nullptr ? reader_->getCurrentFilePosition() : -1;
  const long long compressedPosition =
      compressed_ && reader_ != nullptr ? reader_->getCurrentCompressedPosition() : -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inputStart_).count();
  const double mb = position > 0 ? position / 1e6 : 0.0;
  // No rate is shown in the first 50 ms; mb comes from the plain position even for compressed
  // input, so the rate counts decoded bytes.
  const double rate = seconds > 0.05 ? mb / seconds : 0.0;
  // Percent of the file's own bytes: the compressed ones for gzip input.
  const long long done = compressed_ ? compressedPosition : position;
  std::string where;
  std::string left;
  // Example: fileSize_ 200e6 and done 50e6 after 10 s give fraction 0.25, 5.0 MB/s and 10 / 0.25 -
  // 10 = 30 s, shown as "0:30 left"; no estimate appears until more than 0.1% is done.
  if (!archive_ && fileSize_ > 0 && done >= 0) {
    const double fraction = static_cast<double>(done) / static_cast<double>(fileSize_);
    char part[128];
    if (compressed_) {
      std::snprintf(part, sizeof part, "%3.0f%% (%.1f of %.1f MB compressed)", fraction * 100.0,
                    done / 1e6, fileSize_ / 1e6);
    } else {
      std::snprintf(part, sizeof part, "%3.0f%%", fraction * 100.0);
    }
    where = part;
    if (rate > 0 && fraction > 0.001)
      left = "  " + duration(seconds / fraction - seconds) + " left";
  } else {
    char part[96];
    std::snprintf(part, sizeof part, "%.1f MB", mb);
    where = part;
  }
  std::snprintf(text, sizeof text, "%s  %s%s  %.1f MB/s%s", baseName(name_).c_str(), where.c_str(),
                partsText.c_str(), rate, left.c_str());
  return text;
}

void ProgressLine::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  auto next = std::chrono::steady_clock::now() + kRefresh;
  while (!stopping_) {
    wake_.wait_until(lock, next);
    // The deadline check filters spurious and early wakeups, so a redraw happens only after a full
    // interval.
    if (stopping_ || std::chrono::steady_clock::now() < next) continue;
    next = std::chrono::steady_clock::now() + kRefresh;
    if (name_.empty()) continue;
    const std::string text = compose();
    // The lock is dropped while writing to stderr, so calls from the reading thread do not wait on
    // terminal output.
    lock.unlock();
    drawProgressLine(text);
    lock.lock();
  }
}

}  // namespace stdfconv
