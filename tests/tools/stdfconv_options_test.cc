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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/stdf_builder.h"
#include "support/temp_dir.h"

namespace vantu::testing {
namespace {

// Tools are taken from the build tree named by VANTU_BINARY_DIR, so each run uses the binaries
// just built, called by absolute path.
std::string Tool(const std::string& name) {
  return std::string(VANTU_BINARY_DIR) + "/" + name;
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing, so a check after a failed run gives a plain false.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Replaces every "{KEY}" of `text` by its value.
std::string Expand(std::string text, const std::map<std::string, std::string>& values) {
  // Keys are handled one after another in map order, and each key is replaced throughout the whole
  // text before the next key.
  for (const auto& [key, value] : values) {
    const std::string token = "{" + key + "}";
    // Every occurrence is replaced, not only the first; a token that does not occur leaves the
    // text unchanged.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
      text.replace(at, token.size(), value);
      // The search resumes after the inserted value, so a value that contains its own token cannot
      // loop forever; for example, Expand("0,{INS},x", {{"INS", "2"}}) gives "0,2,x".
      at += value.size();
    }
  }
  return text;
}

// Writes one PTR in the STDF field order: test number, head 1, site 1, both flag bytes 0, the
// result, the test name and an empty alarm id, then the optional fields. Every test here is on the
// same head and site, which is why FeatureBaseline's Site cells are all 1.
void Ptr(StdfBuilder& b, uint32_t number, const std::string& name, float result, int8_t scale,
         float low, float high, const std::string& units) {
  b.begin(kPtr).u4(number).u1(1).u1(1).u1(0).u1(0).r4(result).cn(name).cn("");
  // The result scale is also used for both limit scales, so the limits are stated like the result.
  // With scale 6 on Idd, the default datalog still shows amperes, and only --scale turns them into
  // microamperes.
  b.u1(0x02).i1(scale).i1(scale).i1(scale).r4(low).r4(high).cn(units).end();
}

// Writes one PRR for head 1, site 1 with hard and soft bin 1 and test time 120, which
// FeatureBaseline shows as HBIN 1, SBIN 1 and Test_Time 120. X, y and the part id are what the
// --unique cases compare.
void Prr(StdfBuilder& b, int16_t x, int16_t y, const std::string& id) {
  b.begin(kPrr).u1(1).u1(1).u1(0).u2(3).u2(1).u2(1).i2(x).i2(y).u4(120).cn(id).end();
}

// Three parts on one site: Vdd (V), Idd (A, scale 6: microamperes) and a temperature whose name
// and units hold the Windows-1252 degree sign. The second part is a retest of the first one's
// coordinates, the third carries the second one's part id. A TSR names test 100 "VddSupply".
StdfBuilder FeatureLot(bool withMrr = true) {
  // Every record this builder writes uses little-endian byte order.
  StdfBuilder b(kLittleEndian);
  // The FAR goes first, before the MIR and any part.
  b.far();
  // Setup and start times are equal, and FeatureBaseline's Date and Time cells are these seconds
  // read in UTC, which is why Run fixes TZ. Station 1 and mode code P reappear as the Station and
  // Test_Mode cells.
  b.begin(kMir).u4(1584180307).u4(1584180307).u1(1).c1("P").c1("N").c1(" ").u2(0).c1(" ");
  // Lot id L1, part type DEV1, job name PROG and job revision A fill the Lot id, Device, Program
  // and Program_Rev cells.
  b.cn("L1").cn("DEV1").cn("").cn("").cn("PROG").cn("A").end();
  // One entry per part, in the order the parts are written: the three results, the die coordinates
  // and the part id.
  const struct {
    float vdd, idd, temp;
    int16_t x, y;
    const char* id;
  } parts[] = {{1.2f, 2.5e-6f, 25.0f, 1, 1, "1"},
               {1.3f, 3.0e-6f, 26.0f, 1, 1, "2"},
               {1.4f, 3.5e-6f, 27.0f, 2, 2, "2"}};
  // Each part is a PIR, four PTRs and then a PRR, all on site 1, so every result falls between the
  // PIR and PRR of its own part.
  for (const auto& p : parts) {
    b.begin(kPir).u1(1).u1(1).end();
    Ptr(b, 100, "Vdd", p.vdd, 0, 1.0f, 1.5f, "V");
    // Idd results are plain amperes with result scale 6. ScaleWithUnitPrefixes expects --scale to
    // show 2.5e-6 A as 2.4999999368e+00 uA, while the default keeps 2.4999999368e-06 with unit A.
    Ptr(b, 200, "Idd", p.idd, 6, 1e-6f, 5e-6f, "A");
    // The literal is split after "\xb0" because a hex escape would otherwise take the following C
    // as one more hex digit. EncodingUtf8 expects this single byte as the two bytes C2 B0, and
    // EncodingRaw expects it unchanged.
    Ptr(b, 300, "T\xb0", p.temp, 0, 0.0f, 100.0f,
        "\xb0"
        "C");
    // Test 400 repeats the name Vdd under another number, with results 0.5 below test 100's.
    // TrackByName expects a single Vdd column holding test 400's values; for example, 1.2f - 0.5f
    // is printed as 7.0000004768e-01.
    Ptr(b, 400, "Vdd", p.vdd - 0.5f, 0, 0.5f, 1.0f, "V");
    Prr(b, p.x, p.y, p.id);
  }
  // The TSR for all sites (head 255) gives test 100 the name VddSupply. Only PreferTsrNames
  // expects this name to replace the PTR's Vdd in the column titles.
  b.begin(kTsr).u1(255).u1(0).c1("P").u4(100).u4(3).u4(0).u4(0).cn("VddSupply").cn("").cn("").end();
  // The hard and soft bin summaries name bin 1 PASS and GOOD, which fill the HBIN_desc and
  // SBIN_desc cells of every row.
  b.begin(kHbr).u1(255).u1(0).u2(1).u4(3).c1("P").cn("PASS").end();
  b.begin(kSbr).u1(255).u1(0).u2(1).u4(3).c1("P").cn("GOOD").end();
  // Without the MRR the lot is unfinished. The --follow tests write it this way and append
  // MrrBytes later.
  if (withMrr) b.begin(kMrr).u4(1584180400).end();
  return b;
}

// The same MRR that FeatureLot writes last, on its own, to be appended to a lot written with
// FeatureLot(false).
std::string MrrBytes() {
  StdfBuilder b(kLittleEndian);
  b.begin(kMrr).u4(1584180400).end();
  return b.str();
}

class StdfconvOptionsTest : public ::testing::Test {
 protected:
  // The generated lot has 2 parts, 2 parametric tests and 1 site, with MPR, FTR and DTR records.
  // GeneratedBaseline was written by hand from this run's values, so changing any argument here
  // changes every expectation built on it.
  void SetUp() override {
    generated_ = dir_.file("gen.stdf");
    ProcessResult gen = RunProcess({Tool("stdfgen"), "--parts", "2", "--tests", "2", "--sites", "1",
                                    "--mpr", "1", "--ftr", "1", "--dtr", "-o", generated_});
    // A fatal failure in SetUp keeps the test body from running, so no test runs against a missing
    // input.
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    features_ = dir_.file("features.stdf");
    // features.stdf is written afresh for each test from FeatureLot, with its MRR.
    ASSERT_TRUE(FeatureLot().writeTo(features_));
  }

  // Runs stdfconv with a fixed time zone (the datalog's date and time cells are local time) and
  // without a terminal.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& workDir = "") {
    // argv[0] is the tool's absolute path and the arguments follow unchanged, so relative names
    // among them resolve against the working directory set below.
    std::vector<std::string> argv = {Tool("stdfconv")};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    // TMPDIR points into the test's own folder, so TestsFileSelectsColumnsAndIsKept can look there
    // for temporary files stdfconv made.
    options.setEnv = {{"TZ", "UTC"}, {"TMPDIR", dir_.path()}};
    // By default the tool runs inside dir_, so bare names such as gen.stdf and out.csv are the
    // fixture's files.
    options.workDir = workDir.empty() ? dir_.path() : workDir;
    return RunProcess(argv, options);
  }

  // Holds every input and output of one test.
  TempDir dir_;
  // Absolute path of gen.stdf, for places where the full path must reach the tool.
  std::string generated_;
  // Absolute path of features.stdf. Passing it instead of the bare name changes the Data File
  // cell.
  std::string features_;
};

// Commas as the limit lines have them between their label and the first test column.
std::string Commas(int n) {
  // The label sits in the sixth cell, so 42 commas put the first unit in cell 47, just after the
  // 47 fixed columns from Data File to ATR_Present. An option that adds or removes fixed columns
  // changes the count: --multi rows drops six columns and adds ResultIndex, which gives 37.
  return std::string(static_cast<size_t>(n), ',');
}

// The datalog of the generated lot with stdfconv's defaults (titles name::number, pass/fail
// columns, limit lines), written by hand from the generator's values.
std::string GeneratedBaseline() {
  // The cells before Part id, shared by both rows. The Data File cell is the input's name as given
  // on the command line, here the bare gen.stdf.
  const std::string lot =
      "\"gen.stdf\",\"LOT1001\",\"LOT1001.1\",\"tester07\",\"11/14/2023\",\"22:13:20\",\"\",\"1\",";
  // The cells from HBIN to Part_Text, identical for both parts. They come after the part id, which
  // goes between lot and equipment.
  const std::string equipment =
      ",1,\"PASS\",1,\"GOOD\",0,1,\"VX220-A\",\"R2\",\"QFN48\",\"FAB7\",\"P180\",\"MAIN\","
      "\"VX220_FT\",\"3.1\",\"op42\",\"T2000\",\"3\",\"7.4.2\",\"FT1\",\"P\",\"25\","
      "\"VX220_SPEC\",\"B\",2,0,\"HDL-12\",\"HX-9\",\"LB-0042\",\"CT-5\",\"HDL-12\",\"\","
      "\"DIB-7\",\"\",";
  // Each parametric test has a value column and a PF column, so the unit line reads V, blank, A,
  // blank. The functional test FUNC_1 has no unit or limits, only its result 1 and P. Each row
  // gives Test_Time, the two fail counts, First_Failed_Test and ATR_Present before the results.
  return "Data File,Lot id, Sub Lot id, Tester,Date, Time, Wafer id,Site,Part id,HBIN,HBIN_desc,"
         "SBIN,SBIN_desc,Alarms,Part Insertions,Device,Device_Rev,Package,Foundry,Process,"
         "Test_Flow,Program,Program_Rev,Operator,Test_System,Station,Exec_Version,Test_Code,"
         "Test_Mode,Test_Temp,Spec_Name,Spec_Version,Part_Count,Retest_Count,Handler,"
         "Handler_Type,Load_Board,Contactor,Probe_System,Probe_Card,Dib_Id,Part_Text,Test_Time,"
         "Test_Flag_Fails,Parm_Flag_Fails,First_Failed_Test,ATR_Present,"
         "\"CONT_VDD_1::1000\",\"PFCONT_VDD_1::1000\",\"IDDQ_1::1010\",\"PFIDDQ_1::1010\","
         "\"FUNC_1::30000000\",\"PFFUNC_1::30000000\"\n"
         ",,,,,Unit" +
         Commas(42) +
         "V,,A,,,\n"
         ",,,,,Low Limit" +
         Commas(42) +
         "3.269000e-01,,2.334997e-06,,,\n"
         ",,,,,High Limit" +
         Commas(42) + "3.731000e-01,,2.665003e-06,,,\n" + lot + "1" + equipment +
         "119,0,0,\"\",0,3.5020229220e-01,P,2.4484870664e-06,P,1,P\n" + lot + "2" + equipment +
         "93,0,0,\"\",0,3.5725635290e-01,P,2.5819679195e-06,P,1,P\n";
}

// The datalog of FeatureLot with stdfconv's defaults, by hand.
std::string FeatureBaseline() {
  // The fixed columns here differ from the generated lot's: Sub Lot id and Tester are absent, and
  // X and Y follow Part id. That still makes 47 columns, so Commas(42) lines up the same way.
  const std::string lot = "\"features.stdf\",\"L1\",\"03/14/2020\",\"10:05:07\",\"\",\"1\",";
  // {INS} stands for the Part Insertions cell, which is filled per row. Test_Time is 120 in every
  // row, from the PRRs.
  const std::string equipment =
      ",1,\"PASS\",1,\"GOOD\",0,{INS},\"DEV1\",\"\",\"\",\"\",\"\",\"\",\"PROG\",\"A\",\"\",\"\","
      "\"1\",\"\",\"\",\"P\",\"\",\"\",\"\",0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",120,0,0,"
      "\"\",0,";
  // idXy holds the part id, X and Y. A row is the lot cells, those three, the expanded equipment
  // cells and the test cells.
  auto row = [&](const char* idXy, const char* insertions, const char* tests) {
    return lot + idXy + Expand(equipment, {{"INS", insertions}}) + tests + "\n";
  };
  // Part Insertions counts by part id, not by coordinates: the second row retests (1,1) and still
  // shows 1, while the third shares part id 2 and shows 2. Results are the float values widened,
  // with eleven significant digits, so 1.2f reads 1.2000000477e+00.
  return "Data File,Lot id, Date, Time, Wafer id,Site,Part id,X,Y,HBIN,HBIN_desc,SBIN,SBIN_desc,"
         "Alarms,Part Insertions,Device,Device_Rev,Package,Foundry,Process,Test_Flow,Program,"
         "Program_Rev,Operator,Test_System,Station,Exec_Version,Test_Code,Test_Mode,Test_Temp,"
         "Spec_Name,Spec_Version,Part_Count,Retest_Count,Handler,Handler_Type,Load_Board,"
         "Contactor,Probe_System,Probe_Card,Dib_Id,Part_Text,Test_Time,Test_Flag_Fails,"
         "Parm_Flag_Fails,First_Failed_Test,ATR_Present,\"Vdd::100\",\"PFVdd::100\","
         "\"Idd::200\",\"PFIdd::200\",\"T\xb0::300\",\"PFT\xb0::300\",\"Vdd::400\",\"PFVdd::400\"\n"
         ",,,,,Unit" +
         Commas(42) +
         "V,,A,,\xb0"
         "C,,V,\n"
         ",,,,,Low Limit" +
         Commas(42) +
         "1.000000e+00,,1.000000e-06,,0.000000e+00,,5.000000e-01,\n"
         ",,,,,High Limit" +
         Commas(42) + "1.500000e+00,,5.000000e-06,,1.000000e+02,,1.000000e+00,\n" +
         row("1,1,1", "1",
             "1.2000000477e+00,P,2.4999999368e-06,P,2.5000000000e+01,P,7.0000004768e-01,P") +
         row("2,1,1", "1",
             "1.2999999523e+00,P,3.0000001061e-06,P,2.6000000000e+01,P,7.9999995232e-01,P") +
         row("2,2,2", "2",
             "1.3999999762e+00,P,3.5000000480e-06,P,2.7000000000e+01,P,8.9999997616e-01,P");
}

// Replaces the one occurrence of `from` in `text` (a test fault when there is none or several).
std::string ReplaceOnce(const std::string& text, const std::string& from, const std::string& to) {
  // EXPECT rather than ASSERT reports a bad edit and still lets the comparison run. Each edit
  // therefore carries enough context to match once; for example, "\"DIB-7\",\"\",119," picks the
  // first part by its Test_Time 119.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "expected text missing: " << from;
  // A missing text leaves the expectation unchanged instead of cutting at npos.
  if (at == std::string::npos) return text;
  // Any second match, searched from one byte after the first, makes the edit ambiguous.
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "ambiguous edit: " << from;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// One literal replacement applied to a baseline datalog.
struct Edit {
  std::string from;
  std::string to;
};

// One row of the option table, checked by OptionChangesWhatItShouldAndNothingElse.
struct OptionCase {
  const char* name;
  bool featureLot;                // FeatureLot, else the generated lot
  std::vector<std::string> args;  // before -o out.csv INPUT
  std::vector<Edit> edits;        // the baseline datalog with these replacements is expected
};

// gtest prints parameters through this overload, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

// Must equal, byte for byte, the three limit lines GeneratedBaseline builds, so NoLimits removes
// them with a single edit.
const std::string kLimitLines =  // the generated lot's three limit lines
    ",,,,,Unit" + Commas(42) + "V,,A,,,\n,,,,,Low Limit" + Commas(42) +
    "3.269000e-01,,2.334997e-06,,,\n,,,,,High Limit" + Commas(42) +
    "3.731000e-01,,2.665003e-06,,,\n";

// The edits of a case are applied in order, each to the text the earlier ones left. Cases remove
// columns, add columns or mark rows REMOVED. When fixed columns change, the limit lines' comma
// count follows them: --conditions adds Fab and Wafer_Lot, so 42 becomes 44.
std::vector<OptionCase> OptionCases() {
  // NoPassFail expects the functional test's columns to vanish too, while
  // FunctionalWithoutPassFail with --ftr keeps FUNC_1 and its result 1 and drops only its PF
  // column. LimitsAgain shows that a later --limits undoes --no-limits.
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
        {"2.334997e-06,,,\n",
         "2.334997e-06,,1.700000e+00,1.700000e+00,1.700000e+00,1.700000e+00,,,\n"},
        {"2.665003e-06,,,\n",
         "2.665003e-06,,1.900000e+00,1.900000e+00,1.900000e+00,1.900000e+00,,,\n"},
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
        {"1.000000e-06", "1.000000e+00"},
        {"5.000000e-06", "5.000000e+00"},
        {"2.4999999368e-06", "2.4999999368e+00"},
        {"3.0000001061e-06", "3.0000001061e+00"},
        {"3.5000000480e-06", "3.5000000480e+00"}}},
      {"UniqueCoordinates",
       true,
       {"--unique", "xy"},
       {{"\"1\",1,1,1,1,\"PASS\"", "\"1\",REMOVED"}}},
      {"UniqueSerial", true, {"--unique", "serial"}, {{"\"1\",2,1,1,1,\"PASS\"", "\"1\",REMOVED"}}},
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
        {"\xb0"
         "C",
         "\xc2\xb0"
         "C"}}},
      {"EncodingRaw", true, {"--encoding", "raw"}, {}},
  };
}

// Runs every OptionCase in the fixture, one test per case.
class StdfconvOptionTableTest : public StdfconvOptionsTest,
                                public ::testing::WithParamInterface<OptionCase> {};

TEST_P(StdfconvOptionTableTest, OptionChangesWhatItShouldAndNothingElse) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // The case's options come first, then -q, the output and the input by bare name, resolved in
  // dir_.
  args.insert(args.end(), {"-q", "-o", "out.csv", c.featureLot ? "features.stdf" : "gen.stdf"});
  ProcessResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With -q nothing at all goes to standard output.
  EXPECT_EQ(r.out, "");
  std::string expected = c.featureLot ? FeatureBaseline() : GeneratedBaseline();
  // Edits run in table order, each on the result of the one before.
  for (const Edit& edit : c.edits) expected = ReplaceOnce(expected, edit.from, edit.to);
  // A removed row: its whole line goes.
  for (size_t at; (at = expected.find("REMOVED")) != std::string::npos;) {
    // For a marker on the first line, rfind gives npos, and npos + 1 wraps to 0, the start of the
    // text.
    const size_t begin = expected.rfind('\n', at) + 1;
    // The erase runs through the line's own newline, so no empty line is left behind.
    expected.erase(begin, expected.find('\n', at) + 1 - begin);
  }
  // Keeps the header and the limit lines by cutting at the first row's Data File cell.
  if (std::string(c.name) == "LimitsOnly") {  // no part rows at all
    expected = expected.substr(0, expected.find("\"gen.stdf\""));
  }
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")), expected);
}

// The case name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Options, StdfconvOptionTableTest, ::testing::ValuesIn(OptionCases()),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           return info.param.name;
                         });

// --limits-file leaves the datalog as it is without the option and writes each parametric test's
// LSL and USL beside it. These are the limits of the limit lines with more digits: 3.269000e-01
// becomes 3.2690000534e-01. The functional test has no limits and gets no line.
TEST_F(StdfconvOptionsTest, LimitsFileIsPutBesideTheDatalogWhenComplete) {
  ProcessResult r = Run({"-q", "--limits-file", "-o", "out.csv", "gen.stdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")), GeneratedBaseline());
  EXPECT_EQ(ReadFileText(dir_.file("out.csv.limits")),
            "Variable,LSL,USL,Unit\n"
            "\"CONT_VDD_1::1000\",3.2690000534e-01,3.7309998274e-01,V\n"
            "\"IDDQ_1::1010\",2.3349966796e-06,2.6650031941e-06,A\n");
  // Neither temporary name survives a completed run.
  EXPECT_FALSE(Exists(dir_.file("out.csv.tmp")));
  EXPECT_FALSE(Exists(dir_.file("out.csv.tmp.limits")));
}

// The form INPUT OUTPUT converts with fixed settings, and these must match -o's defaults byte for
// byte.
TEST_F(StdfconvOptionsTest, TwoArgumentFormEqualsTheDefaultsOfDashO) {
  ASSERT_EQ(Run({"gen.stdf", "simple.csv"}).exitCode, 0);
  ProcessResult r = Run({"-o", "full.csv", "gen.stdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileText(dir_.file("full.csv")), ReadFileText(dir_.file("simple.csv")));
  EXPECT_EQ(ReadFileText(dir_.file("full.csv")), GeneratedBaseline());
}

// LoadStdf of libvantu, called in this process the way a host calls it.
using LoadStdfFn = void (*)(char**, char**, int*, int*, int*, char**);

// Calls the library's LoadStdf in this process and checks that stdfconv with several inputs writes
// the same bytes, first with limits and pass/fail columns and then without them.
TEST_F(StdfconvOptionsTest, SeveralInputsGiveTheBytesOfLoadStdf) {
  // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here rather than in
  // the middle of a call.
  void* library = dlopen((std::string(VANTU_BINARY_DIR) + "/libvantu.so.0").c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto loadStdf = reinterpret_cast<LoadStdfFn>(dlsym(library, "LoadStdf"));
  ASSERT_NE(loadStdf, nullptr);
  // LoadStdf runs in this process, where Run's TZ does not apply. tzset makes the new zone take
  // effect before local times are formatted.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string reference = dir_.file("reference.csv");
  // Pointers into the fixture's own strings. The generated lot is given twice to cover a repeated
  // input.
  std::vector<char*> files = {generated_.data(), features_.data(), generated_.data()};
  char* output = reference.data();
  // Every argument goes by pointer. The flags are 1 for on and 0 for off, and count says three
  // files.
  int limits = 1;
  int count = 3;
  int passFail = 1;
  // This first call writes the reference with limits and pass/fail columns; the last argument is
  // null.
  loadStdf(files.data(), &output, &limits, &count, &passFail, nullptr);

  // LoadStdf titles its columns with the name parts (name, name, number).
  ProcessResult r = Run(
      {"-q", "--columns", "name,name,number", "-o", "out.csv", generated_, features_, generated_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string expected = ReadFileText(reference);
  // Checks that the reference carries three-part titles, so the comparison below would fail if
  // --columns were ignored.
  ASSERT_NE(expected.find("CONT_VDD_1::CONT_VDD_1::1000"), std::string::npos);
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")), expected);

  ProcessResult plain = Run({"-q", "--no-limits", "--no-pf", "--columns", "name,name,number", "-o",
                             "plain.csv", generated_, features_, generated_});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // The second call overwrites reference.csv without limits and pass/fail columns, matching
  // --no-limits --no-pf.
  limits = 0;
  passFail = 0;
  loadStdf(files.data(), &output, &limits, &count, &passFail, nullptr);
  EXPECT_EQ(ReadFileText(dir_.file("plain.csv")), ReadFileText(reference));
}

TEST_F(StdfconvOptionsTest, BatchWithTwoJobsGivesEachInputsOwnDatalog) {
  // Two jobs write each input's datalog as batch/<input name>.csv, which must equal a single -o
  // run of that input.
  ProcessResult batch = Run({"-q", "--no-pf", "-d", "batch", "-j", "2", "gen.stdf", features_});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(batch.err, "");  // -q: no summary
  for (const char* input : {"gen.stdf", "features.stdf"}) {
    const std::string alone = dir_.file(std::string(input) + ".alone.csv");
    // features_ is given by full path in both runs, so the Data File cells agree; gen.stdf is
    // given by bare name in both.
    ASSERT_EQ(Run({"-q", "--no-pf", "-o", alone,
                   input == std::string("gen.stdf") ? "gen.stdf" : features_})
                  .exitCode,
              0);
    // The Data File cell names the input as given: the feature lot was given by full path.
    EXPECT_EQ(ReadFileText(dir_.file(std::string("batch/") + input + ".csv")), ReadFileText(alone))
        << input;
  }
  // No temporary file is left in the batch folder.
  EXPECT_FALSE(Exists(dir_.file("batch/gen.stdf.csv.tmp")));
}

TEST_F(StdfconvOptionsTest, FailingInputAmongGoodOnesFailsAloneAndIsSummarised) {
  // One unreadable input fails only itself: the others are written, the exit status is 1, and no
  // file or temporary is made for it.
  ProcessResult r = Run({"-d", "batch", "-j", "2", "gen.stdf", "missing.stdf", "features.stdf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadFileText(dir_.file("batch/gen.stdf.csv")), GeneratedBaseline());
  EXPECT_TRUE(Exists(dir_.file("batch/features.stdf.csv")));
  EXPECT_FALSE(Exists(dir_.file("batch/missing.stdf.csv")));
  EXPECT_FALSE(Exists(dir_.file("batch/missing.stdf.csv.tmp")));
  EXPECT_NE(r.err.find("stdfconv: cannot open input missing.stdf: No such file or directory\n"),
            std::string::npos)
      << r.err;
  // The summary: a line per input with parts, test columns, seconds and status.
  EXPECT_NE(r.err.find("stdfconv: 3 inputs into batch\n"), std::string::npos) << r.err;
  // Summary columns are parts, test columns, seconds, status number and status word. gen.stdf has
  // 2 parts and 3 tests (CONT_VDD_1, IDDQ_1, FUNC_1); features.stdf has 3 parts and 4 tests.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\n  gen.stdf +2 +3 +[0-9.]+  0 ok\n"))) << r.err;
  // A failed input shows "-" for parts and tests, and status 1 failed.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\n  missing.stdf +- +- +[0-9.]+  1 failed\n")))
      << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\n  features.stdf +3 +4 +[0-9.]+  0 ok\n")))
      << r.err;
}

TEST_F(StdfconvOptionsTest, DashOWithAMissingInputWritesNothing) {
  WriteFileText(dir_.file("out.csv"), "previous\n");
  // With -o, a missing input stops the whole run: the existing output keeps its bytes, no
  // temporary is left, and the only output is the open error, even without -q.
  ProcessResult r = Run({"-o", "out.csv", "gen.stdf", "missing.stdf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "stdfconv: cannot open input missing.stdf: No such file or directory\n");
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")), "previous\n");
  EXPECT_FALSE(Exists(dir_.file("out.csv.tmp")));
}

TEST_F(StdfconvOptionsTest, StandardOutputCarriesTheDatalogOnly) {
  // "-o -" puts the datalog on standard output with nothing else mixed in.
  ProcessResult r = Run({"-v", "-o", "-", "gen.stdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, GeneratedBaseline());
  // With -v, the library's own lines went to standard error instead.
  EXPECT_NE(r.err.find("test sub file is "), std::string::npos) << r.err;
  // UTF-8 on standard output changes only the two places that hold the degree sign, each \xb0
  // becoming C2 B0.
  ProcessResult utf8 = Run({"-q", "--encoding", "utf-8", "-o", "-", "features.stdf"});
  ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(utf8.err, "");
  EXPECT_EQ(utf8.out, ReplaceOnce(ReplaceOnce(FeatureBaseline(), "\"T\xb0::300\",\"PFT\xb0::300\"",
                                              "\"T\xc2\xb0::300\",\"PFT\xc2\xb0::300\""),
                                  "\xb0"
                                  "C",
                                  "\xc2\xb0"
                                  "C"));
}

TEST_F(StdfconvOptionsTest, QuietLeavesStandardOutputEmpty) {
  // With -o to a file, -v prints the library's notes on standard output. -q silences them both
  // with -o and in the two-argument form.
  ProcessResult loud = Run({"-v", "-o", "out.csv", "gen.stdf"});
  ASSERT_EQ(loud.exitCode, 0);
  EXPECT_NE(loud.out.find("test sub file is "), std::string::npos);
  ProcessResult quiet = Run({"-q", "-o", "out.csv", "gen.stdf"});
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
  ProcessResult simple = Run({"-q", "gen.stdf", "simple.csv"});
  ASSERT_EQ(simple.exitCode, 0);
  EXPECT_EQ(simple.out, "");
}

// -o and -d keep the library's notes (each lot's test column header line among them) off
// standard output unless -v asks for them; the two-argument form prints them as it always has.
TEST_F(StdfconvOptionsTest, OutputFormsAreQuietUnlessVerbose) {
  const std::string note = "test sub file is ";
  const struct {
    std::vector<std::string> args;
    bool notesOnStdout;
  } cases[] = {
      {{"-o", "out.csv", "gen.stdf"}, false},
      {{"-d", "batch", "-j", "2", "gen.stdf", "features.stdf"}, false},
      {{"-v", "-o", "out.csv", "gen.stdf"}, true},
      {{"--verbose", "-d", "batch", "-j", "2", "gen.stdf", "features.stdf"}, true},
      {{"gen.stdf", "simple.csv"}, true},
  };
  for (const auto& c : cases) {
    // The first two arguments tell the cases apart in a failure message.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ProcessResult r = Run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.notesOnStdout) {
      EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
    } else {
      // Without -v the notes appear on neither stream, not even moved to standard error.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.find(note), std::string::npos) << r.err;
    }
  }
}

TEST_F(StdfconvOptionsTest, TestsFileSelectsColumnsAndIsKept) {
  const std::string list = dir_.file("selected.txt");
  // --tests takes tab-separated column titles. Only those tests become columns, in list order, and
  // the list file is left as it was written.
  WriteFileText(list, "Idd::200\tT\xb0::300\n");
  ProcessResult r = Run({"-q", "--no-pf", "--tests", list, "-o", "out.csv", "features.stdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileText(list), "Idd::200\tT\xb0::300\n");
  const std::vector<std::string> lines = Lines(ReadFileText(dir_.file("out.csv")));
  // The header, three limit lines and three part rows.
  ASSERT_EQ(lines.size(), 7u);
  const std::string tail = "ATR_Present,\"Idd::200\",\"T\xb0::300\"";
  EXPECT_TRUE(lines[0].size() > tail.size() &&
              lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0)
      << lines[0];
  // The first part's row ends with ATR_Present 0, then Idd and the temperature, with no PF cells
  // because of --no-pf.
  EXPECT_NE(lines[4].find(",0,2.4999999368e-06,2.5000000000e+01"), std::string::npos) << lines[4];
  // No copy of the list is left behind in the temporary folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    // Run sets TMPDIR to dir_, so a leftover copy would appear here under this prefix.
    EXPECT_EQ(entry.path().filename().string().rfind("vantu-tests-", 0), std::string::npos);
  }
  // An unreadable tests file gives exit status 1 and no output file.
  ProcessResult missing = Run({"--tests", "nope.txt", "-o", "out2.csv", "features.stdf"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("stdfconv: cannot read tests file nope.txt"), std::string::npos);
  EXPECT_FALSE(Exists(dir_.file("out2.csv")));
}

// A command line that must be refused, with the message expected just before the usage text.
struct BadCommandLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const BadCommandLine& c, std::ostream* os) {
  *os << c.name;
}

class StdfconvBadCommandLineTest : public StdfconvOptionsTest,
                                   public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(StdfconvBadCommandLineTest, ExitsWithStatusTwoAndTheUsage) {
  const BadCommandLine& c = GetParam();
  ProcessResult r = Run(c.args);
  // Each bad line must give status 2, nothing on standard output, the message followed by the
  // usage at the start of standard error, and no out.csv.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can only match at the start, so this is a starts-with test.
  EXPECT_EQ(r.err.rfind(std::string("stdfconv: ") + c.message + "\nUsage: stdfconv INPUT", 0), 0u)
      << r.err;
  EXPECT_FALSE(Exists(dir_.file("out.csv")));
}

// The cases cover unknown words, missing values, conflicting options, out-of-range numbers, a
// setting in the two-argument form, and two inputs that map to the same batch file.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, StdfconvBadCommandLineTest,
    ::testing::Values(
        BadCommandLine{
            "UnknownOption", {"--colour", "-o", "out.csv", "gen.stdf"}, "unknown option --colour"},
        BadCommandLine{"MissingValue", {"gen.stdf", "-o"}, "-o needs a value"},
        BadCommandLine{"MissingLongValue", {"gen.stdf", "--columns"}, "--columns needs a value"},
        BadCommandLine{"OutputAndDirectory",
                       {"-o", "out.csv", "-d", "dir", "gen.stdf"},
                       "-o and -d cannot be combined"},
        BadCommandLine{"UnknownColumnsPart",
                       {"--columns", "name,unit", "-o", "out.csv", "gen.stdf"},
                       "unknown --columns part \"unit\" (name, number or units)"},
        BadCommandLine{"UnknownMulti",
                       {"--multi", "cols", "-o", "out.csv", "gen.stdf"},
                       "--multi takes pins or rows, not \"cols\""},
        BadCommandLine{"UnknownEncoding",
                       {"--encoding", "latin1", "-o", "out.csv", "gen.stdf"},
                       "--encoding takes raw or utf-8, not \"latin1\""},
        BadCommandLine{"MaxMemoryWithUnknownSuffix",
                       {"--max-memory", "12X", "gen.stdf", "out.csv"},
                       "--max-memory needs a size in bytes with an optional K, M or G suffix, "
                       "not \"12X\""},
        BadCommandLine{"NegativeMaxMemory",
                       {"--max-memory", "-1", "-o", "out.csv", "gen.stdf"},
                       "--max-memory needs a size in bytes with an optional K, M or G suffix, "
                       "not \"-1\""},
        BadCommandLine{"ZeroJobs",
                       {"-d", "dir", "-j", "0", "gen.stdf"},
                       "--jobs needs a number from 1 to 1024, not \"0\""},
        BadCommandLine{
            "JobsWithoutDirectory", {"-j", "2", "-o", "out.csv", "gen.stdf"}, "--jobs needs -d"},
        BadCommandLine{"NoInput", {"-o", "out.csv"}, "no input file given"},
        BadCommandLine{"SettingInTheTwoArgumentForm",
                       {"--no-pf", "gen.stdf", "out.csv"},
                       "--no-pf needs -o or -d (the form INPUT [OUTPUT] converts with fixed "
                       "settings)"},
        BadCommandLine{"LimitsFileOnStandardOutput",
                       {"--limits-file", "-o", "-", "gen.stdf"},
                       "--limits-file needs an output file, not standard output"},
        BadCommandLine{"UniqueXyAndSerial",
                       {"--unique", "xy", "--unique", "serial", "-o", "out.csv", "gen.stdf"},
                       "--unique takes xy or serial, not both"},
        BadCommandLine{"QuietAndVerbose",
                       {"-q", "-v", "-o", "out.csv", "gen.stdf"},
                       "-q and -v cannot be combined"},
        BadCommandLine{"TwoInputsOneBatchName",
                       {"-d", "dir", "gen.stdf", "./gen.stdf"},
                       "gen.stdf and ./gen.stdf would both be written to dir/gen.stdf.csv"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) { return info.param.name; });

TEST_F(StdfconvOptionsTest, BinListOfLastDtrThatIsNotNumbersIsABadCommandLine) {
  // The bin list after BINS: must be numbers. "3;x" is refused as a bad command line before any
  // output or temporary is made.
  ProcessResult r = Run({"-q", "--last-dtr", "BINS:3;x", "-o", "out.csv", "gen.stdf"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("stdfconv: bad --last-dtr pattern: ", 0), 0u) << r.err;
  EXPECT_FALSE(Exists(dir_.file("out.csv")));
  EXPECT_FALSE(Exists(dir_.file("out.csv.tmp")));
  // A list of numbers is taken (it adds no column).
  ProcessResult good = Run({"-q", "--last-dtr", "BINS:3;7", "-o", "out.csv", "gen.stdf"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
}

// Runs stdfconv on a pseudo-terminal (standard output and error both) and returns what it
// wrote there.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::string& workDir,
                          int* exitCode) {
  // forkpty gives the child a new pseudo-terminal as its controlling terminal and standard
  // streams, so stdfconv sees a terminal on both output and error.
  std::vector<std::string> argv = {Tool("stdfconv")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // Pointers into argv's strings, ended by a null pointer as execv needs. argv lives until this
  // function returns.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int master = -1;
  winsize size{};
  // A fixed window of 160 columns by 24 rows, so the child sees the same terminal size on every
  // run.
  size.ws_col = 160;
  size.ws_row = 24;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    // In the child, a failed chdir exits with 126 and a failed exec with 127. _exit skips the exit
    // handlers copied from the parent.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    // TZ is set only in the child, just as Run does through its options.
    setenv("TZ", "UTC", 1);
    execv(raw[0], raw.data());
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  // The terminal is drained before waitpid; otherwise a child writing to a full terminal buffer
  // would wait for a reader that is itself waiting for the child.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

// Appends `bytes` to the file `path` after `delay`, as a tester finishing its file would.
// Waits until `started` exists (stdfconv creates its temporary datalog before it reads).
std::thread AppendLater(const std::string& path, const std::string& bytes,
                        const std::string& started, std::chrono::milliseconds delay) {
  // Captures by value, so the thread owns copies of the path, bytes and marker name. The caller
  // must join it.
  return std::thread([=] {
    // Waits at most 1000 times 10 ms, about ten seconds, for the started file, and appends anyway
    // after that.
    for (int i = 0; i < 1000 && !Exists(started); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(delay);
    // Append mode puts the bytes after the lot already written.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
  });
}

TEST_F(StdfconvOptionsTest, ProgressLineAppearsOnATerminalAndIsErased) {
  // A file still being written keeps the conversion going for several refresh intervals.
  const std::string growing = dir_.file("growing.stdf");
  ASSERT_TRUE(FeatureLot(false).writeTo(growing));
  std::thread tester =
      AppendLater(growing, MrrBytes(), dir_.file("out.csv.tmp"), std::chrono::milliseconds(600));
  int exitCode = -1;
  const std::string terminal =
      RunOnTerminal({"-q", "--follow", "-o", "out.csv", "growing.stdf"}, dir_.path(), &exitCode);
  tester.join();
  ASSERT_EQ(exitCode, 0) << terminal;
  // The line starts with a carriage return and ends with ESC [ K, which clears the rest of the
  // terminal line. Its last state reads 100%, 3 parts and 0:00 left.
  EXPECT_TRUE(std::regex_search(
      terminal, std::regex("\rgrowing\\.stdf +100% +3 parts +[0-9.]+ MB/s +0:00 left\x1b\\[K")))
      << terminal;
  // The last thing written erases the line.
  ASSERT_GE(terminal.size(), 4u);
  // Four bytes: carriage return, ESC, [ and K.
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K") << terminal;
  // The datalog is FeatureBaseline with the file name changed, so the appended MRR completed the
  // same lot.
  EXPECT_EQ(ReadFileText(dir_.file("out.csv")),
            std::regex_replace(FeatureBaseline(), std::regex("features\\.stdf"), "growing.stdf"));
}

TEST_F(StdfconvOptionsTest, NoProgressLineWhenStandardErrorIsNotATerminal) {
  // The same growing file, first with standard error on a pipe: no terminal plus -q leaves
  // standard error empty.
  const std::string growing = dir_.file("growing.stdf");
  ASSERT_TRUE(FeatureLot(false).writeTo(growing));
  std::thread tester =
      AppendLater(growing, MrrBytes(), dir_.file("out.csv.tmp"), std::chrono::milliseconds(600));
  ProcessResult piped = Run({"-q", "--follow", "-o", "out.csv", "growing.stdf"});
  tester.join();
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");

  // The lot is written again without its MRR, and AppendLater again waits for out.csv.tmp before
  // appending.
  ASSERT_TRUE(FeatureLot(false).writeTo(growing));
  tester =
      AppendLater(growing, MrrBytes(), dir_.file("out.csv.tmp"), std::chrono::milliseconds(600));
  int exitCode = -1;
  // --no-progress keeps the line off even on a terminal, and -q leaves nothing else to print.
  const std::string terminal = RunOnTerminal(
      {"-q", "--no-progress", "--follow", "-o", "out.csv", "growing.stdf"}, dir_.path(), &exitCode);
  tester.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(terminal, "");
}

TEST_F(StdfconvOptionsTest, HelpListsEveryOptionAndTheManualPageDocumentsThemAll) {
  // Every long option that --help lists must appear in the manual page, and the page must list
  // exit statuses 0 to 3.
  ProcessResult help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: stdfconv INPUT [OUTPUT]\n", 0), 0u);
  std::string manual = ReadFileText(std::string(VANTU_SOURCE_DIR) + "/tools/stdfconv/stdfconv.1");
  ASSERT_FALSE(manual.empty());
  // roff writes a hyphen-minus as "\-".
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  std::set<std::string> options;
  // A long option is two hyphens and a lower-case letter, followed by lower-case letters, digits
  // or hyphens.
  const std::regex longOption("--[a-z][a-z0-9-]*");
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), longOption);
       it != std::sregex_iterator(); ++it) {
    options.insert(it->str());
  }
  // A floor on the count makes sure the regex actually found options instead of passing on an
  // empty set.
  EXPECT_GE(options.size(), 27u);
  for (const std::string& option : options) {
    EXPECT_NE(manual.find(option), std::string::npos) << option << " is not in the manual page";
  }
  for (const char* status : {"0", "1", "2", "3"}) {
    // .IP starts an indented paragraph in roff, and each status must head one.
    EXPECT_NE(manual.find(std::string(".IP ") + status), std::string::npos) << status;
  }
}

// A file cut short inside a part: the datalog is written with the parts read before the cut,
// one warning line names the file and the offset, and the status is 3, in all three forms.
TEST_F(StdfconvOptionsTest, TruncatedInputGivesADatalogAWarningAndStatusThree) {
  const std::string whole = ReadFileText(generated_);
  // Keeps whole.size() * 3 / 4 bytes, so the cut falls wherever that offset lands, possibly inside
  // a record.
  WriteFileText(dir_.file("cut.stdf"), whole.substr(0, whole.size() * 3 / 4));
  ProcessResult r = Run({"-q", "-o", "out.csv", "cut.stdf"});
  // Status 3 means a datalog was written from incomplete input.
  EXPECT_EQ(r.exitCode, 3) << r.err;
  // The reader's own message may come first; stdfconv's warning is the last line, and its only.
  EXPECT_TRUE(
      std::regex_search(r.err, std::regex("(^|\n)stdfconv: warning: cut\\.stdf is cut short "
                                          "at byte [0-9]+ \\(record [0-9]+\\): [^\n]*lost"
                                          "[^\n]*\n$")))
      << r.err;
  // The first and the last "stdfconv: " are at the same position, so the prefix occurs exactly
  // once.
  EXPECT_EQ(r.err.find("stdfconv: "), r.err.rfind("stdfconv: ")) << r.err;
  const std::string datalog = ReadFileText(dir_.file("out.csv"));
  // The datalog still starts with its header.
  EXPECT_EQ(datalog.rfind("Data File,", 0), 0u);
  EXPECT_FALSE(Exists(dir_.file("out.csv.tmp")));

  // The two-argument form runs without -q, so the reader's notes may come first, but the warning
  // must still be the last line.
  ProcessResult simple = Run({"cut.stdf", "simple.csv"});
  EXPECT_EQ(simple.exitCode, 3) << simple.err;
  const size_t own = simple.err.find("stdfconv: warning: ");
  ASSERT_NE(own, std::string::npos) << simple.err;
  EXPECT_NE(simple.err.find("cut.stdf", own), std::string::npos) << simple.err;
  // The first newline after the warning is the last byte, so the warning ends standard error.
  EXPECT_EQ(simple.err.find('\n', own), simple.err.size() - 1) << simple.err;
  // The two-argument form writes the same bytes as the -o form.
  EXPECT_EQ(ReadFileText(dir_.file("simple.csv")), datalog);

  // In a batch, the cut input makes the exit status 3 while gen.stdf converts normally, and the
  // cut input's datalog matches the -o one.
  ProcessResult batch = Run({"-q", "-d", "batch", "gen.stdf", "cut.stdf"});
  EXPECT_EQ(batch.exitCode, 3) << batch.err;
  EXPECT_EQ(ReadFileText(dir_.file("batch/cut.stdf.csv")), datalog);
}

}  // namespace
}  // namespace vantu::testing
