// stdfgen: writes a synthetic, repeatable STDF V4 lot for demos, end-to-end tests and benchmarks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/stdfgen/lot_generator.h"
#include "tools/stdfgen/output_sink.h"

namespace {

// Prints the option summary to stdout for -h and to stderr before each usage error exit.
void printUsage(FILE* to, const char* program) {
  std::fprintf(to,
               "Usage: %s -o FILE [options]\n"
               "Writes a synthetic STDF V4 lot.\n"
               "  -o, --output FILE       output file (required)\n"
               "  --parts N               parts tested (default 100)\n"
               "  --tests N               parametric tests, one PTR per part each (default 20)\n"
               "  --sites N               sites tested in parallel, 1..255 (default 4)\n"
               "  --parts-per-wafer N     parts per wafer; 0 = package test without wafers and\n"
               "                          coordinates (default 0)\n"
               "  --byte-order 1|2        1 big-endian, 2 little-endian (default 2)\n"
               "  --mpr N                 multi-result tests of 4 pins (default 0)\n"
               "  --ftr N                 functional tests (default 0)\n"
               "  --dtr                   a QUALDATA lot-data DTR and one DTR per part\n"
               "  --full                  every PTR with all optional fields (default: only the\n"
               "                          first PTR of a test carries limits and units)\n"
               "  --v4-2007               also the V4-2007 records (VUR, PSR, NMR, CNR, SSR, CDR,\n"
               "                          an STR per part); the datalog is the same\n"
               "  --seed S                seed of the values (default 1)\n"
               "  --gzip                  gzip-compressed output\n"
               "  --truth FILE            also write the expected datalog values (for tests)\n"
               "  -h, --help              this text\n",
               program);
}

// Accepts only a whole base-10 integer within [low, high] and leaves `value` untouched otherwise.
// For example, with low 1 and high 255, "12" yields 12, while "", "12x", "300" and an out-of-range
// "99999999999999999999" (ERANGE) all return false.
bool parseNumber(const char* text, long low, long high, long& value) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll reports overflow only by setting errno, so errno is cleared first to keep a stale
  // value from failing a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // A non-NUL `end` means trailing characters. The range is checked on the long long before
  // narrowing, so a value wider than long cannot wrap into range.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<long>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "stdfgen";
  vantu::stdfgen::LotOptions options;
  std::string output;
  std::string truthPath;
  bool gzip = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Used by every numeric option. A lambda cannot return from main, so a missing or bad value
    // exits with status 2 here. On success it advances `i` past the value, so the value is not
    // read as the next option.
    auto numberOption = [&](long low, long high, long& value) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], low, high, value)) {
        std::fprintf(stderr, "%s: %s needs a number from %ld to %ld\n", program, arg.c_str(), low,
                     high);
        std::exit(2);
      }
      ++i;
    };
    // Shared scratch value for numberOption. Each branch narrows it only after the range check, so
    // the int casts below cannot truncate.
    long n = 0;
    if (arg == "-h" || arg == "--help") {
      printUsage(stdout, program);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a file name\n", program, arg.c_str());
        return 2;
      }
      output = argv[++i];
    } else if (arg == "--truth") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --truth needs a file name\n", program);
        return 2;
      }
      truthPath = argv[++i];
    } else if (arg == "--parts") {
      numberOption(0, 2000000000L, n);
      options.parts = n;
    } else if (arg == "--tests") {
      numberOption(0, 1000000, n);
      options.tests = static_cast<int>(n);
    } else if (arg == "--sites") {
      numberOption(1, 255, n);
      options.sites = static_cast<int>(n);
    } else if (arg == "--parts-per-wafer") {
      numberOption(0, 1000000, n);
      options.partsPerWafer = n;
    } else if (arg == "--byte-order") {
      numberOption(1, 2, n);
      options.byteOrder = static_cast<int>(n);
    } else if (arg == "--mpr") {
      numberOption(0, 100000, n);
      options.mprTests = static_cast<int>(n);
    } else if (arg == "--ftr") {
      numberOption(0, 100000, n);
      options.ftrTests = static_cast<int>(n);
    } else if (arg == "--seed") {
      numberOption(0, 2000000000L, n);
      // The seed is capped at 2000000000 even though the field is 64 bits wide.
      options.seed = static_cast<uint64_t>(n);
    } else if (arg == "--dtr") {
      options.dtr = true;
    } else if (arg == "--v4-2007") {
      options.v4_2007 = true;
    } else if (arg == "--full") {
      options.full = true;
    } else if (arg == "--gzip") {
      gzip = true;
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
      printUsage(stderr, program);
      return 2;
    }
  }
  // Checked after the loop, so -o may appear anywhere among the options; a later -o replaces an
  // earlier one.
  if (output.empty()) {
    std::fprintf(stderr, "%s: no output file given (-o FILE)\n", program);
    printUsage(stderr, program);
    return 2;
  }
  // The sink is opened before the truth file. If the truth file cannot be created and main returns
  // early, the sink's destructor still closes the output stream.
  vantu::stdfgen::OutputSink sink;
  if (!sink.open(output, gzip)) {
    std::fprintf(stderr, "%s: %s\n", program, sink.error().c_str());
    return 1;
  }
  FILE* truth = nullptr;
  if (!truthPath.empty()) {
    truth = std::fopen(truthPath.c_str(), "w");
    if (truth == nullptr) {
      std::fprintf(stderr, "%s: cannot create %s: %s\n", program, truthPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  // generateLot writes through the sink's FILE* but closes neither stream; both are closed below.
  vantu::stdfgen::generateLot(options, sink.file(), truth);
  // Both files are closed even when the first close fails, so each failure gets its own message.
  bool ok = sink.close();
  if (!ok) std::fprintf(stderr, "%s: %s: %s\n", program, output.c_str(), sink.error().c_str());
  if (truth != nullptr && std::fclose(truth) != 0) {
    std::fprintf(stderr, "%s: writing %s failed\n", program, truthPath.c_str());
    ok = false;
  }
  if (!ok) {
    // On any failure the lot output is deleted, so no partly written lot is left behind; the truth
    // file is kept.
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
