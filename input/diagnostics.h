// Diagnostic lines of the library: the interface a host implements to receive them, and the
// process default that prints them where the command-line programs always have.
#ifndef VANTU_INPUT_DIAGNOSTICS_H_
#define VANTU_INPUT_DIAGNOSTICS_H_

#include <string>

#include "vantu/platform/export.h"

namespace vantu {

// Info lines are notes about the conversion (the test column header line, the test substitution
// file); warnings are about the input (damage, skipped bytes, records of unknown type).
enum class DiagnosticLevel { kInfo, kWarning };

// Receives the library's diagnostic lines, one call per line, `line` without its line end.
// Called on the thread of the read or conversion that produces the line; a sink shared by
// conversions running at once must accept concurrent calls.
class VANTU_EXPORT DiagnosticSink {
 public:
  virtual ~DiagnosticSink();
  virtual void line(DiagnosticLevel level, const std::string& line) = 0;
};

// The process default: info lines on standard output, warnings on standard error, each followed
// by a line end. Safe to use from several threads at once (each line is one stdio call).
VANTU_EXPORT DiagnosticSink& standardDiagnostics();

// A sink that drops every line.
VANTU_EXPORT DiagnosticSink& discardedDiagnostics();

// The process default: the sink of every reader that has none of its own (and so of the load
// functions), standardDiagnostics() unless set. `sink` (not owned; null restores the standard
// sink) must live until it is replaced; set it before conversions start, not while they run.
VANTU_EXPORT void setDefaultDiagnostics(DiagnosticSink* sink);
VANTU_EXPORT DiagnosticSink& defaultDiagnostics();

}  // namespace vantu

#endif  // VANTU_INPUT_DIAGNOSTICS_H_
