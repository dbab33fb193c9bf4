// Whole datalogs written by DataLogCsvPrinter, compared byte for byte with hand-written text.
#include "datalog/datalog_csv_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "stdf_lot.h"
#include "store/test_conditions.h"

namespace vantu::testing {
namespace {

// The header and rows of the worked example, piece by piece.
const char kHeaderLead[] = "Data File,Lot id, Date, Time, Wafer id,Site,Part id";
// These bin and alarm columns follow Part id. In multi-result rows the header carries ResultIndex
// in their place.
const char kBinHeader[] = ",HBIN,HBIN_desc,SBIN,SBIN_desc,Alarms,Part Insertions";
// There are 26 lot titles, so with the 7 lead columns, 6 bin columns, Part_Text and 5 tail
// columns, a header has 45 columns before its tests.
const char kLotHeader[] =
    ",Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,Program_Rev,Operator,"
    "Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,Spec_Name,Spec_Version,"
    "Part_Count,Retest_Count,Handler,Handler_Type,Load_Board,Contactor,Probe_System,Probe_Card,"
    "Dib_Id";
const char kTailHeader[] =
    ",Test_Time,Test_Flag_Fails,Parm_Flag_Fails,First_Failed_Test,ATR_Present";
// Each of these first cells ends in a comma, so the site cell comes next. The wafer id stays empty
// unless a WIR gives one.
const char kRowLead[] = "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",";
// Starts with a comma and gives the 26 lot cells of the default MIR, one for each title of
// kLotHeader.
const char kLotCells[] =
    ",\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\","
    "\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\"";

// tests must begin with a comma, as in ",\"Vdd\"". Part_Text sits between the lot columns and the
// tail columns.
std::string Header(const std::string& tests) {
  return std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Part_Text" + kTailHeader + tests +
         "\n";
}

// The lot of the worked example: two parts, tests Vdd and Idd.
StdfLot WorkedExampleLot() {
  // Part 2, on site 2, has only Vdd, so its Idd cell stays empty and its row ends in a comma.
  StdfLot lot;
  lot.mir().hbr(1, "PASS").hbr(2, "FAIL", "F").sbr(1, "GOOD").sbr(5, "LEAK", "F");
  lot.pir(1, 1).ptr(100, "Vdd", 1.2f).ptr(200, "Idd", 0.0005f).prr(1, "1", 1, 1, 120);
  lot.pir(1, 2).ptr(100, "Vdd", 1.3f, 2).prr(2, "2", 2, 5, 130);
  return lot;
}

class DatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestEnvironment(); }

  // Writes the lot under a Windows-style name, so only "lot1.stdf" shows in the file cells.
  std::string WriteLot(const StdfLot& lot) {
    std::string path = dir_.file("C:\\data\\lot1.stdf");
    EXPECT_TRUE(lot.writeTo(path));
    return path;
  }
  std::string Output() const { return dir_.file("out.csv"); }

  TempDir dir_;
};

TEST_F(DatalogTest, WorkedExampleIsWrittenByteForByte) {
  // The results are floats written with "%10.10e", so 1.2f shows as 1.2000000477e+00 and 0.0005f
  // as 5.0000002375e-04.
  Conversion c = Convert({WriteLot(WorkedExampleLot())}, Output());
  std::string expected =
      "Data File,Lot id, Date, Time, Wafer id,Site,Part id,HBIN,HBIN_desc,SBIN,SBIN_desc,Alarms,"
      "Part Insertions,Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,Program_Rev,"
      "Operator,Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,Spec_Name,"
      "Spec_Version,Part_Count,Retest_Count,Handler,Handler_Type,Load_Board,Contactor,"
      "Probe_System,Probe_Card,Dib_Id,Part_Text,Test_Time,Test_Flag_Fails,Parm_Flag_Fails,"
      "First_Failed_Test,ATR_Present,\"Vdd\",\"Idd\"\n"
      "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",\"1\",1,1,\"PASS\",1,\"GOOD\",0,1,"
      "\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\","
      "\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",120,0,0,\"\",0,1.2000000477e+00,"
      "5.0000002375e-04\n"
      "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",\"2\",2,2,\"FAIL\",5,\"LEAK\",0,1,"
      "\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\","
      "\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",130,0,0,\"\",0,1.2999999523e+00,\n";
  EXPECT_EQ(c.datalog, expected);
  // Without setMakeLimitsFile, the only message says that no limits file is made.
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Not making limits file"}));
  // The test columns also go to standard output.
  EXPECT_NE(c.stdoutText.find(",\"Vdd\",\"Idd\"\n"), std::string::npos);
}

TEST_F(DatalogTest, WorkedExampleWithPassFailColumns) {
  Conversion c = Convert({WriteLot(WorkedExampleLot())}, Output(),
                         [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); });
  // With pass/fail columns, each test gets a P or F cell after its value. Part 2 has no Idd, so
  // both Idd cells are empty and the row ends in ",,".
  std::string expected = Header(",\"Vdd\",\"PFVdd\",\"Idd\",\"PFIdd\"") + kRowLead +
                         "\"1\",1,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells +
                         ",\"\",120,0,0,\"\",0,1.2000000477e+00,P,5.0000002375e-04,P\n" + kRowLead +
                         "\"2\",2,2,\"FAIL\",5,\"LEAK\",0,1" + kLotCells +
                         ",\"\",130,0,0,\"\",0,1.2999999523e+00,P,,\n";
  EXPECT_EQ(c.datalog, expected);
}

// ---------------------------------------------------------------------------------------------
// Option sets on small lots

// A MIR and the bins of part "1"; tests and parts follow.
StdfLot SmallLot(const MirFields& mir = MirFields()) {
  // Only bin 1 has HBR and SBR records, which matches the bin cells of kPart1.
  StdfLot lot;
  lot.mir(mir).hbr(1, "PASS").sbr(1, "GOOD");
  return lot;
}

// Vdd (number 100) with limits 1 and 2 V.
PtrFields Vdd(float result, uint8_t testFlags = 0) {
  // With testFlags 0 the test passes. The failing cases set 0x80 and give a result above the 2 V
  // limit.
  PtrFields p;
  p.number = 100;
  p.name = "Vdd";
  p.result = result;
  p.testFlags = testFlags;
  p.withLimits = true;
  p.lo = 1.0f;
  p.hi = 2.0f;
  p.units = "V";
  return p;
}

// Cells of part "1" on site 1 (bins 1/1, no alarm, first insertion) up to the part text.
const std::string kPart1 =
    std::string(kRowLead) + "\"1\",1,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells + ",\"\"";
// Test time 10, no flag fails, no first failed test, no ATR.
const char kTail10[] = ",10,0,0,\"\",0";

// Fills the limit lines. ",,,,,Unit" makes six cells and Commas(39) adds 39 more, reaching the 45
// columns before the tests; a Sub Lot id column raises the count to 40.
std::string Commas(int n) {
  return std::string(static_cast<size_t>(n), ',');
}

struct OptionCase {
  const char* name;
  std::function<StdfLot()> lot;
  std::function<void(DataLogCsvPrinter&)> configure;
  std::string expected;
  bool allRecords = false;  // DTRs reach the printer only when dispatched or registered
};

TEST_F(DatalogTest, OptionSetsGiveTheirHandWrittenDatalogs) {
  const OptionCase cases[] = {
      {"limit lines with a functional column",
       [] {
         StdfLot lot = SmallLot();
         lot.pir(1, 1).ptr(Vdd(1.5f)).ftr(300, "F1", 1, 0).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) {
         // Limit lines follow the header. The FTR column has no unit or limits, and a passing FTR
         // (flags 0) writes 1.
         p.setPutLimitsInFile(true);
         p.setIncludeFTR(true);
       },
       Header(",\"Vdd\",\"F1\"") + ",,,,,Unit" + Commas(39) + ",V,\n" + ",,,,,Low Limit" +
           Commas(39) + ",1.000000e+00,\n" + ",,,,,High Limit" + Commas(39) + ",2.000000e+00,\n" +
           kPart1 + kTail10 + ",1.5000000000e+00,1\n"},
      {"pass/fail columns: a failing PTR leaves the first failed test to the FTR",
       [] {
         StdfLot lot = SmallLot();
         // Vdd at 2.5 V with flag 0x80 is marked F, and the FTR with 0x80 writes 0 and F. In the
         // tail (test time, test flag fails, parm flag fails, first failed test, ATR) the test
         // flag fails stay 0, and F1 rather than Vdd is the first failed test.
         lot.pir(1, 1).ptr(Vdd(2.5f, 0x80)).ftr(300, "F1", 1, 0x80).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); },
       Header(",\"Vdd\",\"PFVdd\",\"F1\",\"PFF1\"") + kPart1 +
           ",10,0,0,\"F1\",0,2.5000000000e+00,F,0,F\n"},
      {"without pass/fail columns the first failing PTR is the first failed test",
       [] {
         StdfLot lot = SmallLot();
         // Both PTRs fail, and without pass/fail columns the first of them, Vdd, names the first
         // failed test.
         lot.pir(1, 1).ptr(Vdd(2.5f, 0x80)).ptr(200, "Idd", 9.0f, 1, 0x80);
         lot.prr(1, "1", 1, 1, 10);
         return lot;
       },
       nullptr,
       Header(",\"Vdd\",\"Idd\"") + kPart1 +
           ",10,0,0,\"Vdd\",0,2.5000000000e+00,9.0000000000e+00\n"},
      {"a NaN result leaves its cell empty but its flags count",
       [] {
         StdfLot lot = SmallLot();
         // Flags 0x05 and parm flag 0x02 set the alarm cell after GOOD to 1 and each flag-fail
         // count to 1, while the NaN result writes an empty last cell.
         PtrFields p = Vdd(std::numeric_limits<float>::quiet_NaN(), 0x05);
         p.parmFlags = 0x02;
         lot.pir(1, 1).ptr(p).prr(1, "1", 1, 1, 10);
         return lot;
       },
       nullptr,
       Header(",\"Vdd\"") + std::string(kRowLead) + "\"1\",1,1,\"PASS\",1,\"GOOD\",1,1" +
           kLotCells + ",\"\",10,1,1,\"\",0,\n"},
      {"equipment, wafer and part text",
       [] {
         StdfLot lot = SmallLot();
         // The SDR, WIR and WCR add Flat, Die_Length and Die_Width before Part_Text and fill the
         // wafer id cell. The die sizes print with six decimals, and the ATR sets ATR_Present to
         // 1.
         lot.sdr({1}, "H1", "C9").wir("W1").wcr(2.5f, 3.0f, "U").atr();
         lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10, -32768, -32768, "hello");
         return lot;
       },
       nullptr,
       std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Flat,Die_Length,Die_Width,Part_Text" +
           kTailHeader + ",\"Vdd\"\n" +
           "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"W1\",\"1\",1,1,\"PASS\",1,\"GOOD\","
           "0,1,\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\","
           "\"\",\"\",\"\",0,0,\"H1\",\"\",\"\",\"\",\"H1\",\"C9\",\"\",\"U\",\"2.500000\","
           "\"3.000000\",\"hello\",10,0,0,\"\",1,1.5000000000e+00\n"},
      {"deleteEmptyColumns keeps only columns with values",
       [] {
         StdfLot lot = SmallLot();
         // Lot columns without a value are dropped, so ten lot columns remain before Die_Length.
         // The PCR counts 7 and 2 fill Part_Count and Retest_Count.
         lot.sdr({1}, "H1", "C9").wir("W1").wcr(2.5f, 3.0f, "U").pcr(7, 2);
         lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10, -32768, -32768, "hello");
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setDeleteEmptyColumns(true); },
       std::string(kHeaderLead) + kBinHeader +
           ",\"Device\",\"Program\",\"Program_Rev\",\"Station\",Part_Count,Retest_Count,Handler,"
           "Probe_System,Probe_Card,\"Flat\",Die_Length,Die_Width,Part_Text" +
           kTailHeader + ",\"Vdd\"\n" +
           "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"W1\",\"1\",1,1,\"PASS\",1,\"GOOD\","
           "0,1,\"DEV1\",\"PROG\",\"A\",\"1\",7,2,\"H1\",\"H1\",\"C9\",U,2.500000,3.000000,"
           "\"hello\",10,0,0,\"\",0,1.5000000000e+00\n"},
      {"scaled data: millivolt results, units and datalog limits",
       [] {
         StdfLot lot = SmallLot();
         // With scale 3 on the result and both limits, 0.5 V is written as 500 mV and the limits
         // 0.25 and 0.75 V as 250 and 750 mV.
         PtrFields p = Vdd(0.5f);
         p.resScale = p.llmScale = p.hlmScale = 3;
         p.lo = 0.25f;
         p.hi = 0.75f;
         lot.pir(1, 1).ptr(p).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) {
         p.setScaleData(true);
         p.setPutLimitsInFile(true);
       },
       Header(",\"Vdd\"") + ",,,,,Unit" + Commas(39) + ",mV\n" + ",,,,,Low Limit" + Commas(39) +
           ",2.500000e+02\n" + ",,,,,High Limit" + Commas(39) + ",7.500000e+02\n" + kPart1 +
           kTail10 + ",5.0000000000e+02\n"},
      {"multi-result test with one column per pin",
       [] {
         StdfLot lot = SmallLot();
         lot.pmr(1, "A").pmr(2, "B");
         // There are three results on pins 1, 2 and 3. The PMRs name only pins 1 and 2, so the
         // third column is "Vout_".
         lot.pir(1, 1).mpr(500, "Vout", 1, {1.0f, 2.0f, 3.0f}, {1, 2, 3}).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) {
         p.setIncludeMultiWithParametrics(true);
         p.setPutLimitsInFile(true);
       },
       Header(",\"Vout_A\",\"Vout_B\",\"Vout_\"") + ",,,,,Unit" + Commas(39) + ",V,V,V\n" +
           ",,,,,Low Limit" + Commas(39) + ",5.000000e-01,5.000000e-01,5.000000e-01\n" +
           ",,,,,High Limit" + Commas(39) + ",4.500000e+00,4.500000e+00,4.500000e+00\n" + kPart1 +
           kTail10 + ",1.0000000000e+00,2.0000000000e+00,3.0000000000e+00\n"},
      {"multi-result rows, one per result index",
       [] {
         StdfLot lot = SmallLot();
         // The two results give two rows, with ResultIndex 0 and 1. With parametrics off the Vdd
         // column is gone, and ResultIndex takes the place of the bin columns.
         lot.pir(1, 1).ptr(Vdd(1.5f)).mpr(500, "Vout", 1, {1.0f, 2.0f}).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) {
         p.setIncludeMultiWithParametrics(true);
         p.setPutMultiParametricsInFile(true);
         p.setPutParametricsInFile(false);
       },
       std::string(kHeaderLead) + ",ResultIndex" + kLotHeader + ",Part_Text" + kTailHeader +
           ",\"Vout\"\n" + kRowLead + "\"1\",\"1\",0" + kLotCells + ",\"\"" + kTail10 +
           ",1.0000000000e+00\n" + kRowLead + "\"1\",\"1\",1" + kLotCells + ",\"\"" + kTail10 +
           ",2.0000000000e+00\n"},
      {"conditions from DTR give one row per condition",
       [] {
         StdfLot lot = SmallLot();
         // The result after TEMP=25 goes to the first row and the result after TEMP=85 to the
         // second. TEMP becomes a column before the tests.
         lot.pir(1, 1).dtr("COND:TEMP=25").ptr(Vdd(1.25f)).dtr("COND:TEMP=85");
         lot.ptr(Vdd(1.75f)).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setTestConditionsFromDtr(true); },
       std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Part_Text" + kTailHeader +
           ",\"TEMP\",\"Vdd\"\n" + kPart1 + kTail10 + ",\"25\",1.2500000000e+00\n" + kPart1 +
           kTail10 + ",\"85\",1.7500000000e+00\n"},
      {"Last_DTR patterns",
       [] {
         StdfLot lot = SmallLot();
         // "LOT;WAF" gives Last_DTR1 and Last_DTR2 in that order. The last text holding LOT is
         // "WAF:abc LOT:x", and the last holding WAF is "WAF:\r\n7", written without its line
         // break. "note" matches neither pattern.
         lot.pir(1, 1).dtr("WAF:abc LOT:x").dtr("note").dtr("WAF:\r\n7").ptr(Vdd(1.5f));
         lot.prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setLastDtrPattern("LOT;WAF"); },
       std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Part_Text,Last_DTR1,Last_DTR2" +
           kTailHeader + ",\"Vdd\"\n" + kPart1 + ",\"WAF:abc LOT:x\",\"WAF:7\"" + kTail10 +
           ",1.5000000000e+00\n",
       true},
      {"lot data from QUALDATA texts, escaped where needed",
       [] {
         StdfLot lot = SmallLot();
         // Fab and Note become columns after Part_Text, but Qty, whose value is a number, does
         // not. Note's comma and quotes make the cell quoted, with its quotes doubled.
         lot.dtr("QUALDATA:{\"lot_data\":{\"Fab\":\"F1\",\"Qty\":5,\"Note\":\"a,b \\\"q\\\"\"}}");
         lot.dtr("QUALDATA:{\"lot_data\":{\"Bad\":\"x\"}");  // not valid JSON: ignored
         lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
         return lot;
       },
       nullptr,
       std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Part_Text,Fab,Note" + kTailHeader +
           ",\"Vdd\"\n" + kPart1 + ",F1,\"a,b \"\"q\"\"\"" + kTail10 + ",1.5000000000e+00\n",
       true},
      {"sampling at 0 percent leaves every part out",
       [] {
         StdfLot lot = SmallLot();
         // At 0 percent the expected datalog is the header alone.
         lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setPercentDataIncluded(0); }, Header(",\"Vdd\"")},
      {"unique XY keeps the last test of a die",
       [] {
         StdfLot lot = SmallLot();
         // Parts 1 and 2 share the die (3, 4), so only the row of part id 2, with Vdd 1.5,
         // remains. Part 3 keeps a row of its own.
         lot.pir(1, 1).ptr(Vdd(1.25f)).prr(1, "1", 1, 1, 10, 3, 4);
         lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "2", 1, 1, 10, 3, 4);
         lot.pir(1, 1).ptr(Vdd(1.75f)).prr(1, "3", 1, 1, 10, 5, -32768);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setUseUniquePartXY(true); },
       std::string(kHeaderLead) + ",X,Y" + kBinHeader + kLotHeader + ",Part_Text" + kTailHeader +
           ",\"Vdd\"\n" + kRowLead + "\"1\",2,3,4,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells + ",\"\"" +
           kTail10 + ",1.5000000000e+00\n" + kRowLead +
           "\"1\",3,5,-32667,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells + ",\"\"" + kTail10 +
           ",1.7500000000e+00\n"},
      {"texts with commas and quotes are escaped, column names once",
       [] {
         MirFields mir;
         // The quote in the lot id and the comma in the sub lot id are both escaped. The sub lot
         // id adds a " Sub Lot id" column, so the limit lines need 40 commas, and the failing Vdd
         // writes its escaped name in the first-failed-test cell.
         mir.lotId = "L\"1";
         mir.subLotId = "S,1";
         StdfLot lot = SmallLot(mir);
         PtrFields p = Vdd(1.5f, 0x80);
         p.name = "V\"dd";
         p.units = "m,V";
         lot.pir(1, 1).ptr(p).prr(1, "a,\"b\"", 1, 1, 10);
         return lot;
       },
       [](DataLogCsvPrinter& p) { p.setPutLimitsInFile(true); },
       "Data File,Lot id, Sub Lot id,Date, Time, Wafer id,Site,Part id" + std::string(kBinHeader) +
           kLotHeader + ",Part_Text" + kTailHeader + ",\"V\"\"dd\"\n" + ",,,,,Unit" + Commas(40) +
           ",\"m,V\"\n" + ",,,,,Low Limit" + Commas(40) + ",1.000000e+00\n" + ",,,,,High Limit" +
           Commas(40) + ",2.000000e+00\n" +
           "\"lot1.stdf\",\"L\"\"1\",\"S,1\",\"03/14/2020\",\"10:05:07\",\"\",\"1\","
           "\"a,\"\"b\"\"\",1,\"PASS\",1,\"GOOD\",0,1" +
           kLotCells + ",\"\",10,0,0,\"V\"\"dd\",0,1.5000000000e+00\n"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same input path and output file in turn.
    std::string input = WriteLot(c.lot());
    Conversion result = Convert({input}, Output(), c.configure, c.allRecords);
    EXPECT_EQ(result.datalog, c.expected);
  }
}

TEST_F(DatalogTest, ANewPrinterStartsWithoutTheConditionsOfEarlierOnes) {
  auto lotWith = [&](const std::string& condition) {
    // Writes a one-part lot whose only condition is the one given.
    StdfLot lot = SmallLot();
    lot.pir(1, 1).dtr("COND:" + condition).ptr(Vdd(1.25f)).prr(1, "1", 1, 1, 10);
    return WriteLot(lot);
  };
  // The first conversion, on its own printer, sees TEMP; the second printer then reads a lot that
  // has only VDD.
  Convert({lotWith("TEMP=25")}, Output(),
          [](DataLogCsvPrinter& p) { p.setTestConditionsFromDtr(true); });
  const std::string second = lotWith("VDD=1.8");
  const std::string output = Output();
  ::testing::internal::CaptureStdout();
  StdfReader reader;
  DataLogCsvPrinter printer(reader, output.c_str());
  printer.setTestConditionsFromDtr(true);
  reader.readFile(second.c_str());
  std::vector<std::string> messages;
  printer.finish(messages);
  ::testing::internal::GetCapturedStdout();
  const std::string header = Lines(ReadFileText(output)).at(0);
  EXPECT_NE(header.find(",\"VDD\",\"Vdd\""), std::string::npos) << header;
  EXPECT_EQ(header.find("TEMP"), std::string::npos) << header;
  // Only VDD is known. The two condition sets are the empty one and VDD=1.8.
  EXPECT_EQ(printer.testConditions().conditionNames, std::set<std::string>{"VDD"});
  EXPECT_EQ(printer.testConditions().setsByKey.size(), 2u);  // empty set and VDD=1.8
}

TEST_F(DatalogTest, LimitsOnlyDatalogHoldsTheLimitsWithoutRows) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
  Conversion c = Convert({WriteLot(lot)}, Output(), [](DataLogCsvPrinter& p) {
    // With parametrics off no part rows are written, yet the limit lines still follow the header
    // and a second message is logged.
    p.setPutParametricsInFile(false);
    p.setPutLimitsInFile(true);
  });
  EXPECT_EQ(c.datalog, Header(",\"Vdd\"") + ",,,,,Unit" + Commas(39) + ",V\n" + ",,,,,Low Limit" +
                           Commas(39) + ",1.000000e+00\n" + ",,,,,High Limit" + Commas(39) +
                           ",2.000000e+00\n");
  EXPECT_EQ(c.messages, (std::vector<std::string>{
                            "Not making limits file",
                            "Ignoring because of writeTestListOnly or testListIsLocked"}));
}

TEST_F(DatalogTest, LimitsFileListsParametricColumnsAndReportsFunctionalOnes) {
  StdfLot lot = SmallLot();
  PtrFields low = Vdd(1.5f);
  low.number = 200;
  low.name = "Idd";
  low.optFlag = 0x80;  // no high limit
  low.lo = -std::numeric_limits<float>::infinity();
  lot.pir(1, 1).ptr(Vdd(1.5f)).ptr(low).ftr(300, "F1", 1, 0).prr(1, "1", 1, 1, 10);
  Conversion c = Convert({WriteLot(lot)}, Output(), [](DataLogCsvPrinter& p) {
    p.setMakeLimitsFile(true);
    p.setPutPFColumns(true);
    p.setPutLimitsInFile(true);
  });
  // Idd has neither limit in the file, because its flag removes the high limit and its low limit
  // is minus infinity. F1 is functional and gets no line.
  EXPECT_EQ(ReadFileText(Output() + ".limits"),
            "Variable,LSL,USL,Unit\n"
            "\"Vdd\",1.0000000000e+00,2.0000000000e+00,V\n"
            "\"Idd\",,,V\n");
  EXPECT_EQ(c.messages,
            (std::vector<std::string>{"In makeLimitsFile", "limits file is " + Output() + ".limits",
                                      "Do not write limits for F1"}));
  EXPECT_NE(c.stdoutText.find("Do not write limits for F1\n"), std::string::npos);
  // Datalog limit lines: -inf is written as printf prints it; pass/fail and functional columns
  // stay empty.
  std::string lines = c.datalog.substr(c.datalog.find('\n') + 1);
  // The six test cells are Vdd, PFVdd, Idd, PFIdd, F1 and PFF1, and only the Vdd and Idd cells
  // take units and limits.
  EXPECT_EQ(lines.substr(0, lines.find(kRowLead)),
            ",,,,,Unit" + Commas(39) + ",V,,V,,,\n" + ",,,,,Low Limit" + Commas(39) +
                ",1.000000e+00,,    -inf,,,\n" + ",,,,,High Limit" + Commas(39) +
                ",2.000000e+00,,,,,\n");
}

TEST_F(DatalogTest, ScaledLimitLinesHoldEachLimitByItsOwnScaleAsTheLimitsFileDoes) {
  struct ScaleCase {
    const char* name;
    int8_t resScale, llmScale, hlmScale;
    const char* row;  // the result cell
    const char* unit;
    const char* low;
    const char* high;
    const char* limitsLine;
  };
  // In the second case the result at scale 3 gives 500 mV, while the limits at scale 6 give 5e5
  // and 7.5e5 in the datalog, with unit uV. The limits file holds the same limit numbers under the
  // result's unit, mV.
  const ScaleCase cases[] = {
      {"one scale for result and limits", 3, 3, 3, ",5.0000000000e+02", ",mV", ",5.000000e+02",
       ",7.500000e+02", "\"Vdd\",5.0000000000e+02,7.5000000000e+02,mV\n"},
      {"result in millivolts, limits in microvolts", 3, 6, 6, ",5.0000000000e+02", ",uV",
       ",5.000000e+05", ",7.500000e+05", "\"Vdd\",5.0000000000e+05,7.5000000000e+05,mV\n"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    StdfLot lot = SmallLot();
    PtrFields p = Vdd(0.5f);
    p.resScale = c.resScale;
    p.llmScale = c.llmScale;
    p.hlmScale = c.hlmScale;
    p.lo = 0.5f;
    p.hi = 0.75f;
    lot.pir(1, 1).ptr(p).prr(1, "1", 1, 1, 10);
    Conversion converted = Convert({WriteLot(lot)}, Output(), [](DataLogCsvPrinter& printer) {
      printer.setScaleData(true);
      printer.setPutLimitsInFile(true);
      printer.setMakeLimitsFile(true);
    });
    EXPECT_EQ(converted.datalog, Header(",\"Vdd\"") + ",,,,,Unit" + Commas(39) + c.unit + "\n" +
                                     ",,,,,Low Limit" + Commas(39) + c.low + "\n" +
                                     ",,,,,High Limit" + Commas(39) + c.high + "\n" + kPart1 +
                                     kTail10 + c.row + "\n");
    EXPECT_EQ(ReadFileText(Output() + ".limits"),
              "Variable,LSL,USL,Unit\n" + std::string(c.limitsLine));
  }
}

TEST_F(DatalogTest, LimitsFileThatCannotBeOpenedIsReportedAndTheDatalogGoesOn) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
  std::string input = WriteLot(lot);
  // A directory in the limits file's place makes opening it fail.
  std::filesystem::create_directory(Output() + ".limits");  // a folder in the file's place
  Conversion c =
      Convert({input}, Output(), [](DataLogCsvPrinter& p) { p.setMakeLimitsFile(true); });
  // The error message ends in a newline, unlike the other messages.
  EXPECT_EQ(c.messages,
            (std::vector<std::string>{"In makeLimitsFile",
                                      "Could not open limits file " + Output() + ".limits\n"}));
  // The datalog is the same as when no limits file is asked for.
  EXPECT_EQ(c.datalog, Header(",\"Vdd\"") + kPart1 + kTail10 + ",1.5000000000e+00\n");
}

TEST_F(DatalogTest, BinsNamedAfterTheirPartsStillNameTheRows) {
  StdfLot lot;
  // The HBR and SBR come only after the part, yet the row still shows FAIL and LEAK.
  lot.mir().pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 2, 5, 10);
  lot.hbr(2, "FAIL", "F").sbr(5, "LEAK", "F").mrr();
  Conversion c = Convert({WriteLot(lot)}, Output());
  EXPECT_EQ(c.datalog, Header(",\"Vdd\"") + kRowLead + "\"1\",1,2,\"FAIL\",5,\"LEAK\",0,1" +
                           kLotCells + ",\"\"" + kTail10 + ",1.5000000000e+00\n");
}

TEST_F(DatalogTest, SelectedTestsKeepOnlyListedColumns) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).ptr(200, "Idd", 9.0f).prr(1, "1", 1, 1, 10);
  std::string list = dir_.file("selected.txt");
  WriteFileText(list, "Vdd\n");
  Conversion c = Convert({WriteLot(lot)}, Output(), [&](DataLogCsvPrinter& p) {
    std::vector<std::string> messages;
    p.setUseSelectedTests(true);
    // readSelectedTests runs before the input is read, and afterwards the list file no longer
    // exists.
    p.readSelectedTests(list, messages);
  });
  EXPECT_EQ(c.datalog, Header(",\"Vdd\"") + kPart1 + kTail10 + ",1.5000000000e+00\n");
  EXPECT_FALSE(std::filesystem::exists(list));
}

TEST_F(DatalogTest, ZipArchiveOfTwoEntriesGivesOneHeaderAndTheRowsOfBoth) {
  StdfLot first = SmallLot();
  first.pir(1, 1).ptr(Vdd(1.25f)).prr(1, "1", 1, 1, 10).mrr();
  StdfLot second = SmallLot();
  // A test first seen after the header was written gets no column and takes no result; its
  // flags still count for the part (0x04: result not reliable).
  second.pir(1, 1).ptr(Vdd(1.75f)).ptr(200, "Idd", 9.0f, 1, 0x84).prr(1, "1", 1, 1, 10).mrr();
  std::string zip = dir_.file("lots.zip");
  // The text entry gives no rows. Both STDF entries show "lot1.stdf", since the folder part of the
  // entry name is left out.
  ASSERT_TRUE(WriteZip(zip, {{"a/lot1.stdf", first.builder().str()},
                             {"readme.txt", "not stdf"},
                             {"b/lot1.stdf", second.builder().str()}}));
  Conversion c = Convert({zip}, Output());
  std::string row = "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\"," +
                    std::string("\"1\",1,1,\"PASS\",1,\"GOOD\",0,1") + kLotCells + ",\"\"";
  // In the second row, Test_Flag_Fails is 1 from Idd's flags, even though Idd has no column.
  EXPECT_EQ(c.datalog, Header(",\"Vdd\"") + row + kTail10 + ",1.2500000000e+00\n" + row +
                           ",10,1,0,\"\",0,1.7500000000e+00\n");
}

TEST_F(DatalogTest, PrintOutputBeforeAnyMirWritesNothing) {
  UseTestEnvironment();
  StdfReader reader;
  ::testing::internal::CaptureStdout();
  DataLogCsvPrinter printer(reader, Output().c_str());
  std::vector<std::string> messages;
  // With no MIR read, printOutput writes nothing and gives no message, and the file is still empty
  // after finish.
  printer.printOutput(messages);
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(messages.empty());
  printer.finish(messages);
  EXPECT_EQ(ReadFileText(Output()), "");
}

TEST_F(DatalogTest, WithoutOutputNameTheDatalogGoesToStandardOutput) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
  std::string input = WriteLot(lot);
  UseTestEnvironment();
  std::vector<std::string> messages;
  ::testing::internal::CaptureStdout();
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, nullptr);
    printer.setMakeLimitsFile(true);
    reader.readFile(input.c_str());
    printer.finish(messages);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  // The test columns are printed as a diagnostic right before the header line ends.
  std::string header = Header(",\"Vdd\"");
  // ",\"Vdd\"\n" is 7 characters, so the expected text is the header without its test cell and
  // newline, then the diagnostic copy of the test columns, then the header's last 7 characters.
  std::string expected = header.substr(0, header.size() - 7) + ",\"Vdd\"\n" +
                         header.substr(header.size() - 7) + kPart1 + kTail10 +
                         ",1.5000000000e+00\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  // Even with setMakeLimitsFile, having no output name means that no limits file is made.
  EXPECT_EQ(messages, (std::vector<std::string>{"Not making limits file"}));
}

TEST_F(DatalogTest, PrintAfterEachFileLeavesFinishWithoutOutput) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
  // With printing after each file set, the datalog that Convert reads back is empty and finish
  // gives no message.
  Conversion c = Convert({WriteLot(lot)}, Output(),
                         [](DataLogCsvPrinter& p) { p.setPrintAfterEachFile(true); });
  EXPECT_EQ(c.datalog, "");
  EXPECT_TRUE(c.messages.empty());
}

TEST_F(DatalogTest, SecondPrintOutputWritesOnlyNewPartsWithoutHeader) {
  StdfLot one = SmallLot();
  one.pir(1, 1).ptr(Vdd(1.25f)).prr(1, "1", 1, 1, 10);
  // The second lot has no MIR and no bin records.
  StdfLot two;
  two.pir(1, 1).ptr(Vdd(1.75f)).prr(1, "1", 1, 1, 10);
  std::string first = WriteLot(one);
  std::string second = dir_.file("second.stdf");
  ASSERT_TRUE(two.writeTo(second));
  UseTestEnvironment();
  ::testing::internal::CaptureStdout();
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, Output().c_str());
    std::vector<std::string> messages;
    reader.readFile(first.c_str());
    // printOutput writes the header and the first part. finish then writes only the part read
    // afterwards, with no second header and with Part Insertions 2.
    printer.printOutput(messages);
    reader.readFile(second.c_str());
    printer.finish(messages);
  }
  ::testing::internal::GetCapturedStdout();
  // The second file has no MIR: its part joins the insertion of the first, as a second test of
  // part "1".
  EXPECT_EQ(ReadFileText(Output()), Header(",\"Vdd\"") + kPart1 + kTail10 + ",1.2500000000e+00\n" +
                                        kRowLead + "\"1\",1,1,\"PASS\",1,\"GOOD\",0,2" + kLotCells +
                                        ",\"\"" + kTail10 + ",1.7500000000e+00\n");
}

TEST_F(DatalogTest, TestSummaryNamesFillMissingNamesOrAllWhenPreferred) {
  for (bool prefer : {false, true}) {
    StdfLot lot = SmallLot();
    // Test 100 has an empty name, so the TSR name Vsum fills it. Only when TSR names are preferred
    // does Idd also give way to Isum.
    lot.pir(1, 1).ptr(100, "", 1.5f).ptr(200, "Idd", 2.5f).prr(1, "1", 1, 1, 10);
    lot.tsr(100, "Vsum").tsr(200, "Isum");
    Conversion c = Convert({WriteLot(lot)}, Output(),
                           [&](DataLogCsvPrinter& p) { p.setPreferTestSummaryNames(prefer); });
    EXPECT_EQ(c.datalog, Header(prefer ? ",\"Vsum\",\"Isum\"" : ",\"Vsum\",\"Idd\"") + kPart1 +
                             kTail10 + ",1.5000000000e+00,2.5000000000e+00\n");
  }
}

TEST_F(DatalogTest, MultiResultRecordsNeedTheIncludeOption) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).mpr(500, "Vout", 1, {1.0f}).prr(1, "1", 1, 1, 10);
  // Without setIncludeMultiWithParametrics the MPR gives no column and no row, yet the header
  // still has ResultIndex in place of the bin columns.
  Conversion c = Convert({WriteLot(lot)}, Output(),
                         [](DataLogCsvPrinter& p) { p.setPutMultiParametricsInFile(true); });
  EXPECT_EQ(c.datalog, std::string(kHeaderLead) + ",ResultIndex" + kLotHeader + ",Part_Text" +
                           kTailHeader + ",\"Vdd\"\n" + kPart1 + kTail10 + ",1.5000000000e+00\n");
}

TEST_F(DatalogTest, PartRecordWithOnlyYSetsCoordinatesButNotValidXY) {
  StdfLot lot = SmallLot();
  // A missing X (-32768) with Y 7 is still enough to add the X and Y columns.
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10, -32768, 7);
  Conversion c = Convert({WriteLot(lot)}, Output());
  EXPECT_EQ(c.datalog, std::string(kHeaderLead) + ",X,Y" + kBinHeader + kLotHeader + ",Part_Text" +
                           kTailHeader + ",\"Vdd\"\n" + kRowLead +
                           "\"1\",1,-32667,7,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells + ",\"\"" +
                           kTail10 + ",1.5000000000e+00\n");
}

TEST_F(DatalogTest, WritersCalledByAHostKeepTheOrderOfTheHostsOwnWrites) {
  StdfLot lot = SmallLot();
  lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, "1", 1, 1, 10);
  std::string input = WriteLot(lot);
  std::string path = dir_.file("host.csv");
  ::testing::internal::CaptureStdout();
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, nullptr);
    reader.readFile(input.c_str());
    FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // The vector is sized from the map and then filled with its tests in number order.
    std::vector<vantu::Test*> tests(printer.getTestsByNumber().size());
    std::transform(printer.getTestsByNumber().begin(), printer.getTestsByNumber().end(),
                   tests.begin(), [](const auto& entry) { return entry.second; });
    // The host's own writes on each side show that the printer writes into the host's stream at
    // the moment each call is made.
    std::fputs("before;", out);
    printer.printStringVector({"one,", "two\n"}, out);
    std::fputs("between;", out);
    std::vector<std::string> messages;
    // Writes the Variable,LSL,USL,Unit table for the host's test list into the host's file.
    printer.printJmpLimits(out, tests, messages);
    std::fputs("after", out);
    std::fclose(out);
    printer.printJmpLimits(nullptr, tests, messages);  // no file: nothing, no message
    EXPECT_TRUE(messages.empty());
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFileText(path),
            "before;one,two\nbetween;Variable,LSL,USL,Unit\n"
            "\"Vdd\",1.0000000000e+00,2.0000000000e+00,V\nafter");
}

TEST_F(DatalogTest, WriteErrorsOfTheDatalogAreReported) {
  StdfLot lot = SmallLot();
  // 200 parts give enough output for writes to reach /dev/full, where each write fails for lack of
  // space.
  for (int i = 0; i < 200; ++i) lot.pir(1, 1).ptr(Vdd(1.5f)).prr(1, std::to_string(i), 1, 1, 10);
  std::string input = WriteLot(lot);
  ::testing::internal::CaptureStdout();
  bool failed = false;
  {
    StdfReader reader;
    DataLogCsvPrinter printer(reader, "/dev/full");
    reader.readFile(input.c_str());
    std::vector<std::string> messages;
    printer.finish(messages);
    // The failure is read before the printer is destroyed.
    failed = printer.outputWriteFailed();
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed);
}

// ---------------------------------------------------------------------------------------------
// Setters

class PrinterSetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestEnvironment();
    ::testing::internal::CaptureStdout();
    // The printer has no output name, and standard output is captured around its construction.
    printer_ = std::make_unique<DataLogCsvPrinter>(reader_, nullptr);
    ::testing::internal::GetCapturedStdout();
  }
  StdfReader reader_;
  std::unique_ptr<DataLogCsvPrinter> printer_;
};

TEST_F(PrinterSetterTest, NamePartsOnlyGrow) {
  // setIncludeName adds a second ColName and setIncludeNumber adds a ColNumber, making three
  // parts.
  printer_->setIncludeName();
  printer_->setIncludeNumber();
  TestNameBuilder builder = printer_->getTestNameBuilder();
  ASSERT_EQ(builder.getNamePartCount(), 3u);
  EXPECT_EQ(builder.getNamePart(0), ColName);
  EXPECT_EQ(builder.getNamePart(1), ColName);
  EXPECT_EQ(builder.getNamePart(2), ColNumber);

  TestNameBuilder other;
  other.addNamePart(ColNumber);
  other.addNamePart(ColUnits);
  printer_->setScaleData(true);
  // setTestNameBuilder replaces the parts with the two given here, and the scaling set just before
  // shows in the builder's scale units.
  printer_->setTestNameBuilder(other);
  builder = printer_->getTestNameBuilder();
  ASSERT_EQ(builder.getNamePartCount(), 2u);
  EXPECT_EQ(builder.getNamePart(1), ColUnits);
  EXPECT_TRUE(builder.getScaleUnits());
}

TEST_F(PrinterSetterTest, LastDtrPatternsAndBinLists) {
  // The empty segment between the semicolons is dropped, and setting a pattern also turns on DTRs
  // with parametrics.
  printer_->setLastDtrPattern("A;;B");
  EXPECT_EQ(printer_->getLastDtrPatterns(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(printer_->getIncludeDtrWithParametrics());

  // A "BINS:" pattern gives a bin list instead: the numbers after the prefix are split on
  // semicolons, and no text patterns remain.
  printer_->setLastDtrPattern("BINS:3;7");
  EXPECT_TRUE(printer_->getLastDtrPatterns().empty());
  EXPECT_EQ(printer_->getBinList(), (std::set<uint16_t>{3, 7}));

  // An empty pattern clears the bin list.
  printer_->setLastDtrPattern("");
  EXPECT_TRUE(printer_->getBinList().empty());
  printer_->setLastDtrPattern("BINS");  // nothing after the prefix: an empty list
  EXPECT_TRUE(printer_->getBinList().empty());

  try {
    // Bin numbers go through std::stoi, and its invalid_argument and out_of_range exceptions reach
    // the caller.
    printer_->setLastDtrPattern("BINS:3;x");
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  try {
    printer_->setLastDtrPattern("BINS:99999999999");
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

TEST_F(PrinterSetterTest, ConditionsFromDtrAlsoTakeDtrTexts) {
  EXPECT_FALSE(printer_->getIncludeDtrWithParametrics());
  // false leaves DTRs with parametrics off, and true turns them on.
  printer_->setTestConditionsFromDtr(false);
  EXPECT_FALSE(printer_->getIncludeDtrWithParametrics());
  printer_->setTestConditionsFromDtr(true);
  EXPECT_TRUE(printer_->getIncludeDtrWithParametrics());
}

}  // namespace
}  // namespace vantu::testing
