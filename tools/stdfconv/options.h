// The command line of stdfconv: its options, their parsing and the help text.
#ifndef VANTU_TOOLS_STDFCONV_OPTIONS_H_
#define VANTU_TOOLS_STDFCONV_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "api/conversion_options.h"

namespace stdfconv {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,       // every datalog written from undamaged inputs
  kExitFailed = 1,   // a conversion failed: no datalog under its name
  kExitUsage = 2,    // bad command line
  kExitDamaged = 3,  // datalog written, but an input was damaged
};

// The worse of two statuses: a bad command line, then a failure, then damage, then success.
int worseStatus(int a, int b);

// Parts of a column title, in the order --columns lists them.
using TitlePart = vantu::TitlePart;

enum class Mode {
  Usage,      // no argument at all: the usage line
  Help,       // -h, --help
  Version,    // --version
  Simple,     // INPUT [OUTPUT] with the fixed settings
  OneOutput,  // -o OUTPUT INPUT...
  OutputDir,  // -d DIR INPUT...
};

// Memory a conversion may hold unless --max-memory says otherwise.
constexpr uint64_t kDefaultMaxMemory = uint64_t{1} << 30;

// --progress and --no-progress, or neither.
enum class Tristate { Default, On, Off };

// What the conversion writes: the datalog CSV, or an Excel workbook made from it.
enum class OutputFormat { Csv, Xlsx };

struct Options {
  Mode mode = Mode::Usage;
  std::vector<std::string> inputs;  // positional arguments (Simple: INPUT and OUTPUT)
  std::string output;               // -o ("-" is standard output)
  std::string outputDir;            // -d
  int jobs = 1;

  // The settings of each conversion, set from the option table; the memory budget is
  // kDefaultMaxMemory unless --max-memory gives one (0: no limit).
  vantu::ConversionOptions conversion;
  OutputFormat format = OutputFormat::Csv;

  Tristate progress = Tristate::Default;
  bool quiet = false;    // no diagnostic lines at all
  bool verbose = false;  // -o and -d: the library's notes on standard output too

  // Set by a batch parent for its children (not part of the documented interface).
  int batchItem = -1;
  int reportFd = -1;

  // True when an option that changes the datalog or the reading was given (the INPUT [OUTPUT]
  // form takes none of them).
  bool anySetting = false;
  std::string firstSetting;  // the first such option as typed, for the message

  uint64_t maxMemory() const { return conversion.maxMemory.value_or(kDefaultMaxMemory); }
};

// Parses argv. On a bad command line returns false with `error` set to one line (without the
// program name).
bool parseCommandLine(int argc, char** argv, Options& options, std::string& error);

// Prints a bad command line's one line and the usage on standard error.
void printUsageError(const std::string& error);

// The text of --help; its first lines are the usage.
std::string helpText();
// The one line printed when stdfconv runs without arguments.
std::string usageLine(const char* program);

}  // namespace stdfconv

#endif  // VANTU_TOOLS_STDFCONV_OPTIONS_H_
