// Test support: one conversion of STDF files through the C++ API in one pass or in two (on one
// or two threads, the second read cut into pieces or not, from files or buffers), with what it
// wrote and said.
#ifndef VANTU_TESTS_DATALOG_TWO_PASS_RUN_H_
#define VANTU_TESTS_DATALOG_TWO_PASS_RUN_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "datalog/stdf_lot.h"
#include "datalog/two_pass_conversion.h"

namespace vantu::testing {

// Printer options a conversion runs with, named for the test's messages.
struct OptionCase {
  const char* name;
  std::function<void(DataLogCsvPrinter&)> configure;
};

struct Output {
  std::string datalog;
  std::string limits;
  std::vector<std::string> lines;
  size_t pieces = 0;  // of the second read
};

// How a conversion runs: `threads` 0 in one pass, else in two passes on that many threads;
// `everyBoundary`: the second read is cut at every place no part is open; `fromMemory`: the
// inputs are read from buffers holding their bytes.
struct Mode {
  int threads = 0;
  bool everyBoundary = false;
  bool fromMemory = false;
};

inline Output Convert(const std::vector<std::string>& inputs, const std::string& output,
                      const OptionCase& options, Mode mode) {
  ::setenv("VANTU_TWO_PASS_THREADS", mode.threads == 2 ? "2" : "1", 1);
  ::setenv("VANTU_TWO_PASS", "on", 1);
  if (mode.everyBoundary) ::setenv("VANTU_TWO_PASS_SPLIT", "every", 1);
  LineRecorder sink;
  size_t pieces = 0;
  {
    StdfReader reader;
    reader.setDiagnostics(&sink);
    reader.setUseAllRecords(true);
    DataLogCsvPrinter printer(reader, output.c_str());
    printer.setPutLimitsInFile(true);
    printer.setMakeLimitsFile(true);
    options.configure(printer);
    std::vector<std::string> bytes;
    for (const std::string& input : inputs) bytes.push_back(ReadFileText(input));
    auto readAll = [&] {
      for (size_t i = 0; i < inputs.size(); ++i) {
        std::string text;
        if (mode.fromMemory) {
          reader.readFile(bytes[i].data(), bytes[i].size(), inputs[i].c_str(), text);
        } else {
          reader.readFile(inputs[i].c_str(), text);
        }
      }
    };
    if (mode.threads > 0) {
      printer.setPlanFromLeadingFields(true);
      std::vector<StdfDataStore::TwoPassInput> named;
      int64_t total = 0;
      for (size_t i = 0; i < inputs.size(); ++i) {
        named.push_back({inputs[i]});
        if (mode.fromMemory) {
          named.back().data = bytes[i].data();
          named.back().size = bytes[i].size();
        }
        total += twoPassInputBytes(inputs[i]);
      }
      EXPECT_TRUE(planTwoPassConversion(printer, reader, total, readAll, named));
    }
    readAll();
    std::vector<std::string> messages;
    printer.finish(messages);
    EXPECT_FALSE(printer.outputWriteFailed());
    EXPECT_FALSE(printer.twoPassDiverged());
    pieces = printer.twoPassPieces();
  }
  ::unsetenv("VANTU_TWO_PASS_THREADS");
  ::unsetenv("VANTU_TWO_PASS");
  ::unsetenv("VANTU_TWO_PASS_SPLIT");
  return Output{ReadFileText(output), ReadFileText(output + ".limits"), sink.lines, pieces};
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_DATALOG_TWO_PASS_RUN_H_
