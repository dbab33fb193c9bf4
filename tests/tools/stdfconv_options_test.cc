// stdfconv's option forms run as a process: each printer option against a hand-written datalog,
// several inputs against LoadStdf, batches with jobs, standard output, progress, exit statuses,
// and the manual page against --help.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Replaces every "{KEY}" of `text` by its value.
std::string Expand(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string token = "{" + key + "}";
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
      text.replace(at, token.size(), value);
      at += value.size();
    }
  }
  return text;
}

void Ptr(StdfBuilder& b, uint32_t number, const std::string& name, float result, int8_t scale,
         float low, float high, const std::string& units) {
  b.begin(kPtr).u4(number).u1(1).u1(1).u1(0).u1(0).r4(result).cn(name).cn("");
  b.u1(0x02).i1(scale).i1(scale).i1(scale).r4(low).r4(high).cn(units).end();
}

void Prr(StdfBuilder& b, int16_t x, int16_t y, const std::string& id) {
  b.begin(kPrr).u1(1).u1(1).u1(0).u2(3).u2(1).u2(1).i2(x).i2(y).u4(120).cn(id).end();
}

// Three parts on one site: Vdd (V), Idd (A, scale 6: microamperes) and a temperature whose name
// and units hold the Windows-1252 degree sign. The second part is a retest of the first one's
// coordinates, the third carries the second one's part id. A TSR names test 100 "VddSupply".
StdfBuilder FeatureLot() {
  StdfBuilder b(kLittleEndian);
  b.far();
  b.begin(kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1("N").c1(" ").u2(0).c1(" ");
  b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A").end();
  const struct {
    float vdd, idd, temp;
    int16_t x, y;
    const char* id;
  } parts[] = {{1.2f, 2.5e-6f, 25.0f, 1, 1, "1"},
               {1.3f, 3.0e-6f, 26.0f, 1, 1, "2"},
               {1.4f, 3.5e-6f, 27.0f, 2, 2, "2"}};
  for (const auto& p : parts) {
    b.begin(kPir).u1(1).u1(1).end();
    Ptr(b, 100, "Vdd", p.vdd, 0, 1.0f, 1.5f, "V");
    Ptr(b, 200, "Idd", p.idd, 6, 1e-6f, 5e-6f, "A");
    Ptr(b, 300, "T\xb0", p.temp, 0, 0.0f, 100.0f, "\xb0" "C");
    Ptr(b, 400, "Vdd", p.vdd - 0.5f, 0, 0.5f, 1.0f, "V");
    Prr(b, p.x, p.y, p.id);
  }
  b.begin(kTsr).u1(255).u1(0).c1("P").u4(100).u4(3).u4(0).u4(0).cn("VddSupply").cn("").cn("")
      .end();
  b.begin(kHbr).u1(255).u1(0).u2(1).u4(3).c1("P").cn("PASS").end();
  b.begin(kSbr).u1(255).u1(0).u2(1).u4(3).c1("P").cn("GOOD").end();
  b.begin(kMrr).u4(1584180400).end();
  return b;
}

class StdfconvOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    generated_ = dir_.file("gen.stdf");
    ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "2", "--tests", "2", "--sites",
                                    "1", "--mpr", "1", "--ftr", "1", "--dtr", "-o", generated_});
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    features_ = dir_.file("features.stdf");
    ASSERT_TRUE(FeatureLot().writeTo(features_));
  }

  // Runs stdfconv with a fixed time zone (the datalog's date and time cells are local time) and
  // without a terminal.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& workDir = "") {
    std::vector<std::string> argv = {Tool("stdfconv")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.setEnv = {{"TZ", "UTC"}, {"TMPDIR", dir_.path()}};
    options.workDir = workDir.empty() ? dir_.path() : workDir;
    return RunProcess(argv, options);
  }

  TempDir dir_;
  std::string generated_;
  std::string features_;
};

// Commas as the limit lines have them between their label and the first test column.
std::string Commas(int n) {
  return std::string(static_cast<size_t>(n), ',');
}

// The datalog of the generated lot with stdfconv's defaults (titles name::number, pass/fail
// columns, limit lines), written by hand from the generator's values.
std::string GeneratedBaseline() {
  const std::string lot =
      "\"gen.stdf\",\"LOT1001\",\"LOT1001.1\",\"tester07\",\"11/14/2023\",\"22:13:20\",\"\",\"1\",";
  const std::string equipment =
      ",1,\"PASS\",1,\"GOOD\",0,1,\"VX220-A\",\"R2\",\"QFN48\",\"FAB7\",\"P180\",\"MAIN\","
      "\"VX220_FT\",\"3.1\",\"op42\",\"T2000\",\"3\",\"7.4.2\",\"FT1\",\"P\",\"25\","
      "\"VX220_SPEC\",\"B\",2,0,\"HDL-12\",\"HX-9\",\"LB-0042\",\"CT-5\",\"HDL-12\",\"\","
      "\"DIB-7\",\"\",";
  return "Data File,Lot id, Sub Lot id, Tester,Date, Time, Wafer id,Site,Part id,HBIN,HBIN_desc,"
         "SBIN,SBIN_desc,Alarms,Part Insertions,Device,Device_Rev,Package,Foundry,Process,"
         "Test_Flow,Program,Program_Rev,Operator,Test_System,Station,Exec_Version,Test_Code,"
         "Test_Mode,Test_Temp,Spec_Name,Spec_Version,Part_Count,Retest_Count,Handler,"
         "Handler_Type,Load_Board,Contactor,Probe_System,Probe_Card,Dib_Id,Part_Text,Test_Time,"
         "Test_Flag_Fails,Parm_Flag_Fails,First_Failed_Test,ATR_Present,"
         "\"CONT_VDD_1::1000\",\"PFCONT_VDD_1::1000\",\"IDDQ_1::1010\",\"PFIDDQ_1::1010\","
         "\"FUNC_1::30000000\",\"PFFUNC_1::30000000\"\n"
         ",,,,,Unit" + Commas(42) + "V,,A,,,\n"
         ",,,,,Low Limit" + Commas(42) + "3.269000e-01,,2.334997e-06,,,\n"
         ",,,,,High Limit" + Commas(42) + "3.731000e-01,,2.665003e-06,,,\n" +
         lot + "1" + equipment + "119,0,0,\"\",0,3.5020229220e-01,P,2.4484870664e-06,P,1,P\n" +
         lot + "2" + equipment + "93,0,0,\"\",0,3.5725635290e-01,P,2.5819679195e-06,P,1,P\n";
}

// The datalog of FeatureLot with stdfconv's defaults, by hand.
std::string FeatureBaseline() {
  const std::string lot = "\"features.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",\"1\",";
  const std::string equipment =
      ",1,\"PASS\",1,\"GOOD\",0,{INS},\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\","
      "\"1\",\"\",\"\",\"P\",\"\",\"\",\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",120,0,0,"
      "\"\",0,";
  auto row = [&](const char* idXy, const char* insertions, const char* tests) {
    return lot + idXy + Expand(equipment, {{"INS", insertions}}) + tests + "\n";
  };
  return "Data File,Lot id, Date, Time, Wafer id,Site,Part id,X,Y,HBIN,HBIN_desc,SBIN,SBIN_desc,"
         "Alarms,Part Insertions,Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,"
         "Program_Rev,Operator,Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,"
         "Spec_Name,Spec_Version,Part_Count,Retest_Count,Handler,Handler_Type,Load_Board,"
         "Contactor,Probe_System,Probe_Card,Dib_Id,Part_Text,Test_Time,Test_Flag_Fails,"
         "Parm_Flag_Fails,First_Failed_Test,ATR_Present,\"Vdd::100\",\"PFVdd::100\","
         "\"Idd::200\",\"PFIdd::200\",\"T\xb0::300\",\"PFT\xb0::300\",\"Vdd::400\",\"PFVdd::400\"\n"
         ",,,,,Unit" + Commas(42) + "V,,A,,\xb0" "C,,V,\n"
         ",,,,,Low Limit" + Commas(42) + "1.000000e+00,,1.000000e-06,,0.000000e+00,,5.000000e-01,\n"
         ",,,,,High Limit" + Commas(42) + "1.500000e+00,,5.000000e-06,,1.000000e+02,,1.000000e+00,\n" +
         row("1,1,1", "1", "1.2000000477e+00,P,2.4999999368e-06,P,2.5000000000e+01,P,7.0000004768e-01,P") +
         row("2,1,1", "1", "1.2999999523e+00,P,3.0000001061e-06,P,2.6000000000e+01,P,7.9999995232e-01,P") +
         row("2,2,2", "2", "1.3999999762e+00,P,3.5000000480e-06,P,2.7000000000e+01,P,8.9999997616e-01,P");
}

// Replaces the one occurrence of `from` in `text` (a test fault when there is none or several).
std::string ReplaceOnce(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "expected text missing: " << from;
  if (at == std::string::npos) return text;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "ambiguous edit: " << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

struct Edit {
  std::string from;
  std::string to;
};

struct OptionCase {
  const char* name;
  bool featureLot;                // FeatureLot, else the generated lot
  std::vector<std::string> args;  // before -o out.csv INPUT
  std::vector<Edit> edits;        // the baseline datalog with these replacements is expected
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kLimitLines =  // the generated lot's three limit lines
    ",,,,,Unit" + Commas(42) + "V,,A,,,\n,,,,,Low Limit" + Commas(42) +
    "3.269000e-01,,2.334997e-06,,,\n,,,,,High Limit" + Commas(42) +
    "3.731000e-01,,2.665003e-06,,,\n";

std::vector<OptionCase> OptionCases() {
  return {
      {"Defaults", false, {}, {}},
      {"NoLimits", false, {"--no-limits"}, {{kLimitLines, ""}}},
      {"LimitsAgain", false, {"--no-limits", "--limits"}, {}},
      {"NoPassFail",
       false,
       {"--no-pf"},
       {{",\"PFCONT_VDD_1::1000\"", ""},
        {",\"PFIDDQ_1::1010\"", ""},
        {",\"FUNC_1::30000000\",\"PFFUNC_1::30000000\"", ""},
        {"V,,A,,,\n", "V,A\n"},
        {"3.269000e-01,,2.334997e-06,,,\n", "3.269000e-01,2.334997e-06\n"},
        {"3.731000e-01,,2.665003e-06,,,\n", "3.731000e-01,2.665003e-06\n"},
        {"3.5020229220e-01,P,2.4484870664e-06,P,1,P\n", "3.5020229220e-01,2.4484870664e-06\n"},
        {"3.5725635290e-01,P,2.5819679195e-06,P,1,P\n", "3.5725635290e-01,2.5819679195e-06\n"}}},
      {"FunctionalWithoutPassFail",
       false,
       {"--no-pf", "--ftr"},
       {{",\"PFCONT_VDD_1::1000\"", ""},
        {",\"PFIDDQ_1::1010\"", ""},
        {",\"PFFUNC_1::30000000\"", ""},
        {"V,,A,,,\n", "V,A,\n"},
        {"3.269000e-01,,2.334997e-06,,,\n", "3.269000e-01,2.334997e-06,\n"},
        {"3.731000e-01,,2.665003e-06,,,\n", "3.731000e-01,2.665003e-06,\n"},
        {"3.5020229220e-01,P,2.4484870664e-06,P,1,P\n", "3.5020229220e-01,2.4484870664e-06,1\n"},
        {"3.5725635290e-01,P,2.5819679195e-06,P,1,P\n", "3.5725635290e-01,2.5819679195e-06,1\n"}}},
      {"ColumnsNumberNameUnits",
       false,
       {"--columns", "number,name,units"},
       {{"\"CONT_VDD_1::1000\",\"PFCONT_VDD_1::1000\"",
         "\"1000::CONT_VDD_1::(V)\",\"PF1000::CONT_VDD_1::(V)\""},
        {"\"IDDQ_1::1010\",\"PFIDDQ_1::1010\"", "\"1010::IDDQ_1::(A)\",\"PF1010::IDDQ_1::(A)\""},
        {"\"FUNC_1::30000000\",\"PFFUNC_1::30000000\"",
         "\"30000000::FUNC_1::()\",\"PF30000000::FUNC_1::()\""}}},
      {"MultiResultPins",
       false,
       {"--multi", "pins"},
       {{"\"PFIDDQ_1::1010\",",
         "\"PFIDDQ_1::1010\",\"VOUT_PINS_1::20000000_OUT1\",\"VOUT_PINS_1::20000000_OUT2\","
         "\"VOUT_PINS_1::20000000_OUT3\",\"VOUT_PINS_1::20000000_OUT4\","
         "\"PFVOUT_PINS_1::20000000\","},
        {"V,,A,,,\n", "V,,A,,V,V,V,V,,,\n"},
        {"2.334997e-06,,,\n", "2.334997e-06,,1.700000e+00,1.700000e+00,1.700000e+00,1.700000e+00,,,\n"},
        {"2.665003e-06,,,\n", "2.665003e-06,,1.900000e+00,1.900000e+00,1.900000e+00,1.900000e+00,,,\n"},
        {"2.4484870664e-06,P,1,P\n",
         "2.4484870664e-06,P,1.8022553921e+00,1.8025492430e+00,1.8300787210e+00,"
         "1.7926962376e+00,P,1,P\n"},
        {"2.5819679195e-06,P,1,P\n",
         "2.5819679195e-06,P,1.8000475168e+00,1.8060073853e+00,1.7926801443e+00,"
         "1.7865751982e+00,P,1,P\n"}}},
      {"MultiResultRows",
       false,
       {"--multi", "rows"},
       {{"Part id,HBIN,HBIN_desc,SBIN,SBIN_desc,Alarms,Part Insertions,", "Part id,ResultIndex,"},
        {",,,,,Unit" + Commas(42), ",,,,,Unit" + Commas(37)},
        {",,,,,Low Limit" + Commas(42), ",,,,,Low Limit" + Commas(37)},
        {",,,,,High Limit" + Commas(42), ",,,,,High Limit" + Commas(37)}}},
      {"ConditionsTakeDtrTexts",
       false,
       {"--conditions"},
       {{"Part_Text,", "Part_Text,Fab,Wafer_Lot,"},
        {",,,,,Unit" + Commas(42), ",,,,,Unit" + Commas(44)},
        {",,,,,Low Limit" + Commas(42), ",,,,,Low Limit" + Commas(44)},
        {",,,,,High Limit" + Commas(42), ",,,,,High Limit" + Commas(44)},
        {"\"DIB-7\",\"\",119,", "\"DIB-7\",\"\",FAB7,LOT1001W,119,"},
        {"\"DIB-7\",\"\",93,", "\"DIB-7\",\"\",FAB7,LOT1001W,93,"}}},
      {"LastDtrColumn",
       false,
       {"--last-dtr", "PART"},
       {{"Part_Text,", "Part_Text,Last_DTR1,"},
        {",,,,,Unit" + Commas(42), ",,,,,Unit" + Commas(43)},
        {",,,,,Low Limit" + Commas(42), ",,,,,Low Limit" + Commas(43)},
        {",,,,,High Limit" + Commas(42), ",,,,,High Limit" + Commas(43)},
        {"\"DIB-7\",\"\",119,", "\"DIB-7\",\"\",\"\",119,"},
        {"\"DIB-7\",\"\",93,", "\"DIB-7\",\"\",\"\",93,"}}},
      {"AllRecordsTakeTheLotDataDtr",
       false,
       {"--all-records"},
       {{"Part_Text,", "Part_Text,Fab,Wafer_Lot,"},
        {",,,,,Unit" + Commas(42), ",,,,,Unit" + Commas(44)},
        {",,,,,Low Limit" + Commas(42), ",,,,,Low Limit" + Commas(44)},
        {",,,,,High Limit" + Commas(42), ",,,,,High Limit" + Commas(44)},
        {"\"DIB-7\",\"\",119,", "\"DIB-7\",\"\",FAB7,LOT1001W,119,"},
        {"\"DIB-7\",\"\",93,", "\"DIB-7\",\"\",FAB7,LOT1001W,93,"}}},
      {"DropEmptyColumns",
       false,
       {"--drop-empty-columns"},
       {{"Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,Program_Rev,Operator,"
         "Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,Spec_Name,Spec_Version,",
         "\"Device\",\"Device_Rev\",\"Package\",\"Foundry\",\"Process\",\"Test_Flow\","
         "\"Program\",\"Program_Rev\",\"Operator\",\"Test_System\",\"Station\",\"Exec_Version\","
         "\"Test_Code\",\"Test_Mode\",\"Test_Temp\",\"Spec_Name\",\"Spec_Version\","},
        {"Probe_System,Probe_Card,Dib_Id,Part_Text,", "Probe_System,Dib_Id,"},
        {",,,,,Unit" + Commas(42), ",,,,,Unit" + Commas(40)},
        {",,,,,Low Limit" + Commas(42), ",,,,,Low Limit" + Commas(40)},
        {",,,,,High Limit" + Commas(42), ",,,,,High Limit" + Commas(40)},
        {"\"HDL-12\",\"\",\"DIB-7\",\"\",119,", "\"HDL-12\",\"DIB-7\",119,"},
        {"\"HDL-12\",\"\",\"DIB-7\",\"\",93,", "\"HDL-12\",\"DIB-7\",93,"}}},
      {"LimitsOnly",
       false,
       {"--limits-only"},
       {{"\"CONT_VDD_1::1000\",\"PFCONT_VDD_1::1000\",\"IDDQ_1::1010\",\"PFIDDQ_1::1010\","
         "\"FUNC_1::30000000\",\"PFFUNC_1::30000000\"",
         "\"CONT_VDD_1\",\"IDDQ_1\""},
        {"V,,A,,,\n", "V,A\n"},
        {"3.269000e-01,,2.334997e-06,,,\n", "3.269000e-01,2.334997e-06\n"},
        {"3.731000e-01,,2.665003e-06,,,\n", "3.731000e-01,2.665003e-06\n"}}},
      {"FeatureDefaults", true, {}, {}},
      {"ScaleWithUnitPrefixes",
       true,
       {"--scale"},
       {{"V,,A,,", "V,,uA,,"},
        {"2.4999999368e-06", "2.4999999368e+00"},
        {"3.0000001061e-06", "3.0000001061e+00"},
        {"3.5000000480e-06", "3.5000000480e+00"}}},
      {"UniqueCoordinates",
       true,
       {"--unique", "xy"},
       {{"\"1\",1,1,1,1,\"PASS\"", "\"1\",REMOVED"}}},
      {"UniqueSerial",
       true,
       {"--unique", "serial"},
       {{"\"1\",2,1,1,1,\"PASS\"", "\"1\",REMOVED"}}},
      {"TrackByName",
       true,
       {"--track-by-name"},
       {{",\"Vdd::400\",\"PFVdd::400\"", ""},
        {",,V,\n", ",\n"},
        {",,5.000000e-01,\n", ",\n"},
        {",,1.000000e+00,\n", ",\n"},
        {"0,1.2000000477e+00,P,", "0,7.0000004768e-01,P,"},
        {"0,1.2999999523e+00,P,", "0,7.9999995232e-01,P,"},
        {"0,1.3999999762e+00,P,", "0,8.9999997616e-01,P,"},
        {",P,7.0000004768e-01,P\n", ",P\n"},
        {",P,7.9999995232e-01,P\n", ",P\n"},
        {",P,8.9999997616e-01,P\n", ",P\n"}}},
      {"PreferTsrNames",
       true,
       {"--prefer-tsr-names"},
       {{"\"Vdd::100\",\"PFVdd::100\"", "\"VddSupply::100\",\"PFVddSupply::100\""}}},
      {"EncodingUtf8",
       true,
       {"--encoding", "utf-8"},
       {{"\"T\xb0::300\",\"PFT\xb0::300\"", "\"T\xc2\xb0::300\",\"PFT\xc2\xb0::300\""},
        {"\xb0" "C", "\xc2\xb0" "C"}}},
      {"EncodingRaw", true, {"--encoding", "raw"}, {}},
  };
}

class StdfconvOptionTableTest : public StdfconvOptionsTest,
                                public ::testing::WithParamInterface<OptionCase> {};

TEST_P(StdfconvOptionTableTest, OptionChangesWhatItShouldAndNothingElse) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-q", "-o", "out.csv", c.featureLot ? "features.stdf" : "gen.stdf"});
  ProcessResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string expected = c.featureLot ? FeatureBaseline() : GeneratedBaseline();
  for (const Edit& edit : c.edits) expected = ReplaceOnce(expected, edit.from, edit.to);
  // A removed row: its whole line goes.
  for (size_t at; (at = expected.find("REMOVED")) != std::string::npos;) {
    const size_t begin = expected.rfind('\n', at) + 1;
    expected.erase(begin, expected.find('\n', at) + 1 - begin);
  }
  if (std::string(c.name) == "LimitsOnly") {  // no part rows at all
    expected = expected.substr(0, expected.find("\"gen.stdf\""));
  }
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")), expected);
}

INSTANTIATE_TEST_SUITE_P(Options, StdfconvOptionTableTest, ::testing::ValuesIn(OptionCases()),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace vantu::testing
