// The cells of part rows and multi-result rows, made once from the column plan: the datalog
// writes them as CSV, hosts receive them typed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "datalog/column_list.h"
#include "datalog/datalog_csv_printer.h"
#include "datalog/output_buffer.h"
#include "datalog/printer_layout.h"
#include "store/insertion_text.h"
#include "store/test_conditions.h"

using vantu::DatalogCell;
using vantu::DatalogCellType;
using vantu::DatalogColumnKind;
using vantu::DatalogNumberFormat;
using vantu::OutputBuffer;
using vantu::Part;
using vantu::ResultTable;
using vantu::SubLotInsertion;
using vantu::Test;
using vantu::datalog::Column;
using vantu::datalog::ColumnList;
using vantu::datalog::Field;

namespace dl = vantu::datalog;
namespace layout = vantu::layout;

namespace {

const std::string kNoText;
const ResultTable kNoResults;

// Makes cells by value, so that a row writer that takes them at once keeps them in registers.
struct CellMaker {
  static DatalogCell empty() { return DatalogCell(); }
  static DatalogCell text(std::string_view value, bool quoted) {
    DatalogCell cell;
    cell.type = DatalogCellType::kText;
    cell.quoted = quoted;
    cell.text = value.data();
    cell.size = value.size();
    return cell;
  }
  static DatalogCell quotedText(const std::string& value) {
    return text(vantu::cText(value), true);
  }
  // A cell the datalog writes as it is, quoted only when it would break the row.
  static DatalogCell plainText(const std::string& value) {
    std::string_view view = vantu::cText(value);
    return text(view, vantu::needsCsvQuoting(view));
  }
  static DatalogCell integer(int64_t value, bool quoted = false) {
    DatalogCell cell;
    cell.type = DatalogCellType::kInteger;
    cell.integer = value;
    cell.quoted = quoted;
    return cell;
  }
  static DatalogCell real(double value, DatalogNumberFormat format, bool quoted = false) {
    DatalogCell cell;
    cell.type = DatalogCellType::kReal;
    cell.real = value;
    cell.format = format;
    cell.quoted = quoted;
    return cell;
  }
};

// The entries of a part's result table for test columns met in order. When the table and the test
// columns are both in test creation order (`inStep`), a forward walk finds every entry without a
// search; otherwise each test is searched for.
class TableWalk {
 public:
  TableWalk(const ResultTable& table, bool inStep)
      : table_(table), entries_(table.entries()), inStep_(inStep) {}

  const ResultTable::Entry* entryOf(const Test* test) {
    if (test == current_) return entry_;
    if (!inStep_) {
      current_ = test;
      entry_ = table_.find(test);
      return entry_;
    }
    current_ = test;
    while (cursor_ < entries_.size() && vantu::testOrderBefore(entries_[cursor_].test, test)) {
      ++cursor_;
    }
    entry_ =
        cursor_ < entries_.size() && entries_[cursor_].test == test ? &entries_[cursor_] : nullptr;
    return entry_;
  }

 private:
  const ResultTable& table_;
  const std::vector<ResultTable::Entry>& entries_;
  const bool inStep_;
  size_t cursor_ = 0;
  const Test* current_ = nullptr;
  const ResultTable::Entry* entry_ = nullptr;
};

// Writes cells as one CSV row: a comma between cells, each formatted as the datalog prints it.
class CsvCells {
 public:
  CsvCells(OutputBuffer& out, bool started) : out_(out), started_(started) {}

  // Inlined into the row loops: the cell then never leaves registers.
  [[gnu::always_inline]] void operator()(size_t, const DatalogCell& cell) {
    if (started_) out_.put(',');
    started_ = true;
    switch (cell.type) {
      case DatalogCellType::kEmpty:
        break;
      case DatalogCellType::kText:
        if (cell.quoted) {
          out_.quoted(std::string_view(cell.text, cell.size));
        } else if (cell.size == 1) {
          out_.put(cell.text[0]);  // a pass/fail cell
        } else {
          out_.append(cell.text, cell.size);
        }
        break;
      case DatalogCellType::kInteger:
        if (cell.quoted) out_.put('"');
        // Unsigned counters (the test time) may pass the range of a 32-bit long.
        if (cell.integer < 0) {
          out_.dec(static_cast<long>(cell.integer));
        } else {
          out_.udec(static_cast<unsigned long>(cell.integer));
        }
        if (cell.quoted) out_.put('"');
        break;
      case DatalogCellType::kReal:
        if (cell.quoted) out_.put('"');
        if (cell.format == DatalogNumberFormat::kFixed6) {
          out_.fixed6(cell.real);
        } else {
          out_.sci10(cell.real);
        }
        if (cell.quoted) out_.put('"');
        break;
    }
  }
  // True once a cell (or a cached run of cells) is written.
  bool started() const { return started_; }
  void markStarted() { started_ = true; }

 private:
  OutputBuffer& out_;
  bool started_;
};

// Hands produced cells to a host's visitor under the header's columns; a header column the row
// writes no cell under gets an empty cell.
class VisitedCells {
 public:
  VisitedCells(const ColumnList& list, vantu::DatalogCellVisitor& visitor)
      : header_(list.headerColumns), visitor_(visitor) {}

  void operator()(size_t column, const DatalogCell& cell) {
    while (next_ < header_.size() && header_[next_] < column) {
      visitor_.visitCell(next_++, CellMaker::empty());
    }
    if (next_ < header_.size() && header_[next_] == column) visitor_.visitCell(next_++, cell);
  }
  void finish() {
    while (next_ < header_.size()) visitor_.visitCell(next_++, CellMaker::empty());
  }

 private:
  const std::vector<size_t>& header_;
  vantu::DatalogCellVisitor& visitor_;
  size_t next_ = 0;
};

}  // namespace

// The cells of one row of one part (or, for the leading cells alone, of an insertion) under a
// column plan. Holds references to the printer, the plan and the part; lives for one row.
class DataLogCsvPrinter::RowCells {
 public:
  // `output`: dl::kInPartRows, or dl::kInMultiRows with the row's `resultIndex`.
  RowCells(DataLogCsvPrinter& printer, const ColumnList& list, const Part* part,
           const SubLotInsertion* insertion, const std::string& condition, uint8_t output,
           unsigned resultIndex)
      : printer_(printer),
        list_(list),
        part_(part),
        insertion_(insertion),
        site_(part != nullptr ? part->getSite() : nullptr),
        condition_(condition),
        output_(output),
        resultIndex_(resultIndex),
        lotCells_(site_ != nullptr && (!printer.deleteEmptyColumns || insertion != nullptr)) {}

  const ColumnList& list() const { return list_; }
  const SubLotInsertion* insertion() const { return insertion_; }
  const vantu::TestSite* site() const { return site_; }

  // Calls sink(column, cell) for every column in [begin, end) the row writes, in order. A row
  // of a part without a site writes no lot range cells, nor (leaving empty columns out) one of a
  // part without an insertion; keeping them, a part without an insertion has empty ones there.
  template <typename Sink>
  void produce(size_t begin, size_t end, Sink& sink) {
    const std::vector<Column>& columns = list_.columns;
    const size_t split = std::min(std::max(begin, list_.testsBegin), end);
    for (size_t i = begin; i < split; ++i) {
      const Column& column = columns[i];
      if (!column.in(output_)) continue;
      if (i >= list_.lotBegin && i < list_.lotEnd) {
        if (!lotCells_) continue;
        if (insertion_ == nullptr) {
          sink(i, CellMaker::empty());
          continue;
        }
      }
      sink(i, cell(column));
    }
    if (split == end) return;
    // The test columns, the bulk of a row: a part of no insertion shows no results.
    if (insertion_ == nullptr) {
      for (size_t i = split; i < end; ++i) {
        if (columns[i].in(output_)) sink(i, CellMaker::empty());
      }
      return;
    }
    if (!walk_) {
      const ResultTable* table = printer_.rowsPerCondition ? part_->conditionResultTable(condition_)
                                                           : &part_->resultTable();
      walk_.emplace(table != nullptr ? *table : kNoResults, list_.testsInTableOrder);
    }
    for (size_t i = split; i < end; ++i) {
      const Column& column = columns[i];
      if (column.in(output_)) sink(i, testCell(column));
    }
  }

 private:
  DatalogCell cell(const Column& column);
  [[gnu::always_inline]] inline DatalogCell testCell(const Column& column);
  // The value at `at` of the test's multi-result values, or an empty cell.
  DatalogCell multiValue(const Test* test, size_t at);
  DatalogCell result(const Test* test, double value) {
    return CellMaker::real(printer_.scaleData ? scaler_.scaleValue(test, 0, value) : value,
                           DatalogNumberFormat::kScientific10);
  }
  const vantu::TestConditionSet* conditionSet();

  DataLogCsvPrinter& printer_;
  const ColumnList& list_;
  const Part* part_;
  const SubLotInsertion* insertion_;
  const vantu::TestSite* site_;
  const std::string& condition_;
  const uint8_t output_;
  const unsigned resultIndex_;
  const bool lotCells_;
  std::string scratch_;  // text of a cell made for the call (valid during the sink call)
  bool timeMade_ = false;
  std::string date_, time_;
  std::optional<TableWalk> walk_;
  const Test* multiTest_ = nullptr;
  const std::vector<float>* multiValues_ = nullptr;
  bool conditionLooked_ = false;
  const vantu::TestConditionSet* conditionSet_ = nullptr;
  ValueScaler scaler_;
};

const vantu::TestConditionSet* DataLogCsvPrinter::RowCells::conditionSet() {
  if (!conditionLooked_) {
    conditionLooked_ = true;
    const auto* manager = &printer_.conditions_;
    auto set = manager->setsByKey.find(condition_);
    if (set != manager->setsByKey.end()) conditionSet_ = set->second;
  }
  return conditionSet_;
}

DatalogCell DataLogCsvPrinter::RowCells::cell(const Column& column) {
  const SubLotInsertion* ins = insertion_;
  switch (column.field) {
    case Field::kDataFile: {
      const std::string& name = ins != nullptr ? ins->dataFileName : printer_.currentFileName;
      return CellMaker::text(vantu::dataFileField(vantu::cText(name), printer_.includeFilePath),
                             true);
    }
    case Field::kLotId:
      return CellMaker::quotedText(ins != nullptr && ins->lot != nullptr ? *ins->lot : kNoText);
    case Field::kSubLotId:
      return CellMaker::quotedText(ins != nullptr ? ins->subLotId : kNoText);
    case Field::kTester:
      return CellMaker::quotedText(ins != nullptr ? ins->nodeName : kNoText);
    case Field::kDate:
    case Field::kTime:
      if (!timeMade_ && ins != nullptr) vantu::formatStartTime(*ins, date_, time_);
      timeMade_ = true;
      return CellMaker::quotedText(column.field == Field::kDate ? date_ : time_);
    default:
      break;
  }
  // The remaining cells describe the part and its insertion; the lot range needs an insertion
  // (see produce).
  const Part& part = *part_;
  const vantu::Bin* hard = part.getHardwareBin();
  const vantu::Bin* soft = part.getSoftwareBin();
  const Wafer* firstWafer = printer_.wafers.empty() ? nullptr : printer_.wafers.front();
  const bool perCondition = printer_.rowsPerCondition;
  switch (column.field) {
    case Field::kWaferId:
      return CellMaker::quotedText(part.getWafer() != nullptr ? part.getWafer()->id : kNoText);
    case Field::kSite:
      return CellMaker::integer(part.getSiteNumber(), true);
    case Field::kPartId:
      // Multi-result rows always quote the part id.
      return output_ == dl::kInMultiRows ? CellMaker::quotedText(part.idRef())
                                         : CellMaker::plainText(part.idRef());
    case Field::kResultIndex:
      return output_ == dl::kInMultiRows ? CellMaker::integer(resultIndex_) : CellMaker::empty();
    case Field::kX:
      return CellMaker::integer(part.getXLocation());
    case Field::kY:
      return CellMaker::integer(part.getYLocation());
    case Field::kHardBin:
      return CellMaker::integer(hard != nullptr ? hard->number : 0);
    case Field::kHardBinName:
      return CellMaker::quotedText(hard != nullptr ? hard->name : kNoText);
    case Field::kSoftBin:
      return CellMaker::integer(soft != nullptr ? soft->number : 0);
    case Field::kSoftBinName:
      return CellMaker::quotedText(soft != nullptr ? soft->name : kNoText);
    case Field::kAlarms:
      return CellMaker::integer(perCondition ? part.getConditionAlarmCount(condition_)
                                             : part.getAlarmCount());
    case Field::kInsertions:
      return CellMaker::integer(part.getInsertionNumber());
    case Field::kLotText:
      return CellMaker::quotedText(layout::kLotColumns[column.index].value(*insertion_));
    case Field::kPartCount:
      return CellMaker::integer(static_cast<int32_t>(insertion_->partCount));
    case Field::kRetestCount:
      return CellMaker::integer(static_cast<int32_t>(insertion_->retestCount));
    case Field::kEquipment: {
      const vantu::SiteGroup* group = site_ != nullptr ? site_->group : nullptr;
      return CellMaker::quotedText(
          group != nullptr ? layout::kEquipmentColumns[column.index].value(*group) : kNoText);
    }
    case Field::kFlat:
      if (firstWafer == nullptr) return CellMaker::quotedText(kNoText);
      return printer_.deleteEmptyColumns ? CellMaker::plainText(firstWafer->flat)
                                         : CellMaker::quotedText(firstWafer->flat);
    case Field::kDieLength:
    case Field::kDieWidth: {
      if (firstWafer == nullptr) return CellMaker::quotedText(kNoText);
      const double value =
          column.field == Field::kDieLength ? firstWafer->dieHeight : firstWafer->dieWidth;
      return CellMaker::real(value, DatalogNumberFormat::kFixed6, !printer_.deleteEmptyColumns);
    }
    case Field::kPartText:
      scratch_ = const_cast<Part&>(part).getText();
      return CellMaker::quotedText(scratch_);
    case Field::kLastDtr:
      scratch_ = const_cast<Part&>(part).getLastDTR(column.index);
      return CellMaker::quotedText(scratch_);
    case Field::kLotData: {
      auto found = printer_.lotData.find(list_.lotDataKeys[static_cast<size_t>(column.index)]);
      return found != printer_.lotData.end() ? CellMaker::plainText(found->second)
                                             : CellMaker::empty();
    }
    case Field::kTestTime:
      return CellMaker::integer(part.getTestTime());
    case Field::kTestFlagFails:
      return CellMaker::integer(part.getTestFlagFails());
    case Field::kParmFlagFails:
      return CellMaker::integer(part.getParmFlagFails());
    case Field::kFirstFailedTest: {
      Test* failed = part.getFirstFailedTest();
      // The column title holds its double quotes doubled; the cell holds the name.
      scratch_.clear();
      if (failed != nullptr) {
        std::string_view title = vantu::cText(printer_.columnName(failed));
        for (size_t i = 0; i < title.size(); ++i) {
          scratch_.push_back(title[i]);
          if (title[i] == '"' && i + 1 < title.size() && title[i + 1] == '"') ++i;
        }
      }
      return CellMaker::text(scratch_, true);
    }
    case Field::kAtrPresent:
      return CellMaker::integer(printer_.atrPresent ? 1 : 0);
    case Field::kCondition: {
      const vantu::TestConditionSet* set = conditionSet();
      if (set == nullptr) return CellMaker::empty();
      auto found = set->conditions.find(list_.conditionNames[static_cast<size_t>(column.index)]);
      return found != set->conditions.end() ? CellMaker::quotedText(found->second)
                                            : CellMaker::empty();
    }
    default:
      return CellMaker::empty();
  }
}

[[gnu::always_inline]] inline DatalogCell DataLogCsvPrinter::RowCells::testCell(
    const Column& column) {
  const Test* test = column.test;
  // A multi-result row shows each test's values at its index.
  if (output_ == dl::kInMultiRows) return multiValue(test, resultIndex_);
  switch (column.kind) {
    case DatalogColumnKind::kTestValue: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasValue()) return CellMaker::empty();
      return result(test, entry->value);
    }
    case DatalogColumnKind::kPassFail: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasPassFail()) return CellMaker::empty();
      return CellMaker::text(entry->passed() ? "P" : "F", false);
    }
    case DatalogColumnKind::kFunctional: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasPassFail()) return CellMaker::empty();
      return CellMaker::integer(entry->passed() ? 1 : 0);
    }
    case DatalogColumnKind::kPinValue:
      return multiValue(test, static_cast<size_t>(column.index));
    default:
      return CellMaker::empty();
  }
}

DatalogCell DataLogCsvPrinter::RowCells::multiValue(const Test* test, size_t at) {
  if (test != multiTest_) {
    multiTest_ = test;
    multiValues_ = printer_.rowsPerCondition ? part_->findConditionMultiResults(test, condition_)
                                             : part_->findMultiResults(test);
  }
  if (multiValues_ == nullptr || at >= multiValues_->size()) return CellMaker::empty();
  return result(test, (*multiValues_)[at]);
}

// ---------------------------------------------------------------------------------------------
// CSV rows and visited rows

void DataLogCsvPrinter::noteRowInsertion(const SubLotInsertion* insertion) {
  // The insertion's own file name becomes the current one.
  if (insertion != nullptr && currentFileName != insertion->dataFileName) {
    currentFileName = insertion->dataFileName;
  }
}

void DataLogCsvPrinter::printInsertionInfo(FILE* out, SubLotInsertion* insertion) {
  OutputBuffer& w = writerFor(out);
  noteRowInsertion(insertion);
  // The cells the header names, by the rule of the header's leading columns, each followed by
  // a comma.
  ColumnList leading;
  appendLeadingColumns(leading, rowLeadingInsertion());
  RowCells row(*this, leading, nullptr, insertion, kNoText, dl::kInPartRows, 0);
  CsvCells csv(w, false);
  row.produce(0, leading.columns.size(), csv);
  w.put(',');
}

void DataLogCsvPrinter::writeRow(RowCells& row, OutputBuffer& w) {
  const ColumnList& list = row.list();
  const SubLotInsertion* insertion = row.insertion();
  const vantu::TestSite* site = row.site();
  CsvCells csv(w, false);
  // Within one printOutput the leading cells depend only on the insertion, the lot range only on
  // site and insertion: their bytes are made once per key.
  auto run = [&](size_t begin, size_t end, CellCache& cache, const void* key1, const void* key2) {
    if (!rowCachesOn_ || key1 == nullptr) {
      row.produce(begin, end, csv);
      return;
    }
    if (!cache.holds(key1, key2)) {
      if (!scratch_) scratch_ = std::make_unique<OutputBuffer>(4096);
      cache.bytes.clear();
      scratch_->bindString(&cache.bytes);
      CsvCells into(*scratch_, csv.started());
      row.produce(begin, end, into);
      scratch_->bindString(nullptr);
      cache.key1 = key1;
      cache.key2 = key2;
      cache.hasCells = into.started();
      cache.valid = true;
    }
    w.append(cache.bytes);
    if (cache.hasCells) csv.markStarted();
  };
  run(0, list.leadingEnd, leadingCache_, insertion, nullptr);
  row.produce(list.leadingEnd, list.lotBegin, csv);
  if (site != nullptr && insertion == nullptr && !deleteEmptyColumns &&
      !(rowCachesOn_ && lotCache_.holds(site, insertion))) {
    char line[96];
    std::snprintf(line, sizeof line, "no current insertion for site:%p curr ins:%p",
                  static_cast<const void*>(site), static_cast<const void*>(currentInsertion));
    diagnostics().line(vantu::DiagnosticLevel::kWarning, line);
  }
  run(list.lotBegin, list.lotEnd, lotCache_, site, insertion);
  row.produce(list.lotEnd, list.columns.size(), csv);
  w.put('\n');
}

void DataLogCsvPrinter::printPart(Part* part, FILE* out, std::vector<Test*>& tests,
                                  const std::string& condition) {
  Writing scope(*this);
  std::shared_ptr<const ColumnList> list = columnsFor(tests, false);
  printPartNoFlush(part, out, *list, condition);
}

void DataLogCsvPrinter::printPartNoFlush(Part* part, FILE* out, const ColumnList& list,
                                         const std::string& condition) {
  if (part == nullptr) return;
  OutputBuffer& w = writerFor(out);
  const SubLotInsertion* insertion = part->getLotInsertion();
  noteRowInsertion(insertion);
  RowCells row(*this, list, part, insertion, condition, dl::kInPartRows, 0);
  writeRow(row, w);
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
  const SubLotInsertion* insertion = part->getLotInsertion();
  if (insertion == nullptr || insertion->program == nullptr) {
    w.append(",\n");
    return;
  }
  noteRowInsertion(insertion);
  for (unsigned r = 0; r < part->getMaxPartMultis(); ++r) {
    RowCells row(*this, list, part, insertion, condition, dl::kInMultiRows, r);
    writeRow(row, w);
  }
}

void DataLogCsvPrinter::visitRowCells(Part* part, const std::string& condition,
                                      const ColumnList& list, vantu::DatalogCellVisitor& visitor) {
  RowCells row(*this, list, part, part->getLotInsertion(), condition, dl::kInPartRows, 0);
  VisitedCells cells(list, visitor);
  row.produce(0, list.columns.size(), cells);
  cells.finish();
}
