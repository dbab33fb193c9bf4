// stdfconv --recover on a generated lot damaged in the middle: the parts before the damage as
// without recovery, then every part completed after it; only the parts the damage cut are lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/csv_cells.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

size_t Column(const std::vector<std::string>& header, const std::string& title) {
  return static_cast<size_t>(std::find(header.begin(), header.end(), title) - header.begin());
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST(StdfconvRecoveryTest, ALotDamagedInTheMiddleKeepsEveryPartCompletedAfterTheDamage) {
  TempDir dir;
  const std::string lot = dir.file("lot.stdf");
  ProcessResult generated =
      RunProcess({Tool("stdfgen"), "-o", lot, "--parts", "60", "--tests", "8", "--sites", "4",
                  "--mpr", "1", "--ftr", "1", "--seed", "11", "--truth", dir.file("truth.tsv")});
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  const size_t parts = CountPrefix(Lines(ReadFileText(dir.file("truth.tsv"))), "part\t");
  ASSERT_EQ(parts, 60u);

  // Garbage inserted at the record boundary nearest the middle of the file.
  std::string bytes = ReadFileText(lot);
  size_t at = 0;
  while (at + 4 <= bytes.size() && at < bytes.size() / 2) {
    at += 4 + (static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  }
  bytes.insert(at, std::string(200, '\xEE'));
  const std::string damaged = dir.file("damaged.stdf");
  WriteFileText(damaged, bytes);

  auto convert = [&](const std::string& output, bool recover) {
    std::vector<std::string> argv = {Tool("stdfconv"), "-q", "-o", dir.file(output)};
    if (recover) argv.push_back("--recover");
    argv.push_back(damaged);
    return RunProcess(argv);
  };
  const ProcessResult plain = convert("plain.csv", false);
  const ProcessResult recovered = convert("recovered.csv", true);
  EXPECT_EQ(plain.exitCode, 3);
  EXPECT_EQ(recovered.exitCode, 3);
  EXPECT_NE(plain.err.find("--recover"), std::string::npos) << plain.err;
  EXPECT_NE(recovered.err.find("1 damaged range(s) skipped (200 bytes, the first at offset " +
                               std::to_string(at) + ")"),
            std::string::npos)
      << recovered.err;

  // Header and three limit lines, then one row per part.
  const std::vector<std::string> plainLines = Lines(ReadFileText(dir.file("plain.csv")));
  const std::vector<std::string> recoveredLines = Lines(ReadFileText(dir.file("recovered.csv")));
  ASSERT_GT(plainLines.size(), 4u);
  ASSERT_GE(recoveredLines.size(), plainLines.size());
  const size_t plainRows = plainLines.size() - 4;
  const size_t recoveredRows = recoveredLines.size() - 4;
  EXPECT_LT(plainRows, parts / 2 + 4);
  // At most the four parts open on the four sites when the damage came are lost.
  EXPECT_GE(recoveredRows, parts - 4);
  EXPECT_LT(recoveredRows, parts + 1);
  // The parts before the damage are the same rows, in the same place, with the same results
  // (the recovered read also reached the bin names and part counts at the end of the file).
  const std::vector<std::string> header = Cells(plainLines[0]);
  const size_t partId = Column(header, "Part id");
  const size_t testTime = Column(header, "Test_Time");
  ASSERT_LT(testTime, header.size());
  for (size_t i = 4; i < plainLines.size(); ++i) {
    const std::vector<std::string> plainCells = Cells(plainLines[i]);
    const std::vector<std::string> recoveredCells = Cells(recoveredLines[i]);
    ASSERT_EQ(recoveredCells.size(), plainCells.size());
    EXPECT_EQ(recoveredCells[partId], plainCells[partId]);
    EXPECT_TRUE(std::equal(plainCells.begin() + static_cast<long>(testTime), plainCells.end(),
                           recoveredCells.begin() + static_cast<long>(testTime)))
        << "line " << i + 1;
  }
}

}  // namespace
}  // namespace vantu::testing
