// The column plan: the one rule that decides the datalog's columns, its public view, and the
// visit of part rows.
#include "datalog/column_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "datalog/column_list.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/output_buffer.h"
#include "datalog/printer_layout.h"
#include "datalog/result_block.h"
#include "store/insertion_text.h"
#include "store/test_conditions.h"

using vantu::DatalogColumnKind;
using vantu::Part;
using vantu::SubLotInsertion;
using vantu::Test;
using vantu::datalog::Column;
using vantu::datalog::ColumnList;
using vantu::datalog::Field;

namespace layout = vantu::layout;
namespace dl = vantu::datalog;

namespace vantu {

// ---------------------------------------------------------------------------------------------
// Public view

DatalogCellVisitor::~DatalogCellVisitor() = default;
void DatalogCellVisitor::beginRow(const Part&, const std::string&) {}
void DatalogCellVisitor::endRow() {}

DatalogColumnPlan::DatalogColumnPlan() = default;
DatalogColumnPlan::~DatalogColumnPlan() = default;
DatalogColumnPlan::DatalogColumnPlan(const DatalogColumnPlan& other) = default;
DatalogColumnPlan& DatalogColumnPlan::operator=(const DatalogColumnPlan& other) = default;

namespace {

const Column& headerColumn(const std::shared_ptr<const ColumnList>& list, size_t column) {
  return list->columns[list->headerColumns.at(column)];
}

}  // namespace

size_t DatalogColumnPlan::columnCount() const {
  return list_ ? list_->headerColumns.size() : 0;
}

const std::string& DatalogColumnPlan::title(size_t column) const {
  return headerColumn(list_, column).title;
}

DatalogColumnKind DatalogColumnPlan::kind(size_t column) const {
  return headerColumn(list_, column).kind;
}

const Test* DatalogColumnPlan::test(size_t column) const {
  return headerColumn(list_, column).test;
}

int32_t DatalogColumnPlan::pinIndex(size_t column) const {
  const Column& c = headerColumn(list_, column);
  return c.kind == DatalogColumnKind::kPinValue ? c.index : -1;
}

DatalogColumnPlan DatalogColumnPlanAccess::make(std::shared_ptr<const datalog::ColumnList> list) {
  DatalogColumnPlan plan;
  plan.list_ = std::move(list);
  return plan;
}

const datalog::ColumnList* DatalogColumnPlanAccess::list(const DatalogColumnPlan& plan) {
  return plan.list_.get();
}

}  // namespace vantu

// ---------------------------------------------------------------------------------------------
// The rule

namespace {

// A quoted header cell's text as a CSV reader gives it back: doubled quotes made single.
std::string unquoted(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

void add(ColumnList& list, DatalogColumnKind kind, Field field, std::string headerCell,
         std::string title, uint8_t outputs = dl::kEverywhere, int32_t index = -1) {
  Column column;
  column.kind = kind;
  column.field = field;
  column.outputs = outputs;
  column.index = index;
  column.headerCell = std::move(headerCell);
  column.title = std::move(title);
  list.columns.push_back(std::move(column));
}

}  // namespace

void DataLogCsvPrinter::appendLeadingColumns(ColumnList& list, const SubLotInsertion* insertion) {
  const DatalogColumnKind lot = DatalogColumnKind::kLotField;
  add(list, lot, Field::kDataFile, "Data File,", "Data File");
  add(list, lot, Field::kLotId, "Lot id, ", "Lot id");
  if (insertion != nullptr && !insertion->subLotId.empty()) {
    add(list, lot, Field::kSubLotId, "Sub Lot id,", "Sub Lot id");
  }
  if (insertion != nullptr && !insertion->nodeName.empty()) {
    add(list, lot, Field::kTester, " Tester,", "Tester");
  }
  add(list, lot, Field::kDate, "Date,", "Date");
  add(list, lot, Field::kTime, " Time,", "Time");
}

bool DataLogCsvPrinter::appendTestColumns(ColumnList& list, Test* test) {
  const std::string& name = columnName(test);
  auto addTest = [&](DatalogColumnKind kind, uint8_t outputs, std::string columnName,
                     int32_t index) {
    Column column;
    column.kind = kind;
    column.field = Field::kTest;
    column.outputs = outputs;
    column.index = index;
    column.test = test;
    column.headerCell.reserve(columnName.size() + 3);
    column.headerCell.append(",\"").append(columnName).push_back('"');
    column.title = unquoted(vantu::cText(columnName));
    column.name = std::move(columnName);
    list.columns.push_back(std::move(column));
  };
  auto pinName = [&](int32_t i) {
    std::string pinColumn = name + "_";
    auto pin = test->pinNames.find(i);
    if (pin != test->pinNames.end()) vantu::appendQuotesDoubled(pinColumn, pin->second);
    return pinColumn;
  };
  const DatalogColumnKind dataKind =
      test->isParametric ? DatalogColumnKind::kTestValue : DatalogColumnKind::kFunctional;
  const bool rowCell = putParametricsInFile && (test->isParametric || test->isFunctional);
  bool headerData = false;
  if (test->isMultiParametric) {
    if (putMultiParametricsInFile) {
      // One column for the test; the limits file still names one line per pin when pins are on.
      addTest(DatalogColumnKind::kTestValue,
              dl::kEverywhere | (includeMultiWithParametrics ? 0 : dl::kInLimitsFile), name, -1);
      headerData = true;
      if (includeMultiWithParametrics) {
        for (int32_t i = 0; i < test->maxResultCount; ++i) {
          addTest(DatalogColumnKind::kPinValue, dl::kInLimitsFile, pinName(i), i);
        }
      }
    } else if (includeMultiWithParametrics) {
      for (int32_t i = 0; i < test->maxResultCount; ++i) {
        addTest(DatalogColumnKind::kPinValue, dl::kInHeader | dl::kInPartRows | dl::kInLimitsFile,
                pinName(i), i);
        headerData = true;
      }
      addTest(DatalogColumnKind::kTestValue, dl::kInMultiRows, name, -1);
    } else {
      // No header column; part rows still carry a PTR value or a functional state of the test.
      addTest(dataKind,
              dl::kInMultiRows | (rowCell ? dl::kInPartRows : 0) |
                  (test->isParametric ? dl::kInLimitsFile : 0),
              name, -1);
    }
  } else {
    // A limits-only datalog (no part rows) still needs the test columns its limit lines fill.
    headerData =
        (test->isFunctional || test->isParametric) && (putParametricsInFile || putLimitsInFile);
    // The limits file has a line for a parametric test and a message for any other.
    addTest(dataKind,
            (headerData ? dl::kInHeader : 0) | (rowCell ? dl::kInPartRows : 0) | dl::kInLimitsFile,
            name, -1);
  }
  if (putPFColumns) {
    addTest(DatalogColumnKind::kPassFail, dl::kInHeader | dl::kInPartRows, "PF" + name, -1);
  }
  return headerData;
}

std::shared_ptr<const ColumnList> DataLogCsvPrinter::buildColumnList(
    const std::vector<Test*>& tests, const SubLotInsertion* leading,
    const SubLotInsertion* xyInsertion, bool freshWafers) {
  // After a header, rows keep its columns whatever has been read since (a later entry of a zip
  // archive can bring lot texts, coordinates, part texts, lot data, conditions or more pins the
  // header has no column for): the plan is the header's own.
  if (!freshWafers && headerColumns_) return headerColumns_;
  auto built = std::make_shared<ColumnList>();
  ColumnList& list = *built;
  const DatalogColumnKind lot = DatalogColumnKind::kLotField;
  const DatalogColumnKind part = DatalogColumnKind::kPartField;
  const DatalogColumnKind wafer = DatalogColumnKind::kWaferField;
  appendLeadingColumns(list, leading);
  list.leadingEnd = list.columns.size();

  add(list, wafer, Field::kWaferId, " Wafer id", "Wafer id");
  add(list, part, Field::kSite, ",Site", "Site");
  add(list, part, Field::kPartId, ",Part id", "Part id");
  add(list, part, Field::kResultIndex, ",ResultIndex", "ResultIndex",
      dl::kInMultiRows | (putMultiParametricsInFile ? dl::kInHeader : 0));
  list.xy = xyInsertion != nullptr && xyInsertion->hasCoordinates;
  if (list.xy) {
    add(list, part, Field::kX, ",X", "X");
    add(list, part, Field::kY, ",Y", "Y");
  }
  // Part rows carry the bins even in the multi-result layout, whose header leaves them out.
  const uint8_t bins = dl::kInPartRows | (putMultiParametricsInFile ? 0 : dl::kInHeader);
  add(list, part, Field::kHardBin, ",HBIN", "HBIN", bins);
  add(list, part, Field::kHardBinName, ",HBIN_desc", "HBIN_desc", bins);
  add(list, part, Field::kSoftBin, ",SBIN", "SBIN", bins);
  add(list, part, Field::kSoftBinName, ",SBIN_desc", "SBIN_desc", bins);
  add(list, part, Field::kAlarms, ",Alarms", "Alarms", bins);
  add(list, part, Field::kInsertions, ",Part Insertions", "Part Insertions", bins);

  // Lot, equipment and wafer columns. The wafer columns are fixed by the header: a printOutput
  // after it keeps what the header wrote.
  list.lotBegin = list.columns.size();
  int waferColumns = 0;
  bool cut = false;
  if (freshWafers) {
    if (!deleteEmptyColumns) {
      if (!wafers.empty()) waferColumns = 3;
    } else if (currentInsertion != nullptr && !wafers.empty()) {
      if (putMultiParametricsInFile) {
        cut = true;
      } else {
        waferColumns = wafers.front() != nullptr && !wafers.front()->flat.empty() ? 3 : 2;
      }
    }
  } else {
    waferColumns = waferColumnCount;
    cut = lotGroupCut_;
  }
  list.waferColumns = waferColumns;
  list.lotGroupCut = cut;
  const bool lotGroup = !deleteEmptyColumns || currentInsertion != nullptr;
  if (!deleteEmptyColumns) {
    for (int c = 0; c < layout::kLotColumnCount; ++c) {
      const char* name = layout::kLotColumns[c].name;
      add(list, lot, Field::kLotText, std::string(",") + name, name, dl::kEverywhere, c);
    }
  } else if (currentInsertion != nullptr) {
    for (int c = 0; c < layout::kLotColumnCount; ++c) {
      if (!layout::lotValuePresent(*currentInsertion, c)) continue;
      const char* name = layout::kLotColumns[c].name;
      add(list, lot, Field::kLotText, std::string(",\"") + name + "\"", name, dl::kEverywhere, c);
    }
  }
  if (lotGroup) {
    add(list, lot, Field::kPartCount, ",Part_Count", "Part_Count");
    add(list, lot, Field::kRetestCount, ",Retest_Count", "Retest_Count");
    for (int c = 0; c < layout::kEquipmentColumnCount; ++c) {
      const char* name = layout::kEquipmentColumns[c].name;
      if (deleteEmptyColumns && equipmentPresent.count(name) == 0) continue;
      add(list, DatalogColumnKind::kEquipmentField, Field::kEquipment, std::string(",") + name,
          name, dl::kEverywhere, c);
    }
    if (waferColumns == 3) {
      add(list, wafer, Field::kFlat, deleteEmptyColumns ? ",\"Flat\"" : ",Flat", "Flat");
    }
    if (waferColumns >= 2) {
      add(list, wafer, Field::kDieLength, ",Die_Length", "Die_Length");
      add(list, wafer, Field::kDieWidth, ",Die_Width", "Die_Width");
    }
  }
  list.lotEnd = list.columns.size();
  if (!cut) {
    // Without the lot group (no insertion, empty columns left out) the header has neither.
    const uint8_t where = lotGroup ? dl::kEverywhere : (dl::kInPartRows | dl::kInMultiRows);
    list.partTextInRows = !deleteEmptyColumns || hasPartText;
    list.lastDtrInRows = true;
    if (list.partTextInRows) add(list, part, Field::kPartText, ",Part_Text", "Part_Text", where);
    for (size_t i = 0; i < lastDtrPatterns.size(); ++i) {
      std::string name = "Last_DTR" + std::to_string(i + 1);
      add(list, DatalogColumnKind::kLastDtr, Field::kLastDtr, "," + name, name, where,
          static_cast<int32_t>(i));
    }
  }
  for (const auto& entry : lotData) list.lotDataKeys.push_back(entry.first);
  int32_t entry = 0;
  for (const std::string& key : list.lotDataKeys) {
    std::string_view text = vantu::cText(key);
    std::string cell = ",";
    if (vantu::needsCsvQuoting(text)) {
      layout::appendQuoted(cell, text);
    } else {
      cell.append(text);
    }
    add(list, DatalogColumnKind::kLotData, Field::kLotData, std::move(cell), std::string(text),
        dl::kEverywhere, entry++);
  }
  add(list, part, Field::kTestTime, ",Test_Time", "Test_Time");
  add(list, part, Field::kTestFlagFails, ",Test_Flag_Fails", "Test_Flag_Fails");
  add(list, part, Field::kParmFlagFails, ",Parm_Flag_Fails", "Parm_Flag_Fails");
  add(list, part, Field::kFirstFailedTest, ",First_Failed_Test", "First_Failed_Test");
  add(list, lot, Field::kAtrPresent, ",ATR_Present", "ATR_Present");
  if (rowsPerCondition) {
    // One column per condition name, matching the condition cells of every row.
    const auto& names = conditions_.conditionNames;
    list.conditionNames.assign(names.begin(), names.end());
    int32_t index = 0;
    for (const std::string& name : list.conditionNames) {
      std::string cell = ",";
      layout::appendQuoted(cell, vantu::cText(name));
      add(list, DatalogColumnKind::kCondition, Field::kCondition, std::move(cell),
          std::string(vantu::cText(name)), dl::kEverywhere, index++);
    }
  }

  list.testsBegin = list.columns.size();
  // Room for every test's columns at once: a test can have thousands of pin columns.
  size_t testColumns = 0;
  for (const Test* test : tests) {
    if (test != nullptr) testColumns += 2 + static_cast<size_t>(std::max(0, test->maxResultCount));
  }
  list.columns.reserve(list.columns.size() + testColumns);
  const Test* previous = nullptr;
  for (Test* test : tests) {
    if (test == nullptr) continue;  // no column, in the header as in the rows
    if (previous != nullptr && !vantu::testOrderBefore(previous, test)) {
      list.testsInTableOrder = false;
    }
    previous = test;
    appendTestColumns(list, test);
  }
  for (size_t i = 0; i < list.columns.size(); ++i) {
    if (list.columns[i].in(dl::kInHeader)) list.headerColumns.push_back(i);
  }
  return built;
}

std::shared_ptr<const ColumnList> DataLogCsvPrinter::columnsFor(const std::vector<Test*>& tests,
                                                                bool forHeader) {
  if (plan_ && planTests_ == &tests) return plan_;
  // A writer called by a host on its own: a plan of its own, by the rule the writer follows in
  // printOutput (the header's leading cells name the current insertion, rows the header's).
  if (forHeader) return buildColumnList(tests, currentInsertion, headerInsertion, true);
  return buildColumnList(tests, rowLeadingInsertion(), headerInsertion, false);
}

// ---------------------------------------------------------------------------------------------
// Host access

std::shared_ptr<const ColumnList> DataLogCsvPrinter::planForNextOutput(std::vector<Test*>& tests) {
  // As printOutput would lay the rows out now: before the header, around the current insertion.
  const SubLotInsertion* layoutInsertion =
      headerWritten && headerInsertion != nullptr ? headerInsertion : currentInsertion;
  collectSortedTests(tests, false);
  return buildColumnList(tests, layoutInsertion, layoutInsertion, !headerWritten);
}

vantu::DatalogColumnPlan DataLogCsvPrinter::columnPlan() {
  std::vector<Test*> tests;
  nameCache_.clear();
  return vantu::DatalogColumnPlanAccess::make(planForNextOutput(tests));
}

vantu::DatalogColumnPlan DataLogCsvPrinter::visitPartRows(vantu::DatalogCellVisitor& visitor) {
  std::vector<Test*> tests;
  nameCache_.clear();
  std::shared_ptr<const ColumnList> list = planForNextOutput(tests);
  if (putParametricsInFile && !writeTestsOnly) {
    forEachPartRow([&](Part* part, const std::string& condition) {
      visitor.beginRow(*part, condition);
      visitRowCells(part, condition, *list, visitor);
      visitor.endRow();
    });
  }
  return vantu::DatalogColumnPlanAccess::make(std::move(list));
}

vantu::DatalogColumnPlan DataLogCsvPrinter::visitPartRows(vantu::DatalogCellVisitor& visitor,
                                                          vantu::ResultBlock& block) {
  std::vector<Test*> tests;
  nameCache_.clear();
  std::shared_ptr<const ColumnList> list = planForNextOutput(tests);
  if (putParametricsInFile && !writeTestsOnly) {
    // The block and mark column of each of the list's columns, through its place in the header.
    vantu::BlockPlaces places;
    places.results.assign(list->columns.size(), -1);
    places.marks.assign(list->columns.size(), -1);
    for (size_t h = 0; h < list->headerColumns.size(); ++h) {
      const size_t column = list->headerColumns[h];
      if (h < block.columns->size()) places.results[column] = (*block.columns)[h];
      if (block.markColumns != nullptr && h < block.markColumns->size()) {
        places.marks[column] = (*block.markColumns)[h];
      }
    }
    forEachPartRow([&](Part* part, const std::string& condition) {
      visitor.beginRow(*part, condition);
      visitRowCells(part, condition, *list, visitor, &block, &places);
      visitor.endRow();
    });
  }
  return vantu::DatalogColumnPlanAccess::make(std::move(list));
}
