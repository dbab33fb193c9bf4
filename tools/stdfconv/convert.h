// One conversion of stdfconv with the printer options of the command line: several inputs into
// one datalog (a file, replaced only when complete, or standard output).
#ifndef VANTU_TOOLS_STDFCONV_CONVERT_H_
#define VANTU_TOOLS_STDFCONV_CONVERT_H_

#include <string>
#include <vector>

#include "api/conversion.h"
#include "tools/stdfconv/options.h"

namespace stdfconv {

class ProgressLine;

struct ConversionReport {
  int status = kExitFailed;   // an ExitStatus
  long long parts = 0;        // part rows written
  long long testColumns = 0;  // tests with columns
  vantu::RunReport::Failure failure = vantu::RunReport::Failure::None;
};

// Converts `inputs` into the datalog `output` ("-": standard output) with the printer settings
// of `options`. Failures and damage are reported as one "stdfconv:" line each on standard error.
// Every call keeps its state to itself.
ConversionReport convertInputs(const Options& options, const std::vector<std::string>& inputs,
                               const std::string& output, ProgressLine& progress);

// Runs the conversion driver with `progress` following it and reports its failure, each damage
// (with `recoverHint` appended where recovery may keep more) and its warnings as "stdfconv:"
// lines on standard error.
ConversionReport runAndReport(const std::vector<std::string>& inputs,
                              const vantu::ConversionTarget& target,
                              const vantu::ConversionOptions& settings,
                              vantu::DiagnosticSink& diagnostics, ProgressLine& progress,
                              const char* recoverHint);

}  // namespace stdfconv

#endif  // VANTU_TOOLS_STDFCONV_CONVERT_H_
