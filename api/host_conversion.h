// Internal: conversions and reads of host packages (the Python and R extensions) through the one
// conversion driver, with the library's lines kept for the host's own logging.
#ifndef VANTU_API_HOST_CONVERSION_H_
#define VANTU_API_HOST_CONVERSION_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion.h"
#include "api/conversion_options.h"
#include "input/diagnostics.h"

namespace vantu {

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

// An observer that asks `keepReading` (may be empty) after each part record.
class PollingObserver : public ConversionObserver {
 public:
  explicit PollingObserver(KeepReading keepReading) : keepReading_(std::move(keepReading)) {}
  bool keepReading() override { return !keepReading_ || keepReading_(); }

 private:
  KeepReading keepReading_;
};

// Converts `inputs` into the datalog `output` (and its ".limits" file when asked, or the
// workbook), through "<output>.tmp", renamed into place only when complete; the library's lines
// come back in the report. Calls on several threads run at once.
RunReport convertFiles(const std::vector<Input>& inputs, const std::string& output,
                       const ConversionOptions& options, const KeepReading& keepReading = {},
                       bool workbook = false);

}  // namespace vantu

#endif  // VANTU_API_HOST_CONVERSION_H_
