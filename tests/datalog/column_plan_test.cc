// The column plan: its public view against the header, typed cells against the rows, and rows
// that follow the header where a test list or a part gives them nothing to show.
#include "datalog/column_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "stdf_lot.h"
#include "store/part.h"
#include "support/csv_cells.h"

namespace vantu::testing {
namespace {

// A cell as the datalog writes it.
std::string Render(const DatalogCell& cell) {
  // The buffer takes one formatted number. kFixed6 cells use "%f", so 2.25 gives "2.250000". Every
  // other real uses "%10.10e", so the float 1.2 gives "1.2000000477e+00", as in the datalogs
  // compared elsewhere.
  char number[512];
  std::string text;
  switch (cell.type) {
    case DatalogCellType::kEmpty:
      // An empty cell returns here, before the quoting step, so it renders as nothing even when
      // its quoted flag is set.
      return std::string();
    case DatalogCellType::kReal:
      std::snprintf(number, sizeof number,
                    cell.format == DatalogNumberFormat::kFixed6 ? "%f" : "%10.10e", cell.real);
      text = number;
      break;
    case DatalogCellType::kInteger:
      text = std::to_string(cell.integer);
      break;
    case DatalogCellType::kText:
      // A text cell carries a pointer and a length, and exactly size bytes are copied, so the text
      // need not end in a NUL.
      text.assign(cell.text, cell.size);
      break;
  }
  // Quoting wraps the text in quotes and doubles each quote inside it, so V"dd becomes "V""dd",
  // which is how the header writes that title.
  if (!cell.quoted) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Renders every visited row as a datalog line.
class RowRenderer : public DatalogCellVisitor {
 public:
  // Each row starts a fresh line and resets the expected column to zero; the part and the text
  // argument play no part in rendering.
  void beginRow(const Part&, const std::string&) override {
    line_.clear();
    next_ = 0;
  }
  void visitCell(size_t column, const DatalogCell& cell) override {
    // Columns must arrive as 0, 1, 2 and so on, with none skipped or repeated, because the
    // expected index rises by one on each visit.
    EXPECT_EQ(column, next_++);
    // A comma goes before every cell but the first, so a row of n cells holds n - 1 commas, as a
    // CSV line does.
    if (column > 0) line_ += ',';
    line_ += Render(cell);
  }
  // lines gets one entry per visited row, in visit order, and the test matches these entries
  // against the last lines of the file.
  void endRow() override { lines.push_back(line_); }

  std::vector<std::string> lines;

 private:
  std::string line_;
  size_t next_ = 0;
};

// Splits a header line into titles at every comma, with no regard for quotes, so it serves only
// headers whose titles hold no comma. Leading spaces are dropped, so " Date" compares as "Date".
std::vector<std::string> HeaderTitles(const std::string& header) {
  std::vector<std::string> titles;
  size_t start = 0;
  while (true) {
    size_t comma = header.find(',', start);
    // With no further comma the length is npos, which takes the rest of the line; otherwise comma
    // - start is the length of the cell.
    std::string cell = header.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t first = cell.find_first_not_of(' ');
    cell = first == std::string::npos ? std::string() : cell.substr(first);
    // A quoted title loses its outer quotes and each doubled quote collapses. For "V""dd" the loop
    // copies V, copies the first quote and skips the second, then copies d and d, giving V"dd.
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < cell.size(); ++i) {
        unquoted += cell[i];
        if (cell[i] == '"') ++i;
      }
      cell = unquoted;
    }
    titles.push_back(cell);
    // The loop ends on the cell that no comma follows; an empty header still yields one empty
    // title.
    if (comma == std::string::npos) return titles;
    start = comma + 1;
  }
}

class ColumnPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestEnvironment(); }

  // Sub-lot, tester, equipment, a wafer with die sizes, pin names, conditions, lot data, part
  // texts and coordinates, and parametric, multi-result and functional tests.
  std::string WriteLot() {
    MirFields mir;
    mir.subLotId = "S1";
    // The node name and the Vdd test name each hold a quote, so both go through the printer's
    // escaping.
    mir.nodeName = "node \"7\"";
    StdfLot lot;
    // Soft bins 1 and 2 both get records, because part 1 ends in soft bin 2.
    lot.mir(mir).hbr(1, "PASS").sbr(1, "GOOD").sbr(2, "BAD", "F");
    lot.sdr({1, 2}, "H1", "C1").wir("W1").wcr(1.5f, 2.25f, "D");
    lot.pmr(1, "A").pmr(2, "B");
    // The QUALDATA lot data has a value with a comma inside it, which the printer must quote.
    lot.dtr("QUALDATA:{\"lot_data\":{\"Fab\":\"F1\",\"Note\":\"a,b\"}}");
    PtrFields vdd;
    vdd.number = 100;
    vdd.name = "V\"dd";
    vdd.withLimits = true;
    // resScale 3 changes the written values only when scaled data is on, as in the "pins, scaled
    // values" set.
    vdd.resScale = 3;
    vdd.lo = 0.5f;
    vdd.hi = 1.5f;
    vdd.units = "V";
    // Makes three parts on sites 1, 2, 1 (part % 2 + 1), with Vdd results 1.0, 1.125 and 1.25.
    // Only part 1 sets test flag 0x80, on Vdd and on the FTR.
    for (int part = 0; part < 3; ++part) {
      const uint8_t site = static_cast<uint8_t>(part % 2 + 1);
      vdd.site = site;
      vdd.result = 1.0f + 0.125f * static_cast<float>(part);
      vdd.testFlags = part == 1 ? 0x80 : 0;
      // Each part gets its own condition, TEMP=25, 85 and 145, and a LOT: text x0, x1 or x2 that
      // the Last_DTR pattern can pick up.
      lot.pir(1, site)
          .dtr("COND:TEMP=" + std::to_string(25 + 60 * part))
          .dtr("LOT:x" + std::to_string(part));
      lot.ptr(vdd).ptr(200, "Idd", 0.001f * static_cast<float>(part), site);
      // Part 2 gets no MPR, so its Vout pin cells stay empty, while parts 0 and 1 still create
      // those columns.
      if (part != 2) lot.mpr(300, "Vout", site, {1.0f, 2.0f, 3.0f}, {1, 2, 3});
      lot.ftr(400, "Func", site, part == 1 ? 0x80 : 0);
      // The arguments are site, part id, hard bin, soft bin, test time, X, Y and part text. Part 1
      // gets soft bin 2, test times run from 10 to 12, X is the part index, Y is 4, and only part
      // 0 has a text.
      lot.prr(site, "P" + std::to_string(part), 1, part == 1 ? 2 : 1, 10 + part,
              static_cast<int16_t>(part), 4, part == 0 ? "text" : "");
    }
    lot.mrr();
    std::string path = dir_.file("lot.stdf");
    EXPECT_TRUE(lot.writeTo(path));
    return path;
  }

  TempDir dir_;
};

TEST_F(ColumnPlanTest, VisitedCellsAreTheCellsOfTheDatalogRows) {
  // Each entry pairs a SCOPED_TRACE name with printer options, and nullptr keeps the defaults.
  // Together they cover limit lines with pass/fail columns, pin columns with scaling, dropped
  // empty columns, and one row per condition with a Last_DTR column.
  const std::vector<std::pair<const char*, std::function<void(DataLogCsvPrinter&)>>> options = {
      {"defaults", nullptr},
      {"stdfconv settings",
       [](DataLogCsvPrinter& p) {
         p.setIncludeNumber();
         p.setPutLimitsInFile(true);
         p.setPutPFColumns(true);
       }},
      {"pins, scaled values",
       [](DataLogCsvPrinter& p) {
         p.setIncludeMultiWithParametrics(true);
         p.setScaleData(true);
       }},
      {"empty columns left out, part texts",
       [](DataLogCsvPrinter& p) {
         p.setDeleteEmptyColumns(true);
         p.setPutPFColumns(true);
       }},
      {"rows per condition, Last_DTR",
       [](DataLogCsvPrinter& p) {
         p.setTestConditionsFromDtr(true);
         p.setLastDtrPattern("LOT");
       }},
  };
  const std::string input = WriteLot();
  for (const auto& [what, configure] : options) {
    SCOPED_TRACE(what);
    const std::string output = dir_.file("out.csv");
    RowRenderer renderer;
    DatalogColumnPlan plan;
    ::testing::internal::CaptureStdout();
    {
      // The reader and printer live in an inner scope, so both are destroyed after finish and
      // before the output is read back. Standard output is captured because the printer writes
      // there as well.
      StdfReader reader;
      DataLogCsvPrinter printer(reader, output.c_str());
      // Without all records the DTR texts never reach the printer, and the condition, QUALDATA and
      // LOT: texts of the lot would give no columns.
      reader.setUseAllRecords(true);
      if (configure) configure(printer);
      std::string text;
      reader.readFile(input.c_str(), text);
      // Visiting runs after the whole file is read and before finish, and its plan must describe
      // the same header that finish writes.
      plan = printer.visitPartRows(renderer);
      std::vector<std::string> messages;
      printer.finish(messages);
    }
    ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines = Lines(ReadFileText(output));
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> titles = HeaderTitles(lines[0]);
    // The plan's titles are compared with titles whose leading spaces HeaderTitles has already
    // stripped.
    ASSERT_EQ(plan.columnCount(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(plan.title(i), titles[i]) << i;
    // The visited rows are the last lines of the file. What comes before them is the header plus
    // any Unit, Low Limit and High Limit lines, so with limits in the file the rows start at index
    // 4.
    const size_t firstRow = lines.size() - renderer.lines.size();
    ASSERT_GE(firstRow, 1u);
    for (size_t i = 0; i < renderer.lines.size(); ++i) {
      EXPECT_EQ(renderer.lines[i], lines[firstRow + i]) << "row " << i;
    }
  }
}

TEST_F(ColumnPlanTest, ViewNamesKindsTestsAndPins) {
  const std::string input = WriteLot();
  ::testing::internal::CaptureStdout();
  StdfReader reader;
  DataLogCsvPrinter printer(reader, dir_.file("out.csv").c_str());
  reader.setUseAllRecords(true);
  printer.setIncludeMultiWithParametrics(true);
  printer.setPutPFColumns(true);
  std::string text;
  reader.readFile(input.c_str(), text);
  DatalogColumnPlan plan = printer.columnPlan();
  ::testing::internal::GetCapturedStdout();
  std::vector<std::string> tail;
  std::vector<DatalogColumnKind> kinds;
  // The last ten columns belong to the four tests: each test adds one pass/fail column, and the
  // MPR adds three pin columns.
  for (size_t i = plan.columnCount() - 10; i < plan.columnCount(); ++i) {
    tail.push_back(plan.title(i));
    kinds.push_back(plan.kind(i));
  }
  // The third pin has no PMR, so its title ends in an empty pin name, "Vout_". The multi-result
  // test gets one pass/fail column, not one per pin.
  EXPECT_EQ(tail, (std::vector<std::string>{"V\"dd", "PFV\"dd", "Idd", "PFIdd", "Vout_A", "Vout_B",
                                            "Vout_", "PFVout", "Func", "PFFunc"}));
  using K = DatalogColumnKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::kTestValue, K::kPassFail, K::kTestValue, K::kPassFail,
                                   K::kPinValue, K::kPinValue, K::kPinValue, K::kPassFail,
                                   K::kFunctional, K::kPassFail}));
  // The fourth column from the end is "Vout_", the third pin, whose index counting from zero is 2.
  // A plain test-value column has pin index -1.
  EXPECT_EQ(plan.pinIndex(plan.columnCount() - 4), 2);
  EXPECT_EQ(plan.pinIndex(plan.columnCount() - 10), -1);
  ASSERT_NE(plan.test(plan.columnCount() - 10), nullptr);
  EXPECT_EQ(plan.test(plan.columnCount() - 10)->getTestNumber(), 100u);
  EXPECT_EQ(plan.title(0), "Data File");
  EXPECT_EQ(plan.kind(0), DatalogColumnKind::kLotField);
  EXPECT_EQ(plan.test(0), nullptr);
  std::vector<std::string> messages;
  ::testing::internal::CaptureStdout();
  // finish still runs once, with its output captured as well.
  printer.finish(messages);
  ::testing::internal::GetCapturedStdout();
}

// Rows written by a host with its own test list and parts have exactly the header's cells.
TEST_F(ColumnPlanTest, RowsOfAHostFollowTheHeader) {
  const std::string input = WriteLot();
  ::testing::internal::CaptureStdout();
  StdfReader reader;
  DataLogCsvPrinter printer(reader, nullptr);
  reader.setUseAllRecords(true);
  printer.setIncludeMultiWithParametrics(true);
  printer.setPutPFColumns(true);
  std::string text;
  reader.readFile(input.c_str(), text);
  // The multimap orders the tests by number (100, 200, 300, 400), so the host's list follows that
  // order.
  const std::multimap<uint32_t, vantu::Test*>& catalogue = printer.getTestsByNumber();
  std::vector<vantu::Test*> tests;
  for (const auto& entry : catalogue) tests.push_back(entry.second);
  tests.insert(tests.begin() + 1, nullptr);  // an entry without a test has no column
  Part orphan;                               // a part of no insertion shows no results
  orphan.setId("X");
  TempDir dir;
  const std::string path = dir.file("host.csv");
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  // The header and rows go through the host's own file and test list, since the printer was given
  // no output name.
  printer.printHeader(out, tests);
  printer.printPart(printer.getParts().front(), out, tests, "");
  printer.printPart(&orphan, out, tests, "");
  std::fclose(out);
  ::testing::internal::GetCapturedStdout();
  std::vector<std::string> lines = Lines(ReadFileText(path));
  ASSERT_EQ(lines.size(), 3u);
  // The first row, a real part, must have exactly as many cells as the header.
  const size_t header = Cells(lines[0]).size();
  EXPECT_EQ(Cells(lines[1]).size(), header);
  // The orphan has no site, so no lot cells: its test cells are the header's test columns.
  const size_t testColumns = 10;
  // Each of the ten test columns (V"dd, PFV"dd, Idd, PFIdd, three Vout pins, PFVout, Func, PFFunc)
  // starts with a comma and holds nothing, so the line ends in ten commas.
  EXPECT_EQ(lines[2].substr(lines[2].size() - testColumns), std::string(testColumns, ','));
  // The character before those ten is not a comma, so the null entry added no eleventh empty cell.
  EXPECT_NE(lines[2].substr(lines[2].size() - testColumns - 1, 1), ",");
}

TEST_F(ColumnPlanTest, RowsOfAnotherInsertionFollowTheHeaderWhenEmptyColumnsAreLeftOut) {
  // Two files: the first MIR leaves the operator and tester type empty, the second fills them.
  // The header's lot columns come from the current insertion; every row must match it.
  TempDir dir;
  MirFields sparse;
  // The first MIR also clears the part type. Apart from the tester type and operator, the second
  // MIR keeps the MirFields defaults.
  sparse.partType = "";
  MirFields full;
  full.testerType = "T2000";
  full.operatorName = "op42";
  const std::string first = dir.file("first.stdf");
  const std::string second = dir.file("second.stdf");
  ASSERT_TRUE(StdfLot()
                  .mir(sparse)
                  .pir(1, 1)
                  .ptr(100, "Vdd", 1.0f)
                  .prr(1, "1", 1, 1, 10)
                  .mrr()
                  .writeTo(first));
  ASSERT_TRUE(StdfLot()
                  .mir(full)
                  .pir(1, 1)
                  .ptr(100, "Vdd", 2.0f)
                  .prr(1, "2", 1, 1, 10)
                  .mrr()
                  .writeTo(second));
  const Conversion c = Convert({first, second}, dir.file("out.csv"), [](DataLogCsvPrinter& p) {
    // With empty columns dropped, the lot columns in the header depend on which MIR fields hold
    // values, and these differ between the two files.
    p.setDeleteEmptyColumns(true);
    // Without limit lines the file holds exactly the header and one row per input file, three
    // lines in all.
    p.setPutLimitsInFile(false);
  });
  const std::vector<std::string> lines = Lines(c.datalog);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Cells(lines[1]).size(), Cells(lines[0]).size()) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(Cells(lines[2]).size(), Cells(lines[0]).size()) << lines[0] << "\n" << lines[2];
}

// What the second entry of a zip archive brings that the first lacks, and the printer options
// that give it columns. The archive prints after each entry, so the header is written from the
// first entry alone.
struct LaterEntryCase {
  const char* name;
  // nullptr adds no records to the second entry.
  std::function<void(StdfLot&)> second;  // records between the second entry's PIR and PRR
  MirFields secondMir;
  std::function<void(DataLogCsvPrinter&)> configure;
  // Without its own MIR (nor the first's MRR) the second entry's part joins the header's
  // insertion, with these coordinates.
  bool secondJoinsFirstInsertion = false;
  // -32768 for both coordinates is what the other tests pass for a part given no X or Y.
  int16_t secondX = -32768;
  int16_t secondY = -32768;
};

TEST_F(ColumnPlanTest, RowsOfLaterZipEntriesKeepTheHeadersColumns) {
  MirFields filled;
  filled.testerType = "T2000";
  filled.operatorName = "op42";
  // The second part always carries the text "second part" and the first carries none, which the
  // part-text case relies on once empty columns are dropped. Only the last case keeps both parts
  // in one insertion, and it gives coordinates 3 and 4 to the second part alone.
  const std::vector<LaterEntryCase> cases = {
      {"lot texts the first insertion leaves empty", nullptr, filled,
       [](DataLogCsvPrinter& p) { p.setDeleteEmptyColumns(true); }},
      {"a part text", [](StdfLot&) {}, MirFields(),
       [](DataLogCsvPrinter& p) { p.setDeleteEmptyColumns(true); }},
      {"a lot data key", [](StdfLot& lot) { lot.dtr("QUALDATA:{\"lot_data\":{\"Fab\":\"F1\"}}"); },
       MirFields(), nullptr},
      {"a condition", [](StdfLot& lot) { lot.dtr("COND:TEMP=85"); }, MirFields(),
       [](DataLogCsvPrinter& p) { p.setTestConditionsFromDtr(true); }},
      {"more pins of a multi-result test",
       [](StdfLot& lot) {
         lot.mpr(300, "Vout", 1, {1.0f, 2.0f, 3.0f, 4.0f});
       },
       MirFields(), [](DataLogCsvPrinter& p) { p.setIncludeMultiWithParametrics(true); }},
      {"coordinates in the header's insertion", nullptr, MirFields(), nullptr, true, 3, 4},
  };
  for (const LaterEntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    StdfLot first;
    // The first entry has one part with Vdd and a two-result Vout MPR, so when pins are included
    // the header has two Vout pin columns.
    first.mir(MirFields()).pir(1, 1).ptr(100, "Vdd", 1.0f).mpr(300, "Vout", 1, {1.0f, 2.0f});
    first.prr(1, "1", 1, 1, 10);
    // Leaving out the first MRR here and the second MIR below is what lets the second part join
    // the first insertion.
    if (!c.secondJoinsFirstInsertion) first.mrr();
    StdfLot second;
    if (!c.secondJoinsFirstInsertion) second.mir(c.secondMir);
    second.pir(1, 1).ptr(100, "Vdd", 2.0f);
    if (c.second) c.second(second);
    second.prr(1, "2", 1, 1, 10, c.secondX, c.secondY, "second part").mrr();
    const std::string zip = dir_.file("entries.zip");
    // builder().str() holds each lot's records in memory, so the entries go into the archive
    // without files of their own.
    ASSERT_TRUE(WriteZip(
        zip, {{"first.stdf", first.builder().str()}, {"second.stdf", second.builder().str()}}));
    // Limit lines are turned off before the case's own options run. The final true passes all
    // records, so the DTR texts of the lot-data and condition cases reach the printer.
    const Conversion converted = Convert(
        {zip}, dir_.file("out.csv"),
        [&c](DataLogCsvPrinter& p) {
          p.setPutLimitsInFile(false);
          if (c.configure) c.configure(p);
        },
        true);
    const std::vector<std::string> lines = Lines(converted.datalog);
    ASSERT_EQ(lines.size(), 3u) << converted.datalog;
    const size_t header = Cells(lines[0]).size();
    EXPECT_EQ(Cells(lines[1]).size(), header) << lines[0] << "\n" << lines[1];
    EXPECT_EQ(Cells(lines[2]).size(), header) << lines[0] << "\n" << lines[2];
  }
}

}  // namespace
}  // namespace vantu::testing
