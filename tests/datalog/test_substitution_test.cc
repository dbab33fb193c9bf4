// Datalog test columns under a test substitution file: one column per test number and rewritten
// name, whatever the rules do to the names' lengths or letter case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "stdf_lot.h"

namespace vantu::testing {
namespace {

std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  while (true) {
    size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return cells;
    start = comma + 1;
  }
}

// The cells after the header's ATR_Present column: the test columns of the header, or a row's
// test cells.
std::vector<std::string> TestCells(const std::vector<std::string>& cells,
                                   const std::vector<std::string>& header) {
  size_t first = 0;
  while (first < header.size() && header[first] != "ATR_Present") ++first;
  return std::vector<std::string>(cells.begin() + static_cast<long>(first + 1), cells.end());
}

std::string Value(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%10.10e", value);
  return text;
}

class TestSubstitutionTest : public ::testing::Test {
 protected:
  void TearDown() override { UseTestSubstitutionFile(nullptr); }

  // Two parts whose records name four tests; the second part's names differ in letter case
  // (test 100, which a pair rewrites in both, and test 200, which only a cut token joins).
  std::string WriteLot() {
    StdfLot lot;
    lot.mir().hbr(1, "PASS").sbr(1, "GOOD");
    lot.pir(1, 1).ptr(100, "Vref_Ref", 1).ptr(200, "Idd/25C", 3).ptr(300, "Gain_Trim", 5);
    lot.ptr(400, "Vout", 7).prr(1, "1", 1, 1, 10);
    lot.pir(1, 1).ptr(100, "VREF_Ref", 2).ptr(200, "idd/85C", 4).ptr(300, "Gain_Trim", 6);
    lot.ptr(400, "Vout", 8).prr(1, "2", 1, 1, 10);
    std::string path = dir_.file("lot.stdf");
    EXPECT_TRUE(lot.writeTo(path));
    return path;
  }

  TempDir dir_;
};

TEST_F(TestSubstitutionTest, EachTestKeepsOneColumnUnderItsRewrittenName) {
  const std::string v1 = Value(1), v2 = Value(2), v3 = Value(3), v4 = Value(4), v5 = Value(5),
                    v6 = Value(6), v7 = Value(7), v8 = Value(8);
  struct Case {
    const char* what;
    const char* file;  // null: no substitution file
    std::vector<std::string> titles;
    std::vector<std::string> firstRow;
    std::vector<std::string> secondRow;
  };
  const Case cases[] = {
      {"no file",
       nullptr,
       {"\"Vref_Ref\"", "\"Idd/25C\"", "\"Gain_Trim\"", "\"Vout\"", "\"idd/85C\""},
       {v1, v3, v5, v7, ""},
       {v2, "", v6, v8, v4}},
      {"lengthening pair",
       "Ref,Reference\n",
       {"\"Vref_Reference\"", "\"Idd/25C\"", "\"Gain_Trim\"", "\"Vout\"", "\"idd/85C\""},
       {v1, v3, v5, v7, ""},
       {v2, "", v6, v8, v4}},
      {"shortening pair",
       "_Ref,_R\n_Trim,_T\n",
       {"\"Vref_R\"", "\"Idd/25C\"", "\"Gain_T\"", "\"Vout\"", "\"idd/85C\""},
       {v1, v3, v5, v7, ""},
       {v2, "", v6, v8, v4}},
      {"pair to nothing",
       "_Ref,,\n",
       {"\"Vref\"", "\"Idd/25C\"", "\"Gain_Trim\"", "\"Vout\"", "\"idd/85C\""},
       {v1, v3, v5, v7, ""},
       {v2, "", v6, v8, v4}},
      {"cut tokens",
       "/\n_T\n",
       {"\"Vref_Ref\"", "\"Idd\"", "\"Gain\"", "\"Vout\""},
       {v1, v3, v5, v7},
       {v2, v4, v6, v8}},
      {"pairs with cut tokens (pairs only apply)",
       "/\nRef,Reference\n",
       {"\"Vref_Reference\"", "\"Idd/25C\"", "\"Gain_Trim\"", "\"Vout\"", "\"idd/85C\""},
       {v1, v3, v5, v7, ""},
       {v2, "", v6, v8, v4}},
  };
  const std::string input = WriteLot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseTestSubstitutionFile(c.file);
    Conversion result = Convert({input}, dir_.file("out.csv"));
    std::vector<std::string> lines = Lines(result.datalog);
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::string> header = SplitCells(lines[0]);
    EXPECT_EQ(TestCells(header, header), c.titles);
    for (int row = 1; row <= 2; ++row) {
      const std::vector<std::string> cells = SplitCells(lines[static_cast<size_t>(row)]);
      ASSERT_EQ(cells.size(), header.size()) << "row " << row;
      EXPECT_EQ(TestCells(cells, header), row == 1 ? c.firstRow : c.secondRow);
    }
  }
}

// A real lot with a renaming pair has as many columns as without it.
TEST_F(TestSubstitutionTest, RenamingPairKeepsTheColumnCountOfARealLot) {
  const std::string lot = std::string(VANTU_TEST_DATA_DIR) + "/lot2.stdf.gz";
  if (!std::filesystem::exists(lot)) GTEST_SKIP() << lot << " is not available";
  auto headerCells = [&](const char* file) {
    UseTestSubstitutionFile(file);
    Conversion result = Convert({lot}, dir_.file("lot2.csv"));
    std::vector<std::string> lines = Lines(result.datalog);
    return lines.empty() ? std::vector<std::string>() : SplitCells(lines[0]);
  };
  const std::vector<std::string> plain = headerCells(nullptr);
  const std::vector<std::string> renamed = headerCells("Ref,Reference\n");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(renamed.size(), plain.size());
}

}  // namespace
}  // namespace vantu::testing
