// Two-pass conversions through the C++ API: reading the input once to plan and once more to
// write each part's row, on one thread, with the rows written on a second one, or with the
// second read cut into pieces read on threads of their own, gives the datalog and the
// diagnostic lines of the one-pass conversion.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "datalog/stdf_lot.h"
#include "datalog/two_pass_conversion.h"
#include "datalog/two_pass_run.h"
#include "input/diagnostics.h"

namespace vantu::testing {
namespace {

// Everything whose meaning a second read could get wrong: parts before the first WIR (their
// wafer comes with the WRR), two insertions, sites of a second head found by number while one
// SDR names the sites, a test first seen without a name and renamed by a TSR, retested
// coordinates and serials, conditions, Last_DTR texts, MPRs with pins, FTRs, lot data, and bins
// named at the end.
StdfLot TrickyLot(int parts) {
  StdfLot lot;
  lot.mir().sdr({1, 2}, "H1", "C1").pmr(1, "CH1").pmr(2, "CH2").atr();
  lot.dtr("QUALDATA:{\"lot_data\":{\"step\":\"one\"}}");
  for (int i = 0; i < parts; ++i) {
    if (i == parts / 3) lot.wir("W1");
    if (i == parts / 2) lot.mir();
    const uint8_t head = i % 5 == 4 ? 2 : 1;
    const uint8_t site = static_cast<uint8_t>(i % 7 == 6 ? 7 : 1 + i % 2);
    lot.pir(head, site);
    lot.dtr(i % 3 == 0 ? "COND: VDD=1.0" : "COND: VDD=1.2");
    for (int t = 0; t < 6; ++t) {
      PtrFields p;
      p.number = static_cast<uint32_t>(100 + t);
      p.name = (t == 0 && i < 3) ? "" : "T" + std::to_string(t);
      p.result = 0.01f * static_cast<float>(i * 7 % 31 + t);
      p.head = head;
      p.site = site;
      p.testFlags = (i + t) % 9 == 0 ? 0x80 : 0;
      p.withLimits = i == 0;
      lot.ptr(p);
    }
    lot.mpr(300, "Leak", site, {0.1f * static_cast<float>(i % 5), 0.2f}, {1, 2});
    lot.ftr(400, "Func", site, i % 4 == 0 ? 0x80 : 0);
    lot.dtr("BIN_TEXT " + std::to_string(i));
    const int16_t x = static_cast<int16_t>(i % 6 == 5 ? i - 1 : i);
    const std::string id = std::to_string(i % 8 == 7 ? i - 1 : i);
    const uint16_t bin = i % 5 == 0 ? 5 : 1;
    lot.prr(site, id, bin, bin, 100 + i, x, 3, i % 10 == 0 ? "text" : "", head);
  }
  lot.tsr(100, "Renamed").wrr("W1").wcr(2.5f, 3.5f, "D");
  lot.hbr(1, "PASS").hbr(5, "FAIL", "F").sbr(1, "GOOD").pcr(static_cast<uint32_t>(parts), 2);
  lot.mrr();
  return lot;
}

// A lot without renames or wafers whose part on site 1 stays open while site 2 tests the others
// (`openAcross`: no place without an open part), or whose parts close one by one.
StdfLot PlainLot(int parts, bool openAcross) {
  StdfLot lot;
  lot.mir().sdr({1, 2}, "H2", "C2");
  if (openAcross) lot.pir(1, 1).ptr(100, "T0", 0.5f, 1);
  for (int i = 0; i < parts; ++i) {
    lot.pir(1, 2);
    for (int t = 0; t < 4; ++t) {
      lot.ptr(static_cast<uint32_t>(100 + t), "T" + std::to_string(t),
              0.1f * static_cast<float>(i % 13 + t), 2);
    }
    lot.prr(2, std::to_string(i % 9), 1, 1, 50, static_cast<int16_t>(i % 11), 4);
  }
  if (openAcross) lot.prr(1, "first", 2, 2, 90);
  lot.mrr();
  return lot;
}

// The first line where `a` and `b` differ, both versions, or empty when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return a.substr(line, a.find('\n', at) - line) + "\n  instead of\n" +
         b.substr(line, b.find('\n', at) - line);
}

TEST(TwoPassConversionTest, EveryOptionSetGivesTheOnePassBytesOnOneAndTwoThreads) {
  UseTestEnvironment();
  TempDir dir;
  // Two inputs; the second read may begin inside either (up to the first's TSR, which renames).
  const std::vector<std::string> lots = {dir.file("plain.stdf"), dir.file("tricky.stdf")};
  ASSERT_TRUE(PlainLot(40, false).writeTo(lots[0]));
  ASSERT_TRUE(TrickyLot(150).writeTo(lots[1]));
  const std::vector<OptionCase> cases = {
      {"defaults", [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); }},
      {"unique xy", [](DataLogCsvPrinter& p) { p.setUseUniquePartXY(true); }},
      {"unique serial", [](DataLogCsvPrinter& p) { p.setUseUniquePartSerial(true); }},
      {"sampling with a fixed seed",
       [](DataLogCsvPrinter& p) {
         p.setPercentDataIncluded(40);
         std::srand(7);
       }},
      {"multi pins and rows",
       [](DataLogCsvPrinter& p) {
         p.setIncludeMultiWithParametrics(true);
         p.setPutMultiParametricsInFile(true);
       }},
      {"conditions and Last_DTR",
       [](DataLogCsvPrinter& p) {
         p.setTestConditionsFromDtr(true);
         p.setLastDtrPattern("BIN_TEXT");
       }},
      {"TSR names, empty columns dropped",
       [](DataLogCsvPrinter& p) {
         p.setPreferTestSummaryNames(true);
         p.setDeleteEmptyColumns(true);
         p.setIncludeFTR(true);
       }},
      {"tests by name, scaled",
       [](DataLogCsvPrinter& p) {
         p.setTrackTestsByName(true);
         p.setScaleData(true);
       }},
  };
  for (const OptionCase& c : cases) {
    const Output one = Convert(lots, dir.file("one.csv"), c, Mode{});
    ASSERT_GT(one.datalog.size(), 1000u) << c.name;
    for (Mode mode : {Mode{1}, Mode{2}, Mode{1, true}, Mode{2, true}, Mode{2, true, true}}) {
      const Output two = Convert(lots, dir.file("two.csv"), c, mode);
      const std::string how = std::string(c.name) + ", " + std::to_string(mode.threads) +
                              " thread(s)" + (mode.everyBoundary ? ", cut everywhere" : "") +
                              (mode.fromMemory ? ", from memory" : "");
      EXPECT_EQ(FirstDifference(two.datalog, one.datalog), "") << how;
      EXPECT_EQ(two.limits, one.limits) << how;
      EXPECT_EQ(two.lines, one.lines) << how;
      // 40 parts of the first lot and up to the TSR of the second: a piece after each part.
      if (mode.everyBoundary) {
        EXPECT_GT(two.pieces, 100u) << how;
      }
    }
  }
}

TEST(TwoPassConversionTest, ALotWhosePartsStayOpenAcrossTheFileIsReadWholeOnOneThread) {
  UseTestEnvironment();
  TempDir dir;
  const std::vector<std::string> lot = {dir.file("open.stdf")};
  ASSERT_TRUE(PlainLot(200, true).writeTo(lot[0]));
  const OptionCase defaults{"defaults", [](DataLogCsvPrinter&) {}};
  const Output one = Convert(lot, dir.file("one.csv"), defaults, Mode{});
  const Output two = Convert(lot, dir.file("two.csv"), defaults, Mode{2, true});
  EXPECT_EQ(FirstDifference(two.datalog, one.datalog), "");
  EXPECT_EQ(two.pieces, 0u);
}

TEST(TwoPassConversionTest, AHostStopsASecondReadInPiecesBetweenTheRowsItWrites) {
  UseTestEnvironment();
  TempDir dir;
  const std::vector<std::string> lot = {dir.file("plain.stdf")};
  ASSERT_TRUE(PlainLot(200, false).writeTo(lot[0]));
  int asked = 0;
  const OptionCase stopping{"stopped after 20 rows", [&](DataLogCsvPrinter& p) {
                              p.setTwoPassKeepReading([&] { return ++asked < 20; });
                            }};
  const Output two = Convert(lot, dir.file("two.csv"), stopping, Mode{2, true});
  EXPECT_EQ(asked, 20);
  const OptionCase defaults{"defaults", [](DataLogCsvPrinter&) {}};
  const Output one = Convert(lot, dir.file("one.csv"), defaults, Mode{});
  // Its first 21 lines (header, limits, rows) as the whole conversion writes them, and no more.
  size_t end = 0;
  for (int line = 0; line < 21 && end != std::string::npos; ++line)
    end = one.datalog.find('\n', end) + 1;
  EXPECT_TRUE(one.datalog.compare(0, end, two.datalog, 0, end) == 0);
  EXPECT_LT(two.datalog.size(), one.datalog.size() / 2);
}

TEST(TwoPassConversionTest, ZipArchivesAndStreamsAreReadOnceAndSmallLotsInOnePass) {
  UseTestEnvironment();
  TempDir dir;
  WriteFileText(dir.file("a.zip"), "PK\x03\x04 rest");
  EXPECT_EQ(twoPassInputBytes(dir.file("a.zip")), -1);
  EXPECT_EQ(twoPassInputBytes("PK\x03\x04", 4), -1);
  EXPECT_EQ(twoPassInputBytes(dir.path()), -1);
  EXPECT_EQ(twoPassInputBytes(dir.file("missing.stdf")), -1);
  const std::string lot = dir.file("lot.stdf");
  ASSERT_TRUE(TrickyLot(3).writeTo(lot));
  const int64_t bytes = twoPassInputBytes(lot);
  EXPECT_GT(bytes, 0);
  // Two passes only where one pass would hold more than half the budget.
  StdfReader reader;
  DataLogCsvPrinter printer(reader, nullptr);
  printer.setMaxMemory(static_cast<uint64_t>(bytes) * 2);
  EXPECT_FALSE(planTwoPassConversion(printer, reader, bytes, [] {}));
  EXPECT_FALSE(planTwoPassConversion(printer, reader, -1, [] {}));
  printer.setMaxMemory(static_cast<uint64_t>(bytes));
  EXPECT_TRUE(planTwoPassConversion(printer, reader, bytes, [] {}));
}

TEST(TwoPassConversionTest, LargeUncompressedInputsReadTwiceWhileASecondCoreIsFree) {
  UseTestEnvironment();
  const int64_t mb = 1 << 20;
  const std::string plain = "records as they stand";
  const std::string gzip = "\x1f\x8b and a deflated member";
  struct Case {
    const char* name;
    const std::string* start;  // of the one input (null: the inputs are not named)
    int64_t bytes;
    uint64_t budget;
    const char* threads;  // VANTU_TWO_PASS_THREADS: whether a second core is free
    bool twice;
  } cases[] = {
      {"plain, second core free", &plain, 16 * mb, 1024 * mb, "2", true},
      {"plain, one core", &plain, 16 * mb, 1024 * mb, "1", false},
      {"plain under 16 MB", &plain, 16 * mb - 1, 1024 * mb, "2", false},
      {"gzip, second core free", &gzip, 100 * mb, 1024 * mb, "2", false},
      {"no budget", &plain, 100 * mb, 0, "2", false},
      {"inputs not named", nullptr, 100 * mb, 1024 * mb, "2", false},
      {"past half the budget, one core", &gzip, 513 * mb, 1024 * mb, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("VANTU_TWO_PASS_THREADS", c.threads, 1);
    StdfReader reader;
    DataLogCsvPrinter printer(reader, nullptr);
    printer.setMaxMemory(c.budget);
    bool twice = false;
    if (c.start != nullptr) {
      const std::vector<StdfDataStore::TwoPassInput> inputs{{"", c.start->data(), c.start->size()}};
      twice = planTwoPassConversion(
          printer, reader, c.bytes, [] {}, inputs);
    } else {
      twice = planTwoPassConversion(printer, reader, c.bytes, [] {});
    }
    EXPECT_EQ(twice, c.twice);
  }
  ::unsetenv("VANTU_TWO_PASS_THREADS");
}

}  // namespace
}  // namespace vantu::testing
