// Internal: conversions and reads of host packages (the Python and R extensions): STDF inputs
// read through a datalog printer, the datalog written as stdfconv writes it, and how it went.
#ifndef VANTU_API_HOST_CONVERSION_H_
#define VANTU_API_HOST_CONVERSION_H_

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion_options.h"
#include "datalog/datalog_csv_printer.h"
#include "input/diagnostics.h"
#include "input/read_outcome.h"

namespace vantu {

class StdfReader;

// One input of a read: a file, or the bytes of a whole STDF file (plain or gzip) held by the
// caller for as long as the read lasts.
struct Input {
  std::string name;            // the file; for bytes, the name messages and the datalog show
  const char* data = nullptr;  // the bytes, when not null
  size_t size = 0;
};

// Asked on the reading thread after each part record; returning false stops the read (the
// inputs then count as stopped). Hosts use it to honour their interrupt key.
using KeepReading = std::function<bool()>;

// A datalog printer that asks `keepReading` (may be empty) after each part record and stops
// its reader when told to.
class PollingPrinter : public DataLogCsvPrinter {
 public:
  PollingPrinter(StdfReader& reader, const char* output, KeepReading keepReading);
  void processPrr(PRR* record) override;
  // True once keepReading returned false.
  bool stopped() const { return stopped_; }

 private:
  StdfReader& reader_;
  KeepReading keepReading_;
  bool stopped_ = false;
};

// Reads `input` through `reader`; the one place where files and bytes part ways. Returns what
// readFile returns.
bool readInput(StdfReader& reader, const Input& input, std::string& result);

// Why `input` would be refused by a read (it cannot be opened or is not STDF V4), judged from its
// start alone (StdfReader::probe); empty when it would be read. For hosts that hand out records
// lazily and must refuse before the first one.
std::string inputRefusal(const Input& input);

// The library's diagnostic lines of one call, kept for the host, which hands them to its own
// logging once the call is over (nothing of a host package writes to standard output).
class CollectedDiagnostics : public DiagnosticSink {
 public:
  using Line = std::pair<int, std::string>;  // level (0 info, 1 warning), text
  void line(DiagnosticLevel level, const std::string& text) override;
  // The lines so far, in order; the sink is empty afterwards.
  std::vector<Line> take();

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// How a conversion or a read went.
struct RunReport {
  enum class Status { Ok, Damaged, Failed };
  enum class Failure { None, Input, Output, Options, Internal, Stopped };
  Status status = Status::Failed;
  Failure failure = Failure::None;
  std::string message;  // why it failed, the damage warning, or (Ok) that an input held no parts
  std::string input;    // the input the failure or damage is about
  long long parts = 0;  // part rows
  long long testColumns = 0;
  ReadOutcome damage;  // the first damaged input's outcome (status Damaged)
  std::vector<CollectedDiagnostics::Line> diagnostics;  // the library's lines, in order
};

// One line describing the damage of `outcome` in `input`, naming the byte offset.
std::string damageMessage(const std::string& input, const ReadOutcome& outcome);

// Reads `inputs` in turn through `reader`; `report` becomes Ok (its message names the first input
// that held no parts, if any), Damaged (the first damage) or Failed (an input that cannot be read
// or is not STDF V4, or a stopped read; reading ends there).
void readInputs(StdfReader& reader, const std::vector<Input>& inputs, RunReport& report);

// Converts `inputs` into the datalog `output` (and its ".limits" file when asked), through
// "<output>.tmp", renamed into place only when complete. Every call keeps its state to itself:
// calls on several threads run at once.
RunReport convertFiles(const std::vector<Input>& inputs, const std::string& output,
                       const ConversionOptions& options, const KeepReading& keepReading = {});

}  // namespace vantu

#endif  // VANTU_API_HOST_CONVERSION_H_
