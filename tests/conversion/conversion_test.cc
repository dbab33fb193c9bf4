// The conversion driver called directly: its failure paths leave nothing behind, and every kind
// of target (a file, direct output, a table) gets the same parts of a damaged input.
#include "api/conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// The error_code overload returns false instead of throwing when the check itself fails.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A lot of `parts` parts on site 1, each with test 100 Vdd (limits 1.0 .. 1.5 V).
StdfBuilder Lot(int parts) {
  // Records go FAR, MIR, then PIR, PTR and PRR for each part (part identifier i+1), then MRR.
  StdfBuilder b(kLittleEndian);
  b.far();
  b.begin(kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1("N").c1(" ").u2(0).c1(" ");
  b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A").end();
  for (int i = 0; i < parts; ++i) {
    b.begin(kPir).u1(1).u1(1).end();
    b.begin(kPtr).u4(100).u1(1).u1(1).u1(0).u1(0).r4(1.2f).cn("Vdd").cn("");
    b.u1(0x02).u1(0).u1(0).u1(0).r4(1.0f).r4(1.5f).cn("V").end();
    b.begin(kPrr).u1(1).u1(1).u1(0).u2(1).u2(1).u2(1).i2(-32768).i2(-32768).u4(120);
    b.cn(std::to_string(i + 1)).end();
  }
  b.begin(kMrr).u4(1584180400).end();
  return b;
}

// Stops the read after the first part.
class StopAtFirstPart : public ConversionObserver {
 public:
  // Returning false makes the run end as Failure::Stopped, as the "stopped" case expects.
  bool keepReading() override { return false; }
};

struct FailureCase {
  const char* name;
  std::string input;   // the input given, relative to the test folder
  std::string output;  // the output given, relative to the test folder
  std::string testsFile;
  // true passes a StopAtFirstPart observer; false passes none. An empty testsFile leaves that
  // option unset.
  bool stop;
  RunReport::Failure failure;
  const char* message;  // in the report's message
};

TEST(ConversionTest, EachFailureIsReportedAndLeavesEverythingAsItWas) {
  TempDir dir;
  ASSERT_TRUE(Lot(3).writeTo(dir.file("lot.stdf")));
  WriteFileText(dir.file("plain"), "x");
  // Input "." is the test folder itself, a directory. nope.txt is never created, so the tests file
  // cannot be read.
  const FailureCase cases[] = {
      {"input is output", "lot.stdf", "lot.stdf", "", false, RunReport::Failure::Output,
       "is the input file"},
      {".tmp not creatable", "lot.stdf", "plain/out.csv", "", false, RunReport::Failure::Output,
       "cannot create"},
      {"cannot open", "missing.stdf", "out.csv", "", false, RunReport::Failure::Input,
       "cannot open input"},
      {"input is a directory", ".", "out.csv", "", false, RunReport::Failure::Input,
       "is not an STDF V4 file: it is a directory"},
      {"tests file unreadable", "lot.stdf", "out.csv", "nope.txt", false, RunReport::Failure::Input,
       "cannot read tests file"},
      {"stopped", "lot.stdf", "out.csv", "", true, RunReport::Failure::Stopped, "stopped"},
  };
  const std::string lotBytes = ReadFileText(dir.file("lot.stdf"));
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = dir.file(c.output);
    // A previous out.csv is planted so the check below can show that a failed run leaves it
    // untouched.
    if (c.output == "out.csv") WriteFileText(output, "previous\n");
    ConversionOptions options;
    if (!c.testsFile.empty()) options.testsFile = dir.file(c.testsFile);
    StopAtFirstPart stop;
    const RunReport report =
        runConversion({{dir.file(c.input)}}, ConversionTarget::file(output), options,
                      discardedDiagnostics(), c.stop ? &stop : nullptr);
    EXPECT_EQ(report.status, RunReport::Status::Failed);
    EXPECT_EQ(report.failure, c.failure);
    EXPECT_NE(report.message.find(c.message), std::string::npos) << report.message;
    // Each failure message must be a single line.
    EXPECT_EQ(report.message.find('\n'), std::string::npos) << report.message;
    // No working file may be left behind for the datalog or for the limits.
    EXPECT_FALSE(Exists(output + ".tmp"));
    EXPECT_FALSE(Exists(output + ".tmp.limits"));
    if (c.output == "out.csv") {
      EXPECT_EQ(ReadFileText(output), "previous\n");
    }
    // The input is unchanged, including in the case where it was also named as the output.
    EXPECT_EQ(ReadFileText(dir.file("lot.stdf")), lotBytes);
  }
}

TEST(ConversionTest, EveryTargetGetsTheSamePartsOfADamagedInput) {
  TempDir dir;
  const std::string whole = Lot(5).str();
  // Cut inside the PTR of the fourth part: three parts are complete.
  const std::string cut = dir.file("cut.stdf");
  // Three quarters of the bytes keeps three complete parts, per the comment above.
  WriteFileText(cut, whole.substr(0, whole.size() * 3 / 4));
  ConversionOptions options;
  const std::vector<Input> inputs = {{cut}};

  const RunReport file = runConversion(inputs, ConversionTarget::file(dir.file("file.csv")),
                                       options, discardedDiagnostics());
  // The same damaged input goes to three targets: a file, direct output to a path, and a table
  // whose collect callback is handed the printer.
  ConversionTarget direct;
  direct.kind = ConversionTarget::Kind::kDirect;
  direct.path = dir.file("direct.csv");
  const RunReport written = runConversion(inputs, direct, options, discardedDiagnostics());
  ConversionTarget table;
  table.kind = ConversionTarget::Kind::kTable;
  size_t filed = 0;
  // The table target has no part count in its report, so the count comes from the printer handed
  // to the callback.
  table.collect = [&](DataLogCsvPrinter& printer) { filed = printer.filedPartCount(); };
  const RunReport collected = runConversion(inputs, table, options, discardedDiagnostics());

  // Every target gives the same damage report: one cut-short damage, a message equal to its
  // damageText for this path, and a result that recovery would not change.
  for (const RunReport* report : {&file, &written, &collected}) {
    EXPECT_EQ(report->status, RunReport::Status::Damaged);
    EXPECT_EQ(report->damage.damage, DamageKind::CutShort);
    ASSERT_EQ(report->damages.size(), 1u);
    EXPECT_EQ(report->message, report->damage.damageText(cut));
    EXPECT_FALSE(report->damage.recoveryMayHelp());
  }
  EXPECT_EQ(file.parts, 3);
  EXPECT_EQ(written.parts, 3);
  EXPECT_EQ(filed, 3u);
  // The file and direct targets write the same bytes, and a damaged but finished run leaves no
  // .tmp file.
  EXPECT_EQ(ReadFileText(dir.file("file.csv")), ReadFileText(dir.file("direct.csv")));
  EXPECT_FALSE(Exists(dir.file("file.csv.tmp")));
}

}  // namespace
}  // namespace vantu::testing
