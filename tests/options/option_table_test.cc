// The option table against stdfconv's parser: every conversion option of the table lands in its
// ConversionOptions field, the command-line options in theirs, refused combinations give the
// reason of ConversionOptions::validate(), and --help lists every option of the table.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/conversion_options.h"
#include "api/option_table.h"
#include "tools/stdfconv/options.h"

namespace vantu::testing {
namespace {

using stdfconv::Options;

// Parses `args` after the program name; fails the test on a refused command line.
Options Parse(std::vector<std::string> args, std::string* error = nullptr) {
  // The program name comes first so the test arguments become argv[1] onward.
  args.insert(args.begin(), "stdfconv");
  std::vector<char*> argv;
  // argv points into the strings of args, which are not changed afterwards, so the pointers stay
  // valid through the call.
  for (std::string& arg : args) argv.push_back(arg.data());
  // argv ends with a null entry as main's argv does; argc counts only args.
  argv.push_back(nullptr);
  Options options;
  std::string message;
  const bool ok =
      stdfconv::parseCommandLine(static_cast<int>(args.size()), argv.data(), options, message);
  // With an error pointer the caller expects a refusal and receives the message (empty on
  // success). Without one, a refusal fails the test.
  if (error != nullptr) {
    *error = ok ? "" : message;
  } else {
    EXPECT_TRUE(ok) << message;
  }
  return options;
}

struct ConversionCase {
  std::vector<std::string> args;  // before "-o out.csv in.stdf"
  OptionId id;                    // the table entry the case exercises
  // Sets on a default ConversionOptions exactly the fields the arguments should change.
  std::function<void(ConversionOptions&)> expect;
};

// Each case, completed with "-o out.csv in.stdf", must parse to the defaults plus expect's
// changes, and setOption through the option's host keyword must give the same settings. Every
// conversion entry in the table needs at least one case.
TEST(OptionTableTest, EveryConversionOptionParsesIntoItsField) {
  const std::vector<ConversionCase> cases = {
      {{"--limits"}, OptionId::kLimits, [](auto& o) { o.limits = true; }},
      {{"--no-limits"}, OptionId::kLimits, [](auto& o) { o.limits = false; }},
      {{"--limits-file"}, OptionId::kLimitsFile, [](auto& o) { o.limitsFile = true; }},
      {{"--pf"}, OptionId::kPf, [](auto& o) { o.pf = true; }},
      {{"--no-pf"}, OptionId::kPf, [](auto& o) { o.pf = false; }},
      {{"--columns", "units,name"},
       OptionId::kColumns,
       [](auto& o) {
         o.columns = std::vector<TitlePart>{TitlePart::Units, TitlePart::Name};
       }},
      {{"--scale"}, OptionId::kScale, [](auto& o) { o.scale = true; }},
      {{"--multi", "pins"}, OptionId::kMulti, [](auto& o) { o.multiPins = true; }},
      {{"--multi", "rows"}, OptionId::kMulti, [](auto& o) { o.multiRows = true; }},
      {{"--ftr"}, OptionId::kFtr, [](auto& o) { o.ftr = true; }},
      {{"--conditions"}, OptionId::kConditions, [](auto& o) { o.conditions = true; }},
      {{"--last-dtr", "BINS:3", "--last-dtr", "X"},
       OptionId::kLastDtr,
       [](auto& o) {
         o.lastDtr = {"BINS:3", "X"};
       }},
      {{"--unique", "xy"}, OptionId::kUnique, [](auto& o) { o.uniqueXy = true; }},
      {{"--unique", "serial"}, OptionId::kUnique, [](auto& o) { o.uniqueSerial = true; }},
      {{"--tests", "list.txt"}, OptionId::kTests, [](auto& o) { o.testsFile = "list.txt"; }},
      {{"--track-by-name"}, OptionId::kTrackByName, [](auto& o) { o.trackByName = true; }},
      {{"--prefer-tsr-names"}, OptionId::kPreferTsrNames, [](auto& o) { o.preferTsrNames = true; }},
      {{"--drop-empty-columns"},
       OptionId::kDropEmptyColumns,
       [](auto& o) { o.dropEmptyColumns = true; }},
      {{"--all-records"}, OptionId::kAllRecords, [](auto& o) { o.allRecords = true; }},
      {{"--recover"}, OptionId::kRecover, [](auto& o) { o.recover = true; }},
      {{"--limits-only"}, OptionId::kLimitsOnly, [](auto& o) { o.limitsOnly = true; }},
      {{"--encoding", "utf-8"}, OptionId::kEncoding, [](auto& o) { o.utf8 = true; }},
      {{"--encoding", "utf8"}, OptionId::kEncoding, [](auto& o) { o.utf8 = true; }},
      {{"--encoding", "raw"}, OptionId::kEncoding, [](auto&) {}},
      {{"--follow"}, OptionId::kFollow, [](auto& o) { o.follow = true; }},
      {{"--max-memory", "64K"}, OptionId::kMaxMemory, [](auto& o) { o.maxMemory = 65536; }},
      {{"--max-memory", "0"}, OptionId::kMaxMemory, [](auto& o) { o.maxMemory = 0; }},
  };
  std::set<OptionId> covered;
  for (const ConversionCase& c : cases) {
    std::vector<std::string> args = c.args;
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"-o", "out.csv", "in.stdf"});
    ConversionOptions expected;
    c.expect(expected);
    EXPECT_EQ(Parse(args).conversion, expected);
    covered.insert(c.id);

    // The same value through the host keyword gives the same settings.
    const OptionSpec& opt = optionSpec(c.id);
    ASSERT_NE(opt.hostName, nullptr);
    // The host keyword must find the very same table entry, not just an equal one.
    EXPECT_EQ(findHostOption(opt.hostName), &opt);
    ConversionOptions hosted;
    std::string error;
    // The "--no-" spellings turn an option off, and all others turn it on. For example, "--no-pf"
    // gives on false and pf false.
    const bool on = c.args[0].rfind("--no-", 0) != 0;
    // Value options come in name/value pairs, so i takes the odd indexes. For "--last-dtr BINS:3
    // --last-dtr X", i=1 gives "BINS:3" and i=3 gives "X", then 5 > 4 stops. Flag options are set
    // once with an empty value.
    for (size_t i = 1; i <= c.args.size(); i += 2) {
      const std::string value = opt.kind == OptionKind::kValue ? c.args[i] : "";
      ASSERT_TRUE(setOption(opt, on, value, hosted, error)) << error;
      if (opt.kind != OptionKind::kValue) break;
    }
    EXPECT_EQ(hosted, expected);
  }
  // Only entries marked as conversion options need a case; command-line-only entries are covered
  // by the next test.
  for (const OptionSpec& opt : optionTable()) {
    if (opt.conversion) {
      EXPECT_TRUE(covered.count(opt.id)) << opt.name << " has no case";
    }
  }
}

struct CommandLineCase {
  std::vector<std::string> args;
  std::function<bool(const Options&)> holds;
};

// The cases below pin the modes and values. "-v in.stdf out.csv" is Simple mode through two plain
// arguments, "--format" also sets anySetting, and "1M" is 1 << 20 = 1048576. A bare input keeps
// the default memory limit and default conversion options.
TEST(OptionTableTest, CommandLineOptionsParseIntoTheirFields) {
  using stdfconv::Mode;
  using stdfconv::Tristate;
  const std::vector<CommandLineCase> cases = {
      {{"-o", "out.csv", "in.stdf"},
       [](const Options& o) { return o.mode == Mode::OneOutput && o.output == "out.csv"; }},
      {{"--output=out.csv", "in.stdf"}, [](const Options& o) { return o.output == "out.csv"; }},
      {{"-d", "dir", "-j", "3", "in.stdf"},
       [](const Options& o) { return o.mode == Mode::OutputDir && o.jobs == 3; }},
      {{"--output-dir", "dir", "--jobs", "2", "in.stdf"},
       [](const Options& o) { return o.outputDir == "dir" && o.jobs == 2; }},
      {{"--format", "csv", "-o", "out.csv", "in.stdf"},
       [](const Options& o) { return o.format == stdfconv::OutputFormat::Csv && o.anySetting; }},
      {{"--progress", "-o", "o", "in.stdf"},
       [](const Options& o) { return o.progress == Tristate::On; }},
      {{"--no-progress", "-o", "o", "in.stdf"},
       [](const Options& o) { return o.progress == Tristate::Off; }},
      {{"-q", "-o", "o", "in.stdf"}, [](const Options& o) { return o.quiet && !o.verbose; }},
      {{"--verbose", "-d", "d", "in.stdf"}, [](const Options& o) { return o.verbose; }},
      {{"-v", "in.stdf", "out.csv"},
       [](const Options& o) { return o.verbose && o.mode == Mode::Simple; }},
      {{"-h"}, [](const Options& o) { return o.mode == Mode::Help; }},
      {{"--version"}, [](const Options& o) { return o.mode == Mode::Version; }},
      {{"--max-memory", "1M", "in.stdf"},
       [](const Options& o) { return o.mode == Mode::Simple && o.maxMemory() == (1u << 20); }},
      {{"in.stdf"},
       [](const Options& o) {
         return o.maxMemory() == stdfconv::kDefaultMaxMemory && o.conversion == ConversionOptions{};
       }},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_TRUE(c.holds(Parse(c.args)));
  }
}

// The expected reasons come from validate() itself, so the parser must pass its message through
// unchanged. "--limits-file" is refused only with "-o -", matching validate(true).
TEST(OptionTableTest, RefusedCombinationsGiveTheReasonOfValidate) {
  ConversionOptions both;
  both.uniqueXy = both.uniqueSerial = true;
  ConversionOptions limitsFile;
  limitsFile.limitsFile = true;
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--unique", "xy", "--unique", "serial", "-o", "out.csv", "in.stdf"}, both.validate()},
      {{"--limits-file", "-o", "-", "in.stdf"}, limitsFile.validate(true)},
  };
  for (const auto& c : cases) {
    // A case whose options validate() accepts would make the comparison meaningless.
    ASSERT_FALSE(c.reason.empty());
    std::string error;
    Parse(c.args, &error);
    EXPECT_EQ(error, c.reason);
  }
  // The same settings are fine where the rule does not apply.
  EXPECT_EQ(limitsFile.validate(false), "");
  EXPECT_EQ(ConversionOptions{}.validate(true), "");
}

TEST(OptionTableTest, HelpListsEveryOptionOfTheTable) {
  const std::string help = stdfconv::helpText();
  for (const OptionSpec& opt : optionTable()) {
    if (opt.group == OptionGroup::kInternal) {
      EXPECT_EQ(help.find(optionSpelling(opt)), std::string::npos) << opt.name;
      continue;
    }
    // Options with a short letter appear as "  -x, --name"; the rest appear as two spaces plus
    // their spelling.
    const std::string label = opt.shortName != 0
                                  ? std::string("  -") + opt.shortName + ", --" + opt.name
                                  : "  " + optionSpelling(opt);
    EXPECT_NE(help.find(label), std::string::npos) << opt.name;
  }
}

}  // namespace
}  // namespace vantu::testing
