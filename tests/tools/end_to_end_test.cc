// End to end: lots written by stdfgen, converted by stdfconv, checked cell by cell against the
// values the generator reports having written (its --truth file); and a real lot when present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv_cells.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Absolute path of a built program below VANTU_BINARY_DIR.
std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

// std::getline drops the empty field after a trailing separator, so it is added back. For example,
// "a\tb\t" gives {"a", "b", ""}, and an empty line gives no fields.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// CSV cells of one line, kept exactly as written (quotes included); a comma inside double
// quotes does not end a cell.
std::string Trim(const std::string& s) {
  // Strips spaces only, not tabs. An empty string or one made of spaces alone gives an empty
  // string.
  const size_t a = s.find_first_not_of(' ');
  const size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Wraps the text in double quotes without escaping quotes inside it, which is how the text cells
// of the datalog are compared here.
std::string Quote(const std::string& s) {
  return "\"" + s + "\"";
}

// Formats one double with a printf format into at most 127 characters. For example,
// Format("%8.6e", 1.5) gives "1.500000e+00".
std::string Format(const char* format, double value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A float as the generator wrote it (C99 hexadecimal), widened to double like the library does.
double HexFloat(const std::string& text) {
  // The round trip through float gives the value that an STDF R4 holds. For example, "0x1.8p+0"
  // parses to 1.5.
  return static_cast<double>(static_cast<float>(std::strtod(text.c_str(), nullptr)));
}

struct Truth {
  std::vector<std::string> lot;  // lot_id sblot part_typ job_nam job_rev node start_t
  std::map<std::string, std::string> lotData;
  // One entry per truth line of that kind, holding the fields after the kind. A ptest entry is
  // number, name, unit, low limit and high limit.
  std::vector<std::vector<std::string>> ptests, ftests, parts;
  // Keyed by bin number, each mapped to the bin's name.
  std::map<std::string, std::string> hardBinNames, softBinNames;
  std::vector<std::string> wafer;  // id flat die_ht die_wid of the first wafer
};

// Splits each line on tabs and removes the first field, which is the kind, before storing the
// rest. A later "lot" line replaces an earlier one, only the first "wafer" line is kept, and lines
// of any other kind are ignored.
Truth ReadTruth(const std::string& path) {
  Truth t;
  for (const std::string& line : Lines(ReadFileText(path))) {
    std::vector<std::string> f = Split(line, '\t');
    const std::string kind = f[0];
    f.erase(f.begin());
    if (kind == "lot") t.lot = f;
    if (kind == "lotdata") t.lotData[f[0]] = f[1];
    if (kind == "ptest") t.ptests.push_back(f);
    if (kind == "ftest") t.ftests.push_back(f);
    if (kind == "part") t.parts.push_back(f);
    if (kind == "hbin") t.hardBinNames[f[0]] = f[1];
    if (kind == "sbin") t.softBinNames[f[0]] = f[1];
    if (kind == "wafer" && t.wafer.empty()) t.wafer = f;
  }
  return t;
}

struct GeneratorCase {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const GeneratorCase& c, std::ostream* os) {
  *os << c.name;
}

class GeneratedLotTest : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(GeneratedLotTest, DatalogHoldsEveryValueTheGeneratorWrote) {
  TempDir dir;
  // The lot's file name gets ".gz" only when the generator is asked to compress it.
  const bool gzip = std::find(GetParam().options.begin(), GetParam().options.end(), "--gzip") !=
                    GetParam().options.end();
  const std::string lot = dir.file(gzip ? "lot.stdf.gz" : "lot.stdf");
  const std::string truthPath = dir.file("lot.truth");
  const std::string out = dir.file("lot.csv");
  std::vector<std::string> gen = {Tool("stdfgen"), "-o", lot, "--truth", truthPath};
  gen.insert(gen.end(), GetParam().options.begin(), GetParam().options.end());
  ProcessResult g = RunProcess(gen);
  ASSERT_EQ(g.exitCode, 0) << g.err;
  // The two-argument form, with the lot first and the datalog second.
  ProcessResult c = RunProcess({Tool("stdfconv"), lot, out});
  ASSERT_EQ(c.exitCode, 0) << c.err;

  const Truth truth = ReadTruth(truthPath);
  const std::vector<std::string> lines = Lines(ReadFileText(out));
  // One header line and three limit lines (Unit, Low Limit, High Limit), then one row per part, in
  // the order of the truth's part lines.
  ASSERT_EQ(lines.size(), 4 + truth.parts.size());
  const std::vector<std::string> header = Cells(lines[0]);
  std::map<std::string, size_t> column;
  // Header cells are keyed with their spaces trimmed but their quotes kept. This is why test
  // columns are looked up by Quote(title).
  for (size_t i = 0; i < header.size(); ++i) column[Trim(header[i])] = i;
  // A missing column records a failure and gives index 0, so the test goes on without reading out
  // of range.
  auto at = [&](const std::string& name) {
    auto it = column.find(name);
    EXPECT_NE(it, column.end()) << "no column " << name;
    return it == column.end() ? size_t{0} : it->second;
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(Cells(lines[i]).size(), header.size()) << "line " << i + 1;
  }

  // Limit lines: units and limits under each parametric column, nothing under the others.
  const std::vector<std::string> unit = Cells(lines[1]), low = Cells(lines[2]),
                                 high = Cells(lines[3]);
  // Column 5 holds the labels of the three limit lines.
  EXPECT_EQ(unit[5], "Unit");
  EXPECT_EQ(low[5], "Low Limit");
  EXPECT_EQ(high[5], "High Limit");
  for (const auto& p : truth.ptests) {
    // A title is the test name, then "::", then the test number. Limits are printed with %8.6e
    // from the R4 value.
    const std::string title = p[1] + "::" + p[0];
    const size_t col = at(Quote(title));
    EXPECT_EQ(unit[col], p[2]) << title;
    EXPECT_EQ(low[col], Format("%8.6e", HexFloat(p[3]))) << title;
    EXPECT_EQ(high[col], Format("%8.6e", HexFloat(p[4]))) << title;
    // The pass/fail column of each parametric test has empty unit and limit cells.
    const size_t pf = at(Quote("PF" + title));
    EXPECT_EQ(unit[pf] + low[pf] + high[pf], "");
  }
  for (const auto& f : truth.ftests) {
    const size_t col = at(Quote(f[1] + "::" + f[0]));
    EXPECT_EQ(unit[col] + low[col] + high[col], "");
  }

  // Lot cells, the same on every row.
  std::time_t start = static_cast<std::time_t>(std::stol(truth.lot[6]));
  std::tm local{};
  localtime_r(&start, &local);
  char date[32], time[32];
  std::snprintf(date, sizeof date, "\"%02d/%02d/%04d\"", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  std::snprintf(time, sizeof time, "\"%02d:%02d:%02d\"", local.tm_hour, local.tm_min, local.tm_sec);
  const bool wafers = !truth.wafer.empty();

  // A part line holds the part id, site, wafer id ("-" for none), X, Y, hard bin, soft bin and
  // test time. After those come every parametric value, then every parametric pass/fail, then
  // every functional pass/fail. With 12 tests, the pass/fail of test 0 is at part[20].
  for (size_t r = 0; r < truth.parts.size(); ++r) {
    const std::vector<std::string>& part = truth.parts[r];
    const std::vector<std::string> row = Cells(lines[4 + r]);
    SCOPED_TRACE("part " + part[0]);
    EXPECT_EQ(row[at("Data File")], Quote(std::filesystem::path(lot).filename().string()));
    EXPECT_EQ(row[at("Lot id")], Quote(truth.lot[0]));
    EXPECT_EQ(row[at("Sub Lot id")], Quote(truth.lot[1]));
    EXPECT_EQ(row[at("Tester")], Quote(truth.lot[5]));
    EXPECT_EQ(row[at("Date")], date);
    EXPECT_EQ(row[at("Time")], time);
    EXPECT_EQ(row[at("Device")], Quote(truth.lot[2]));
    EXPECT_EQ(row[at("Program")], Quote(truth.lot[3]));
    EXPECT_EQ(row[at("Program_Rev")], Quote(truth.lot[4]));
    EXPECT_EQ(row[at("Part id")], part[0]);
    EXPECT_EQ(row[at("Site")], Quote(part[1]));
    EXPECT_EQ(row[at("Wafer id")], Quote(part[2] == "-" ? "" : part[2]));
    if (wafers) {
      EXPECT_EQ(row[at("X")], part[3]);
      EXPECT_EQ(row[at("Y")], part[4]);
      EXPECT_EQ(row[at("Flat")], Quote(truth.wafer[1]));
      // Die_Length comes from the wafer's die_ht field and Die_Width from its die_wid field, both
      // printed with %f.
      EXPECT_EQ(row[at("Die_Length")], Quote(Format("%f", HexFloat(truth.wafer[2]))));
      EXPECT_EQ(row[at("Die_Width")], Quote(Format("%f", HexFloat(truth.wafer[3]))));
    } else {
      // A lot without a wafer line gets no X column at all.
      EXPECT_EQ(column.count("X"), 0u);
    }
    EXPECT_EQ(row[at("HBIN")], part[5]);
    EXPECT_EQ(row[at("HBIN_desc")], Quote(truth.hardBinNames.at(part[5])));
    EXPECT_EQ(row[at("SBIN")], part[6]);
    EXPECT_EQ(row[at("SBIN_desc")], Quote(truth.softBinNames.at(part[6])));
    EXPECT_EQ(row[at("Test_Time")], part[7]);

    const size_t tests = truth.ptests.size();
    for (size_t t = 0; t < tests; ++t) {
      const std::string title = truth.ptests[t][1] + "::" + truth.ptests[t][0];
      const std::string& value = part[8 + t];
      // "-" means the part has no value for the test, which leaves an empty cell. Any other value
      // is printed with %10.10e.
      EXPECT_EQ(row[at(Quote(title))], value == "-" ? "" : Format("%10.10e", HexFloat(value)))
          << title;
      const std::string& pf = part[8 + tests + t];
      EXPECT_EQ(row[at(Quote("PF" + title))], pf == "-" ? "" : pf) << title;
    }
    for (size_t f = 0; f < truth.ftests.size(); ++f) {
      const std::string title = truth.ftests[f][1] + "::" + truth.ftests[f][0];
      const std::string& pf = part[8 + 2 * tests + f];
      // A functional column holds "1" when the truth says "P" and "0" otherwise. Its pass/fail
      // column repeats the truth's letter.
      EXPECT_EQ(row[at(Quote(title))], pf == "P" ? "1" : "0") << title;
      EXPECT_EQ(row[at(Quote("PF" + title))], pf) << title;
    }
  }
}

// The three cases between them cover wafers with several sites and every record kind, big-endian
// gzip input with full records on one site, and 16 sites with compact records.
INSTANTIATE_TEST_SUITE_P(
    Lots, GeneratedLotTest,
    ::testing::Values(GeneratorCase{"WafersMultiSiteAllRecordKinds",
                                    {"--parts", "57", "--tests", "12", "--sites", "4",
                                     "--parts-per-wafer", "25", "--mpr", "2", "--ftr", "3", "--dtr",
                                     "--seed", "11"}},
                      GeneratorCase{"BigEndianGzipFullRecordsOneSite",
                                    {"--byte-order", "1", "--gzip", "--full", "--parts", "30",
                                     "--tests", "8", "--sites", "1", "--seed", "5"}},
                      GeneratorCase{"ManySitesCompactRecords",
                                    {"--parts", "300", "--tests", "40", "--sites", "16", "--ftr",
                                     "1", "--seed", "3"}}),
    [](const ::testing::TestParamInfo<GeneratorCase>& info) { return info.param.name; });

TEST(RealLotTest, Lot2GivesHeaderLimitLinesAndOneRowPerPart) {
  const std::string lot = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  if (!std::filesystem::exists(lot)) GTEST_SKIP() << lot << " not present";
  TempDir dir;
  const std::string out = dir.file("lot2.csv");
  ProcessResult c = RunProcess({Tool("stdfconv"), lot, out});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const std::vector<std::string> lines = Lines(ReadFileText(out));
  // One header line, three limit lines and 1569 part rows.
  ASSERT_EQ(lines.size(), 1u + 3u + 1569u);
  EXPECT_EQ(lines[0].rfind("Data File,", 0), 0u);
  // Each limit line has five empty cells before its label in column 5, as in the generated lots.
  EXPECT_EQ(lines[1].rfind(",,,,,Unit", 0), 0u);
  EXPECT_EQ(lines[2].rfind(",,,,,Low Limit", 0), 0u);
  EXPECT_EQ(lines[3].rfind(",,,,,High Limit", 0), 0u);
  const size_t cells = Cells(lines[0]).size();
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(Cells(lines[i]).size(), cells) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace vantu::testing
