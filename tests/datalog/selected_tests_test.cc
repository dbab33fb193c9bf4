// The selected-tests list: reading the file and filtering test columns by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "stdf_lot.h"

namespace vantu::testing {
namespace {

// Each test gets a fresh printer with no output file; the stdout capture around its construction
// keeps anything it prints out of the test log.
class SelectedTestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before the printer is made, so that printer sees the UTC time zone and the empty
    // VANTUHOME folder.
    UseTestEnvironment();
    ::testing::internal::CaptureStdout();
    printer_ = std::make_unique<DataLogCsvPrinter>(reader_, nullptr);
    ::testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  StdfReader reader_;
  std::unique_ptr<DataLogCsvPrinter> printer_;
};

TEST_F(SelectedTestsTest, ReadsTabSeparatedNamesReportsEachAndDeletesTheFile) {
  std::string path = dir_.file("tests.txt");
  // The expected messages show an empty field between two tabs adds no name, and a last line
  // without a line end is still read.
  WriteFileText(path, "Vdd::100\tIdd::200\nA\t\tB");  // two tabs in a row; no final line end
  std::vector<std::string> messages;
  printer_->setUseSelectedTests(true);
  printer_->readSelectedTests(path, messages);
  // Each line is echoed with "Read", each non-empty name with "Add test str", and the end of the
  // file with "Read all tests".
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Read Vdd::100\tIdd::200", "Add test str Vdd::100",
                                      "Add test str Idd::200", "Read A\t\tB", "Add test str A",
                                      "Add test str B", "Read all tests"}));
  EXPECT_EQ(printer_->getSelectedTests(),
            (std::set<std::string>{"A", "B", "Idd::200", "Vdd::100"}));
  // Reading the list removes its file.
  EXPECT_FALSE(std::filesystem::exists(path));
  // Reading a list by itself accepts no tests.
  EXPECT_TRUE(printer_->getAcceptedTests().empty());
}

TEST_F(SelectedTestsTest, MissingFileIsReportedAndKeepsTheSelection) {
  std::string path = dir_.file("first.txt");
  WriteFileText(path, "Vdd\n");
  std::vector<std::string> messages;
  printer_->readSelectedTests(path, messages);
  messages.clear();
  // The earlier read selected "Vdd"; the failed read only reports the path and leaves that
  // selection as it was.
  printer_->readSelectedTests(dir_.file("missing.txt"), messages);
  EXPECT_EQ(messages, (std::vector<std::string>{"Could not read " + dir_.file("missing.txt")}));
  EXPECT_EQ(printer_->getSelectedTests(), (std::set<std::string>{"Vdd"}));
  // Switching the filter on again starts an empty selection.
  printer_->setUseSelectedTests(true);
  EXPECT_TRUE(printer_->getSelectedTests().empty());
}

// Two parts with Vdd (100) and Idd (200); names are matched as the column titles read.
StdfLot TwoTestLot() {
  StdfLot lot;
  lot.mir().hbr(1, "PASS").sbr(1, "GOOD");
  lot.pir(1, 1).ptr(100, "Vdd", 1.25f).ptr(200, "Idd", 2.5f).prr(1, "1", 1, 1, 10);
  lot.pir(1, 1).ptr(100, "Vdd", 1.75f).ptr(200, "Idd", 3.5f).prr(1, "2", 1, 1, 10);
  return lot;
}

TEST_F(SelectedTestsTest, ListedTestsKeepTakingResultsAndOthersLoseTheirColumns) {
  struct Case {
    std::string list;  // null selection when empty
    std::string columns;
    std::string cells1, cells2;
  } cases[] = {
      {"Vdd::100\n", ",\"Vdd::100\"", ",1.2500000000e+00", ",1.7500000000e+00"},
      {"Idd::200\tVdd::100\n", ",\"Vdd::100\",\"Idd::200\"", ",1.2500000000e+00,2.5000000000e+00",
       ",1.7500000000e+00,3.5000000000e+00"},
      {"", "", "", ""},       // an empty selection turns every test away
      {"Vdd\n", "", "", ""},  // titles must match the name parts exactly
  };
  TempDir dir;
  std::string input = dir.file("lot.stdf");
  ASSERT_TRUE(TwoTestLot().writeTo(input));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string list = dir.file("selected.txt");
    WriteFileText(list, c.list);
    std::string output = dir.file("out.csv");
    // With setIncludeNumber the column titles read "name::number", which is the form the list
    // entries must match.
    Conversion result = Convert({input}, output, [&](DataLogCsvPrinter& p) {
      std::vector<std::string> messages;
      p.setIncludeNumber();
      p.setUseSelectedTests(true);
      p.readSelectedTests(list, messages);
    });
    // START_T in UTC gives the date and time cells; the "%" marks the Part id cell, filled per row
    // below.
    std::string lead =
        "\"lot.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",\"1\",%,1,\"PASS\",1,\"GOOD\",0,1,"
        "\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\","
        "\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",10,0,0,\"\",0";
    std::string row1 = lead, row2 = lead;
    row1.replace(row1.find('%'), 1, "1");
    row2.replace(row2.find('%'), 1, "2");
    // Skips the header line, so only the two part rows are compared.
    std::string lines = result.datalog.substr(result.datalog.find('\n') + 1);
    EXPECT_EQ(lines, row1 + c.cells1 + "\n" + row2 + c.cells2 + "\n");
    std::string header = result.datalog.substr(0, result.datalog.find('\n'));
    // "ATR_Present" is 11 characters, so what follows it is just the test columns. In the second
    // case they come out as Vdd then Idd although the list names Idd first: columns follow the
    // lot's test order, not the list's.
    EXPECT_EQ(header.substr(header.find("ATR_Present") + 11), c.columns);
  }
}

}  // namespace
}  // namespace vantu::testing
