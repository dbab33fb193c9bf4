// stdfconv: converts STDF files into datalog CSVs through libvantu. The form INPUT [OUTPUT]
// converts one file with LoadStdfSimple's fixed settings and messages; -o converts several inputs
// into one datalog and -d each input into a datalog of its own, with every printer option
// available. A datalog is written under "<output>.tmp" and renamed into place only once it is
// complete, so the output name never holds a half-written or failed datalog.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/load_stdf.h"
#include "input/diagnostics.h"
#include "platform/platform.h"
#include "store/stdf_data_store.h"
#include "tools/stdfconv/batch.h"
#include "tools/stdfconv/convert.h"
#include "tools/stdfconv/options.h"
#include "tools/stdfconv/progress.h"

namespace stdfconv {
namespace {

// Longest output name taken from the command line; a longer one is ignored as if none were given.
constexpr size_t kMaxOutputName = 512;

// A conversion holds every part until the end, so it touches hundreds of megabytes of fresh heap,
// and the first touch of each 4 KiB page costs more than the work done in it. glibc backs its heap
// with transparent huge pages only when asked through its tunables before the process starts, so
// the program asks once by running itself again with the tunable added (about a third faster on
// result-dense lots). VANTU_HUGE_PAGES=0 keeps the default heap; any failure keeps it too.
void preferHugePageHeap(char** argv) {
#if defined(__GLIBC__)
  const char* choice = std::getenv("VANTU_HUGE_PAGES");
  if (choice != nullptr && std::strcmp(choice, "0") == 0) return;
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string tunables = current != nullptr ? current : "";
  if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) return;  // asked already
  if (::access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) != 0) return;
  tunables += tunables.empty() ? "glibc.malloc.hugetlb=1" : ":glibc.malloc.hugetlb=1";
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: the program could not be run again; go on with the default heap.
#else
  (void)argv;  // other C libraries have no such switch
#endif
}

// The form INPUT [OUTPUT]: one input with LoadStdfSimple's settings and messages. A named
// output goes through "<output>.tmp"; without one (or with a name longer than kMaxOutputName)
// the datalog is written to the default path, which is printed.
int convertSimple(const std::string& input, const std::string* output, bool quiet,
                  bool progressOn) {
  vantu::DiagnosticSink& diagnostics =
      quiet ? vantu::discardedDiagnostics() : vantu::standardDiagnostics();
  vantu::ConversionTarget target;
  if (output != nullptr && output->empty()) output = nullptr;
  if (output != nullptr && output->size() > kMaxOutputName) {
    std::fprintf(stderr,
                 "stdfconv: output name longer than %zu characters ignored; "
                 "writing to the default path\n",
                 kMaxOutputName);
    output = nullptr;
  }
  if (output != nullptr) {
    target = vantu::ConversionTarget::file(*output);
  } else {
    std::string error;
    target.kind = vantu::ConversionTarget::Kind::kDirect;
    if (!vantu::defaultDatalogPath(input.c_str(), diagnostics, target.path, error)) {
      std::fflush(stdout);
      std::fprintf(stderr, "stdfconv: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  ProgressLine progress(progressOn);
  const ConversionReport result =
      runAndReport({input}, target, vantu::ConversionOptions(), diagnostics, progress,
                   "; stdfconv --recover -o OUTPUT INPUT reads on after the damage");
  std::fflush(stdout);
  // A datalog written directly to the default path holds at most a partial datalog after a
  // failure: never leave it under a name a reader trusts. A file that could not even be created
  // is someone else's: leave it alone.
  if (result.status == kExitFailed && target.kind == vantu::ConversionTarget::Kind::kDirect &&
      result.failure != vantu::RunReport::Failure::Output) {
    std::remove(target.path.c_str());
  }
  return result.status;
}

}  // namespace
}  // namespace stdfconv

int main(int argc, char** argv) {
  using namespace stdfconv;
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "stdfconv";
  if (argc < 2) {
    std::fputs(usageLine(program).c_str(), stdout);
    return kExitOk;
  }
  preferHugePageHeap(argv);

  Options options;
  std::string error;
  if (!parseCommandLine(argc, argv, options, error)) {
    printUsageError(error);
    return kExitUsage;
  }
  // Every printer made from here on, the load functions' own included, keeps to the budget.
  vantu::StdfDataStore::setDefaultMaxMemory(options.maxMemory());
  const bool progress = options.progress == Tristate::On ||
                        (options.progress == Tristate::Default && ::isatty(STDERR_FILENO) == 1);
  switch (options.mode) {
    case Mode::Usage:
      std::fputs(usageLine(program).c_str(), stdout);
      return kExitOk;
    case Mode::Help:
      std::fputs(helpText().c_str(), stdout);
      return kExitOk;
    case Mode::Version:
      std::printf("stdfconv (vantu) %s\n", VantuVersion());
      return kExitOk;
    case Mode::Simple:
      return convertSimple(options.inputs[0],
                           options.inputs.size() >= 2 ? &options.inputs[1] : nullptr, options.quiet,
                           progress);
    case Mode::OneOutput: {
      ProgressLine line(progress);
      return convertInputs(options, options.inputs, options.output, line).status;
    }
    case Mode::OutputDir:
      if (options.batchItem >= 0) return runBatchItem(options);
      return runBatch(options, argc, argv, progress);
  }
  return kExitFailed;
}
