// stdfconv: converts STDF files into datalog CSVs through libvantu. The form INPUT [OUTPUT]
// converts one file with LoadStdfSimple's fixed settings; -o converts several inputs into one
// datalog and -d each input into a datalog of its own, with every printer option available.
// A datalog is written under "<output>.tmp" and renamed into place only once it is complete,
// so the output name never holds a half-written or failed datalog.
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

// The form INPUT [OUTPUT]: LoadStdfSimple with its settings and messages.
int convertSimple(const char* input, const char* output, bool quiet, bool progressOn) {
  // outputName: the final name, or empty. tempName: "<output>.tmp", or empty so that the library
  // forms a default path and writes it back into this buffer.
  char outputName[kMaxOutputName + 1] = {0};
  std::vector<char> tempName(VANTU_PATH_CAPACITY + kMaxOutputName + 8, '\0');
  if (output != nullptr) {
    if (std::strlen(output) <= kMaxOutputName) {
      std::memcpy(outputName, output, std::strlen(output) + 1);
      std::snprintf(tempName.data(), tempName.size(), "%s.tmp", outputName);
    } else {
      std::fprintf(stderr,
                   "stdfconv: output name longer than %zu characters ignored; "
                   "writing to the default path\n",
                   kMaxOutputName);
    }
  }
  const bool named = outputName[0] != '\0';

  // The rename replaces an existing output, so naming the input as output would destroy it.
  if (named) {
    if (vantu::platform::sameFile(input, outputName)) {
      std::fprintf(stderr, "stdfconv: output %s is the input file; not overwriting it\n",
                   outputName);
      return kExitFailed;
    }
  }

  // Without a writable temporary file the library would send the datalog to standard output;
  // stop here with a clear message instead.
  if (named) {
    FILE* probe = std::fopen(tempName.data(), "w");
    if (probe == nullptr) {
      std::fprintf(stderr, "stdfconv: cannot create %s: %s\n", tempName.data(),
                   std::strerror(errno));
      return kExitFailed;
    }
    std::fclose(probe);
  }

  {
    // Quiet: the library's lines go nowhere (this process runs one conversion).
    if (quiet) vantu::setDefaultDiagnostics(&vantu::discardedDiagnostics());
    // LoadStdfSimple runs its own printer: no part count on this line.
    ProgressLine progress(progressOn, false);
    progress.beginInput(input);
    LoadStdfSimple(const_cast<char*>(input), tempName.data());
    progress.stop();
    std::fflush(stdout);
    vantu::setDefaultDiagnostics(nullptr);
  }

  char message[2048];
  const int status = LoadStdfLastStatus(message, sizeof message);
  if (status != kLoadStdfOk && status != kLoadStdfInputDamaged) {
    std::fprintf(stderr, "stdfconv: %s\n", message[0] != '\0' ? message : "conversion failed");
    // The file holds at most a partial datalog: never leave it under a name a reader trusts.
    // A default-path file that could not even be created is someone else's: leave it alone.
    if (tempName[0] != '\0' && (named || status != kLoadStdfOutputError)) {
      std::remove(tempName.data());
    }
    return kExitFailed;
  }

  if (named && !vantu::platform::replaceFile(tempName.data(), outputName)) {
    const int error = errno;
    std::fprintf(stderr, "stdfconv: cannot rename %s to %s: %s (the datalog stays in %s)\n",
                 tempName.data(), outputName, std::strerror(error), tempName.data());
    return kExitFailed;
  }
  if (status == kLoadStdfInputDamaged) {
    // Damage in the middle of the file (not a cut at its end): recovery may keep what follows.
    const std::string text = message;
    const bool inTheMiddle = text.find("unknown type") != std::string::npos ||
                             text.find("invalid header") != std::string::npos;
    std::fprintf(
        stderr, "stdfconv: warning: %s%s\n", message[0] != '\0' ? message : "the input is damaged",
        inTheMiddle ? "; stdfconv --recover -o OUTPUT INPUT reads on after the damage" : "");
    return kExitDamaged;
  }
  // A note on a conversion that went well (an input that held no parts).
  if (message[0] != '\0') std::fprintf(stderr, "stdfconv: warning: %s\n", message);
  return kExitOk;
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
      return convertSimple(options.inputs[0].c_str(),
                           options.inputs.size() >= 2 ? options.inputs[1].c_str() : nullptr,
                           options.quiet, progress);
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
