// The datalog CSV layout: the header line, part rows, multi-result rows, and the lot, test and
// condition cells they are made of.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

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

bool testBefore(const Test* a, const Test* b) {
  if (a->sequence != b->sequence) return a->sequence < b->sequence;
  return std::less<const Test*>()(a, b);
}

}  // namespace vantu::layout

namespace layout = vantu::layout;

// ---------------------------------------------------------------------------------------------
// Header

void DataLogCsvPrinter::printHeaderInfo(FILE* out) {
  OutputBuffer& w = writerFor(out);
  w.append("Data File,Lot id, ");
  if (currentInsertion != nullptr && !currentInsertion->subLotId.empty()) w.append("Sub Lot id,");
  if (currentInsertion != nullptr && !currentInsertion->nodeName.empty()) w.append(" Tester,");
  w.append("Date, Time,");
}

int DataLogCsvPrinter::headerInfoColumnCount() const {
  int count = 4;
  if (currentInsertion != nullptr && !currentInsertion->subLotId.empty()) ++count;
  if (currentInsertion != nullptr && !currentInsertion->nodeName.empty()) ++count;
  return count;
}

void DataLogCsvPrinter::buildHeaderPrefix(HeaderPrefix& p) const {
  p.add(" Wafer id,Site,Part id", 3);
  if (putMultiParametricsInFile) p.add(",ResultIndex", 1);
  if (headerInsertion != nullptr && headerInsertion->hasCoordinates) p.add(",X,Y", 2);
  if (!putMultiParametricsInFile) p.add(",HBIN,HBIN_desc,SBIN,SBIN_desc,Alarms,Part Insertions", 6);

  auto addLastDtrColumns = [&] {
    for (size_t i = 1; i <= lastDtrPatterns.size(); ++i) {
      p.text += ",Last_DTR" + std::to_string(i);
      ++p.columns;
    }
  };
  if (!deleteEmptyColumns) {
    p.add(",Device,Device_Rev,Package,Foundry,Process,Test_Flow", 6);
    p.add(
        ",Program,Program_Rev,Operator,Test_System,Station,Exec_Version,Test_Code,Test_Mode,"
        "Test_Temp,Spec_Name,Spec_Version,Part_Count,",
        12);
    p.add("Retest_Count,Handler,Handler_Type,Load_Board", 4);
    p.add(",Contactor,Probe_System,Probe_Card,Dib_Id", 4);
    if (!wafers.empty()) {
      p.add(",Flat,Die_Length,Die_Width", 3);
      p.waferColumns = 3;
    }
    p.add(",Part_Text", 1);
    addLastDtrColumns();
  } else if (currentInsertion != nullptr) {
    for (int c = 0; c < layout::kLotColumnCount; ++c) {
      if (!layout::lotValuePresent(*currentInsertion, c)) continue;
      p.text += ",\"";
      p.text += layout::kLotColumns[c].name;
      p.text += '"';
      ++p.columns;
    }
    p.add(",Part_Count,Retest_Count", 2);
    for (const layout::EquipmentColumn& column : layout::kEquipmentColumns) {
      if (equipmentPresent.count(column.name) == 0) continue;
      p.text += ',';
      p.text += column.name;
      ++p.columns;
    }
    p.waferColumns = 0;
    bool cut = false;
    if (!wafers.empty()) {
      if (putMultiParametricsInFile) {
        cut = true;
      } else {
        p.waferColumns = 2;
        if (wafers.front() != nullptr && !wafers.front()->flat.empty()) {
          p.add(",\"Flat\"", 1);
          p.waferColumns = 3;
        }
        p.add(",Die_Length,Die_Width", 2);
      }
    }
    p.lotGroupCut = cut;
    if (!cut) {
      if (hasPartText) p.add(",Part_Text", 1);
      addLastDtrColumns();
    }
  }
  for (const auto& entry : lotData) {
    p.text += ',';
    if (vantu::needsCsvQuoting(vantu::cText(entry.first))) {
      layout::appendQuoted(p.text, vantu::cText(entry.first));
    } else {
      p.text += vantu::cText(entry.first);
    }
    ++p.columns;
  }
  p.add(",Test_Time,Test_Flag_Fails,Parm_Flag_Fails,First_Failed_Test,ATR_Present", 5);
  if (rowsPerCondition) {
    // One column per condition name, matching the condition cells of every row.
    for (const std::string& name : TestConditionManager::instance()->conditionNames) {
      p.text += ',';
      layout::appendQuoted(p.text, vantu::cText(name));
      ++p.columns;
    }
  }
}

std::string DataLogCsvPrinter::buildTestColumnHeader(const std::vector<Test*>& tests,
                                                     int* columnCount) {
  std::string text;
  for (Test* test : tests) {
    if (test == nullptr) continue;
    const std::string& name = columnName(test);
    bool hasColumn = false;
    if (test->isMultiParametric) {
      if (putMultiParametricsInFile) {
        text += ",\"" + name + "\"";
        hasColumn = true;
      } else if (includeMultiWithParametrics) {
        for (int32_t i = 0; i < test->maxResultCount; ++i) {
          auto pin = test->pinNames.find(i);
          text += ",\"" + name + "_";
          if (pin != test->pinNames.end()) vantu::appendQuotesDoubled(text, pin->second);
          text += '"';
          hasColumn = true;
        }
      }
    } else if ((test->isFunctional || test->isParametric) &&
               (putParametricsInFile || putLimitsInFile)) {
      // A limits-only datalog (no part rows) still needs the test columns its limit lines fill.
      text += ",\"" + name + "\"";
      hasColumn = true;
    }
    if (!hasColumn && test->isFunctional && putParametricsInFile) {
      flushBeforeStdout();
      std::printf("Exclude test %lu %s\n", test->getTestNumber(), test->name.c_str());
    }
    if (putPFColumns) {
      text += ",\"PF" + name + "\"";
      hasColumn = true;
    }
    if (hasColumn && columnCount != nullptr) ++*columnCount;
  }
  flushBeforeStdout();
  std::printf("%s\n", text.c_str());
  return text;
}

void DataLogCsvPrinter::printHeader(FILE* out, const std::vector<Test*>& tests) {
  Writing scope(*this);
  printHeaderNoFlush(out, tests);
}

void DataLogCsvPrinter::printHeaderNoFlush(FILE* out, const std::vector<Test*>& tests) {
  writerFor(out);
  printHeaderInfo(out);
  HeaderPrefix prefix;
  buildHeaderPrefix(prefix);
  waferColumnCount = prefix.waferColumns;
  lotGroupCut_ = prefix.lotGroupCut;
  OutputBuffer& w = writerFor(out);
  w.append(prefix.text);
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
  std::string lot, subLot, node, date, time;
  if (insertion != nullptr) {
    if (insertion->lot != nullptr) lot = *insertion->lot;
    subLot = insertion->subLotId;
    node = insertion->nodeName;
    vantu::formatStartTime(*insertion, date, time);
  }
  auto field = [&cells](std::string_view text) {
    layout::appendQuoted(cells, text);
    cells += ',';
  };
  field(file);
  field(vantu::cText(lot));
  if (headerInsertion != nullptr && !headerInsertion->subLotId.empty()) field(vantu::cText(subLot));
  if (headerInsertion != nullptr && !headerInsertion->nodeName.empty()) field(vantu::cText(node));
  field(date);
  field(time);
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
                                      const SubLotInsertion* insertion) {
  if (site == nullptr || w.file() == nullptr) return;
  printLotCellsTo(site, w, insertion);
}

void DataLogCsvPrinter::printLotCellsTo(const TestSite* site, OutputBuffer& w,
                                        const SubLotInsertion* insertion) {
  const SiteGroup* group = site->group;
  if (!deleteEmptyColumns) {
    if (insertion == nullptr) {
      std::fprintf(stderr, "no current insertion for site:%p curr ins:%p\n",
                   static_cast<const void*>(site), static_cast<const void*>(currentInsertion));
      int cells = layout::kLotColumnCount + 2 + layout::kEquipmentColumnCount +
                  (lotGroupCut_ ? 0 : waferColumnCount);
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
  for (int c = 0; c < layout::kLotColumnCount; ++c) {
    if (!layout::lotValuePresent(*insertion, c)) continue;
    w.put(',');
    w.quoted(layout::kLotColumns[c].value(*insertion));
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

void DataLogCsvPrinter::printConditionCells(OutputBuffer& w, const std::string& condition) {
  TestConditionManager* manager = TestConditionManager::instance();
  const std::map<std::string, std::string>* values = nullptr;
  auto set = manager->setsByKey.find(condition);
  if (set != manager->setsByKey.end() && set->second != nullptr) values = &set->second->conditions;
  for (const std::string& name : manager->conditionNames) {
    w.put(',');
    if (values == nullptr) continue;
    auto value = values->find(name);
    if (value != values->end()) w.quoted(value->second);
  }
}

void DataLogCsvPrinter::printRowTail(Part* part, OutputBuffer& w, const std::string& condition) {
  const TestSite* site = part->getSite();
  const SubLotInsertion* insertion = part->getLotInsertion();
  if (rowCachesOn_ && site != nullptr && w.file() != nullptr) {
    // Within one printOutput the lot and equipment cells depend only on site and insertion.
    if (!lotCacheValid_ || lotCacheSite_ != site || lotCacheInsertion_ != insertion) {
      if (!scratch_) scratch_ = std::make_unique<OutputBuffer>(4096);
      lotCache_.clear();
      scratch_->bindString(&lotCache_);
      printLotCellsTo(site, *scratch_, insertion);
      scratch_->bindString(nullptr);
      lotCacheSite_ = site;
      lotCacheInsertion_ = insertion;
      lotCacheValid_ = true;
    }
    w.append(lotCache_);
  } else {
    printLotCells(site, w, insertion);
  }
  if (!lotGroupCut_) {
    if (!deleteEmptyColumns || hasPartText) {
      w.put(',');
      w.quoted(part->getText());
    }
    for (size_t i = 0; i < lastDtrPatterns.size(); ++i) {
      w.put(',');
      w.quoted(part->getLastDTR(static_cast<int>(i)));
    }
  }
  for (const auto& entry : lotData) {
    w.put(',');
    w.plainCell(entry.second);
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
  if (rowsPerCondition) printConditionCells(w, condition);
}

void DataLogCsvPrinter::printTestCells(Part* part, OutputBuffer& w, const std::vector<Test*>& tests,
                                       const std::string& condition) {
  if (part->getLotInsertion() == nullptr) {
    for (size_t i = 0; i < tests.size(); ++i) {
      w.put(',');
      if (putPFColumns) w.put(',');
    }
    return;
  }
  static const ResultTable kNoResults;
  const ResultTable* table =
      rowsPerCondition ? part->conditionResultTable(condition) : &part->resultTable();
  if (table == nullptr) table = &kNoResults;
  const std::vector<ResultTable::Entry>& entries = table->entries();
  // The part's table and the column list are both in creation order, so one forward walk finds
  // every entry; a list in another order falls back to a search per test.
  bool inStep = std::is_sorted(tests.begin(), tests.end(), [](const Test* a, const Test* b) {
    return a != nullptr && b != nullptr && layout::testBefore(a, b);
  });
  for (Test* t : tests) {
    if (t == nullptr) {
      inStep = false;
      break;
    }
  }
  size_t cursor = 0;
  const bool multiPerPin = includeMultiWithParametrics && !putMultiParametricsInFile;
  ValueScaler scaler;
  for (Test* test : tests) {
    if (test == nullptr) {
      w.put(',');
      if (putPFColumns) w.put(',');
      continue;
    }
    const ResultTable::Entry* entry = nullptr;
    if (inStep) {
      while (cursor < entries.size() && layout::testBefore(entries[cursor].test, test)) ++cursor;
      if (cursor < entries.size() && entries[cursor].test == test) entry = &entries[cursor];
    } else {
      entry = table->find(test);
    }
    if (test->isMultiParametric && multiPerPin) {
      const std::vector<float>* values = rowsPerCondition
                                             ? part->findConditionMultiResults(test, condition)
                                             : part->findMultiResults(test);
      for (int32_t i = 0; i < test->maxResultCount; ++i) {
        w.put(',');
        if (values != nullptr && static_cast<size_t>(i) < values->size()) {
          double v = (*values)[static_cast<size_t>(i)];
          w.sci10(scaleData ? scaler.scaleValue(test, 0, v) : v);
        }
      }
    } else if ((test->isParametric && putParametricsInFile) ||
               (test->isMultiParametric && putMultiParametricsInFile)) {
      w.put(',');
      if (entry != nullptr && entry->hasValue()) {
        w.sci10(scaleData ? scaler.scaleValue(test, 0, entry->value) : entry->value);
      }
    } else if (putParametricsInFile && test->isFunctional) {
      w.put(',');
      if (entry != nullptr && entry->hasPassFail()) w.put(entry->passed() ? '1' : '0');
    }
    if (putPFColumns) {
      w.put(',');
      if (entry != nullptr && entry->hasPassFail()) w.put(entry->passed() ? 'P' : 'F');
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rows

void DataLogCsvPrinter::printPart(Part* part, FILE* out, std::vector<Test*>& tests,
                                  const std::string& condition) {
  Writing scope(*this);
  printPartNoFlush(part, out, tests, condition);
}

void DataLogCsvPrinter::printPartNoFlush(Part* part, FILE* out, const std::vector<Test*>& tests,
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
  if (headerInsertion != nullptr && headerInsertion->hasCoordinates) {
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
  printRowTail(part, w, condition);
  printTestCells(part, w, tests, condition);
  w.put('\n');
}

void DataLogCsvPrinter::printPartMultiResults(Part* part, FILE* out, std::vector<Test*>& tests,
                                              const std::string& condition) {
  Writing scope(*this);
  printPartMultiResultsNoFlush(part, out, tests, condition);
}

void DataLogCsvPrinter::printPartMultiResultsNoFlush(Part* part, FILE* out,
                                                     const std::vector<Test*>& tests,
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
    if (headerInsertion != nullptr && headerInsertion->hasCoordinates) {
      row.put(',');
      row.dec(part->getXLocation());
      row.put(',');
      row.dec(part->getYLocation());
    }
    printRowTail(part, row, condition);
    for (Test* test : tests) {
      if (test == nullptr || !test->isMultiParametric) continue;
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
