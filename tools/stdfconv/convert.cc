// One conversion: checks the inputs and the output, drives a reader and a datalog printer with
// the options of the command line, and puts the datalog in place only when it is complete.
#include "tools/stdfconv/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "api/conversion_options.h"
#include "api/xlsx_workbook.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/two_pass_conversion.h"
#include "input/diagnostics.h"
#include "input/read_outcome.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"
#include "tools/stdfconv/progress.h"

namespace stdfconv {
namespace {

using vantu::removeIfPresent;
using vantu::sameFile;

void report(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "stdfconv: %s\n", line.c_str());
}

std::string errnoText() {
  return std::strerror(errno);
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

#if !defined(_WIN32)
// Carries the datalog to standard output when it must be the only thing written there: the
// printer writes into a pipe (opened by name), and a thread copies what arrives to the real
// standard output, converting it to UTF-8 when asked.
class StdoutPump {
 public:
  StdoutPump(int target, bool utf8) : target_(target), utf8_(utf8) {
    if (::pipe2(fds_, O_CLOEXEC) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~StdoutPump() { finish(); }
  StdoutPump(const StdoutPump&) = delete;
  StdoutPump& operator=(const StdoutPump&) = delete;

  bool ok() const { return fds_[1] >= 0 || thread_.joinable(); }
  // A name under which the printer can open the pipe's writing end.
  std::string writerName() const { return "/proc/self/fd/" + std::to_string(fds_[1]); }
  // Drops this object's own writing end once the printer holds one of its own.
  void releaseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Waits until everything written has been copied; false when a write to standard output
  // failed.
  bool finish() {
    releaseWriter();
    if (thread_.joinable()) thread_.join();
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
    return !writeFailed_.load();
  }
#else
// Carries the datalog to standard output when it must be the only thing written there. Windows
// has no pipe the printer could open by name without a server waiting on it, so the printer
// writes a temporary file, which is copied to the real standard output (in binary mode, so the
// bytes are those of a file datalog) once the printer is done.
class StdoutPump {
 public:
  StdoutPump(int target, bool utf8)
      : target_(target), utf8_(utf8), spool_(vantu::platform::createTempFile("vantu-out-")) {
    _setmode(target_, _O_BINARY);
  }
  ~StdoutPump() { finish(); }
  StdoutPump(const StdoutPump&) = delete;
  StdoutPump& operator=(const StdoutPump&) = delete;

  bool ok() const { return !spool_.empty(); }
  std::string writerName() const { return spool_; }
  void releaseWriter() {}
  // Copies the datalog once; false when a write to standard output failed.
  bool finish() {
    if (spool_.empty()) return !writeFailed_.load();
    fds_[0] = ::_open(spool_.c_str(), _O_RDONLY | _O_BINARY);
    if (fds_[0] >= 0) {
      run();
      ::_close(fds_[0]);
      fds_[0] = -1;
    } else {
      writeFailed_ = true;
    }
    vantu::platform::deleteFile(spool_);
    spool_.clear();
    return !writeFailed_.load();
  }
#endif

 private:
  void run() {
    std::vector<char> buffer(1 << 16);
    std::string converted;
    for (;;) {
      const ssize_t got = ::read(fds_[0], buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const char* data = buffer.data();
      size_t size = static_cast<size_t>(got);
      if (utf8_) {
        converted.clear();
        vantu::appendUtf8FromWindows1252(data, size, converted);
        data = converted.data();
        size = converted.size();
      }
      while (size > 0 && !writeFailed_.load()) {
        const ssize_t put = ::write(target_, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          writeFailed_ = true;  // keep draining so that the printer never blocks
          break;
        }
        data += put;
        size -= static_cast<size_t>(put);
      }
    }
  }

  int target_;
  bool utf8_;
  int fds_[2] = {-1, -1};
  std::atomic<bool> writeFailed_{false};
#if !defined(_WIN32)
  std::thread thread_;
#else
  std::string spool_;  // the temporary datalog; removed by finish()
#endif
};

// The datalog printer, counting parts for the progress line and the batch summary.
class CountingPrinter : public DataLogCsvPrinter {
 public:
  CountingPrinter(vantu::StdfReader& reader, const char* output, ProgressLine& progress)
      : DataLogCsvPrinter(reader, output), progress_(progress) {}

  void processPrr(vantu::PRR* record) override {
    DataLogCsvPrinter::processPrr(record);
    if (!isReplaying()) progress_.countPart();
  }
  void printOutput(std::vector<std::string>& messages) override {
    rows_ += static_cast<long long>(printablePartCount());
    DataLogCsvPrinter::printOutput(messages);
  }
  long long rows() const { return rows_; }

 private:
  ProgressLine& progress_;
  long long rows_ = 0;
};

// True when `name` opens for reading; otherwise reports why. A directory opens on POSIX systems:
// the reader refuses it as not STDF.
bool inputOpens(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    report("cannot open input " + name + ": " + errnoText());
    return false;
  }
  std::fclose(file);
  return true;
}

// Copies the user's selected-tests file to a private temporary file, because the printer
// deletes the file it reads. Returns the copy's name, or empty (reported) on failure.
std::string copyTestsFile(const std::string& name) {
  std::string error;
  const std::string copy = vantu::copyTestsFile(name, error);
  if (copy.empty()) report(error);
  return copy;
}

std::string damageWarning(const std::string& input, const vantu::ReadOutcome& outcome) {
  std::string where = input;
  if (!outcome.damagedInput.empty() && outcome.damagedInput != input) {
    where += " (entry " + outcome.damagedInput + ")";
  }
  char text[640];
  if (!outcome.skipped.empty()) {
    std::snprintf(text, sizeof text,
                  "warning: %s: %s; the datalog holds every part completed outside them",
                  where.c_str(), outcome.damageText().c_str());
    return text;
  }
  // Recovery reads on after damage in the middle of a file, not after a cut at its end.
  const char* const suggestion = "; --recover reads on after the damage";
  switch (outcome.damage) {
    case vantu::DamageKind::InvalidHeader:
      std::snprintf(text, sizeof text,
                    "warning: %s is damaged at byte %lld (record %lld): invalid record header; "
                    "everything from there on is lost, the datalog holds the parts before it%s",
                    where.c_str(), outcome.damageOffset, outcome.damageRecord, suggestion);
      break;
    case vantu::DamageKind::CutShort:
      std::snprintf(text, sizeof text,
                    "warning: %s is cut short at byte %lld (record %lld): that record and "
                    "everything after it are lost, the datalog holds the parts before it",
                    where.c_str(), outcome.damageOffset, outcome.damageRecord);
      break;
    case vantu::DamageKind::InvalidRecords:
      std::snprintf(text, sizeof text,
                    "warning: %s holds %lld invalid records, the first at byte %lld (record "
                    "%lld): they were skipped%s",
                    where.c_str(), outcome.invalidRecords, outcome.damageOffset,
                    outcome.damageRecord, suggestion);
      break;
    default:
      std::snprintf(text, sizeof text, "warning: %s is damaged at byte %lld (record %lld)",
                    where.c_str(), outcome.damageOffset, outcome.damageRecord);
      break;
  }
  return text;
}

// Applies the command line's settings to a printer just built on `reader` (the selected-tests
// file is read separately, from the copy made before the conversion). False with `error` set
// for a bad Last_DTR bin list.
bool configure(const Options& options, vantu::StdfReader& reader, DataLogCsvPrinter& printer,
               std::vector<std::string>& messages, std::string& error) {
  vantu::ConversionOptions settings = options.conversion;
  settings.testsFile.clear();  // read from the copy
  // A workbook's Limits sheet is made from the limits file.
  settings.limitsFile = settings.limitsFile || options.format == OutputFormat::Xlsx;
  return vantu::applyConversionOptions(settings, reader, printer, messages, error);
}

// Converts `from` to UTF-8 in place (through a sibling file). False when it failed (reported).
bool transcodeInPlace(const std::string& from) {
  if (!vantu::transcodeFileToUtf8(from)) {
    report("cannot convert " + from + " to UTF-8: " + errnoText());
    return false;
  }
  return true;
}

// Makes the workbook `output` from the datalog `temp` (and its limits file) and puts it in place;
// the limits file goes beside it only with --limits-file. Nothing is left under `output` when it
// fails (reported); the caller removes the temporary datalog.
bool writeWorkbookInPlace(const Options& options, const std::string& temp,
                          const std::string& output) {
  const std::string book = output + ".tmp.xlsx";
  std::string error;
  if (!vantu::writeWorkbook(temp, temp + ".limits", book, error)) {
    removeIfPresent(book);
    report(error);
    return false;
  }
  if (std::rename(book.c_str(), output.c_str()) != 0) {
    report("cannot rename " + book + " to " + output + ": " + errnoText());
    removeIfPresent(book);
    return false;
  }
  const std::string limits = temp + ".limits";
  if (options.conversion.limitsFile &&
      std::rename(limits.c_str(), (output + ".limits").c_str()) != 0) {
    report("cannot rename " + limits + " to " + output + ".limits: " + errnoText());
    return false;
  }
  removeIfPresent(temp);
  removeIfPresent(limits);
  return true;
}

}  // namespace

ConversionReport convertInputs(const Options& options, const std::vector<std::string>& inputs,
                               const std::string& output, ProgressLine& progress) {
  ConversionReport result;
  const bool toStdout = output == "-";

  // Checks that need no conversion come first, so that a failure leaves everything as it was.
  bool inputsOk = true;
  for (const std::string& input : inputs) {
    if (!inputOpens(input)) inputsOk = false;
  }
  if (!inputsOk) return result;
  if (!toStdout) {
    for (const std::string& input : inputs) {
      if (sameFile(input, output)) {
        report("output " + output + " is the input file " + input + "; not overwriting it");
        return result;
      }
    }
  }
  const std::string temp = toStdout ? "" : output + ".tmp";
  const std::string tempLimits = temp + ".limits";
  if (!toStdout) {
    FILE* probe = std::fopen(temp.c_str(), "w");
    if (probe == nullptr) {
      report("cannot create " + temp + ": " + errnoText());
      return result;
    }
    std::fclose(probe);
  }
  auto discard = [&] {
    if (toStdout) return;
    removeIfPresent(temp);
    removeIfPresent(tempLimits);
  };
  std::string testsCopy;
  if (!options.conversion.testsFile.empty()) {
    testsCopy = copyTestsFile(options.conversion.testsFile);
    if (testsCopy.empty()) {
      discard();
      return result;
    }
  }

  bool failed = false;
  bool badSetting = false;
  bool damaged = false;
  std::vector<std::string> warnings;
  // The library's lines: nowhere with -q; with -v every line, notes on standard output (on
  // standard error when the datalog goes there); else its warnings only.
  StderrSink toStderr;
  WarningsSink warningsOnly;
  vantu::DiagnosticSink& diagnostics = options.quiet ? vantu::discardedDiagnostics()
                                       : !options.verbose
                                           ? static_cast<vantu::DiagnosticSink&>(warningsOnly)
                                       : toStdout ? static_cast<vantu::DiagnosticSink&>(toStderr)
                                                  : vantu::standardDiagnostics();
  {
    std::unique_ptr<StdoutPump> pump;
    std::string printerOutput = temp;
    if (toStdout) {
      pump = std::make_unique<StdoutPump>(STDOUT_FILENO, options.conversion.utf8);
      if (!pump->ok()) {
        report(std::string("cannot create a pipe: ") + errnoText());
        if (!testsCopy.empty()) removeIfPresent(testsCopy);
        return result;
      }
      printerOutput = pump->writerName();
    }
    try {
      vantu::StdfReader reader;
      reader.setDiagnostics(&diagnostics);
      progress.watch(&reader);
      // The line stops looking at the reader before the reader goes, however this scope ends.
      struct Unwatch {
        ProgressLine& line;
        ~Unwatch() { line.watch(nullptr); }
      } unwatch{progress};
      CountingPrinter printer(reader, printerOutput.c_str(), progress);
      if (pump) pump->releaseWriter();
      if (printer.getOutputFile() == nullptr) {
        report("cannot create " + (toStdout ? std::string("the datalog pipe") : temp));
        failed = true;
      }
      std::vector<std::string> messages;
      std::string settingError;
      if (!configure(options, reader, printer, messages, settingError)) {
        // Only a bin list of --last-dtr that is not made of numbers gets here.
        report("bad --last-dtr pattern: " + settingError);
        badSetting = true;
        failed = true;
      }
      if (!testsCopy.empty()) {
        printer.setUseSelectedTests(true);
        printer.readSelectedTests(testsCopy, messages);
      }
      int64_t inputBytes = 0;
      for (const std::string& input : inputs) {
        const int64_t bytes = vantu::twoPassInputBytes(input);
        inputBytes = bytes < 0 || inputBytes < 0 ? -1 : inputBytes + bytes;
      }
      vantu::planTwoPassConversion(printer, reader, inputBytes, [&] {
        for (const std::string& input : inputs) {
          std::string text;
          reader.readFile(input.c_str(), text, false, 0);
        }
      });
      for (size_t i = 0; i < inputs.size() && !failed; ++i) {
        progress.beginInput(inputs[i]);
        std::string text;
        reader.readFile(inputs[i].c_str(), text, false, 0);
        const vantu::ReadOutcome& outcome = reader.getLastOutcome();
        if (outcome.status == vantu::ReadStatus::CannotOpen) {
          report(outcome.cannotReadText(inputs[i]));
          failed = true;
        } else if (outcome.status == vantu::ReadStatus::Aborted) {
          report("reading " + inputs[i] + " was stopped");
          failed = true;
        } else if (outcome.status == vantu::ReadStatus::Damaged) {
          damaged = true;
          warnings.push_back(damageWarning(inputs[i], outcome));
        } else if (!outcome.noPartsText(inputs[i]).empty()) {
          warnings.push_back("warning: " + outcome.noPartsText(inputs[i]));
        }
      }
      progress.beginWriting();
      printer.finish(messages);
      progress.stop();
      if (!printer.spillError().empty()) {
        // Parts that could not move out stayed in memory; parts that could not be read back
        // are missing, and the output counts as failed.
        if (printer.outputWriteFailed()) {
          report(printer.spillError());
        } else {
          warnings.push_back("warning: " + printer.spillError() + " (parts kept in memory)");
        }
      }
      if (printer.outputWriteFailed()) {
        report("could not write the datalog " +
               (toStdout ? std::string("to standard output") : output) +
               " completely (disk full or I/O error)");
        failed = true;
      }
      result.parts = printer.rows();
      result.testColumns = static_cast<long long>(printer.getSortedTests().size());
    } catch (const std::exception& e) {
      progress.stop();
      report(std::string("conversion failed: ") + e.what());
      failed = true;
    }
    if (pump && !pump->finish()) {
      report("could not write the datalog to standard output: " + errnoText());
      failed = true;
    }
  }
  if (!testsCopy.empty()) removeIfPresent(testsCopy);  // the printer deleted it already
  if (failed) {
    discard();
    if (badSetting) result.status = kExitUsage;
    return result;
  }

  if (options.format == OutputFormat::Xlsx) {
    if (!writeWorkbookInPlace(options, temp, output)) {
      discard();
      return result;
    }
  } else if (!toStdout) {
    struct stat info {};
    const bool limitsMade = ::stat(tempLimits.c_str(), &info) == 0;
    if (options.conversion.utf8 &&
        (!transcodeInPlace(temp) || (limitsMade && !transcodeInPlace(tempLimits)))) {
      discard();
      return result;
    }
    if (!vantu::platform::replaceFile(temp, output)) {
      report("cannot rename " + temp + " to " + output + ": " + errnoText() +
             " (the datalog stays in " + temp + ")");
      return result;
    }
    if (limitsMade && !vantu::platform::replaceFile(tempLimits, output + ".limits")) {
      report("cannot rename " + tempLimits + " to " + output + ".limits: " + errnoText());
      return result;
    }
  }
  for (const std::string& warning : warnings) report(warning);
  result.status = damaged ? kExitDamaged : kExitOk;
  return result;
}

}  // namespace stdfconv
