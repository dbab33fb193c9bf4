// Fuzz target: reads the input as an STDF file (every record dispatched) through a datalog
// printer with every option on, writing the datalog and its limits file to temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"

namespace {

// The printer prints its test columns to standard output; keep the fuzzer's console readable.
void silenceStandardOutput() {
  static bool done = [] {
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // VANTU_FUZZ_KEEP_OUTPUT keeps the console and the written files, to look at one input.
  const bool keep = std::getenv("VANTU_FUZZ_KEEP_OUTPUT") != nullptr;
  if (!keep) silenceStandardOutput();
  const std::string base =
      vantu::platform::tempDirectory() + "vantu-fuzz-datalog-" + std::to_string(::getpid());
  const std::string input = base + ".stdf";
  const std::string output = base + ".csv";
  FILE* f = std::fopen(input.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    vantu::StdfReader reader;
    DataLogCsvPrinter printer(reader, output.c_str());
    reader.setUseAllRecords(true);
    printer.setIncludeName();
    printer.setIncludeNumber();
    printer.setDeleteEmptyColumns(size % 2 == 0);  // both lot-column layouts
    printer.setPutLimitsInFile(true);
    printer.setPutMultiParametricsInFile(true);
    printer.setIncludeMultiWithParametrics(true);
    printer.setPutPFColumns(true);
    printer.setMakeLimitsFile(true);
    printer.setScaleData(true);
    printer.setTestConditionsFromDtr(true);
    printer.setLastDtrPattern("LOT;WAF;COND");
    printer.setIncludeFTR(true);
    printer.setPreferTestSummaryNames(true);
    printer.setUseUniquePartXY(true);
    std::string result;
    reader.readFile(input.c_str(), result);
    std::vector<std::string> messages;
    printer.finish(messages);
  }
  if (keep) return 0;
  vantu::platform::deleteFile(input);
  vantu::platform::deleteFile(output);
  vantu::platform::deleteFile(output + ".limits");
  return 0;
}
