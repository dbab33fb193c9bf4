// Conversions of the extension: STDF inputs into a datalog file, written as stdfconv writes it.
#ifndef VANTU_PYTHON_SRC_CONVERSION_H_
#define VANTU_PYTHON_SRC_CONVERSION_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion_options.h"
#include "input/diagnostics.h"
#include "input/read_outcome.h"

namespace vantu {
class StdfReader;
}

namespace vantu::python {

// One input of a read: a file, or the bytes of a whole STDF file (plain or gzip) held by the
// caller for as long as the read lasts.
struct Input {
  std::string name;            // the file; for bytes, the name messages and the datalog show
  const char* data = nullptr;  // the bytes, when not null
  size_t size = 0;
};

// Reads `input` through `reader`; the one place where files and bytes part ways. Returns what
// readFile returns.
bool readInput(StdfReader& reader, const Input& input, std::string& result);

// The library's diagnostic lines of one call, kept for the Python layer, which logs them once
// it holds the GIL again (nothing of the extension writes to standard output).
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
  enum class Failure { None, Input, Output, Options, Internal };
  Status status = Status::Failed;
  Failure failure = Failure::None;
  std::string message;  // why it failed, or the damage warning
  std::string input;    // the input the failure or damage is about
  long long parts = 0;  // part rows
  long long testColumns = 0;
  ReadOutcome damage;  // the first damaged input's outcome (status Damaged)
  std::vector<CollectedDiagnostics::Line> diagnostics;  // the library's lines, in order
};

// One line describing the damage of `outcome` in `input`, naming the byte offset.
std::string damageMessage(const std::string& input, const ReadOutcome& outcome);

// Reads `inputs` in turn through `reader`; `report` becomes Ok, Damaged (the first damage) or
// Failed (an input that cannot be read or a stopped read; reading ends there).
void readInputs(StdfReader& reader, const std::vector<Input>& inputs, RunReport& report);

// Converts `inputs` into the datalog `output` (and its ".limits" file when asked), through
// "<output>.tmp", renamed into place only when complete. Call without the GIL.
RunReport convertFiles(const std::vector<Input>& inputs, const std::string& output,
                       const ConversionOptions& options);

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_CONVERSION_H_
