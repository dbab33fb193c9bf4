// runConversion: the checks before a conversion, the reader and printer driven with the shared
// option mapping, the outcome of each input, and the datalog put in place only when complete.
#include "api/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "api/load_stdf.h"
#include "api/xlsx_workbook.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/two_pass_conversion.h"
#include "input/stdf_reader.h"
#include "platform/platform.h"

namespace vantu {
namespace {

std::string errnoText(int error) {
  return std::strerror(error);
}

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
      : target_(target), utf8_(utf8), spool_(platform::createTempFile("vantu-out-")) {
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
    platform::deleteFile(spool_);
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
        appendUtf8FromWindows1252(data, size, converted);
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

// The datalog printer of a conversion: tells the observer of each part (and stops the reader
// when told to), and counts the part rows it writes. For a table it writes nothing:
// printOutput, which a zip archive calls after each entry, leaves the parts filed.
class ConversionPrinter : public DataLogCsvPrinter {
 public:
  ConversionPrinter(StdfReader& reader, const char* output, ConversionObserver& observer,
                    bool table)
      : DataLogCsvPrinter(reader, output), reader_(reader), observer_(observer), table_(table) {
    // Pieces of a second read on other threads: the writing thread asks for the host.
    setTwoPassKeepReading([this] {
      if (!stopped_ && !observer_.keepReading()) stopped_ = true;
      return !stopped_;
    });
  }

  void processPrr(PRR* record) override {
    DataLogCsvPrinter::processPrr(record);
    if (!isReplaying()) observer_.partRead();
    // Pieces of a second read on other threads leave the host alone; its thread asks.
    if (replayLane() != nullptr) return;
    if (!stopped_ && !observer_.keepReading()) {
      stopped_ = true;
      reader_.stopReading();
    }
  }
  void printOutput(std::vector<std::string>& messages) override {
    if (table_) return;
    rows_ += static_cast<long long>(printablePartCount());
    DataLogCsvPrinter::printOutput(messages);
  }
  long long rows() const { return rows_; }
  bool stopped() const { return stopped_; }

 private:
  StdfReader& reader_;
  ConversionObserver& observer_;
  const bool table_;
  long long rows_ = 0;
  bool stopped_ = false;
};

// Records a failure; the first failure of a conversion is the one reported.
void fail(RunReport& report, RunReport::Failure failure, std::string message,
          std::string input = "") {
  if (report.status == RunReport::Status::Failed) return;
  report.status = RunReport::Status::Failed;
  report.failure = failure;
  report.message = std::move(message);
  report.input = std::move(input);
}

// The files a conversion writes before they are put in place, removed when it fails.
struct Written {
  std::string datalog;  // empty: nothing to remove (standard output, a table, direct output)
  std::string limits;
  void discard() const {
    if (datalog.empty()) return;
    removeIfPresent(datalog);
    removeIfPresent(limits);
  }
};

// Reads every input through `reader` in turn, recording in `report` the first input that cannot
// be read (reading ends there, unless `goOn`) and every damage.
void readAll(StdfReader& reader, const std::vector<Input>& inputs, bool goOn,
             ConversionObserver& observer, RunReport& report) {
  for (const Input& input : inputs) {
    std::string why;
    if (goOn && input.data == nullptr && !inputOpens(input.name, why)) {
      fail(report, RunReport::Failure::Input, "cannot open input " + input.name + ": " + why,
           input.name);
    }
    observer.beginInput(input.name, reader);
    std::string result;
    readInput(reader, input, result);
    const ReadOutcome& outcome = reader.getLastOutcome();
    observer.inputRead(input.name, result, outcome);
    if (outcome.status == ReadStatus::CannotOpen) {
      fail(report, RunReport::Failure::Input, outcome.cannotReadText(input.name), input.name);
      if (!goOn) return;
    } else if (outcome.status == ReadStatus::Aborted) {
      fail(report, RunReport::Failure::Stopped, "reading " + input.name + " was stopped",
           input.name);
      return;
    } else if (outcome.damage != DamageKind::None) {
      report.damages.push_back({input.name, outcome});
      if (report.damages.size() == 1) {
        report.damage = outcome;
        if (report.status == RunReport::Status::Ok) {
          report.status = RunReport::Status::Damaged;
          report.message = outcome.damageText(input.name);
          report.input = input.name;
        }
      }
    } else if (report.status == RunReport::Status::Ok && report.message.empty()) {
      // Read without fault, but it added no row: the first such input is noted.
      report.message = outcome.noPartsText(input.name);
      if (!report.message.empty()) report.input = input.name;
    }
  }
}

// Makes the workbook `output` from the datalog `datalog` (and its limits file) and puts it in
// place; the limits file goes beside it only when `keepLimits`. Nothing is left under `output`
// when it fails.
bool writeWorkbookInPlace(const std::string& datalog, const std::string& output, bool keepLimits,
                          RunReport& report) {
  const std::string book = output + ".tmp.xlsx";
  std::string error;
  if (!writeWorkbook(datalog, datalog + ".limits", book, error)) {
    removeIfPresent(book);
    fail(report, RunReport::Failure::Output, error);
    return false;
  }
  if (!platform::replaceFile(book, output)) {
    fail(report, RunReport::Failure::Output,
         "cannot rename " + book + " to " + output + ": " + errnoText(errno));
    removeIfPresent(book);
    return false;
  }
  const std::string limits = datalog + ".limits";
  if (keepLimits && !platform::replaceFile(limits, output + ".limits")) {
    fail(report, RunReport::Failure::Output,
         "cannot rename " + limits + " to " + output + ".limits: " + errnoText(errno));
    return false;
  }
  removeIfPresent(datalog);
  removeIfPresent(limits);
  return true;
}

// Transcodes the written datalog (and its limits file) to UTF-8 and renames both into place.
bool putInPlace(const Written& written, const std::string& output, bool utf8, RunReport& report) {
  struct stat info {};
  const bool limitsMade = ::stat(written.limits.c_str(), &info) == 0;
  std::vector<std::string> transcoded;
  if (utf8) transcoded.push_back(written.datalog);
  if (utf8 && limitsMade) transcoded.push_back(written.limits);
  for (const std::string& name : transcoded) {
    if (!transcodeFileToUtf8(name)) {
      fail(report, RunReport::Failure::Output,
           "cannot convert " + name + " to UTF-8: " + errnoText(errno));
      return false;
    }
  }
  if (!platform::replaceFile(written.datalog, output)) {
    fail(report, RunReport::Failure::Output,
         "cannot rename " + written.datalog + " to " + output + ": " + errnoText(errno) +
             " (the datalog stays in " + written.datalog + ")");
    return true;  // the datalog is kept under its temporary name
  }
  if (limitsMade && !platform::replaceFile(written.limits, output + ".limits")) {
    fail(report, RunReport::Failure::Output,
         "cannot rename " + written.limits + " to " + output + ".limits: " + errnoText(errno));
  }
  return true;
}

}  // namespace

const char* RunReport::statusName(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Damaged:
      return "damaged";
    case Status::Failed:
      break;
  }
  return "failed";
}

const char* RunReport::failureName(Failure failure) {
  switch (failure) {
    case Failure::None:
      return "";
    case Failure::Input:
      return "input";
    case Failure::Output:
    case Failure::Write:
      return "output";
    case Failure::Options:
      return "options";
    case Failure::Internal:
      return "internal";
    case Failure::Stopped:
      return "stopped";
  }
  return "";
}

bool readInput(StdfReader& reader, const Input& input, std::string& result) {
  if (input.data == nullptr) return reader.readFile(input.name.c_str(), result, false, 0);
  return reader.readFile(input.data, input.size, input.name.c_str(), result);
}

std::string inputRefusal(const Input& input) {
  const ReadOutcome outcome = input.data == nullptr
                                  ? StdfReader::probe(input.name.c_str())
                                  : StdfReader::probe(input.data, input.size, input.name.c_str());
  if (outcome.status != ReadStatus::CannotOpen) return std::string();
  return outcome.cannotReadText(input.name);
}

bool inputOpens(const std::string& name, std::string& why) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    why = errnoText(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

bool defaultDatalogPath(const char* input, DiagnosticSink& diagnostics, std::string& path,
                        std::string& error) {
  std::string directory = platform::tempDirectory();
  const std::string full = platform::fullPath(input);
  const size_t slash = full.find_last_of(platform::kPathSeparators);
  std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (name.empty()) name = "output";

  std::string note;
  const std::string appData = platform::appDataDirectory();
  if (appData.empty()) {
    note = "Did not find data path";
  } else {
    const std::string kelmor = appData + platform::kPathSeparator + "kelmor";
    if (platform::makeDirectories(kelmor)) {
      directory = kelmor + platform::kPathSeparator;
    } else {
      diagnostics.line(DiagnosticLevel::kWarning,
                       "Could not create " + kelmor + "; using " + directory);
    }
  }
  path = directory + name + ".csv";
  if (path.size() >= VANTU_PATH_CAPACITY) {
    if (!note.empty()) diagnostics.line(DiagnosticLevel::kInfo, note);
    error = "default output path longer than " + std::to_string(VANTU_PATH_CAPACITY - 1) +
            " characters: " + path;
    return false;
  }
  diagnostics.line(DiagnosticLevel::kInfo, note + "output file is " + path);
  return true;
}

RunReport runConversion(const std::vector<Input>& inputs, const ConversionTarget& target,
                        const ConversionOptions& options, DiagnosticSink& diagnostics,
                        ConversionObserver* observer) {
  using Kind = ConversionTarget::Kind;
  using Failure = RunReport::Failure;
  ConversionObserver none;
  ConversionObserver& watcher = observer != nullptr ? *observer : none;
  RunReport report;
  report.status = RunReport::Status::Ok;
  const bool direct = target.kind == Kind::kDirect;
  const std::string& output = target.path;

  // Checks that need no conversion come first, so that a failure leaves everything as it was.
  if (!direct) {
    for (const Input& input : inputs) {
      std::string why;
      if (input.data == nullptr && !inputOpens(input.name, why)) {
        fail(report, Failure::Input, "cannot open input " + input.name + ": " + why, input.name);
        return report;
      }
    }
  }
  if ((target.kind == Kind::kFile || direct) && !output.empty()) {
    for (const Input& input : inputs) {
      if (input.data == nullptr && sameFile(input.name, output)) {
        fail(report, Failure::Output,
             "output " + output + " is the input file " + input.name + "; not overwriting it",
             input.name);
        if (direct) diagnostics.line(DiagnosticLevel::kWarning, report.message);
        return report;
      }
    }
  }
  Written written;
  std::string printerOutput = output;
  if (target.kind == Kind::kFile) {
    printerOutput = output + ".tmp";
    FILE* probe = std::fopen(printerOutput.c_str(), "w");
    if (probe == nullptr) {
      fail(report, Failure::Output, "cannot create " + printerOutput + ": " + errnoText(errno));
      return report;
    }
    std::fclose(probe);
    written.datalog = printerOutput;
    written.limits = printerOutput + ".limits";
  } else if (direct && !output.empty()) {
    // The printer opens (and truncates) the file right after; opening in append mode here
    // changes nothing on disk that the printer would not change anyway.
    FILE* probe = std::fopen(output.c_str(), "a");
    if (probe == nullptr) {
      fail(report, Failure::Output, "cannot create output " + output + ": " + errnoText(errno));
    } else {
      std::fclose(probe);
    }
  } else if (target.kind == Kind::kTable) {
    printerOutput = platform::nullDevice();
  }
  std::string testsCopy;
  if (!options.testsFile.empty()) {
    std::string error;
    testsCopy = copyTestsFile(options.testsFile, error);
    if (testsCopy.empty()) {
      written.discard();
      fail(report, Failure::Input, error, options.testsFile);
      return report;
    }
  }
  ConversionOptions settings = options;
  settings.testsFile.clear();  // read from the copy below
  if (target.kind == Kind::kTable) settings.limitsFile = false;
  if (target.workbook) settings.limitsFile = true;  // the Limits sheet is made from it

  {
    std::unique_ptr<StdoutPump> pump;
    if (target.kind == Kind::kStandardOutput) {
      pump = std::make_unique<StdoutPump>(STDOUT_FILENO, options.utf8);
      if (!pump->ok()) {
        if (!testsCopy.empty()) removeIfPresent(testsCopy);
        fail(report, Failure::Output, "cannot create a pipe: " + errnoText(errno));
        return report;
      }
      printerOutput = pump->writerName();
    }
    try {
      StdfReader reader;
      reader.setDiagnostics(&diagnostics);
      // The observer stops looking at the reader before the reader goes, however this ends.
      struct Finished {
        ConversionObserver& observer;
        ~Finished() { observer.finished(); }
      } finished{watcher};
      // Direct output without a name: the printer writes standard output.
      ConversionPrinter printer(reader, direct && output.empty() ? nullptr : printerOutput.c_str(),
                                watcher, target.kind == Kind::kTable);
      if (pump) pump->releaseWriter();
      if (printer.getOutputFile() == nullptr && !direct) {
        fail(report, Failure::Output,
             "cannot create " + (pump ? std::string("the datalog pipe") : printerOutput));
      }
      std::string error;
      if (report.ok() &&
          !applyConversionOptions(settings, reader, printer, report.printerMessages, error)) {
        fail(report, Failure::Options, error);
      }
      if (!testsCopy.empty()) {
        if (report.ok()) {
          printer.setUseSelectedTests(true);
          printer.readSelectedTests(testsCopy, report.printerMessages);  // deletes the copy
        }
        removeIfPresent(testsCopy);
      }
      // A second read of the same inputs may write the rows, or fill the table (see
      // two_pass_conversion.h); a limits-only table has no rows to read twice for.
      int64_t inputBytes = target.kind == Kind::kTable && options.limitsOnly ? -1 : 0;
      for (const Input& input : inputs) {
        const int64_t bytes = input.data != nullptr ? twoPassInputBytes(input.data, input.size)
                                                    : twoPassInputBytes(input.name);
        inputBytes = bytes < 0 || inputBytes < 0 ? -1 : inputBytes + bytes;
      }
      auto readAgain = [&] {
        for (const Input& input : inputs) {
          std::string result;
          readInput(reader, input, result);
        }
      };
      // ConversionPrinter leaves the test records' handlers as they are.
      printer.setPlanFromLeadingFields(true);
      std::vector<StdfDataStore::TwoPassInput> pieceInputs;
      for (const Input& input : inputs) pieceInputs.push_back({input.name, input.data, input.size});
      planTwoPassConversion(printer, reader, inputBytes, readAgain, pieceInputs,
                            target.kind == Kind::kTable && target.walksParts);
      if (report.ok() || direct) readAll(reader, inputs, direct, watcher, report);
      // A second read of damaged inputs reads them whole, as the first one did.
      if (!report.damages.empty()) printer.noteTwoPassDamage();
      if (printer.stopped() && report.ok()) fail(report, Failure::Stopped, "reading was stopped");
      if (report.ok() || direct) {
        watcher.beginWriting();
        if (target.kind == Kind::kTable) {
          target.collect(printer);
          report.parts = static_cast<long long>(printer.filedPartCount());
        } else {
          printer.finish(report.printerMessages);
          report.parts = printer.rows();
          // Stopped during the second read of a two-pass conversion.
          if (printer.stopped() && report.ok()) {
            fail(report, Failure::Stopped, "reading was stopped");
          }
        }
        report.testColumns = static_cast<long long>(printer.getSortedTests().size());
        if (!printer.spillError().empty()) {
          // Parts that could not move out stayed in memory; parts that could not be read back
          // are missing, and the output counts as failed.
          if (printer.outputWriteFailed()) {
            fail(report, Failure::Write, printer.spillError());
          } else {
            report.warnings.push_back(printer.spillError() + " (parts kept in memory)");
          }
        }
        if (printer.outputWriteFailed() && !(direct && output.empty())) {
          fail(report, Failure::Write,
               "could not write the datalog " +
                   (pump ? std::string("to standard output") : output) +
                   " completely (disk full or I/O error)");
        }
      }
      reader.setUser(nullptr);
    } catch (const std::exception& e) {
      fail(report, Failure::Internal, std::string("conversion failed: ") + e.what());
    }
    if (pump && !pump->finish()) {
      fail(report, Failure::Write,
           "could not write the datalog to standard output: " + errnoText(errno));
    }
  }
  if (!testsCopy.empty()) removeIfPresent(testsCopy);
  if (target.kind != Kind::kFile) {
    if (direct && report.ok() && options.utf8 && !output.empty() && !transcodeFileToUtf8(output)) {
      fail(report, Failure::Output, "cannot convert " + output + " to UTF-8: " + errnoText(errno));
    }
    return report;
  }
  if (!report.ok()) {
    written.discard();
    return report;
  }
  if (target.workbook) {
    if (!writeWorkbookInPlace(written.datalog, output, options.limitsFile, report)) {
      written.discard();
    }
    return report;
  }
  if (!putInPlace(written, output, options.utf8, report)) written.discard();
  return report;
}

}  // namespace vantu
