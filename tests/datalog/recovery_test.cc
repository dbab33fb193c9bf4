// Recovery after damage through the datalog printer: the part that the damage cut is dropped,
// the parts after it are kept as they were tested.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "stdf_lot.h"
#include "support/csv_cells.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// The Part id cells of the datalog's rows (no limit lines are written).
std::vector<std::string> PartIds(const std::string& datalog) {
  std::vector<std::string> ids;
  const std::vector<std::string> lines = Lines(datalog);
  if (lines.empty()) return ids;
  const std::vector<std::string> header = Cells(lines[0]);
  size_t column = 0;
  while (column < header.size() && header[column] != "Part id") ++column;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = Cells(lines[i]);
    ids.push_back(column < cells.size() ? cells[column] : "");
  }
  return ids;
}

TEST(DatalogRecoveryTest, APartCutByDamageIsDroppedAndThePartsAfterItKeepTheirOwnResults) {
  StdfLot before;
  before.mir().pir(1, 1).ptr(100, "Vdd", 1.0f).prr(1, "1", 1, 1, 10);
  before.pir(1, 1).ptr(100, "Vdd", 2.0f).ptr(200, "Idd", 5.0f);  // part 2, cut by the damage
  StdfLot after;
  after.pir(1, 1).ptr(100, "Vdd", 3.0f).prr(1, "3", 1, 1, 10);
  after.pir(1, 1).ptr(100, "Vdd", 4.0f).ptr(200, "Idd", 6.0f).prr(1, "4", 1, 1, 10).mrr();
  std::vector<unsigned char> lot = before.builder().bytes();
  lot.insert(lot.end(), 40, 0xEE);
  const std::vector<unsigned char>& rest = after.builder().bytes();
  lot.insert(lot.end(), rest.begin() + 6, rest.end());  // without its FAR

  TempDir dir;
  const std::string input = dir.file("lot.stdf");
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(lot.data()), static_cast<std::streamsize>(lot.size()));
  UseTestEnvironment();
  for (bool recover : {false, true}) {
    SCOPED_TRACE(recover ? "with recovery" : "without");
    const std::string output = dir.file(recover ? "recovered.csv" : "plain.csv");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
      StdfReader reader;
      DataLogCsvPrinter printer(reader, output.c_str());
      printer.setPutLimitsInFile(false);
      reader.setRecoverAfterDamage(recover);
      std::string result;
      reader.readFile(input.c_str(), result);
      std::vector<std::string> messages;
      printer.finish(messages);
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    const std::string datalog = ReadFileText(output);
    if (!recover) {
      EXPECT_EQ(PartIds(datalog), std::vector<std::string>{"1"});
      continue;
    }
    EXPECT_EQ(PartIds(datalog), (std::vector<std::string>{"1", "3", "4"}));
    const std::vector<std::string> lines = Lines(datalog);
    ASSERT_EQ(lines.size(), 4u);
    // Part 3 had no Idd result: nothing of part 2 reached it.
    EXPECT_EQ(lines[2].substr(lines[2].size() - 18), ",3.0000000000e+00,");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 33), "4.0000000000e+00,6.0000000000e+00");
  }
}

}  // namespace
}  // namespace vantu::testing
