// Whole datalogs written by DataLogCsvPrinter, compared byte for byte with hand-written text.
#include "datalog/datalog_csv_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdf_lot.h"

namespace vantu::testing {
namespace {

// The header and rows of the worked example, piece by piece.
const char kHeaderLead[] = "Data File,Lot id, Date, Time, Wafer id,Site,Part id";
const char kBinHeader[] = ",HBIN,HBIN_desc,SBIN,SBIN_desc,Alarms,Part Insertions";
const char kLotHeader[] =
    ",Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,Program_Rev,Operator,"
    "Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,Spec_Name,Spec_Version,"
    "Part_Count,Retest_Count,Handler,Handler_Type,Load_Board,Contactor,Probe_System,Probe_Card,"
    "Dib_Id";
const char kTailHeader[] =
    ",Test_Time,Test_Flag_Fails,Parm_Flag_Fails,First_Failed_Test,ATR_Present";
const char kRowLead[] = "\"lot1.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",";
const char kLotCells[] =
    ",\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\",\"1\",\"\",\"\",\"\",\"\",\"\","
    "\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\"";

std::string Header(const std::string& tests) {
  return std::string(kHeaderLead) + kBinHeader + kLotHeader + ",Part_Text" + kTailHeader + tests +
         "\n";
}

// The lot of the worked example: two parts, tests Vdd and Idd.
StdfLot WorkedExampleLot() {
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
  EXPECT_EQ(c.messages, (std::vector<std::string>{"Not making limits file"}));
  // The test columns also go to standard output.
  EXPECT_NE(c.stdoutText.find(",\"Vdd\",\"Idd\"\n"), std::string::npos);
}

TEST_F(DatalogTest, WorkedExampleWithPassFailColumns) {
  Conversion c = Convert({WriteLot(WorkedExampleLot())}, Output(),
                         [](DataLogCsvPrinter& p) { p.setPutPFColumns(true); });
  std::string expected = Header(",\"Vdd\",\"PFVdd\",\"Idd\",\"PFIdd\"") + kRowLead +
                         "\"1\",1,1,\"PASS\",1,\"GOOD\",0,1" + kLotCells +
                         ",\"\",120,0,0,\"\",0,1.2000000477e+00,P,5.0000002375e-04,P\n" + kRowLead +
                         "\"2\",2,2,\"FAIL\",5,\"LEAK\",0,1" + kLotCells +
                         ",\"\",130,0,0,\"\",0,1.2999999523e+00,P,,\n";
  EXPECT_EQ(c.datalog, expected);
}

}  // namespace
}  // namespace vantu::testing
