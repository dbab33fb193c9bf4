// The standard and the discarding diagnostic sinks, and the process default.
#include "input/diagnostics.h"

#include <atomic>
#include <cstdio>

namespace vantu {
namespace {

class StandardSink final : public DiagnosticSink {
 public:
  void line(DiagnosticLevel level, const std::string& text) override {
    if (level == DiagnosticLevel::kInfo) {
      std::fprintf(stdout, "%s\n", text.c_str());
    } else {
      // Lines printed before on standard output come first when both go to one terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }
};

class DiscardingSink final : public DiagnosticSink {
 public:
  void line(DiagnosticLevel, const std::string&) override {}
};

// The process default sink; null means the standard one.
std::atomic<DiagnosticSink*> defaultSink{nullptr};

}  // namespace

DiagnosticSink::~DiagnosticSink() = default;

DiagnosticSink& standardDiagnostics() {
  static StandardSink sink;  // stateless
  return sink;
}

DiagnosticSink& discardedDiagnostics() {
  static DiscardingSink sink;  // stateless
  return sink;
}

void setDefaultDiagnostics(DiagnosticSink* sink) {
  defaultSink.store(sink, std::memory_order_release);
}

DiagnosticSink& defaultDiagnostics() {
  DiagnosticSink* sink = defaultSink.load(std::memory_order_acquire);
  return sink != nullptr ? *sink : standardDiagnostics();
}

}  // namespace vantu
