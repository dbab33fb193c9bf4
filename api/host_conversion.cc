// convertFiles: the conversion driver with the library's lines collected for the host.
#include "api/host_conversion.h"

#include <utility>

namespace vantu {

void CollectedDiagnostics::line(DiagnosticLevel level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(level == DiagnosticLevel::kInfo ? 0 : 1, text);
}

std::vector<CollectedDiagnostics::Line> CollectedDiagnostics::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(lines_);
}

RunReport convertFiles(const std::vector<Input>& inputs, const std::string& output,
                       const ConversionOptions& options, const KeepReading& keepReading,
                       bool workbook) {
  CollectedDiagnostics diagnostics;
  PollingObserver polling(keepReading);
  ConversionTarget target = ConversionTarget::file(output);
  target.workbook = workbook;
  RunReport report = runConversion(inputs, target, options, diagnostics, &polling);
  report.diagnostics = diagnostics.take();
  return report;
}

}  // namespace vantu
