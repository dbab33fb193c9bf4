// The datalog CSV layout: the header line, part rows, multi-result rows, and the lot, test and
// condition cells they are made of.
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
using vantu::Part;
using vantu::ResultTable;
using vantu::SiteGroup;
using vantu::SubLotInsertion;
using vantu::Test;
using vantu::TestConditionManager;
using vantu::TestSite;
using vantu::datalog::Column;
using vantu::datalog::ColumnList;
using vantu::datalog::Field;
namespace dl = vantu::datalog;

namespace vantu::layout {

namespace {

const std::string kEmptyText;

const std::string& programName(const SubLotInsertion& ins) {
  return ins.program != nullptr ? ins.program->name : kEmptyText;
}

const std::string& programRevision(const SubLotInsertion& ins) {
  return ins.programRevision != nullptr ? ins.programRevision->revision : kEmptyText;
}

}  // namespace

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

const EquipmentColumn kEquipmentColumns[kEquipmentColumnCount] = {
    {"Handler", [](const SiteGroup& g) -> const std::string& { return g.handlerId; }},
    {"Handler_Type", [](const SiteGroup& g) -> const std::string& { return g.handlerType; }},
    {"Load_Board", [](const SiteGroup& g) -> const std::string& { return g.loadBoardId; }},
    {"Contactor", [](const SiteGroup& g) -> const std::string& { return g.contactorId; }},
    {"Probe_System", [](const SiteGroup& g) -> const std::string& { return g.handlerId; }},
    {"Probe_Card", [](const SiteGroup& g) -> const std::string& { return g.cardId; }},
    {"Dib_Id", [](const SiteGroup& g) -> const std::string& { return g.dibId; }},
};

bool lotValuePresent(const SubLotInsertion& insertion, int column) {
  if (column == kProgramColumn && insertion.program == nullptr) return false;
  if (column == kProgramRevColumn && insertion.programRevision == nullptr) return false;
  return !cText(kLotColumns[column].value(insertion)).empty();
}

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
  for (size_t i = list->testsBegin; i < columns.size();) {
    // The columns of one test sit together.
    Test* test = columns[i].test;
    bool hasColumn = false;
    bool hasData = false;
    for (; i < columns.size() && columns[i].test == test; ++i) {
      const Column& column = columns[i];
      if (!column.in(dl::kInHeader)) continue;
      text += column.headerCell;
      hasColumn = true;
      if (column.kind != vantu::DatalogColumnKind::kPassFail) hasData = true;
    }
    if (!hasData && test->isFunctional && putParametricsInFile) {
      note(vantu::DiagnosticLevel::kInfo,
           "Exclude test " + std::to_string(test->getTestNumber()) + " " + test->name);
    }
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
  waferColumnCount = list->waferColumns;
  lotGroupCut_ = list->lotGroupCut;
  headerColumns_ = list;
  OutputBuffer& w = writerFor(out);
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

// ---------------------------------------------------------------------------------------------
// Leading row cells

void DataLogCsvPrinter::printInsertionInfo(FILE* out, SubLotInsertion* insertion) {
  OutputBuffer& w = writerFor(out);
  if (insertion != nullptr) {
    if (currentFileName != insertion->dataFileName) currentFileName = insertion->dataFileName;
    if (insertionCacheValid_ && insertionCacheKey_ == insertion &&
        insertionCachePath_ == includeFilePath && insertionCacheHeader_ == headerInsertion) {
      w.append(insertionCache_);
      return;
    }
  }
  std::string cells;
  std::string_view file = vantu::dataFileField(vantu::cText(currentFileName), includeFilePath);
  std::string lot, date, time;
  if (insertion != nullptr) {
    if (insertion->lot != nullptr) lot = *insertion->lot;
    vantu::formatStartTime(*insertion, date, time);
  }
  auto field = [&cells](std::string_view text) {
    layout::appendQuoted(cells, text);
    cells += ',';
  };
  // The cells the header names, by the rule of the header's leading columns.
  vantu::datalog::ColumnList leading;
  appendLeadingColumns(leading, rowLeadingInsertion());
  for (const Column& column : leading.columns) {
    switch (column.field) {
      case Field::kDataFile:
        field(file);
        break;
      case Field::kLotId:
        field(vantu::cText(lot));
        break;
      case Field::kSubLotId:
        field(insertion != nullptr ? vantu::cText(insertion->subLotId) : std::string_view());
        break;
      case Field::kTester:
        field(insertion != nullptr ? vantu::cText(insertion->nodeName) : std::string_view());
        break;
      case Field::kDate:
        field(date);
        break;
      case Field::kTime:
        field(time);
        break;
      default:
        break;
    }
  }
  w.append(cells);
  if (insertion != nullptr) {
    insertionCacheKey_ = insertion;
    insertionCachePath_ = includeFilePath;
    insertionCacheHeader_ = headerInsertion;
    insertionCache_ = std::move(cells);
    insertionCacheValid_ = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Lot, condition and test cells

void DataLogCsvPrinter::printLotCells(const TestSite* site, OutputBuffer& w,
                                      const SubLotInsertion* insertion, const ColumnList& list) {
  if (site == nullptr || w.file() == nullptr) return;
  printLotCellsTo(site, w, insertion, list);
}

// The lot, equipment and wafer cells of a row. Leaving empty columns out, the lot cells are
// those of the header.
void DataLogCsvPrinter::printLotCellsTo(const TestSite* site, OutputBuffer& w,
                                        const SubLotInsertion* insertion, const ColumnList& list) {
  const int waferColumnCount = list.waferColumns;
  const SiteGroup* group = site->group;
  if (!deleteEmptyColumns) {
    if (insertion == nullptr) {
      char line[96];
      std::snprintf(line, sizeof line, "no current insertion for site:%p curr ins:%p",
                    static_cast<const void*>(site), static_cast<const void*>(currentInsertion));
      diagnostics().line(vantu::DiagnosticLevel::kWarning, line);
      int cells = layout::kLotColumnCount + 2 + layout::kEquipmentColumnCount +
                  (list.lotGroupCut ? 0 : waferColumnCount);
      for (int i = 0; i < cells; ++i) w.put(',');
      return;
    }
    for (const layout::LotColumn& column : layout::kLotColumns) {
      w.put(',');
      w.quoted(column.value(*insertion));
    }
    w.put(',');
    w.dec(static_cast<int32_t>(insertion->partCount));
    w.put(',');
    w.dec(static_cast<int32_t>(insertion->retestCount));
    for (const layout::EquipmentColumn& column : layout::kEquipmentColumns) {
      w.put(',');
      w.quoted(group != nullptr ? column.value(*group) : layout::kEmptyText);
    }
    if (!wafers.empty()) {
      const Wafer* wafer = wafers.front();
      if (waferColumnCount >= 1 && wafer != nullptr) {
        if (waferColumnCount != 2) {
          w.put(',');
          w.quoted(wafer->flat);
        }
        w.append(",\"");
        w.fixed6(wafer->dieHeight);
        w.append("\",\"");
        w.fixed6(wafer->dieWidth);
        w.put('"');
      }
    } else {
      for (int i = 0; i < waferColumnCount; ++i) w.append(",\"\"");
    }
    return;
  }
  if (insertion == nullptr) return;
  // The header's lot columns (those the current insertion fills), with this part's values: a
  // part of another insertion fills other columns, and its row must still match the header.
  for (size_t i = list.lotBegin; i < list.lotEnd; ++i) {
    const vantu::datalog::Column& column = list.columns[i];
    if (column.field != vantu::datalog::Field::kLotText || column.index < 0) continue;
    w.put(',');
    w.quoted(layout::kLotColumns[column.index].value(*insertion));
  }
  w.put(',');
  w.dec(static_cast<int32_t>(insertion->partCount));
  w.put(',');
  w.dec(static_cast<int32_t>(insertion->retestCount));
  for (const layout::EquipmentColumn& column : layout::kEquipmentColumns) {
    if (equipmentPresent.count(column.name) == 0) continue;
    w.put(',');
    w.quoted(group != nullptr ? column.value(*group) : layout::kEmptyText);
  }
  // The die cells follow the header: none where it left the wafer columns out.
  if (!wafers.empty() && wafers.front() != nullptr && waferColumnCount >= 2) {
    const Wafer* wafer = wafers.front();
    if (waferColumnCount > 2) {
      w.put(',');
      w.plainCell(wafer->flat);
    }
    w.put(',');
    w.fixed6(wafer->dieHeight);
    w.put(',');
    w.fixed6(wafer->dieWidth);
  }
}

void DataLogCsvPrinter::printConditionCells(OutputBuffer& w, const std::string& condition,
                                            const ColumnList& list) {
  TestConditionManager* manager = &conditions_;
  const std::map<std::string, std::string>* values = nullptr;
  auto set = manager->setsByKey.find(condition);
  if (set != manager->setsByKey.end() && set->second != nullptr) values = &set->second->conditions;
  for (const std::string& name : list.conditionNames) {
    w.put(',');
    if (values == nullptr) continue;
    auto value = values->find(name);
    if (value != values->end()) w.quoted(value->second);
  }
}

void DataLogCsvPrinter::printRowTail(Part* part, OutputBuffer& w, const std::string& condition,
                                     const ColumnList& list) {
  const TestSite* site = part->getSite();
  const SubLotInsertion* insertion = part->getLotInsertion();
  if (rowCachesOn_ && site != nullptr && w.file() != nullptr) {
    // Within one printOutput the lot and equipment cells depend only on site and insertion.
    if (!lotCacheValid_ || lotCacheSite_ != site || lotCacheInsertion_ != insertion) {
      if (!scratch_) scratch_ = std::make_unique<OutputBuffer>(4096);
      lotCache_.clear();
      scratch_->bindString(&lotCache_);
      printLotCellsTo(site, *scratch_, insertion, list);
      scratch_->bindString(nullptr);
      lotCacheSite_ = site;
      lotCacheInsertion_ = insertion;
      lotCacheValid_ = true;
    }
    w.append(lotCache_);
  } else {
    printLotCells(site, w, insertion, list);
  }
  if (list.partTextInRows) {
    w.put(',');
    w.quoted(part->getText());
  }
  if (list.lastDtrInRows) {
    for (size_t i = 0; i < lastDtrPatterns.size(); ++i) {
      w.put(',');
      w.quoted(part->getLastDTR(static_cast<int>(i)));
    }
  }
  for (const std::string& key : list.lotDataKeys) {
    w.put(',');
    auto found = lotData.find(key);
    if (found != lotData.end()) w.plainCell(found->second);
  }
  w.put(',');
  w.udec(part->getTestTime());
  w.put(',');
  w.dec(part->getTestFlagFails());
  w.put(',');
  w.dec(part->getParmFlagFails());
  w.append(",\"");
  if (Test* failed = part->getFirstFailedTest()) w.appendC(columnName(failed));  // already escaped
  w.append("\",");
  w.put(atrPresent ? '1' : '0');
  if (rowsPerCondition) printConditionCells(w, condition, list);
}

void DataLogCsvPrinter::printTestCells(Part* part, OutputBuffer& w, const ColumnList& list,
                                       const std::string& condition) {
  const std::vector<Column>& columns = list.columns;
  const size_t end = columns.size();
  if (part->getLotInsertion() == nullptr) {
    // No results to show: an empty cell under every test column of the row.
    for (size_t i = list.testsBegin; i < end; ++i) {
      if (columns[i].in(dl::kInPartRows)) w.put(',');
    }
    return;
  }
  static const ResultTable kNoResults;
  const ResultTable* table =
      rowsPerCondition ? part->conditionResultTable(condition) : &part->resultTable();
  if (table == nullptr) table = &kNoResults;
  const std::vector<ResultTable::Entry>& entries = table->entries();
  // The part's table and the test columns are both in creation order, so one forward walk
  // finds every entry; columns in another order fall back to a search per test.
  const bool inStep = list.testsInTableOrder;
  size_t cursor = 0;
  const Test* current = nullptr;
  const ResultTable::Entry* entry = nullptr;
  const std::vector<float>* multiValues = nullptr;
  bool multiFetched = false;
  ValueScaler scaler;
  for (size_t i = list.testsBegin; i < end; ++i) {
    const Column& column = columns[i];
    if (!column.in(dl::kInPartRows)) continue;
    Test* test = column.test;
    if (test != current) {
      current = test;
      multiFetched = false;
      entry = nullptr;
      if (inStep) {
        while (cursor < entries.size() && vantu::testOrderBefore(entries[cursor].test, test)) {
          ++cursor;
        }
        if (cursor < entries.size() && entries[cursor].test == test) entry = &entries[cursor];
      } else {
        entry = table->find(test);
      }
    }
    w.put(',');
    switch (column.kind) {
      case vantu::DatalogColumnKind::kTestValue:
        if (entry != nullptr && entry->hasValue()) {
          w.sci10(scaleData ? scaler.scaleValue(test, 0, entry->value) : entry->value);
        }
        break;
      case vantu::DatalogColumnKind::kPassFail:
        if (entry != nullptr && entry->hasPassFail()) w.put(entry->passed() ? 'P' : 'F');
        break;
      case vantu::DatalogColumnKind::kFunctional:
        if (entry != nullptr && entry->hasPassFail()) w.put(entry->passed() ? '1' : '0');
        break;
      case vantu::DatalogColumnKind::kPinValue: {
        if (!multiFetched) {
          multiValues = rowsPerCondition ? part->findConditionMultiResults(test, condition)
                                         : part->findMultiResults(test);
          multiFetched = true;
        }
        const size_t at = static_cast<size_t>(column.index);
        if (multiValues != nullptr && at < multiValues->size()) {
          double v = (*multiValues)[at];
          w.sci10(scaleData ? scaler.scaleValue(test, 0, v) : v);
        }
        break;
      }
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rows

void DataLogCsvPrinter::printPart(Part* part, FILE* out, std::vector<Test*>& tests,
                                  const std::string& condition) {
  Writing scope(*this);
  std::shared_ptr<const ColumnList> list = columnsFor(tests, false);
  printPartNoFlush(part, out, *list, condition);
}

void DataLogCsvPrinter::printPartNoFlush(Part* part, FILE* out, const ColumnList& list,
                                         const std::string& condition) {
  if (part == nullptr) return;
  writerFor(out);
  printInsertionInfo(out, part->getLotInsertion());
  OutputBuffer& w = writerFor(out);
  const Wafer* wafer = part->getWafer();
  w.quoted(wafer != nullptr ? wafer->id : layout::kEmptyText);
  w.append(",\"");
  w.dec(part->getSiteNumber());
  w.append("\",");
  w.plainCell(part->idRef());
  if (list.xy) {
    w.put(',');
    w.dec(part->getXLocation());
    w.put(',');
    w.dec(part->getYLocation());
  }
  int alarms = rowsPerCondition ? part->getConditionAlarmCount(condition) : part->getAlarmCount();
  const vantu::Bin* hard = part->getHardwareBin();
  const vantu::Bin* soft = part->getSoftwareBin();
  w.put(',');
  w.dec(hard != nullptr ? hard->number : 0);
  w.put(',');
  w.quoted(hard != nullptr ? hard->name : layout::kEmptyText);
  w.put(',');
  w.dec(soft != nullptr ? soft->number : 0);
  w.put(',');
  w.quoted(soft != nullptr ? soft->name : layout::kEmptyText);
  w.put(',');
  w.dec(alarms);
  w.put(',');
  w.dec(part->getInsertionNumber());
  printRowTail(part, w, condition, list);
  printTestCells(part, w, list, condition);
  w.put('\n');
}

void DataLogCsvPrinter::printPartMultiResults(Part* part, FILE* out, std::vector<Test*>& tests,
                                              const std::string& condition) {
  Writing scope(*this);
  std::shared_ptr<const ColumnList> list = columnsFor(tests, false);
  printPartMultiResultsNoFlush(part, out, *list, condition);
}

void DataLogCsvPrinter::printPartMultiResultsNoFlush(Part* part, FILE* out, const ColumnList& list,
                                                     const std::string& condition) {
  if (part == nullptr) return;
  OutputBuffer& w = writerFor(out);
  SubLotInsertion* insertion = part->getLotInsertion();
  if (insertion == nullptr || insertion->program == nullptr) {
    w.append(",\n");
    return;
  }
  ValueScaler scaler;
  const Wafer* wafer = part->getWafer();
  for (unsigned r = 0; r < part->getMaxPartMultis(); ++r) {
    printInsertionInfo(out, insertion);
    OutputBuffer& row = writerFor(out);
    row.quoted(wafer != nullptr ? wafer->id : layout::kEmptyText);
    row.append(",\"");
    row.dec(part->getSiteNumber());
    row.append("\",");
    row.quoted(part->idRef());
    row.put(',');
    row.udec(r);
    if (list.xy) {
      row.put(',');
      row.dec(part->getXLocation());
      row.put(',');
      row.dec(part->getYLocation());
    }
    printRowTail(part, row, condition, list);
    for (size_t i = list.testsBegin; i < list.columns.size(); ++i) {
      const Column& column = list.columns[i];
      if (!column.in(dl::kInMultiRows)) continue;
      Test* test = column.test;
      const std::vector<float>* values = rowsPerCondition
                                             ? part->findConditionMultiResults(test, condition)
                                             : part->findMultiResults(test);
      row.put(',');
      if (values != nullptr && r < values->size()) {
        double v = (*values)[r];
        row.sci10(scaleData ? scaler.scaleValue(test, 0, v) : v);
      }
    }
    row.put('\n');
  }
}
