// Parsing of stdfconv's command line with getopt_long, and the help text it documents.
#include "tools/stdfconv/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "api/xlsx_workbook.h"

namespace stdfconv {
namespace {

// Long-only options get codes above the range of characters.
enum LongCode : int {
  kLimits = 256,
  kNoLimits,
  kLimitsFile,
  kPf,
  kNoPf,
  kColumns,
  kScale,
  kMulti,
  kFtr,
  kConditions,
  kLastDtr,
  kUnique,
  kTests,
  kTrackByName,
  kPreferTsrNames,
  kDropEmptyColumns,
  kAllRecords,
  kLimitsOnly,
  kEncoding,
  kFormat,
  kFollow,
  kRecover,
  kMaxMemory,
  kProgress,
  kNoProgress,
  kVersion,
  kBatchItem,
  kReportFd,
};

const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'd'},
    {"jobs", required_argument, nullptr, 'j'},
    {"limits", no_argument, nullptr, kLimits},
    {"no-limits", no_argument, nullptr, kNoLimits},
    {"limits-file", no_argument, nullptr, kLimitsFile},
    {"pf", no_argument, nullptr, kPf},
    {"no-pf", no_argument, nullptr, kNoPf},
    {"columns", required_argument, nullptr, kColumns},
    {"scale", no_argument, nullptr, kScale},
    {"multi", required_argument, nullptr, kMulti},
    {"ftr", no_argument, nullptr, kFtr},
    {"conditions", no_argument, nullptr, kConditions},
    {"last-dtr", required_argument, nullptr, kLastDtr},
    {"unique", required_argument, nullptr, kUnique},
    {"tests", required_argument, nullptr, kTests},
    {"track-by-name", no_argument, nullptr, kTrackByName},
    {"prefer-tsr-names", no_argument, nullptr, kPreferTsrNames},
    {"drop-empty-columns", no_argument, nullptr, kDropEmptyColumns},
    {"all-records", no_argument, nullptr, kAllRecords},
    {"recover", no_argument, nullptr, kRecover},
    {"limits-only", no_argument, nullptr, kLimitsOnly},
    {"encoding", required_argument, nullptr, kEncoding},
    {"format", required_argument, nullptr, kFormat},
    {"follow", no_argument, nullptr, kFollow},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    // Internal: a batch parent runs each input in a child process of its own.
    {"batch-item", required_argument, nullptr, kBatchItem},
    {"report-fd", required_argument, nullptr, kReportFd},
    {nullptr, 0, nullptr, 0},
};

bool parseInt(const char* text, long low, long high, int& value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseColumns(const std::string& list, std::vector<TitlePart>& parts, std::string& error) {
  parts.clear();
  std::stringstream stream(list);
  std::string item;
  while (std::getline(stream, item, ',')) {
    TitlePart part;
    if (vantu::parseTitlePart(item, part)) {
      parts.push_back(part);
    } else {
      error = "unknown --columns part \"" + item + "\" (name, number or units)";
      return false;
    }
  }
  if (parts.empty() || (!list.empty() && list.back() == ',')) {
    error = "--columns needs a comma-separated list of name, number and units";
    return false;
  }
  return true;
}

// A size in bytes with an optional K, M or G suffix (powers of 1024).
bool parseSize(const char* text, uint64_t& bytes) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      break;
    case 'm':
    case 'M':
      shift = 20;
      break;
    case 'g':
    case 'G':
      shift = 30;
      break;
    default:
      return false;
  }
  if (*end != '\0' && end[1] != '\0') return false;
  if (shift != 0 && number > (UINT64_MAX >> shift)) return false;
  bytes = static_cast<uint64_t>(number) << shift;
  return true;
}

// The option as the user typed it, for messages.
std::string typed(int code) {
  for (const option& o : kLongOptions) {
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  }
  return std::string("-") + static_cast<char>(code);
}

}  // namespace

int worseStatus(int a, int b) {
  auto rank = [](int status) {
    switch (status) {
      case kExitOk:
        return 0;
      case kExitDamaged:
        return 1;
      case kExitFailed:
        return 2;
      default:
        return 3;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

bool parseCommandLine(int argc, char** argv, Options& options, std::string& error) {
  options = Options();
  if (argc < 2) {
    options.mode = Mode::Usage;
    return true;
  }
  bool help = false;
  bool version = false;
  ::opterr = 0;
  ::optind = 1;
  int code;
  while ((code = getopt_long(argc, argv, ":o:d:j:qh", kLongOptions, nullptr)) != -1) {
    const char* value = ::optarg;
    auto setting = [&] {
      if (!options.anySetting) options.firstSetting = typed(code);
      options.anySetting = true;
    };
    switch (code) {
      case 'o':
        options.output = value;
        break;
      case 'd':
        options.outputDir = value;
        break;
      case 'j':
        if (!parseInt(value, 1, 1024, options.jobs)) {
          error = std::string("--jobs needs a number from 1 to 1024, not \"") + value + "\"";
          return false;
        }
        break;
      case kLimits:
      case kNoLimits:
        setting();
        options.limits = code == kLimits ? Tristate::On : Tristate::Off;
        break;
      case kLimitsFile:
        setting();
        options.limitsFile = true;
        break;
      case kPf:
      case kNoPf:
        setting();
        options.pf = code == kPf ? Tristate::On : Tristate::Off;
        break;
      case kColumns:
        setting();
        if (!parseColumns(value, options.columns, error)) return false;
        options.columnsGiven = true;
        break;
      case kScale:
        setting();
        options.scale = true;
        break;
      case kMulti:
        setting();
        if (std::strcmp(value, "pins") == 0) {
          options.multiPins = true;
        } else if (std::strcmp(value, "rows") == 0) {
          options.multiRows = true;
        } else {
          error = std::string("--multi takes pins or rows, not \"") + value + "\"";
          return false;
        }
        break;
      case kFtr:
        setting();
        options.ftr = true;
        break;
      case kConditions:
        setting();
        options.conditions = true;
        break;
      case kLastDtr:
        setting();
        options.lastDtr.push_back(value);
        break;
      case kUnique:
        setting();
        if (std::strcmp(value, "xy") == 0) {
          options.uniqueXy = true;
        } else if (std::strcmp(value, "serial") == 0) {
          options.uniqueSerial = true;
        } else {
          error = std::string("--unique takes xy or serial, not \"") + value + "\"";
          return false;
        }
        break;
      case kTests:
        setting();
        options.testsFile = value;
        break;
      case kTrackByName:
        setting();
        options.trackByName = true;
        break;
      case kPreferTsrNames:
        setting();
        options.preferTsrNames = true;
        break;
      case kDropEmptyColumns:
        setting();
        options.dropEmptyColumns = true;
        break;
      case kAllRecords:
        setting();
        options.allRecords = true;
        break;
      case kRecover:
        setting();
        options.recover = true;
        break;
      case kLimitsOnly:
        setting();
        options.limitsOnly = true;
        break;
      case kEncoding:
        setting();
        if (std::strcmp(value, "raw") == 0) {
          options.utf8 = false;
        } else if (std::strcmp(value, "utf-8") == 0 || std::strcmp(value, "utf8") == 0) {
          options.utf8 = true;
        } else {
          error = std::string("--encoding takes raw or utf-8, not \"") + value + "\"";
          return false;
        }
        break;
      case kFormat:
        setting();
        if (std::strcmp(value, "csv") == 0) {
          options.format = OutputFormat::Csv;
        } else if (std::strcmp(value, "xlsx") == 0) {
          options.format = OutputFormat::Xlsx;
        } else {
          error = std::string("--format takes csv or xlsx, not \"") + value + "\"";
          return false;
        }
        break;
      case kFollow:
        setting();
        options.follow = true;
        break;
      case kMaxMemory:
        if (!parseSize(value, options.maxMemory)) {
          error = std::string(
                      "--max-memory needs a size in bytes with an optional K, M or G "
                      "suffix, not \"") +
                  value + "\"";
          return false;
        }
        break;
      case kProgress:
        options.progress = Tristate::On;
        break;
      case kNoProgress:
        options.progress = Tristate::Off;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      case kBatchItem:
        if (!parseInt(value, 0, 1 << 30, options.batchItem)) {
          error = "bad --batch-item";
          return false;
        }
        break;
      case kReportFd:
        if (!parseInt(value, 0, 1 << 20, options.reportFd)) {
          error = "bad --report-fd";
          return false;
        }
        break;
      case ':': {
        // The option as typed: a long name from the argument, a short one from its letter.
        const std::string last = argv[std::min(::optind, argc) - 1];
        error = (last.rfind("--", 0) == 0 ? last.substr(0, last.find('='))
                                          : std::string("-") + static_cast<char>(::optopt)) +
                " needs a value";
        return false;
      }
      default:
        error = std::string("unknown option ") +
                (::optopt != 0 ? typed(::optopt) : std::string(argv[::optind - 1]));
        return false;
    }
  }
  for (int i = ::optind; i < argc; ++i) options.inputs.push_back(argv[i]);

  if (help) {
    options.mode = Mode::Help;
    return true;
  }
  if (version) {
    options.mode = Mode::Version;
    return true;
  }
  const bool toOne = !options.output.empty();
  const bool toDir = !options.outputDir.empty();
  if (toOne && toDir) {
    error = "-o and -d cannot be combined";
    return false;
  }
  if (options.inputs.empty()) {
    error = "no input file given";
    return false;
  }
  if (options.jobs != 1 && !toDir) {
    error = "--jobs needs -d";
    return false;
  }
  if (toOne) {
    options.mode = Mode::OneOutput;
    if (options.output == "-" && options.limitsFile) {
      error = "--limits-file needs an output file, not standard output";
      return false;
    }
  } else if (toDir) {
    options.mode = Mode::OutputDir;
  } else {
    options.mode = Mode::Simple;
    if (options.anySetting) {
      error = options.firstSetting +
              " needs -o or -d (the form INPUT [OUTPUT] converts with fixed settings)";
      return false;
    }
  }
  if (options.format == OutputFormat::Xlsx) {
    if (options.output == "-") {
      error = "--format xlsx needs an output file, not standard output";
      return false;
    }
    if (!vantu::workbooksSupported()) {
      error = "--format xlsx is not available: this stdfconv was built without libxlsxwriter";
      return false;
    }
  }
  if (options.uniqueXy && options.uniqueSerial) {
    error = "--unique takes xy or serial, not both";
    return false;
  }
  return true;
}

void printUsageError(const std::string& error) {
  std::fprintf(stderr, "stdfconv: %s\n", error.c_str());
  const std::string help = helpText();
  size_t end = 0;
  for (int line = 0; line < 3; ++line) end = help.find('\n', end) + 1;
  std::fprintf(stderr, "%sTry 'stdfconv --help' for every option.\n", help.substr(0, end).c_str());
}

std::string usageLine(const char* program) {
  return std::string("Usage: ") + program + " <stdf file> [output file]\n";
}

std::string helpText() {
  return "Usage: stdfconv INPUT [OUTPUT]\n"
         "       stdfconv [OPTIONS] -o OUTPUT INPUT...\n"
         "       stdfconv [OPTIONS] -d DIR [-j N] INPUT...\n"
         "Converts STDF V4 files (plain, compressed with gzip, bzip2, xz or zstd, or zip\n"
         "archives) into a datalog CSV; the format is told by the first bytes, not the name.\n"
         "INPUT [OUTPUT] converts one file with fixed settings (titles name::number, pass/fail\n"
         "columns, limit lines); without OUTPUT the datalog goes to a default path.\n"
         "\n"
         "Output:\n"
         "  -o, --output FILE        all inputs into one datalog FILE; - is standard output\n"
         "  -d, --output-dir DIR     one datalog per input: DIR/<input file name>.csv\n"
         "  -j, --jobs N             with -d, convert up to N inputs at once (default 1)\n"
         "Datalog (with -o or -d):\n"
         "  --limits, --no-limits    Unit, Low Limit and High Limit lines (default on)\n"
         "  --limits-file            also write OUTPUT.limits, one line per test column\n"
         "  --pf, --no-pf            a pass/fail column after each test (default on)\n"
         "  --columns LIST           title parts, comma-separated: name, number, units\n"
         "                           (default name,number)\n"
         "  --scale                  results, limits and units scaled with unit prefixes\n"
         "                           (limit lines and limits file alike)\n"
         "  --multi pins|rows        multi-result tests: a column per pin, or extra rows\n"
         "  --ftr                    functional tests even without pass/fail columns\n"
         "  --conditions             test conditions from DTR texts, a row per condition\n"
         "  --last-dtr PATTERN       a Last_DTR column for DTR texts holding PATTERN\n"
         "                           (repeatable)\n"
         "  --unique xy|serial       a retested part replaces the earlier one with the same\n"
         "                           coordinates or serial\n"
         "  --tests FILE             only the tests whose titles FILE lists (tab-separated);\n"
         "                           FILE is left as it is\n"
         "  --track-by-name          tell tests apart by name rather than by number\n"
         "  --prefer-tsr-names       test names of TSR records replace the names known\n"
         "  --drop-empty-columns     leave out lot and equipment columns without values\n"
         "  --all-records            take every record type, not only those needed\n"
         "  --recover                after damage in the middle of a file, read on from the\n"
         "                           next records (parts the damage cut are dropped)\n"
         "  --limits-only            header and limit lines only (then --no-pf and\n"
         "                           --columns name unless given)\n"
         "  --format csv|xlsx        the datalog CSV (default) or an Excel workbook: sheets\n"
         "                           Datalog, Limits and Bins (-d names it <input>.xlsx)\n"
         "  --encoding raw|utf-8     text as the file's bytes (default) or converted from\n"
         "                           Windows-1252 to UTF-8\n"
         "  --follow                 follow an input that is still being written until its MRR\n"
         "                           (compressed inputs too)\n"
         "Memory (every form):\n"
         "  --max-memory SIZE        memory a conversion may hold, in bytes or with a K, M or\n"
         "                           G suffix (default 1G; 0 is no limit); past half of it,\n"
         "                           parts move to an unnamed file in $TMPDIR (else /tmp)\n"
         "                           until they are printed, with the same datalog\n"
         "Messages:\n"
         "  --progress, --no-progress  a progress line on standard error (default: on when\n"
         "                           standard error is a terminal)\n"
         "  -q, --quiet              no diagnostic lines on standard output\n"
         "  -h, --help               this text\n"
         "  --version                the version\n"
         "\n"
         "Exit status: 0 every datalog written from undamaged inputs; 1 a conversion failed\n"
         "(no datalog under its name); 2 bad command line; 3 datalog written, but an input\n"
         "was damaged (it holds every part read before the damage). With -d, the worst\n"
         "status of all inputs (1 before 3 before 0).\n";
}

}  // namespace stdfconv
