// One conversion: the conversion driver with the command line's settings, the progress line
// watching it, and its result reported as "stdfconv:" lines on standard error.
#include "tools/stdfconv/convert.h"

#include <cstdio>
#include <string>
#include <vector>

#include "api/conversion.h"
#include "api/conversion_options.h"
#include "input/diagnostics.h"
#include "input/read_outcome.h"
#include "tools/stdfconv/progress.h"

namespace stdfconv {
namespace {

void report(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "stdfconv: %s\n", line.c_str());
}

// The library's diagnostic lines when the datalog itself goes to standard output: every line on
// standard error.
class StderrSink : public vantu::DiagnosticSink {
 public:
  void line(vantu::DiagnosticLevel, const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

// The library's lines without -v: its warnings (about the input) on standard error, its notes
// (such as each lot's test column header line) nowhere, so that standard output stays quiet.
class WarningsSink : public vantu::DiagnosticSink {
 public:
  void line(vantu::DiagnosticLevel level, const std::string& text) override {
    if (level == vantu::DiagnosticLevel::kWarning) std::fprintf(stderr, "%s\n", text.c_str());
  }
};

// The progress line, following the conversion.
class ProgressObserver : public vantu::ConversionObserver {
 public:
  explicit ProgressObserver(ProgressLine& line) : line_(line) {}
  void beginInput(const std::string& input, const vantu::StdfReader& reader) override {
    line_.watch(&reader);
    line_.beginInput(input);
  }
  void partRead() override { line_.countPart(); }
  void beginWriting() override { line_.beginWriting(); }
  void finished() override {
    line_.stop();
    line_.watch(nullptr);
  }

 private:
  ProgressLine& line_;
};

}  // namespace

ConversionReport runAndReport(const std::vector<std::string>& names,
                              const vantu::ConversionTarget& target,
                              const vantu::ConversionOptions& settings,
                              vantu::DiagnosticSink& diagnostics, ProgressLine& progress,
                              const char* recoverHint) {
  std::vector<vantu::Input> inputs;
  for (const std::string& name : names) inputs.push_back({name});
  ProgressObserver observer(progress);
  const vantu::RunReport run =
      vantu::runConversion(inputs, target, settings, diagnostics, &observer);
  ConversionReport result;
  result.failure = run.failure;
  if (!run.ok()) {
    // Only a bin list of --last-dtr that is not made of numbers is a bad setting.
    const bool badSetting = run.failure == vantu::RunReport::Failure::Options;
    report(badSetting ? "bad --last-dtr pattern: " + run.message : run.message);
    result.status = badSetting ? kExitUsage : kExitFailed;
    return result;
  }
  for (const vantu::RunReport::DamagedInput& damaged : run.damages) {
    report("warning: " + damaged.outcome.damageText(damaged.input) +
           (damaged.outcome.recoveryMayHelp() ? recoverHint : ""));
  }
  for (const std::string& warning : run.warnings) report("warning: " + warning);
  // A conversion without fault may still note that an input held no parts.
  if (run.status == vantu::RunReport::Status::Ok && !run.message.empty()) {
    report("warning: " + run.message);
  }
  result.status = run.damages.empty() ? kExitOk : kExitDamaged;
  result.parts = run.parts;
  result.testColumns = run.testColumns;
  return result;
}

ConversionReport convertInputs(const Options& options, const std::vector<std::string>& inputs,
                               const std::string& output, ProgressLine& progress) {
  const bool toStdout = output == "-";
  // The library's lines: nowhere with -q; with -v every line, notes on standard output (on
  // standard error when the datalog goes there); else its warnings only.
  StderrSink toStderr;
  WarningsSink warningsOnly;
  vantu::DiagnosticSink& diagnostics = options.quiet ? vantu::discardedDiagnostics()
                                       : !options.verbose
                                           ? static_cast<vantu::DiagnosticSink&>(warningsOnly)
                                       : toStdout ? static_cast<vantu::DiagnosticSink&>(toStderr)
                                                  : vantu::standardDiagnostics();
  vantu::ConversionTarget target = vantu::ConversionTarget::file(output);
  if (toStdout) target.kind = vantu::ConversionTarget::Kind::kStandardOutput;
  target.workbook = options.format == OutputFormat::Xlsx;
  return runAndReport(inputs, target, options.conversion, diagnostics, progress,
                      "; --recover reads on after the damage");
}

}  // namespace stdfconv
