// Planning a two-pass conversion from the leading fields of test records: records of tests known
// whole skip their decoding, and every edge (limits or units first seen on a later record, a test
// renamed while reading, records cut short anywhere, MPRs whose pin and result counts grow, FTRs
// with pin and pattern lists) still gives the datalog and the diagnostic lines of one pass.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "datalog/stdf_lot.h"
#include "datalog/two_pass_run.h"
#include "input/diagnostics.h"

namespace vantu::testing {
namespace {

// A PTR of TEST_NUM 103 cut at `bytes` data bytes (the whole record has 17, and ends after
// TEST_TXT).
void CutPtr(StdfLot& lot, uint8_t site, int bytes) {
  lot.record(kPtr, [&](StdfBuilder& b) {
    StdfBuilder whole;
    whole.begin(kPtr).u4(103).u1(1).u1(site).u1(0).u1(0).r4(2.5f).cn("Leak").end();
    const std::vector<uint8_t>& all = whole.bytes();
    // The record's data bytes follow its four header bytes.
    b.raw(std::vector<uint8_t>(all.begin() + 4, all.begin() + 4 + bytes));
  });
}

// An FTR of test 400 with `pins` return indexes and states, two program indexes and states and
// a FAIL_PIN bitmap, cut after `keep` data bytes when `keep` is not negative.
void PinFtr(StdfLot& lot, uint8_t site, uint16_t pins, uint8_t testFlags, int keep) {
  StdfBuilder whole;
  whole.begin(kFtr).u4(400).u1(1).u1(site).u1(testFlags).u1(0xFF);
  whole.u4(10).u4(0).u4(1).u4(0).i4(0).i4(0).i2(0).u2(pins).u2(2);
  for (uint16_t i = 0; i < pins; ++i) whole.u2(static_cast<uint16_t>(i + 1));
  for (int i = 0; i < (pins + 1) / 2; ++i) whole.u1(0x21);
  whole.u2(7).u2(8).u1(0x43);
  whole.dn(12, {0xFF, 0x0F}).cn("vec").cn("ts").cn("op").cn("Func").cn("").end();
  const std::vector<uint8_t>& all = whole.bytes();
  const size_t length = keep < 0 ? all.size() - 4 : static_cast<size_t>(keep);
  lot.record(kFtr, [&](StdfBuilder& b) {
    b.raw(std::vector<uint8_t>(all.begin() + 4, all.begin() + 4 + length));
  });
}

StdfLot EdgeLot(int parts) {
  StdfLot lot;
  lot.mir().pmr(1, "CH1").pmr(2, "CH2").pmr(3, "CH3");
  for (int i = 0; i < parts; ++i) {
    const uint8_t site = static_cast<uint8_t>(1 + i % 2);
    lot.pir(1, site);
    lot.dtr(i % 3 == 0 ? "COND: VDD=1.0" : "COND: VDD=1.2");
    PtrFields vdd;  // limits from the fourth part on, units from the sixth
    vdd.number = 100;
    vdd.name = "Vdd";
    vdd.site = site;
    vdd.result = 0.1f * static_cast<float>(i);
    vdd.withLimits = i >= 3;
    vdd.lo = 0.5f;
    vdd.hi = 1.5f;
    vdd.units = i >= 5 ? "V" : "";
    lot.ptr(vdd);
    PtrFields idd;  // never known whole: no units, no valid low limit
    idd.number = 101;
    idd.name = "Idd";
    idd.site = site;
    idd.result = 0.2f * static_cast<float>(i);
    idd.withLimits = true;
    idd.optFlag = 0x40;
    idd.hi = 9.0f;
    idd.testFlags = i % 4 == 0 ? 0x80 : 0;
    lot.ptr(idd);
    PtrFields ioff;  // nameless in the first parts, named by a TSR halfway
    ioff.number = 102;
    ioff.name = i < 2 ? "" : "Ioff";
    ioff.site = site;
    ioff.result = 0.3f;
    ioff.withLimits = i == 0;
    ioff.units = "A";
    lot.ptr(ioff);
    PtrFields leak;  // known whole from its first record
    leak.number = 103;
    leak.name = "Leak";
    leak.site = site;
    leak.result = 1.0f + static_cast<float>(i);
    leak.withLimits = i == 0;
    leak.lo = 0.0f;
    leak.hi = 2.0f;
    leak.units = "uA";
    leak.parmFlags = i % 5 == 1 ? 0x01 : 0;
    if (i % 4 == 0) {
      lot.ptr(leak);
    } else {
      // Cut inside RESULT, inside TEST_TXT (keeping "Le"), and right after TEST_TXT.
      CutPtr(lot, site, i % 4 == 1 ? 10 : i % 4 == 2 ? 15 : 17);
    }
    PtrFields old;  // renamed halfway and at the end by TSRs with summary names preferred
    old.number = 104;
    old.name = "Old";
    old.site = site;
    old.result = 4.0f;
    old.withLimits = true;
    old.hi = 5.0f;
    old.units = "s";
    lot.ptr(old);
    // Their later records still use the first names: they make second tests of the numbers,
    // which a second read meets before the TSRs and must leave alone.
    if (i == parts / 2) lot.tsr(102, "Ioff2");
    if (i == parts / 3) lot.tsr(104, "Renamed");
    // Pins and results grow: one pin and result, then two pins, then three results.
    const std::vector<uint16_t> pins =
        i < 2 ? std::vector<uint16_t>{1} : std::vector<uint16_t>{1, 2};
    const std::vector<float> results =
        i < 4 ? std::vector<float>{0.5f} : std::vector<float>{0.5f, 0.25f, 0.125f};
    if (i % 3 == 2) {
      lot.mprCompact(300, "Pins", site, results);
    } else {
      lot.mpr(300, "Pins", site, results, pins);
    }
    if (i % 5 == 3) {
      lot.record(kMpr, [&](StdfBuilder& b) {  // cut inside RTN_RSLT
        b.u4(300).u1(1).u1(site).u1(0).u1(0).u2(0).u2(2).r4(0.75f).u1(0x3F);
      });
    }
    PinFtr(lot, site, static_cast<uint16_t>(1 + i % 3), i % 4 == 1 ? 0x80 : 0,
           i % 6 == 5 ? (i % 12 == 5 ? 40 : 51) : -1);
    lot.ftr(401, "Func2", site, 0);
    lot.prr(site, std::to_string(i), 1, 1, 10, static_cast<int16_t>(i), 2);
  }
  lot.tsr(104, "Renamed").mrr();
  return lot;
}

TEST(LeadingFieldsPlanningTest, TestRecordsAtEveryEdgeGiveTheOnePassBytesAndLines) {
  UseTestEnvironment();
  TempDir dir;
  const std::string lot = dir.file("lot.stdf");
  ASSERT_TRUE(EdgeLot(24).writeTo(lot));
  const std::string selected = dir.file("selected.txt");
  const std::vector<OptionCase> cases = {
      {"pass/fail columns, FTRs, multi pins and rows",
       [](DataLogCsvPrinter& p) {
         p.setPutPFColumns(true);
         p.setIncludeFTR(true);
         p.setIncludeMultiWithParametrics(true);
         p.setPutMultiParametricsInFile(true);
       }},
      {"selected tests",
       [&](DataLogCsvPrinter& p) {
         WriteFileText(selected, "Vdd\tLeak\nPins\tFunc\n");
         std::vector<std::string> messages;
         p.setPutPFColumns(true);
         p.setIncludeMultiWithParametrics(true);
         p.setUseSelectedTests(true);
         p.readSelectedTests(selected, messages);
       }},
      {"conditions, FTRs",
       [](DataLogCsvPrinter& p) {
         p.setTestConditionsFromDtr(true);
         p.setIncludeFTR(true);
       }},
      {"tests by name, scaled, summary names preferred",
       [](DataLogCsvPrinter& p) {
         p.setTrackTestsByName(true);
         p.setPreferTestSummaryNames(true);
         p.setScaleData(true);
       }},
      {"summary names preferred, tests by number and name",
       [](DataLogCsvPrinter& p) { p.setPreferTestSummaryNames(true); }},
      {"MPRs and FTRs left out", [](DataLogCsvPrinter&) {}},
  };
  for (const OptionCase& c : cases) {
    const Output one = Convert({lot}, dir.file("one.csv"), c, Mode{});
    ASSERT_GT(one.datalog.size(), 500u) << c.name;
    const Output two = Convert({lot}, dir.file("two.csv"), c, Mode{1});
    EXPECT_EQ(two.datalog, one.datalog) << c.name;
    EXPECT_EQ(two.limits, one.limits) << c.name;
    EXPECT_EQ(two.lines, one.lines) << c.name;
  }
}

}  // namespace
}  // namespace vantu::testing
