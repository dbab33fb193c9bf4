// Batch conversion: a parent that starts one child process per input (the library converts one
// input set per process), collects their statuses and prints a summary. On Windows, which cannot
// fork, the inputs are converted one after another in this process instead.
#include "tools/stdfconv/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tools/stdfconv/convert.h"
#include "tools/stdfconv/progress.h"

namespace stdfconv {
namespace {

using Clock = std::chrono::steady_clock;

// One input's progress through the batch: pid and reportFd hold only between start and collect; -1
// counts are shown as "-", and the failed default status covers an item that never started.
struct Item {
  std::string input;
  std::string output;
  long long size = 0;
  int pid = -1;
  int reportFd = -1;
  Clock::time_point start;
  double seconds = 0;
  bool done = false;
  int status = kExitFailed;
  long long parts = -1;
  long long testColumns = -1;
};

// Any exit code other than the three named ones is summarised as "failed".
const char* statusWord(int status) {
  switch (status) {
    case kExitOk:
      return "ok";
    case kExitDamaged:
      return "damaged";
    case kExitUsage:
      return "bad options";
    default:
      return "failed";
  }
}

#if !defined(_WIN32)
// Starts the child for `item` (index `index`); false when it could not be started (reported).
bool start(Item& item, int index, int argc, char** argv) {
  int fds[2];
  // Both pipe ends are close-on-exec, so no child inherits another item's pipe; each child clears
  // the flag only on its own write end.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "stdfconv: cannot start the conversion of %s: %s\n", item.input.c_str(),
                 std::strerror(errno));
    return false;
  }
  // The child gets the same command line with its item and report pipe, right after the
  // program name (so that a "--" among the arguments cannot turn them into inputs).
  const std::string itemArg = "--batch-item=" + std::to_string(index);
  const std::string reportArg = "--report-fd=" + std::to_string(fds[1]);
  std::vector<char*> args;
  args.push_back(argv[0]);
  args.push_back(const_cast<char*>(itemArg.c_str()));
  args.push_back(const_cast<char*>(reportArg.c_str()));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);

  // Flushing before fork keeps buffered output from being written twice, once by the parent and
  // once by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  item.start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::fcntl(fds[1], F_SETFD, 0);  // the report pipe survives the exec
    ::execv("/proc/self/exe", args.data());
    // Reached only when execv failed.
    std::fprintf(stderr, "stdfconv: cannot run itself for %s: %s\n", item.input.c_str(),
                 std::strerror(errno));
    ::_exit(kExitFailed);
  }
  ::close(fds[1]);
  // The parent's copy of the write end is closed above in both outcomes, so collect's read sees
  // end-of-file once the child exits without reporting.
  if (pid < 0) {
    std::fprintf(stderr, "stdfconv: cannot start the conversion of %s: %s\n", item.input.c_str(),
                 std::strerror(errno));
    ::close(fds[0]);
    return false;
  }
  item.pid = pid;
  item.reportFd = fds[0];
  return true;
}

// Reads the child's report ("parts columns") in a single read of at most 127 bytes; the elapsed
// time runs from fork until this reap, so polling delays are included.
void collect(Item& item, int waitStatus) {
  item.seconds = std::chrono::duration<double>(Clock::now() - item.start).count();
  item.done = true;
  char buffer[128] = {0};
  const ssize_t got = ::read(item.reportFd, buffer, sizeof buffer - 1);
  ::close(item.reportFd);
  item.reportFd = -1;
  long long parts = -1;
  long long columns = -1;
  // Both numbers must parse; otherwise the counts stay -1.
  if (got > 0 && std::sscanf(buffer, "%lld %lld", &parts, &columns) == 2) {
    item.parts = parts;
    item.testColumns = columns;
  }
  // A normal exit passes on the child's code; a child killed by a signal counts as failed, and its
  // temporary outputs are removed.
  if (WIFEXITED(waitStatus)) {
    item.status = WEXITSTATUS(waitStatus);
  } else {
    item.status = kExitFailed;
    std::fprintf(stderr, "stdfconv: the conversion of %s ended with signal %d\n",
                 item.input.c_str(), WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
    // Whatever it left is incomplete.
    std::remove((item.output + ".tmp").c_str());
    std::remove((item.output + ".tmp.limits").c_str());
  }
  // Counts are kept only for ok or damaged conversions.
  if (item.status != kExitOk && item.status != kExitDamaged) item.parts = item.testColumns = -1;
}
#endif

// Progress is weighed by input bytes, not items; e.g. inputs of 30 and 70 MB with the first done
// after 10 s give 30%, 3.0 MB/s and 10 / 0.3 - 10 + 0.5 = 23.8, shown as "0:23 left".
std::string batchProgressText(const std::vector<Item>& items, int running,
                              Clock::time_point begin) {
  long long total = 0;
  long long done = 0;
  int finished = 0;
  for (const Item& item : items) {
    total += item.size;
    if (item.done) {
      done += item.size;
      ++finished;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
  const double rate = seconds > 0 ? done / 1e6 / seconds : 0;
  char text[256];
  int length =
      std::snprintf(text, sizeof text, "%d of %zu inputs done, %d running  %3.0f%%  %.1f MB/s",
                    finished, items.size(), running, fraction * 100.0, rate);
  // Time left is shown only between 0 and 100%, since it divides by the fraction.
  if (fraction > 0 && fraction < 1 && length > 0) {
    const long left = static_cast<long>(seconds / fraction - seconds + 0.5);
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "  %ld:%02ld left",
                  left / 60, left % 60);
  }
  return text;
}

void printSummary(const std::vector<Item>& items, const std::string& dir) {
  size_t width = 5;
  // The input column is at least 5 wide, the width of its "input" header.
  for (const Item& item : items) width = std::max(width, item.input.size());
  std::fprintf(stderr, "stdfconv: %zu inputs into %s\n", items.size(), dir.c_str());
  std::fprintf(stderr, "  %-*s  %10s  %12s  %8s  %s\n", static_cast<int>(width), "input", "parts",
               "test columns", "seconds", "status");
  for (const Item& item : items) {
    const std::string parts = item.parts >= 0 ? std::to_string(item.parts) : "-";
    const std::string columns = item.testColumns >= 0 ? std::to_string(item.testColumns) : "-";
    std::fprintf(stderr, "  %-*s  %10s  %12s  %8.2f  %d %s\n", static_cast<int>(width),
                 item.input.c_str(), parts.c_str(), columns.c_str(), item.seconds, item.status,
                 statusWord(item.status));
  }
}

#if !defined(_WIN32)
// Converts every item in a child process of its own, up to --jobs at once.
void runItems(std::vector<Item>& items, const Options& options, int argc, char** argv,
              bool progress) {
  const Clock::time_point begin = Clock::now();
  // Conversions side by side share the cores: where they take them all, each reads on one (the
  // second read of two passes would only take turns with a sibling's), unless the caller said.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // E.g. --jobs 4 on 6 cores: 8 > 6 sets the variable; overwrite 0 keeps a value already set, and
  // children inherit it through the environment.
  if (options.jobs > 1 && 2u * static_cast<unsigned>(options.jobs) > cores) {
    ::setenv("VANTU_TWO_PASS_THREADS", "1", 0);
  }
  // Maps each running child's pid to its item index.
  std::map<pid_t, size_t> running;
  size_t next = 0;
  while (next < items.size() || !running.empty()) {
    // Fills free slots up to --jobs; an item whose child could not start is marked done with its
    // failed status and takes no slot.
    while (next < items.size() && running.size() < static_cast<size_t>(options.jobs)) {
      Item& item = items[next];
      if (start(item, static_cast<int>(next), argc, argv)) {
        running[item.pid] = next;
      } else {
        item.done = true;
      }
      ++next;
    }
    if (running.empty()) continue;
    int waitStatus = 0;
    // With progress, WNOHANG polls so the line is redrawn about every 100 ms; without it, waitpid
    // blocks until some child ends.
    const pid_t pid = ::waitpid(-1, &waitStatus, progress ? WNOHANG : 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      // Items not collected by then keep their failed status.
      break;  // no children left to wait for: nothing more can be collected
    }
    if (pid == 0) {
      drawProgressLine(batchProgressText(items, static_cast<int>(running.size()), begin));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto found = running.find(pid);
    // A pid that is not in the map is ignored.
    if (found == running.end()) continue;
    collect(items[found->second], waitStatus);
    running.erase(found);
  }
}
#else
// Converts the items one after another in this process (--jobs has no effect).
void runItems(std::vector<Item>& items, const Options& options, int, char**, bool progress) {
  const Clock::time_point begin = Clock::now();
  for (Item& item : items) {
    if (progress) drawProgressLine(batchProgressText(items, 1, begin));
    item.start = Clock::now();
    // A disabled ProgressLine keeps each conversion from drawing its own line over the batch line.
    ProgressLine none(false);
    const ConversionReport result = convertInputs(options, {item.input}, item.output, none);
    item.seconds = std::chrono::duration<double>(Clock::now() - item.start).count();
    item.done = true;
    item.status = result.status;
    if (item.status == kExitOk || item.status == kExitDamaged) {
      item.parts = result.parts;
      item.testColumns = result.testColumns;
    }
  }
}
#endif

}  // namespace

// Takes the input's last path component after trailing separators are trimmed, keeping its
// extension; e.g. dir "out" and input "data/lot1.stdf/" give "out/lot1.stdf.csv" where '/' is the
// separator.
std::string batchOutputName(const std::string& dir, const std::string& input, OutputFormat format) {
  using vantu::platform::kPathSeparators;
  const std::string separators = kPathSeparators;
  auto isSeparator = [&](char c) { return separators.find(c) != std::string::npos; };
  std::string name = input;
  while (name.size() > 1 && isSeparator(name.back())) name.pop_back();
  const size_t slash = name.find_last_of(kPathSeparators);
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string path = dir;
  if (path.empty() || !isSeparator(path.back())) path += vantu::platform::kPathSeparator;
  return path + name + (format == OutputFormat::Xlsx ? ".xlsx" : ".csv");
}

int runBatch(const Options& options, int argc, char** argv, bool progress) {
  const std::string& dir = options.outputDir;
  std::error_code error;
  // The error_code overload does not throw; is_directory then catches both a failed creation and
  // an existing path that is not a directory.
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    std::fprintf(stderr, "stdfconv: cannot create directory %s: %s\n", dir.c_str(),
                 error ? error.message().c_str() : "not a directory");
    return kExitFailed;
  }
  // Creating files in the directory needs both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "stdfconv: cannot write to directory %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return kExitFailed;
  }

  std::vector<Item> items(options.inputs.size());
  std::map<std::string, std::string> outputs;  // output name -> first input
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].input = options.inputs[i];
    items[i].output = batchOutputName(dir, items[i].input, options.format);
    struct stat info {};
    // An input that cannot be stat'ed weighs 0 bytes in the progress figures; its conversion
    // reports the failure.
    if (::stat(items[i].input.c_str(), &info) == 0) items[i].size = info.st_size;
    // E.g. a/lot.stdf and b/lot.stdf would both become dir/lot.stdf.csv; such a clash is a usage
    // error before any conversion starts.
    auto [it, fresh] = outputs.emplace(items[i].output, items[i].input);
    if (!fresh) {
      printUsageError(it->second + " and " + items[i].input + " would both be written to " +
                      items[i].output);
      return kExitUsage;
    }
  }

  runItems(items, options, argc, argv, progress);
  if (progress) drawProgressLine("");

  int worst = kExitOk;
  // The batch returns the worst item status, folded with worseStatus from ok.
  for (const Item& item : items) worst = worseStatus(worst, item.status);
  if (!options.quiet) printSummary(items, dir);
  return worst;
}

// The child side of a batch: it got the parent's full command line, so its index is checked
// against the inputs before it converts only that one input.
int runBatchItem(const Options& options) {
  if (options.batchItem < 0 || static_cast<size_t>(options.batchItem) >= options.inputs.size()) {
    return kExitUsage;
  }
  const std::string& input = options.inputs[static_cast<size_t>(options.batchItem)];
  ProgressLine progress(false);
  const ConversionReport result = convertInputs(
      options, {input}, batchOutputName(options.outputDir, input, options.format), progress);
  // The parent reads this line in collect; if the write fails, the summary shows "-" for the
  // counts while the exit status still reports the outcome.
  if (options.reportFd >= 0) {
    const std::string line =
        std::to_string(result.parts) + " " + std::to_string(result.testColumns) + "\n";
    if (::write(options.reportFd, line.data(), line.size()) < 0) {
      // The summary shows "-" for this input; the status still tells.
    }
    ::close(options.reportFd);
  }
  return result.status;
}

}  // namespace stdfconv
