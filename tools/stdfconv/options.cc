// Parsing of stdfconv's command line with getopt_long, built from the option table, and the
// help text made from the same table.
#include "tools/stdfconv/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/option_table.h"
#include "api/xlsx_workbook.h"

namespace stdfconv {
namespace {

using vantu::OptionId;
using vantu::OptionKind;
using vantu::OptionSpec;

// getopt_long codes of options without a short spelling: above the range of characters, two
// per table entry (the second for a switch's "no-" form).
constexpr int kLongCodeBase = 256;

// The getopt_long view of the option table. Holds the "no-" spellings the entries point into.
class GetoptTable {
 public:
  // Builds the getopt_long tables from the option table in one pass. Each entry gets its long
  // name, with required_argument for a value option. Each switch also gets a "no-" spelling. Each
  // short letter is appended to the short-option string, followed by ':' when it takes a value.
  GetoptTable() {
    const auto table = vantu::optionTable();
    negations_.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      const OptionSpec& opt = table[i];
      const int argument = opt.kind == OptionKind::kValue ? required_argument : no_argument;
      // For an entry with a short letter, the "on" code is that letter, so getopt_long returns the
      // same code for "-x" and "--name" and decode() finds both by letter.
      longOptions_.push_back({opt.name, argument, nullptr, codeOf(i, true)});
      if (opt.kind == OptionKind::kSwitch) {
        negations_.push_back(std::string("no-") + opt.name);
        // The pointer stored here stays valid only because negations_ never reallocates; a
        // reallocation could move a short string's characters and leave this entry dangling.
        longOptions_.push_back({negations_.back().c_str(), no_argument, nullptr, codeOf(i, false)});
      }
      if (opt.shortName != 0) {
        shortOptions_ += opt.shortName;
        if (opt.kind == OptionKind::kValue) shortOptions_ += ':';
      }
    }
    // getopt_long stops scanning the long options at this all-zero entry.
    longOptions_.push_back({nullptr, 0, nullptr, 0});
  }

  const option* longOptions() const { return longOptions_.data(); }
  const char* shortOptions() const { return shortOptions_.c_str(); }

  // The entry of a getopt_long code, and whether it is the "on" spelling; null for none.
  static const OptionSpec* decode(int code, bool& on) {
    // Codes below kLongCodeBase are short letters, looked up by letter. Long-only codes carry the
    // table index and the on/off spelling in their offset from kLongCodeBase.
    const auto table = vantu::optionTable();
    on = true;
    if (code < kLongCodeBase) {
      for (const OptionSpec& opt : table) {
        if (opt.shortName != 0 && opt.shortName == code) return &opt;
      }
      return nullptr;
    }
    // Example: entry 3's "no-" form has code 256 + 2*3 + 1 = 263. (263 - 256) / 2 gives index 3,
    // and 7 % 2 = 1 gives on = false.
    const size_t index = static_cast<size_t>(code - kLongCodeBase) / 2;
    if (index >= table.size()) return nullptr;
    on = (code - kLongCodeBase) % 2 == 0;
    return &table[index];
  }

 private:
  static int codeOf(size_t index, bool on) {
    const OptionSpec& opt = vantu::optionTable()[index];
    // A switch with a short letter still takes an even/odd long code for its "no-" form, since
    // only the "on" spelling uses the letter.
    if (on && opt.shortName != 0) return opt.shortName;
    return kLongCodeBase + static_cast<int>(2 * index) + (on ? 0 : 1);
  }

  std::string shortOptions_ = ":";      // ':' first: a missing value is told apart
  std::vector<std::string> negations_;  // reserved up front: never moves
  std::vector<option> longOptions_;
};

// Accepts only a complete base-10 number within [low, high]. A null or empty text, trailing
// characters, overflow (errno) or a value out of range returns false. In each of those cases
// `value` is left untouched.
bool parseInt(const char* text, long low, long high, int& value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// The option of getopt_long's code as the user typed it, for messages.
std::string typed(int code) {
  bool on = true;
  const OptionSpec* opt = GetoptTable::decode(code, on);
  // A code with no table entry is shown as a single-letter short option.
  if (opt == nullptr) return std::string("-") + static_cast<char>(code);
  return vantu::optionSpelling(*opt, on);
}

// Takes one option of the command line (`value`: its argument, or null). False with `error` set
// for a value the option does not take.
bool takeOption(const OptionSpec& opt, bool on, const char* value, Options& options, bool& help,
                bool& version, std::string& error) {
  // Remembers the first datalog setting typed. parseCommandLine names it when the simple form
  // refuses settings.
  if (opt.datalog) {
    if (!options.anySetting) options.firstSetting = vantu::optionSpelling(opt, on);
    options.anySetting = true;
  }
  if (opt.conversion) {
    // Conversion settings are handed to the library with an absent argument passed as an empty
    // string.
    return vantu::setOption(opt, on, value != nullptr ? value : "", options.conversion, error);
  }
  switch (opt.id) {
    case OptionId::kOutput:
      options.output = value;
      return true;
    case OptionId::kOutputDir:
      options.outputDir = value;
      return true;
    case OptionId::kJobs:
      // The accepted range is 1 to 1024 jobs; anything else is refused with the text the user
      // typed.
      if (!parseInt(value, 1, 1024, options.jobs)) {
        error = std::string("--jobs needs a number from 1 to 1024, not \"") + value + "\"";
        return false;
      }
      return true;
    case OptionId::kFormat:
      if (std::strcmp(value, "csv") == 0) {
        options.format = OutputFormat::Csv;
      } else if (std::strcmp(value, "xlsx") == 0) {
        options.format = OutputFormat::Xlsx;
      } else {
        error = std::string("--format takes csv or xlsx, not \"") + value + "\"";
        return false;
      }
      return true;
    case OptionId::kProgress:
      options.progress = on ? Tristate::On : Tristate::Off;
      return true;
    case OptionId::kQuiet:
      options.quiet = true;
      return true;
    case OptionId::kVerbose:
      options.verbose = true;
      return true;
    case OptionId::kHelp:
      help = true;
      return true;
    case OptionId::kVersion:
      version = true;
      return true;
    // --batch-item and --report-fd are parsed like any option. They are the index and descriptor
    // that a batch child receives on its command line.
    case OptionId::kBatchItem:
      if (!parseInt(value, 0, 1 << 30, options.batchItem)) {
        error = "bad --batch-item";
        return false;
      }
      return true;
    case OptionId::kReportFd:
      if (!parseInt(value, 0, 1 << 20, options.reportFd)) {
        error = "bad --report-fd";
        return false;
      }
      return true;
    // Reached by a table entry that is neither a conversion setting nor one of the cases above.
    default:
      error = "unhandled option " + vantu::optionSpelling(opt, on);
      return false;
  }
}

}  // namespace

// Orders statuses as ok < damaged < failed < anything else (such as a usage error). On a tie `a`
// is kept. Example: worseStatus(kExitDamaged, kExitOk) returns kExitDamaged.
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
  // Options are reset first, so nothing from an earlier call carries over.
  options = Options();
  if (argc < 2) {
    options.mode = Mode::Usage;
    return true;
  }
  bool help = false;
  bool version = false;
  // opterr = 0 keeps getopt from printing its own messages. optind = 1 restarts the scan from the
  // first argument.
  const GetoptTable getopt;
  ::opterr = 0;
  ::optind = 1;
  int code;
  while ((code = getopt_long(argc, argv, getopt.shortOptions(), getopt.longOptions(), nullptr)) !=
         -1) {
    // getopt_long returns ':' for a missing value because the short-option string begins with ':'.
    // The message names a long option without any "=value" part, or the short letter from optopt.
    if (code == ':') {
      // The option as typed: a long name from the argument, a short one from its letter.
      const std::string last = argv[std::min(::optind, argc) - 1];
      error = (last.rfind("--", 0) == 0 ? last.substr(0, last.find('='))
                                        : std::string("-") + static_cast<char>(::optopt)) +
              " needs a value";
      return false;
    }
    bool on = true;
    // '?' marks an option getopt_long did not recognise. When optopt holds a code, typed() spells
    // it; otherwise the argument itself is quoted.
    const OptionSpec* opt = code == '?' ? nullptr : GetoptTable::decode(code, on);
    if (opt == nullptr) {
      error = std::string("unknown option ") +
              (::optopt != 0 ? typed(::optopt) : std::string(argv[::optind - 1]));
      return false;
    }
    if (!takeOption(*opt, on, ::optarg, options, help, version, error)) return false;
  }
  // Whatever getopt_long left after its scan becomes the list of inputs, in order.
  for (int i = ::optind; i < argc; ++i) options.inputs.push_back(argv[i]);

  // --help and --version win before any of the checks below, so they work even without inputs.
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
  // Any --jobs value other than 1 is refused without -d.
  if (options.jobs != 1 && !toDir) {
    error = "--jobs needs -d";
    return false;
  }
  if (toOne) {
    options.mode = Mode::OneOutput;
  } else if (toDir) {
    options.mode = Mode::OutputDir;
  } else {
    options.mode = Mode::Simple;
    // The simple form converts with fixed settings, so any datalog option given there is an error
    // naming the first one typed.
    if (options.anySetting) {
      error = options.firstSetting +
              " needs -o or -d (the form INPUT [OUTPUT] converts with fixed settings)";
      return false;
    }
  }
  if (options.quiet && options.verbose) {
    error = "-q and -v cannot be combined";
    return false;
  }
  // The conversion settings check themselves, told whether the datalog goes to standard output.
  const std::string refused = options.conversion.validate(options.output == "-");
  if (!refused.empty()) {
    error = refused;
    return false;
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
  return true;
}

void printUsageError(const std::string& error) {
  std::fprintf(stderr, "stdfconv: %s\n", error.c_str());
  const std::string help = helpText();
  size_t end = 0;
  // Each pass moves `end` just past the next newline. After three passes the prefix holds the
  // three usage forms of the help text.
  for (int line = 0; line < 3; ++line) end = help.find('\n', end) + 1;
  std::fprintf(stderr, "%sTry 'stdfconv --help' for every option.\n", help.substr(0, end).c_str());
}

std::string usageLine(const char* program) {
  return std::string("Usage: ") + program + " <stdf file> [output file]\n";
}

std::string helpText() {
  using vantu::OptionGroup;
  using vantu::optionHelp;
  // The option sections are generated from the same option table the parser uses, so the help
  // lists every spelling the parser accepts.
  return "Usage: stdfconv INPUT [OUTPUT]\n"
         "       stdfconv [OPTIONS] -o OUTPUT INPUT...\n"
         "       stdfconv [OPTIONS] -d DIR [-j N] INPUT...\n"
         "Converts STDF V4 files (plain, compressed with gzip, bzip2, xz or zstd, or zip\n"
         "archives) into a datalog CSV; the format is told by the first bytes, not the name.\n"
         "INPUT [OUTPUT] converts one file with fixed settings (titles name::number, pass/fail\n"
         "columns, limit lines); without OUTPUT the datalog goes to a default path.\n"
         "With -o and -d, standard output holds nothing but a datalog written there: the\n"
         "library's notes appear with -v, warnings and failures go to standard error.\n"
         "\n"
         "Output:\n" +
         optionHelp(OptionGroup::kOutput) + "Datalog (with -o or -d):\n" +
         optionHelp(OptionGroup::kDatalog) + "Memory (every form):\n" +
         optionHelp(OptionGroup::kMemory) + "Messages:\n" + optionHelp(OptionGroup::kMessages) +
         "\n"
         "Exit status: 0 every datalog written from undamaged inputs; 1 a conversion failed\n"
         "(no datalog under its name); 2 bad command line; 3 datalog written, but an input\n"
         "was damaged (it holds every part read before the damage). With -d, the worst\n"
         "status of all inputs (1 before 3 before 0).\n";
}

}  // namespace stdfconv
