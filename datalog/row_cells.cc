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
#include "datalog/result_block.h"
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

// The cells of a row reach a sink through typed calls, one per cell, each naming the column:
//   empty(column)                                  nothing between the commas
//   text(column, text, quoted)                     `text` valid during the call
//   integer(column, value, quoted)
//   real(column, value, format, quoted)
//   passFail(column, passed)                       a pass/fail cell, "P" or "F"
// so that the CSV writer formats each value straight from the plan's walk, with no cell value
// between them.

// A text the datalog writes as it is, quoted only when it would break the row.
template <typename Sink>
void plainText(Sink& sink, size_t column, const std::string& value) {
  std::string_view view = vantu::cText(value);
  sink.text(column, view, vantu::needsCsvQuoting(view));
}

template <typename Sink>
void quotedText(Sink& sink, size_t column, const std::string& value) {
  sink.text(column, vantu::cText(value), true);
}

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

  void empty(size_t) { separate(); }
  void text(size_t, std::string_view value, bool quoted) {
    separate();
    if (quoted) {
      out_.quoted(value);
    } else {
      out_.append(value);
    }
  }
  void passFail(size_t, bool passed) {
    separate();
    out_.put(passed ? 'P' : 'F');
  }
  void integer(size_t, int64_t value, bool quoted) {
    separate();
    if (quoted) out_.put('"');
    // Unsigned counters (the test time) may pass the range of a 32-bit long.
    if (value < 0) {
      out_.dec(static_cast<long>(value));
    } else {
      out_.udec(static_cast<unsigned long>(value));
    }
    if (quoted) out_.put('"');
  }
  void real(size_t, double value, DatalogNumberFormat format, bool quoted) {
    if (format == DatalogNumberFormat::kScientific10 && !quoted) {
      out_.sci10Cell(separator(), value);  // a result cell: one room check for both
      return;
    }
    separate();
    if (quoted) out_.put('"');
    if (format == DatalogNumberFormat::kFixed6) {
      out_.fixed6(value);
    } else {
      out_.sci10(value);
    }
    if (quoted) out_.put('"');
  }

  // True once a cell (or a cached run of cells) is written.
  bool started() const { return started_; }
  void markStarted() { started_ = true; }

 private:
  void separate() {
    if (started_) out_.put(',');
    started_ = true;
  }
  // The byte before a cell: a comma, or 0 for the row's first one.
  char separator() {
    const char c = started_ ? ',' : '\0';
    started_ = true;
    return c;
  }

  OutputBuffer& out_;
  bool started_;
};

// Hands produced cells to a host's visitor under the header's columns; a header column the row
// writes no cell under gets an empty cell.
class VisitedCells {
 public:
  // `block`, `places`: result and pass/fail cells of the blocks' columns go into the blocks
  // instead (both null: every cell goes to the visitor); see visitRowCells.
  VisitedCells(const ColumnList& list, vantu::DatalogCellVisitor& visitor,
               const vantu::ResultBlock* block, vantu::BlockPlaces* places)
      : header_(list.headerColumns), visitor_(visitor), block_(block), places_(places) {}

  void empty(size_t column) {
    // The blocks hold NaN and 0 (no mark) already.
    if (blockColumn(column) >= 0 || markColumn(column) >= 0) return;
    visit(column, DatalogCell());
  }
  void text(size_t column, std::string_view value, bool quoted) {
    DatalogCell cell;
    cell.type = DatalogCellType::kText;
    cell.quoted = quoted;
    cell.text = value.data();
    cell.size = value.size();
    leaveBlocks(column);
    visit(column, cell);
  }
  void passFail(size_t column, bool passed) {
    const int m = markColumn(column);
    if (m >= 0) {
      block_->marks[static_cast<size_t>(m) * block_->capacity + block_->row] = passed ? 'P' : 'F';
      return;
    }
    text(column, passed ? "P" : "F", false);
  }
  void integer(size_t column, int64_t value, bool quoted) {
    DatalogCell cell;
    cell.type = DatalogCellType::kInteger;
    cell.integer = value;
    cell.quoted = quoted;
    leaveBlocks(column);
    visit(column, cell);
  }
  void real(size_t column, double value, DatalogNumberFormat format, bool quoted) {
    const int b = blockColumn(column);
    if (b >= 0) {
      block_->data[static_cast<size_t>(b) * block_->capacity + block_->row] = value;
      return;
    }
    DatalogCell cell;
    cell.type = DatalogCellType::kReal;
    cell.real = value;
    cell.format = format;
    cell.quoted = quoted;
    if (places_ != nullptr) places_->marks[column] = -1;
    visit(column, cell);
  }
  void finish() { padUntil(header_.size()); }

 private:
  int blockColumn(size_t column) const {
    return places_ != nullptr ? places_->results[column] : -1;
  }
  int markColumn(size_t column) const { return places_ != nullptr ? places_->marks[column] : -1; }
  // The visitor takes a column out of its block, or out of the marks, when a cell that does not
  // belong there comes under it.
  void leaveBlocks(size_t column) {
    if (places_ == nullptr) return;
    places_->results[column] = -1;
    places_->marks[column] = -1;
  }
  // Empty cells for the header columns before header column `end` that got none, leaving out
  // the blocks' columns.
  void padUntil(size_t end) {
    for (; next_ < end; ++next_) {
      if (!inBlocks(next_)) visitor_.visitCell(next_, DatalogCell());
    }
  }
  bool inBlocks(size_t h) const {
    if (block_ == nullptr) return false;
    if (h < block_->columns->size() && (*block_->columns)[h] >= 0) return true;
    const std::vector<int>* marks = block_->markColumns;
    return marks != nullptr && h < marks->size() && (*marks)[h] >= 0;
  }
  void visit(size_t column, const DatalogCell& cell) {
    size_t end = next_;
    while (end < header_.size() && header_[end] < column) ++end;
    padUntil(end);
    if (next_ < header_.size() && header_[next_] == column) visitor_.visitCell(next_++, cell);
  }

  const std::vector<size_t>& header_;
  vantu::DatalogCellVisitor& visitor_;
  const vantu::ResultBlock* block_;
  vantu::BlockPlaces* places_;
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

  // Hands the sink every cell in columns [begin, end) the row writes, in order. A row of a part
  // without a site writes no lot range cells, nor (leaving empty columns out) one of a part
  // without an insertion; keeping them, a part without an insertion has empty ones there.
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
          sink.empty(i);
          continue;
        }
      }
      cell(i, column, sink);
    }
    if (split == end) return;
    // The test columns, the bulk of a row: a part of no insertion shows no results.
    if (insertion_ == nullptr) {
      for (size_t i = split; i < end; ++i) {
        if (columns[i].in(output_)) sink.empty(i);
      }
      return;
    }
    if (output_ == dl::kInMultiRows) {
      // A multi-result row shows each test's values at its index.
      for (size_t i = split; i < end; ++i) {
        if (columns[i].in(output_)) multiValue(i, columns[i].test, resultIndex_, sink);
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
      if (column.in(output_)) testCell(i, column, sink);
    }
  }

 private:
  template <typename Sink>
  void cell(size_t i, const Column& column, Sink& sink);
  template <typename Sink>
  [[gnu::always_inline]] inline void testCell(size_t i, const Column& column, Sink& sink);
  // The value at `at` of the test's multi-result values, or an empty cell.
  template <typename Sink>
  void multiValue(size_t i, const Test* test, size_t at, Sink& sink);
  template <typename Sink>
  void result(size_t i, const Test* test, double value, Sink& sink) {
    sink.real(i, printer_.scaleData ? scaler_.scaleValue(test, 0, value) : value,
              DatalogNumberFormat::kScientific10, false);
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

template <typename Sink>
void DataLogCsvPrinter::RowCells::cell(size_t i, const Column& column, Sink& sink) {
  const SubLotInsertion* ins = insertion_;
  switch (column.field) {
    case Field::kDataFile: {
      const std::string& name = ins != nullptr ? ins->dataFileName : printer_.currentFileName;
      sink.text(i, vantu::dataFileField(vantu::cText(name), printer_.includeFilePath), true);
      return;
    }
    case Field::kLotId:
      return quotedText(sink, i, ins != nullptr && ins->lot != nullptr ? *ins->lot : kNoText);
    case Field::kSubLotId:
      return quotedText(sink, i, ins != nullptr ? ins->subLotId : kNoText);
    case Field::kTester:
      return quotedText(sink, i, ins != nullptr ? ins->nodeName : kNoText);
    case Field::kDate:
    case Field::kTime: {
      const std::string* date = &kNoText;
      const std::string* time = &kNoText;
      if (ins != nullptr) printer_.startTimeTexts(*ins, date, time);
      return quotedText(sink, i, column.field == Field::kDate ? *date : *time);
    }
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
      return quotedText(sink, i, part.getWafer() != nullptr ? part.getWafer()->id : kNoText);
    case Field::kSite:
      return sink.integer(i, part.getSiteNumber(), true);
    case Field::kPartId:
      // Multi-result rows always quote the part id.
      if (output_ == dl::kInMultiRows) return quotedText(sink, i, part.idRef());
      return plainText(sink, i, part.idRef());
    case Field::kResultIndex:
      if (output_ == dl::kInMultiRows) return sink.integer(i, resultIndex_, false);
      return sink.empty(i);
    case Field::kX:
      return sink.integer(i, part.getXLocation(), false);
    case Field::kY:
      return sink.integer(i, part.getYLocation(), false);
    case Field::kHardBin:
      return sink.integer(i, hard != nullptr ? hard->number : 0, false);
    case Field::kHardBinName:
      return quotedText(sink, i, hard != nullptr ? hard->name : kNoText);
    case Field::kSoftBin:
      return sink.integer(i, soft != nullptr ? soft->number : 0, false);
    case Field::kSoftBinName:
      return quotedText(sink, i, soft != nullptr ? soft->name : kNoText);
    case Field::kAlarms:
      return sink.integer(
          i, perCondition ? part.getConditionAlarmCount(condition_) : part.getAlarmCount(), false);
    case Field::kInsertions:
      return sink.integer(i, part.getInsertionNumber(), false);
    case Field::kLotText:
      return quotedText(sink, i, layout::kLotColumns[column.index].value(*insertion_));
    case Field::kPartCount:
      return sink.integer(i, static_cast<int32_t>(insertion_->partCount), false);
    case Field::kRetestCount:
      return sink.integer(i, static_cast<int32_t>(insertion_->retestCount), false);
    case Field::kEquipment: {
      const vantu::SiteGroup* group = site_ != nullptr ? site_->group : nullptr;
      return quotedText(
          sink, i,
          group != nullptr ? layout::kEquipmentColumns[column.index].value(*group) : kNoText);
    }
    case Field::kFlat:
      if (firstWafer == nullptr) return quotedText(sink, i, kNoText);
      if (printer_.deleteEmptyColumns) return plainText(sink, i, firstWafer->flat);
      return quotedText(sink, i, firstWafer->flat);
    case Field::kDieLength:
    case Field::kDieWidth: {
      if (firstWafer == nullptr) return quotedText(sink, i, kNoText);
      const double value =
          column.field == Field::kDieLength ? firstWafer->dieHeight : firstWafer->dieWidth;
      return sink.real(i, value, DatalogNumberFormat::kFixed6, !printer_.deleteEmptyColumns);
    }
    case Field::kPartText:
      scratch_ = const_cast<Part&>(part).getText();
      return quotedText(sink, i, scratch_);
    case Field::kLastDtr:
      scratch_ = const_cast<Part&>(part).getLastDTR(column.index);
      return quotedText(sink, i, scratch_);
    case Field::kLotData: {
      auto found = printer_.lotData.find(list_.lotDataKeys[static_cast<size_t>(column.index)]);
      if (found == printer_.lotData.end()) return sink.empty(i);
      return plainText(sink, i, found->second);
    }
    case Field::kTestTime:
      return sink.integer(i, part.getTestTime(), false);
    case Field::kTestFlagFails:
      return sink.integer(i, part.getTestFlagFails(), false);
    case Field::kParmFlagFails:
      return sink.integer(i, part.getParmFlagFails(), false);
    case Field::kFirstFailedTest: {
      Test* failed = part.getFirstFailedTest();
      // The column title holds its double quotes doubled; the cell holds the name.
      scratch_.clear();
      if (failed != nullptr) {
        std::string_view title = vantu::cText(printer_.columnName(failed));
        for (size_t k = 0; k < title.size(); ++k) {
          scratch_.push_back(title[k]);
          if (title[k] == '"' && k + 1 < title.size() && title[k + 1] == '"') ++k;
        }
      }
      return sink.text(i, scratch_, true);
    }
    case Field::kAtrPresent:
      return sink.integer(i, printer_.atrPresent ? 1 : 0, false);
    case Field::kCondition: {
      const vantu::TestConditionSet* set = conditionSet();
      if (set == nullptr) return sink.empty(i);
      auto found = set->conditions.find(list_.conditionNames[static_cast<size_t>(column.index)]);
      if (found == set->conditions.end()) return sink.empty(i);
      return quotedText(sink, i, found->second);
    }
    default:
      return sink.empty(i);
  }
}

template <typename Sink>
[[gnu::always_inline]] inline void DataLogCsvPrinter::RowCells::testCell(size_t i,
                                                                         const Column& column,
                                                                         Sink& sink) {
  const Test* test = column.test;
  switch (column.kind) {
    case DatalogColumnKind::kTestValue: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasValue()) return sink.empty(i);
      return result(i, test, entry->value, sink);
    }
    case DatalogColumnKind::kPassFail: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasPassFail()) return sink.empty(i);
      return sink.passFail(i, entry->passed());
    }
    case DatalogColumnKind::kFunctional: {
      const ResultTable::Entry* entry = walk_->entryOf(test);
      if (entry == nullptr || !entry->hasPassFail()) return sink.empty(i);
      return sink.integer(i, entry->passed() ? 1 : 0, false);
    }
    case DatalogColumnKind::kPinValue:
      return multiValue(i, test, static_cast<size_t>(column.index), sink);
    default:
      return sink.empty(i);
  }
}

template <typename Sink>
void DataLogCsvPrinter::RowCells::multiValue(size_t i, const Test* test, size_t at, Sink& sink) {
  if (test != multiTest_) {
    multiTest_ = test;
    multiValues_ = printer_.rowsPerCondition ? part_->findConditionMultiResults(test, condition_)
                                             : part_->findMultiResults(test);
  }
  if (multiValues_ == nullptr || at >= multiValues_->size()) return sink.empty(i);
  result(i, test, (*multiValues_)[at], sink);
}

// ---------------------------------------------------------------------------------------------
// CSV rows and visited rows

void DataLogCsvPrinter::startTimeTexts(const SubLotInsertion& insertion, const std::string*& date,
                                       const std::string*& time) {
  if (!startTimeKnown_ || startTimeOf_ != insertion.startTime) {
    vantu::formatStartTime(insertion, startDate_, startTime_);
    startTimeOf_ = insertion.startTime;
    startTimeKnown_ = true;
  }
  date = &startDate_;
  time = &startTime_;
}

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
                                      const ColumnList& list, vantu::DatalogCellVisitor& visitor,
                                      const vantu::ResultBlock* block, vantu::BlockPlaces* places) {
  RowCells row(*this, list, part, part->getLotInsertion(), condition, dl::kInPartRows, 0);
  VisitedCells cells(list, visitor, block, places);
  row.produce(0, list.columns.size(), cells);
  cells.finish();
}
