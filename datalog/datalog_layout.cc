// The datalog CSV layout: the lot and equipment column tables and the header line.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include "datalog/column_list.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/output_buffer.h"
#include "datalog/printer_layout.h"
#include "store/insertion_text.h"
#include "store/test_conditions.h"

using vantu::OutputBuffer;
using vantu::SiteGroup;
using vantu::SubLotInsertion;
using vantu::Test;
using vantu::datalog::Column;
using vantu::datalog::ColumnList;
namespace dl = vantu::datalog;

namespace vantu::layout {

namespace {

// Shared empty string that the accessors below return by reference when a pointer is null; a
// temporary would dangle.
const std::string kEmptyText;

// Yields the program name, or the empty text when the insertion has no program, so a Program cell
// is empty rather than a null dereference.
const std::string& programName(const SubLotInsertion& ins) {
  return ins.program != nullptr ? ins.program->name : kEmptyText;
}

const std::string& programRevision(const SubLotInsertion& ins) {
  return ins.programRevision != nullptr ? ins.programRevision->revision : kEmptyText;
}

}  // namespace

// Header label plus accessor for each lot column. lotValuePresent indexes this table directly, so
// kProgramColumn and kProgramRevColumn must stay the rows of Program and Program_Rev.
const LotColumn kLotColumns[kLotColumnCount] = {
    {"Device", [](const SubLotInsertion& i) -> const std::string& { return i.partType; }},
    {"Device_Rev", [](const SubLotInsertion& i) -> const std::string& { return i.designRevision; }},
    {"Package", [](const SubLotInsertion& i) -> const std::string& { return i.packageType; }},
    {"Foundry", [](const SubLotInsertion& i) -> const std::string& { return i.facilityId; }},
    {"Process", [](const SubLotInsertion& i) -> const std::string& { return i.processId; }},
    {"Test_Flow", [](const SubLotInsertion& i) -> const std::string& { return i.flowId; }},
    {"Program", programName},
    {"Program_Rev", programRevision},
    {"Operator", [](const SubLotInsertion& i) -> const std::string& { return i.operatorName; }},
    {"Test_System", [](const SubLotInsertion& i) -> const std::string& { return i.testerType; }},
    {"Station", [](const SubLotInsertion& i) -> const std::string& { return i.stationNumber; }},
    {"Exec_Version", [](const SubLotInsertion& i) -> const std::string& { return i.execVersion; }},
    {"Test_Code", [](const SubLotInsertion& i) -> const std::string& { return i.testCode; }},
    {"Test_Mode", [](const SubLotInsertion& i) -> const std::string& { return i.modeCode; }},
    {"Test_Temp",
     [](const SubLotInsertion& i) -> const std::string& { return i.secondTestTemperature; }},
    {"Spec_Name", [](const SubLotInsertion& i) -> const std::string& { return i.specName; }},
    {"Spec_Version", [](const SubLotInsertion& i) -> const std::string& { return i.specVersion; }},
};

// Header label plus SiteGroup accessor for each equipment column.
const EquipmentColumn kEquipmentColumns[kEquipmentColumnCount] = {
    {"Handler", [](const SiteGroup& g) -> const std::string& { return g.handlerId; }},
    {"Handler_Type", [](const SiteGroup& g) -> const std::string& { return g.handlerType; }},
    {"Load_Board", [](const SiteGroup& g) -> const std::string& { return g.loadBoardId; }},
    {"Contactor", [](const SiteGroup& g) -> const std::string& { return g.contactorId; }},
    {"Probe_System", [](const SiteGroup& g) -> const std::string& { return g.handlerId; }},
    {"Probe_Card", [](const SiteGroup& g) -> const std::string& { return g.cardId; }},
    {"Dib_Id", [](const SiteGroup& g) -> const std::string& { return g.dibId; }},
};

// `column` must lie in [0, kLotColumnCount). A missing program or revision counts as absent.
// Otherwise the value is present when non-empty up to its first zero byte, so text that starts
// with a NUL counts as absent.
bool lotValuePresent(const SubLotInsertion& insertion, int column) {
  if (column == kProgramColumn && insertion.program == nullptr) return false;
  if (column == kProgramRevColumn && insertion.programRevision == nullptr) return false;
  return !cText(kLotColumns[column].value(insertion)).empty();
}

// Writes a CSV quoted cell with embedded quotes doubled; for example, a"b becomes "a""b".
void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  appendQuotesDoubled(out, text);
  out.push_back('"');
}

}  // namespace vantu::layout

namespace layout = vantu::layout;

// ---------------------------------------------------------------------------------------------
// Header

void DataLogCsvPrinter::printHeaderInfo(FILE* out) {
  // The leading columns come from the current insertion, and each of their header cells is written
  // without the kInHeader filter used for the later columns.
  vantu::datalog::ColumnList leading;
  appendLeadingColumns(leading, currentInsertion);
  OutputBuffer& w = writerFor(out);
  for (const Column& column : leading.columns) w.append(column.headerCell);
}

std::string DataLogCsvPrinter::buildTestColumnHeader(const std::vector<Test*>& tests,
                                                     int* columnCount) {
  std::shared_ptr<const ColumnList> list = columnsFor(tests, true);
  std::string text;
  const std::vector<Column>& columns = list->columns;
  // `i` advances only in the inner loop, which consumes one run of columns sharing a test pointer.
  // The columns from testsBegin on must therefore be grouped by test, or a test is visited more
  // than once.
  for (size_t i = list->testsBegin; i < columns.size();) {
    // The columns of one test sit together.
    Test* test = columns[i].test;
    bool hasColumn = false;
    bool hasData = false;
    for (; i < columns.size() && columns[i].test == test; ++i) {
      const Column& column = columns[i];
      // Columns not meant for the header are skipped and count toward neither flag.
      if (!column.in(dl::kInHeader)) continue;
      text += column.headerCell;
      hasColumn = true;
      // A test whose header columns are all pass/fail is left with hasData false; for example, a
      // single pass/fail column gives hasColumn true and hasData false.
      if (column.kind != vantu::DatalogColumnKind::kPassFail) hasData = true;
    }
    // Only functional tests are reported as excluded, and only when putParametricsInFile is set.
    if (!hasData && test->isFunctional && putParametricsInFile) {
      note(vantu::DiagnosticLevel::kInfo,
           "Exclude test " + std::to_string(test->getTestNumber()) + " " + test->name);
    }
    // Counts tests that have at least one header column. The counter is added to, not reset, so
    // the caller must start it at zero.
    if (hasColumn && columnCount != nullptr) ++*columnCount;
  }
  note(vantu::DiagnosticLevel::kInfo, text);
  return text;
}

void DataLogCsvPrinter::printHeader(FILE* out, const std::vector<Test*>& tests) {
  Writing scope(*this);
  printHeaderNoFlush(out, tests);
}

void DataLogCsvPrinter::printHeaderNoFlush(FILE* out, const std::vector<Test*>& tests) {
  std::shared_ptr<const ColumnList> list = columnsFor(tests, true);
  writerFor(out);
  printHeaderInfo(out);
  // Keeps the wafer column count, lot group cut and the list itself for the data rows that follow.
  // headerColumns_ holds a shared reference, so the list outlives this call.
  waferColumnCount = list->waferColumns;
  lotGroupCut_ = list->lotGroupCut;
  headerColumns_ = list;
  OutputBuffer& w = writerFor(out);
  // After the leading columns come the ones between leadingEnd and testsBegin, filtered by
  // kInHeader, then the test columns and the line end.
  for (size_t i = list->leadingEnd; i < list->testsBegin; ++i) {
    const Column& column = list->columns[i];
    if (column.in(dl::kInHeader)) w.append(column.headerCell);
  }
  int count = 0;
  std::string columns = buildTestColumnHeader(tests, &count);
  OutputBuffer& w2 = writerFor(out);
  w2.appendC(columns);
  w2.put('\n');
}
