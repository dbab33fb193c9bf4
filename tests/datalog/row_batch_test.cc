// Part rows written in batches, with the test cells of part of each batch formatted on a second
// thread: the bytes are those of rows written one by one on one thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datalog/row_batch.h"
#include "datalog/stdf_lot.h"

namespace vantu::testing {
namespace {

// Parts on two sites, with conditions from DTRs, multi-result tests with pins, a part without
// results and parts on a second insertion (its own MIR), so that rows differ in their leads.
StdfLot VariedLot() {
  StdfLot lot;
  lot.mir().hbr(1, "PASS").sbr(1, "GOOD").pmr(1, "CH1").pmr(2, "CH2");
  for (int i = 0; i < 41; ++i) {
    const uint8_t site = static_cast<uint8_t>(1 + i % 2);
    if (i == 30) {
      MirFields second;
      second.lotId = "L2";
      second.subLotId = "S2";
      lot.mir(second);
    }
    lot.pir(1, site);
    lot.dtr(i % 3 == 0 ? "COND: VDD=1.0" : "COND: VDD=1.2, T=25");
    if (i != 7) {
      lot.ptr(100, "Vdd", 1.0f + 0.01f * static_cast<float>(i), site);
      lot.ptr(200, "Idd", -0.001f * static_cast<float>(i), site);
      lot.mpr(300, "Leak", site, {0.5f * static_cast<float>(i), 0.25f}, {1, 2});
    }
    lot.prr(site, std::to_string(i), 1, 1, 100, static_cast<int16_t>(i), 3);
  }
  lot.mrr();
  return lot;
}

class RowBatchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    internal::setRowThreadAllowed(true);
    internal::setRowBatchCells(size_t{1} << 16);
  }
  TempDir dir_;
};

TEST_F(RowBatchTest, RowsFormattedOnTwoThreadsAreTheRowsOfOneThread) {
  const std::string lot = dir_.file("lot.stdf");
  ASSERT_TRUE(VariedLot().writeTo(lot));
  const std::vector<std::function<void(DataLogCsvPrinter&)>> settings = {
      [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); },
      [](DataLogCsvPrinter& p) {
        p.setIncludeMultiWithParametrics(true);
        p.setPutLimitsInFile(true);
      },
      [](DataLogCsvPrinter& p) { p.setTestConditionsFromDtr(true); },
      [](DataLogCsvPrinter& p) {
        p.setMaxMemory(1);  // rows of parts read back from the temporary file
        p.setUseUniquePartXY(true);
      },
  };
  for (size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE(i);
    internal::setRowThreadAllowed(false);
    const Conversion one = Convert({lot}, dir_.file("one.csv"), settings[i], true);
    internal::setRowThreadAllowed(true);
    for (size_t cells : {size_t{20}, size_t{50}, size_t{1} << 16}) {
      internal::setRowBatchCells(cells);
      const Conversion two = Convert({lot}, dir_.file("two.csv"), settings[i], true);
      EXPECT_GT(one.datalog.size(), 0u);
      EXPECT_EQ(two.datalog, one.datalog) << "cells per batch " << cells;
      EXPECT_EQ(two.stdoutText, one.stdoutText);
    }
  }
}

}  // namespace
}  // namespace vantu::testing
