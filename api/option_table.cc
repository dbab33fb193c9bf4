// The table of conversion options, the setting of ConversionOptions fields from option values,
// and the option lines of the help text.
#include "api/option_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace vantu {
namespace {

using G = OptionGroup;
using K = OptionKind;

// Column where the help text of an option starts.
constexpr size_t kHelpColumn = 27;

// clang-format off
constexpr OptionSpec kOptions[] = {
    {OptionId::kOutput, "output", 'o', K::kValue, "FILE", nullptr, G::kOutput, false, false, false,
     nullptr, "all inputs into one datalog FILE; - is standard output"},
    {OptionId::kOutputDir, "output-dir", 'd', K::kValue, "DIR", nullptr, G::kOutput, false, false,
     false, nullptr, "one datalog per input: DIR/<input file name>.csv"},
    {OptionId::kJobs, "jobs", 'j', K::kValue, "N", nullptr, G::kOutput, false, false, false,
     nullptr, "with -d, convert up to N inputs at once (default 1)"},
    {OptionId::kLimits, "limits", 0, K::kSwitch, nullptr, nullptr, G::kDatalog, false, true, true,
     "limits", "Unit, Low Limit and High Limit lines (default on)"},
    {OptionId::kLimitsFile, "limits-file", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true,
     true, "limits_file", "also write OUTPUT.limits, one line per test column"},
    {OptionId::kPf, "pf", 0, K::kSwitch, nullptr, nullptr, G::kDatalog, false, true, true, "pf",
     "a pass/fail column after each test (default on)"},
    {OptionId::kColumns, "columns", 0, K::kValue, "LIST", nullptr, G::kDatalog, false, true, true,
     "columns", "title parts, comma-separated: name, number, units\n(default name,number)"},
    {OptionId::kScale, "scale", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true, true,
     "scale", "results, limits and units scaled with unit prefixes\n"
              "(limit lines and limits file alike)"},
    {OptionId::kMulti, "multi", 0, K::kValue, "pins|rows", "pins|rows", G::kDatalog, false, true,
     true, "multi", "multi-result tests: a column per pin, or extra rows"},
    {OptionId::kFtr, "ftr", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true, true, "ftr",
     "functional tests even without pass/fail columns"},
    {OptionId::kConditions, "conditions", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true,
     true, "conditions", "test conditions from DTR texts, a row per condition"},
    {OptionId::kLastDtr, "last-dtr", 0, K::kValue, "PATTERN", nullptr, G::kDatalog, true, true,
     true, "last_dtr", "a Last_DTR column for DTR texts holding PATTERN\n(repeatable)"},
    {OptionId::kUnique, "unique", 0, K::kValue, "xy|serial", "xy|serial", G::kDatalog, false, true,
     true, "unique", "a retested part replaces the earlier one with the same\n"
                     "coordinates or serial"},
    {OptionId::kTests, "tests", 0, K::kValue, "FILE", nullptr, G::kDatalog, false, true, true,
     "tests", "only the tests whose titles FILE lists (tab-separated);\nFILE is left as it is"},
    {OptionId::kTrackByName, "track-by-name", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false,
     true, true, "track_by_name", "tell tests apart by name rather than by number"},
    {OptionId::kPreferTsrNames, "prefer-tsr-names", 0, K::kFlag, nullptr, nullptr, G::kDatalog,
     false, true, true, "prefer_tsr_names", "test names of TSR records replace the names known"},
    {OptionId::kDropEmptyColumns, "drop-empty-columns", 0, K::kFlag, nullptr, nullptr, G::kDatalog,
     false, true, true, "drop_empty_columns", "leave out lot and equipment columns without values"},
    {OptionId::kAllRecords, "all-records", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true,
     true, "all_records", "take every record type, not only those needed"},
    {OptionId::kRecover, "recover", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true, true,
     "recover", "after damage in the middle of a file, read on from the\n"
                "next records (parts the damage cut are dropped)"},
    {OptionId::kLimitsOnly, "limits-only", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true,
     true, "limits_only", "header and limit lines only (then --no-pf and\n"
                          "--columns name unless given)"},
    {OptionId::kFormat, "format", 0, K::kValue, "csv|xlsx", "csv|xlsx", G::kDatalog, false, false,
     true, "format", "the datalog CSV (default) or an Excel workbook: sheets\n"
                     "Datalog, Limits and Bins (-d names it <input>.xlsx)"},
    {OptionId::kEncoding, "encoding", 0, K::kValue, "raw|utf-8", "raw|utf-8", G::kDatalog, false,
     true, true, "encoding", "text as the file's bytes (default) or converted from\n"
                             "Windows-1252 to UTF-8"},
    {OptionId::kFollow, "follow", 0, K::kFlag, nullptr, nullptr, G::kDatalog, false, true, true,
     "follow", "follow an input that is still being written until its MRR\n"
               "(compressed inputs too)"},
    {OptionId::kMaxMemory, "max-memory", 0, K::kValue, "SIZE", nullptr, G::kMemory, false, true,
     false, "max_memory", "memory a conversion may hold, in bytes or with a K, M or\n"
                          "G suffix (default 1G; 0 is no limit); past half of it,\n"
                          "parts move to an unnamed file in $TMPDIR (else /tmp)\n"
                          "until they are printed, with the same datalog"},
    {OptionId::kProgress, "progress", 0, K::kSwitch, nullptr, nullptr, G::kMessages, false, false,
     false, nullptr, "a progress line on standard error (default: on when\n"
                     "standard error is a terminal)"},
    {OptionId::kQuiet, "quiet", 'q', K::kFlag, nullptr, nullptr, G::kMessages, false, false, false,
     nullptr, "none of the library's lines, on either output, and no\n"
              "summary of -d (failures and damage are still told)"},
    {OptionId::kVerbose, "verbose", 'v', K::kFlag, nullptr, nullptr, G::kMessages, false, false,
     false, nullptr, "with -o or -d, the library's notes too (such as each\n"
                     "lot's test column header line), on standard output\n"
                     "(on standard error with -o -)"},
    {OptionId::kHelp, "help", 'h', K::kFlag, nullptr, nullptr, G::kMessages, false, false, false,
     nullptr, "this text"},
    {OptionId::kVersion, "version", 0, K::kFlag, nullptr, nullptr, G::kMessages, false, false,
     false, nullptr, "the version"},
    {OptionId::kBatchItem, "batch-item", 0, K::kValue, "N", nullptr, G::kInternal, false, false,
     false, nullptr, ""},
    {OptionId::kReportFd, "report-fd", 0, K::kValue, "FD", nullptr, G::kInternal, false, false,
     false, nullptr, ""},
};
// clang-format on

// optionSpec() indexes the table by id.
constexpr bool tableInIdOrder() {
  // Checked at compile time: each entry's id must equal its index, because optionSpec() reads
  // kOptions[id] directly. An entry out of place would otherwise make optionSpec() hand back
  // another option's spec; the static_assert below turns that into a build error.
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    if (static_cast<size_t>(kOptions[i].id) != i) return false;
  }
  return true;
}
static_assert(tableInIdOrder(), "kOptions must list every OptionId in order");

// The words of a choices text "a|b|c", as a message lists them: "a, b or c".
std::string choiceList(std::string_view choices) {
  // Splits on '|' and joins the words with ", ", using " or " before the last one. For example,
  // "pins|rows" gives "pins or rows", and "a|b|c" gives "a, b or c". On the last word bar is npos,
  // and substr clamps the count npos - start to the rest of the text.
  std::string list;
  size_t start = 0;
  while (true) {
    const size_t bar = choices.find('|', start);
    const std::string_view word = choices.substr(start, bar - start);
    if (!list.empty()) list += bar == std::string_view::npos ? " or " : ", ";
    list += word;
    if (bar == std::string_view::npos) return list;
    start = bar + 1;
  }
}

// Compares whole words only, so "pin" is not a choice of "pins|rows". The loop ends after the word
// that follows the last '|'.
bool isChoice(std::string_view choices, std::string_view value) {
  size_t start = 0;
  while (true) {
    const size_t bar = choices.find('|', start);
    if (choices.substr(start, bar - start) == value) return true;
    if (bar == std::string_view::npos) return false;
    start = bar + 1;
  }
}

// getline yields no item after a trailing comma, so "name," would pass with one part; the
// list.back() test refuses it. When parts is empty, the || skips list.back(), so back() is never
// called on an empty list. On failure, parts may hold the items read so far; setOption keeps its
// own vector, so options stays unchanged.
bool parseColumns(std::string_view list, std::vector<TitlePart>& parts, std::string& error) {
  parts.clear();
  std::stringstream stream{std::string(list)};
  std::string item;
  while (std::getline(stream, item, ',')) {
    TitlePart part;
    if (!parseTitlePart(item, part)) {
      error = "unknown --columns part \"" + item + "\" (name, number or units)";
      return false;
    }
    parts.push_back(part);
  }
  if (parts.empty() || list.back() == ',') {
    error = "--columns needs a comma-separated list of name, number and units";
    return false;
  }
  return true;
}

}  // namespace

std::span<const OptionSpec> optionTable() {
  return kOptions;
}

// No range check: the index is valid because the static_assert above ties every entry to its id's
// position.
const OptionSpec& optionSpec(OptionId id) {
  return kOptions[static_cast<size_t>(id)];
}

// Linear search on hostName; entries with a null hostName (such as output, jobs or quiet) are
// never found. The first match is returned.
const OptionSpec* findHostOption(std::string_view name) {
  for (const OptionSpec& opt : kOptions) {
    if (opt.hostName != nullptr && name == opt.hostName) return &opt;
  }
  return nullptr;
}

// Only a switch turned off gets the "--no-" prefix. For example, pf off gives "--no-pf", while
// limits-file off still gives "--limits-file".
std::string optionSpelling(const OptionSpec& opt, bool on) {
  return std::string(on || opt.kind != OptionKind::kSwitch ? "--" : "--no-") + opt.name;
}

// A leading digit is required, so strtoull's acceptance of spaces and signs never comes into play.
// errno catches a number too large for unsigned long long.
bool parseSize(std::string_view text, uint64_t& bytes) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  const std::string owned(text);
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(owned.c_str(), &end, 10);
  if (errno != 0) return false;
  int shift = 0;
  // At most one suffix letter, case-insensitive, each a power of 1024. For example, "2k" gives
  // 2048 and "1G" gives 1073741824. Any other character, as in "1.5G", fails.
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
  // The suffix must be the last character, so "1KB" is refused.
  if (*end != '\0' && end[1] != '\0') return false;
  // Refuses numbers whose shifted value would lose high bits. With G, anything above UINT64_MAX >>
  // 30 fails.
  if (shift != 0 && number > (UINT64_MAX >> shift)) return false;
  bytes = static_cast<uint64_t>(number) << shift;
  return true;
}

bool setOption(const OptionSpec& opt, bool on, std::string_view value, ConversionOptions& options,
               std::string& error) {
  // The option's own spelling, used in every error message below.
  const std::string spelling = optionSpelling(opt);
  // The utf8 spelling of utf-8 is taken too, as it always was.
  const bool utf8Alias = opt.id == OptionId::kEncoding && value == "utf8";
  // Only value options with a choices text are checked here. Columns, tests, last-dtr and
  // max-memory values reach the switch unchecked, and each case handles its own.
  if (opt.kind == OptionKind::kValue && opt.choices != nullptr && !isChoice(opt.choices, value) &&
      !utf8Alias) {
    error = spelling + " takes " + choiceList(opt.choices) + ", not \"" + std::string(value) + "\"";
    return false;
  }
  switch (opt.id) {
    case OptionId::kLimits:
      options.limits = on;
      return true;
    case OptionId::kLimitsFile:
      options.limitsFile = on;
      return true;
    case OptionId::kPf:
      options.pf = on;
      return true;
    case OptionId::kColumns: {
      std::vector<TitlePart> parts;
      if (!parseColumns(value, parts, error)) return false;
      options.columns = std::move(parts);
      return true;
    }
    case OptionId::kScale:
      options.scale = on;
      return true;
    // The value has passed the choice check, so anything other than "pins" is "rows". Both layouts
    // may end up set.
    case OptionId::kMulti:
      // Each use turns its layout on; neither turns the other off.
      (value == "pins" ? options.multiPins : options.multiRows) = true;
      return true;
    case OptionId::kFtr:
      options.ftr = on;
      return true;
    case OptionId::kConditions:
      options.conditions = on;
      return true;
    // Repeatable: each use appends its pattern, and nothing clears the earlier ones.
    case OptionId::kLastDtr:
      options.lastDtr.emplace_back(value);
      return true;
    // As with multi, the checked value is either "xy" or "serial", and each use only turns its own
    // mode on.
    case OptionId::kUnique:
      (value == "xy" ? options.uniqueXy : options.uniqueSerial) = true;
      return true;
    case OptionId::kTests:
      options.testsFile = std::string(value);
      return true;
    case OptionId::kTrackByName:
      options.trackByName = on;
      return true;
    case OptionId::kPreferTsrNames:
      options.preferTsrNames = on;
      return true;
    case OptionId::kDropEmptyColumns:
      options.dropEmptyColumns = on;
      return true;
    case OptionId::kAllRecords:
      options.allRecords = on;
      return true;
    case OptionId::kRecover:
      options.recover = on;
      return true;
    case OptionId::kLimitsOnly:
      options.limitsOnly = on;
      return true;
    // Any accepted value other than "raw" ("utf-8" or the utf8 alias) turns conversion on.
    case OptionId::kEncoding:
      options.utf8 = value != "raw";
      return true;
    case OptionId::kFollow:
      options.follow = on;
      return true;
    // Zero is accepted and stored as it is; the help text gives 0 as no limit.
    case OptionId::kMaxMemory: {
      uint64_t bytes = 0;
      if (!parseSize(value, bytes)) {
        error = spelling + " needs a size in bytes with an optional K, M or G suffix, not \"" +
                std::string(value) + "\"";
        return false;
      }
      options.maxMemory = bytes;
      return true;
    }
    // Reached by options without a ConversionOptions field, such as --output, --jobs, --quiet, and
    // also --format, which has a host name but no case here.
    default:
      error = spelling + " is not a conversion setting";
      return false;
  }
}

// Builds one line per option of the group, in table order, with the option's help text starting at
// kHelpColumn.
std::string optionHelp(OptionGroup group) {
  std::string text;
  for (const OptionSpec& opt : kOptions) {
    if (opt.group != group) continue;
    std::string label = "  ";
    if (opt.shortName != 0) label.append("-").append(1, opt.shortName).append(", ");
    label.append("--").append(opt.name);
    if (opt.kind == OptionKind::kSwitch) label.append(", --no-").append(opt.name);
    if (opt.kind == OptionKind::kValue) label.append(" ").append(opt.valueName);
    // Pads the label to column 27, or with just two spaces when it would reach past that. For
    // example, "  -o, --output FILE" is 19 characters and gets 8 spaces. "  --progress,
    // --no-progress" is 25 characters; 25 + 2 is not over 27, so it gets 2 spaces.
    label.append(label.size() + 2 > kHelpColumn ? 2 : kHelpColumn - label.size(), ' ');
    text += label;
    // After each '\n' in a help text, 27 spaces are added, so the continuation lines line up under
    // the first one.
    for (const char* c = opt.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text.append(kHelpColumn, ' ');
    }
    // Every option ends its block with a newline, including internal options whose help text is
    // empty.
    text += '\n';
  }
  return text;
}

}  // namespace vantu
