// convertFiles: the reader and printer driven with the shared option mapping, the datalog put in
// place only when complete.
#include "api/host_conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "api/conversion_options.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/two_pass_conversion.h"
#include "input/stdf_reader.h"
#include "store/part.h"

namespace vantu {
namespace {

// The datalog printer, counting the part rows it writes.
class CountingPrinter : public PollingPrinter {
 public:
  using PollingPrinter::PollingPrinter;
  // Adds the parts about to be printed before the base prints them. It runs on each call, so the
  // count sums over every batch written.
  void printOutput(std::vector<std::string>& messages) override {
    rows_ += static_cast<long long>(printablePartCount());
    PollingPrinter::printOutput(messages);
  }
  long long rows() const { return rows_; }

 private:
  long long rows_ = 0;
};

RunReport failed(RunReport::Failure failure, std::string message, std::string input = "") {
  RunReport report;
  report.failure = failure;
  report.message = std::move(message);
  report.input = std::move(input);
  return report;
}

}  // namespace

void CollectedDiagnostics::line(DiagnosticLevel level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Info lines are stored as 0 and every other level as 1. The lock is there because reads may
  // report from several threads.
  lines_.emplace_back(level == DiagnosticLevel::kInfo ? 0 : 1, text);
}

std::vector<CollectedDiagnostics::Line> CollectedDiagnostics::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(lines_);
}

PollingPrinter::PollingPrinter(StdfReader& reader, const char* output, KeepReading keepReading)
    : DataLogCsvPrinter(reader, output), reader_(reader), keepReading_(std::move(keepReading)) {}

void PollingPrinter::processPrr(PRR* record) {
  DataLogCsvPrinter::processPrr(record);
  // Polled after each part result record once the base has filed it. stopped_ makes the reader
  // stop only once, even if later records still arrive.
  if (keepReading_ && !stopped_ && !keepReading_()) {
    stopped_ = true;
    reader_.stopReading();
  }
}

bool readInput(StdfReader& reader, const Input& input, std::string& result) {
  // An input without data is read from the file of that name; otherwise the given bytes are read,
  // with the name used in messages.
  if (input.data == nullptr) return reader.readFile(input.name.c_str(), result, false, 0);
  return reader.readFile(input.data, input.size, input.name.c_str(), result);
}

std::string inputRefusal(const Input& input) {
  const ReadOutcome outcome = input.data == nullptr
                                  ? StdfReader::probe(input.name.c_str())
                                  : StdfReader::probe(input.data, input.size, input.name.c_str());
  // Probes without converting. Only an input that cannot be opened yields a text; damage or a lack
  // of parts gives an empty string.
  if (outcome.status != ReadStatus::CannotOpen) return std::string();
  return outcome.cannotReadText(input.name);
}

void readInputs(StdfReader& reader, const std::vector<Input>& inputs, RunReport& report) {
  // An input that cannot be opened, or whose read was stopped, replaces the whole report and ends
  // the loop; later inputs are not read. Damage does not stop the loop.
  report.status = RunReport::Status::Ok;
  for (const Input& in : inputs) {
    const std::string& input = in.name;
    std::string text;
    const bool opened = readInput(reader, in, text);
    const ReadOutcome& outcome = reader.getLastOutcome();
    if (outcome.status == ReadStatus::CannotOpen) {
      report = failed(RunReport::Failure::Input, outcome.cannotReadText(input), input);
      return;
    }
    if (outcome.status == ReadStatus::Aborted) {
      report = failed(RunReport::Failure::Input, "reading " + input + " was stopped", input);
      return;
    }
    // A read that ends early without a recorded outcome still lost data.
    const bool damaged = outcome.status == ReadStatus::Damaged || (!opened && outcome.ok());
    // Only the first damaged input is recorded. It overwrites a no-parts message kept from an
    // earlier input, because the status is still Ok then.
    if (damaged && report.status == RunReport::Status::Ok) {
      report.status = RunReport::Status::Damaged;
      report.damage = outcome;
      report.input = input;
      report.message = damageMessage(input, outcome);
    } else if (report.status == RunReport::Status::Ok && report.message.empty()) {
      // Otherwise the first input that yields a no-parts text supplies the message.
      report.message = outcome.noPartsText(input);
      if (!report.message.empty()) report.input = input;
    }
  }
}

std::string damageMessage(const std::string& input, const ReadOutcome& outcome) {
  std::string where = input;
  // Names the entry inside the input where the damage lies when it differs from the input's own
  // name.
  if (!outcome.damagedInput.empty() && outcome.damagedInput != input) {
    where += " (entry " + outcome.damagedInput + ")";
  }
  // snprintf cuts the text at 511 bytes, so a very long name cannot overrun the buffer.
  char text[512];
  switch (outcome.damage) {
    case DamageKind::InvalidHeader:
      std::snprintf(text, sizeof text,
                    "%s is damaged at byte %lld (record %lld): invalid record header; "
                    "everything from there on is lost",
                    where.c_str(), outcome.damageOffset, outcome.damageRecord);
      break;
    case DamageKind::CutShort:
      std::snprintf(text, sizeof text,
                    "%s is cut short at byte %lld (record %lld): that record and everything "
                    "after it are lost",
                    where.c_str(), outcome.damageOffset, outcome.damageRecord);
      break;
    case DamageKind::InvalidRecords:
      std::snprintf(text, sizeof text,
                    "%s holds %lld invalid records, the first at byte %lld (record %lld): "
                    "they were skipped",
                    where.c_str(), outcome.invalidRecords, outcome.damageOffset,
                    outcome.damageRecord);
      break;
    default:
      // A negative offset means no position is known.
      if (outcome.damageOffset < 0) {
        std::snprintf(text, sizeof text, "%s is damaged: reading stopped before its end",
                      where.c_str());
      } else {
        std::snprintf(text, sizeof text, "%s is damaged at byte %lld (record %lld)", where.c_str(),
                      outcome.damageOffset, outcome.damageRecord);
      }
      break;
  }
  return text;
}

RunReport convertFiles(const std::vector<Input>& inputs, const std::string& output,
                       const ConversionOptions& options, const KeepReading& keepReading) {
  for (const Input& input : inputs) {
    // Only on-disk inputs can be the output file. Inputs in memory are skipped.
    if (input.data == nullptr && sameFile(input.name, output)) {
      return failed(
          RunReport::Failure::Output,
          "output " + output + " is the input file " + input.name + "; not overwriting it",
          input.name);
    }
  }
  const std::string temp = output + ".tmp";
  const std::string tempLimits = temp + ".limits";
  // Creating the temporary file up front turns an unwritable output place into an early failure
  // with the system's reason, before any input is read.
  FILE* probe = std::fopen(temp.c_str(), "w");
  if (probe == nullptr) {
    return failed(RunReport::Failure::Output,
                  "cannot create " + temp + ": " + std::strerror(errno));
  }
  std::fclose(probe);
  auto discard = [&] {
    removeIfPresent(temp);
    removeIfPresent(tempLimits);
  };

  RunReport report;
  CollectedDiagnostics diagnostics;
  {
    try {
      StdfReader reader;
      reader.setDiagnostics(&diagnostics);
      CountingPrinter printer(reader, temp.c_str(), keepReading);
      std::vector<std::string> messages;
      std::string error;
      if (printer.getOutputFile() == nullptr) {
        report = failed(RunReport::Failure::Output, "cannot create " + temp);
      } else if (!applyConversionOptions(options, reader, printer, messages, error)) {
        report = failed(RunReport::Failure::Options, error);
      } else {
        int64_t inputBytes = 0;
        for (const Input& input : inputs) {
          const int64_t bytes = input.data != nullptr ? twoPassInputBytes(input.data, input.size)
                                                      : twoPassInputBytes(input.name);
          // The total is -1 once any size is unknown. 100 and 200 give 300; 100 and -1 give -1,
          // and it stays -1.
          inputBytes = bytes < 0 || inputBytes < 0 ? -1 : inputBytes + bytes;
        }
        // The report of a read made through this callback is dropped. The report returned comes
        // from the read that follows.
        planTwoPassConversion(printer, reader, inputBytes, [&] {
          RunReport again;
          readInputs(reader, inputs, again);
        });
        readInputs(reader, inputs, report);
        if (printer.stopped()) report.failure = RunReport::Failure::Stopped;
        if (report.status != RunReport::Status::Failed) {
          printer.finish(messages);
          if (printer.outputWriteFailed()) {
            report = failed(RunReport::Failure::Output, "could not write the datalog " + output +
                                                            " completely (disk full or I/O error)");
          } else {
            // The part rows that were actually printed, summed by CountingPrinter.
            report.parts = printer.rows();
            report.testColumns = static_cast<long long>(printer.getSortedTests().size());
          }
        }
      }
    } catch (const std::exception& e) {
      report = failed(RunReport::Failure::Internal, std::string("conversion failed: ") + e.what());
    }
  }
  report.diagnostics = diagnostics.take();
  // Any failure removes both temporary files, so no partial datalog is left at the output name.
  if (report.status == RunReport::Status::Failed) {
    discard();
    return report;
  }
  struct stat info {};
  // The limits file is moved only if the printer made one next to the temporary datalog.
  const bool limitsMade = ::stat(tempLimits.c_str(), &info) == 0;
  if (options.utf8 &&
      (!transcodeFileToUtf8(temp) || (limitsMade && !transcodeFileToUtf8(tempLimits)))) {
    // errno is taken before discard, whose removals could change it.
    const std::string why = std::strerror(errno);
    discard();
    return failed(RunReport::Failure::Output, "cannot convert " + temp + " to UTF-8: " + why);
  }
  // On failure the temporary datalog is kept and its name is given in the message.
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    return failed(RunReport::Failure::Output, "cannot rename " + temp + " to " + output + ": " +
                                                  std::strerror(errno) + " (the datalog stays in " +
                                                  temp + ")");
  }
  // The datalog is already in place by this point. A failure here reports the error but does not
  // undo that rename.
  if (limitsMade && std::rename(tempLimits.c_str(), (output + ".limits").c_str()) != 0) {
    return failed(RunReport::Failure::Output, "cannot rename " + tempLimits + " to " + output +
                                                  ".limits: " + std::strerror(errno));
  }
  return report;
}

}  // namespace vantu
