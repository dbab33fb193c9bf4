// Helpers of the reader tests that watch a read as it runs: the process's thread count, and a
// read in follow mode of a file that another thread is still writing.
#ifndef VANTU_TESTS_INPUT_READING_H_
#define VANTU_TESTS_INPUT_READING_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "input/stdf_reader.h"
#include "input_files.h"
#include "recording_user.h"

namespace vantu::testing {

// The number of threads of this process (0 where /proc does not tell).
inline int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

struct FollowedRead {
  bool ok = false;
  std::string result;
  std::vector<std::string> records;
  std::chrono::steady_clock::duration elapsed{};  // of readFile alone
};

// Writes all[0, cuts[0]) to `path`, then reads it in follow mode, every record dispatched, while
// another thread appends all[cuts[i - 1], cuts[i]) after each `pause`. A watchdog stops a read
// that has not ended after ten seconds, so that a broken follow mode cannot hang the test run.
inline FollowedRead ReadWhileWritten(const std::string& path, const Bytes& all,
                                     const std::vector<size_t>& cuts,
                                     std::chrono::milliseconds pause) {
  EXPECT_TRUE(WriteBytes(path, Bytes(all.begin(), all.begin() + static_cast<long>(cuts[0]))));
  std::thread writer([&] {
    for (size_t i = 1; i < cuts.size(); ++i) {
      std::this_thread::sleep_for(pause);
      FILE* f = std::fopen(path.c_str(), "ab");
      std::fwrite(all.data() + cuts[i - 1], 1, cuts[i] - cuts[i - 1], f);
      std::fclose(f);
    }
  });
  StdfReader reader;
  RecordingUser user;
  reader.setUser(&user);
  reader.setUseAllRecords(true);
  reader.setDoNotStopWithoutMrr(true);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) reader.stopReading();
  });
  FollowedRead read;
  ::testing::internal::CaptureStdout();
  const auto started = std::chrono::steady_clock::now();
  read.ok = reader.readFile(path.c_str(), read.result);
  read.elapsed = std::chrono::steady_clock::now() - started;
  ::testing::internal::GetCapturedStdout();
  done = true;
  writer.join();
  watchdog.join();
  read.records = user.records();
  return read;
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_INPUT_READING_H_
