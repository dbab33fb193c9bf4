// Internal: the one table of conversion options. Each entry names an option for the command line
// (long and short spelling), for the host packages (keyword name), says what value it takes,
// carries its help line, and sets its field of ConversionOptions. stdfconv's parser and --help,
// the Python keyword names and the R option names are all read from it.
#ifndef VANTU_API_OPTION_TABLE_H_
#define VANTU_API_OPTION_TABLE_H_

#include <span>
#include <string>
#include <string_view>

#include "api/conversion_options.h"

namespace vantu {

// Every option, in the order --help lists them.
enum class OptionId {
  kOutput,
  kOutputDir,
  kJobs,
  kLimits,
  kLimitsFile,
  kPf,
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
  kRecover,
  kLimitsOnly,
  kFormat,
  kEncoding,
  kFollow,
  kMaxMemory,
  kProgress,
  kQuiet,
  kVerbose,
  kHelp,
  kVersion,
  kBatchItem,  // internal: a batch parent runs each input in a child process
  kReportFd,   // internal: where that child reports how it went
};

// What an option takes on the command line.
enum class OptionKind {
  kFlag,    // --name turns it on (a host passes true or false)
  kSwitch,  // --name turns it on, --no-name off (a host passes true or false)
  kValue,   // --name VALUE (a host passes the value)
};

// The section of --help an option is listed under.
enum class OptionGroup { kOutput, kDatalog, kMemory, kMessages, kInternal };

struct OptionSpec {
  OptionId id;
  const char* name;  // long spelling without "--"
  char shortName;    // 0: none
  OptionKind kind;
  const char* valueName;  // kValue: the value as --help shows it ("FILE", "pins|rows")
  const char* choices;    // kValue with a fixed set of words: "pins|rows"; else null
  OptionGroup group;
  bool repeatable;       // each use adds a value (else the last one counts)
  bool conversion;       // a field of ConversionOptions, set by setOption()
  bool datalog;          // changes the datalog or the reading (not taken by INPUT [OUTPUT])
  const char* hostName;  // keyword of the Python and R functions; null: command line only
  const char* help;      // --help text; '\n' starts a continuation line
};

// The whole table; static storage.
std::span<const OptionSpec> optionTable();

// The entry of `id`; every id has one.
const OptionSpec& optionSpec(OptionId id);

// The entry with the host keyword `name` (Python and R); null when none.
const OptionSpec* findHostOption(std::string_view name);

// "--name" (or "--no-name" when `on` is false for a kSwitch), as messages show it.
std::string optionSpelling(const OptionSpec& opt, bool on = true);

// Sets the ConversionOptions field of `opt` (an entry with `conversion` true): a kFlag or
// kSwitch to `on`, a kValue from the text `value` (a repeatable one adds it). False, with
// `error` set to one line naming the option, for a value the option does not take.
bool setOption(const OptionSpec& opt, bool on, std::string_view value, ConversionOptions& options,
               std::string& error);

// Parses a size in bytes with an optional K, M or G suffix (powers of 1024); false for anything
// else.
bool parseSize(std::string_view text, uint64_t& bytes);

// The help lines of the options of `group`, as --help shows them: "  -o, --output FILE" padded
// to the column of the help text.
std::string optionHelp(OptionGroup group);

}  // namespace vantu

#endif  // VANTU_API_OPTION_TABLE_H_
