// Datalog tables: the printer's column plan and the typed cells of its part rows gathered column
// by column, and the limit lines under the result columns.
#include "api/datalog_table.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "store/test.h"
#include "store/test_name_builder.h"

namespace vantu {
namespace {

// The three kinds of columns that belong to a test, so only they get limit-line cells and count as
// test columns; pass/fail columns are not among them.
bool isTestKind(DatalogColumnKind kind) {
  return kind == DatalogColumnKind::kTestValue || kind == DatalogColumnKind::kPinValue ||
         kind == DatalogColumnKind::kFunctional;
}

// Builds one LimitColumn per test column, in plan order. A functional column, or one whose plan
// entry has no test, keeps empty units and no limits.
std::vector<LimitColumn> limitColumns(const DatalogColumnPlan& plan, bool scale) {
  std::vector<LimitColumn> limits;
  ValueScaler scaler;
  for (size_t i = 0; i < plan.columnCount(); ++i) {
    const DatalogColumnKind kind = plan.kind(i);
    if (!isTestKind(kind)) continue;
    LimitColumn column;
    column.title = plan.title(i);
    const Test* test = plan.test(i);
    if (kind != DatalogColumnKind::kFunctional && test != nullptr) {
      // Units are scaled the way the values are, so the limit lines read in the same units as the
      // results.
      column.units = scale ? scaler.scaleUnits(test, 1) : test->units;
      // As the datalog's limit lines: each limit scaled by its own scale when values are scaled.
      column.hasLow = test->hasLoLimit;
      column.low = scale ? scaler.scaleValue(test, 1, test->loLimit) : test->loLimit;
      column.hasHigh = test->hasHiLimit;
      column.high = scale ? scaler.scaleValue(test, 2, test->hiLimit) : test->hiLimit;
    }
    limits.push_back(std::move(column));
  }
  return limits;
}

}  // namespace

// Capacity is at least 1, so column b's slot starting at b * capacity_ never overlaps the next one
// even when no rows are expected. NaN marks a cell as empty until the visit writes it.
void TableBuilder::useBlock(std::vector<int> blockIndex, size_t blockColumns) {
  blockIndex_ = std::move(blockIndex);
  blockColumns_ = blockColumns;
  capacity_ = std::max<size_t>(expectedRows_, 1);
  block_ = PageArray<double>(blockColumns_ * capacity_);
  std::fill_n(block_.data(), block_.size(), kNaN);
  resultBlock_.columns = &blockIndex_;
}

// Uses capacity_, so it must follow useBlock. PageArray starts zeroed, and 0 is the empty mark.
void TableBuilder::useMarks(std::vector<int> markIndex, size_t markColumns) {
  markIndex_ = std::move(markIndex);
  markColumns_ = markColumns;
  marks_ = PageArray<uint8_t>(markColumns_ * capacity_);  // zeroed: every cell empty
  resultBlock_.markColumns = &markIndex_;
}

// Runs before the row's cells. Growing first and then re-pointing resultBlock_ keeps the printer's
// typed visit writing into the current arrays, since growBlock moves them.
void TableBuilder::beginRow(const Part&, const std::string&) {
  if (rows_ >= capacity_) growBlock();
  resultBlock_.columns = &blockIndex_;
  resultBlock_.data = block_.data();
  resultBlock_.markColumns = markColumns_ > 0 ? &markIndex_ : nullptr;
  resultBlock_.marks = marks_.data();
  resultBlock_.capacity = capacity_;
  resultBlock_.row = rows_;
}

// A number or empty cell under a block column goes straight into the block at column slot *
// capacity + row. Integers are stored as doubles and empty cells as NaN. Any other cell is stored
// per column below.
void TableBuilder::visitCell(size_t column, const DatalogCell& cell) {
  if (column < blockIndex_.size() && blockIndex_[column] >= 0 &&
      cell.type != DatalogCellType::kText) {
    if (rows_ >= capacity_) growBlock();
    block_[static_cast<size_t>(blockIndex_[column]) * capacity_ + rows_] =
        cell.type == DatalogCellType::kReal      ? cell.real
        : cell.type == DatalogCellType::kInteger ? static_cast<double>(cell.integer)
                                                 : kNaN;
    return;
  }
  // A text under a block column, or any cell reaching a mark column through this visit, first
  // moves that column's earlier rows out into columns_. The cell is then stored there like any
  // other.
  if (column < blockIndex_.size() && blockIndex_[column] >= 0) leaveBlock(column);
  if (column < markIndex_.size() && markIndex_[column] >= 0) leaveMarks(column);
  if (column >= columns_.size()) columns_.resize(column + 1);
  ColumnCells& target = columns_[column];
  if (target.kinds.empty()) target.kinds.reserve(expectedRows_);
  // A column missing cells of earlier rows (it should not happen) is padded with empty ones.
  if (target.kinds.size() < rows_) pad(target);
  CellKind kind = CellKind::Empty;
  double real = kNaN;
  int64_t integer = 0;
  switch (cell.type) {
    case DatalogCellType::kEmpty:
      break;
    case DatalogCellType::kReal:
      kind = CellKind::Real;
      real = cell.real;
      // The first real turns the column into one of doubles and fills in earlier rows. Integers
      // seen before become their double values; other rows become NaN.
      if (!target.anyReal) keepReals(target);
      break;
    case DatalogCellType::kInteger:
      kind = CellKind::Integer;
      integer = cell.integer;
      real = static_cast<double>(integer);
      // Earlier rows get 0 so that integers stays aligned with kinds row for row.
      if (!target.anyInteger) {
        target.anyInteger = true;
        target.integers.reserve(expectedRows_);
        target.integers.assign(target.kinds.size(), 0);
      }
      break;
    case DatalogCellType::kText:
      kind = cell.quoted ? CellKind::QuotedText : CellKind::PlainText;
      if (!target.anyText) target.textEnds.reserve(expectedRows_);
      // Only text cells push an end. The i-th text cell spans from textEnds[i-1] (or 0) to
      // textEnds[i], and a null text gives an empty one. For example, texts "P" then "FAIL" give
      // textBytes "PFAIL" and textEnds {1, 5}.
      if (cell.text != nullptr) target.textBytes.append(cell.text, cell.size);
      target.textEnds.push_back(static_cast<uint32_t>(target.textBytes.size()));
      target.anyText = true;
      break;
  }
  // Every cell appends a kind, and reals and integers append only once their column keeps them.
  // Together this keeps all vectors the same length as kinds.
  target.kinds.push_back(static_cast<uint8_t>(kind));
  if (target.anyReal) target.reals.push_back(real);
  if (target.anyInteger) target.integers.push_back(integer);
}

// Columns that stayed in the block or the marks are left alone. Their rows live in those arrays,
// so padding them would add cells that duplicate them.
void TableBuilder::padAll() {
  for (size_t i = 0; i < columns_.size(); ++i) {
    const bool inBlock = i < blockIndex_.size() && blockIndex_[i] >= 0;
    const bool inMarks = i < markIndex_.size() && markIndex_[i] >= 0;
    if (!inBlock && !inMarks) pad(columns_[i]);
  }
}

void TableBuilder::pad(ColumnCells& column) const {
  column.kinds.resize(rows_, static_cast<uint8_t>(CellKind::Empty));
  if (column.anyReal) column.reals.resize(rows_, kNaN);
  if (column.anyInteger) column.integers.resize(rows_, 0);
}

// Doubles capacity with a floor of 1024, so 1 goes to 1024 and 1024 to 2048. Each column's first
// rows_ values are copied to its new start, b * new capacity. Marks are regrown the same way so
// both keep one shared capacity.
void TableBuilder::growBlock() {
  const size_t capacity = std::max<size_t>(capacity_ * 2, 1024);
  PageArray<double> grown(blockColumns_ * capacity);
  std::fill_n(grown.data(), grown.size(), kNaN);
  for (size_t b = 0; b < blockColumns_; ++b) {
    std::copy_n(block_.data() + b * capacity_, rows_, grown.data() + b * capacity);
  }
  block_ = std::move(grown);
  if (markColumns_ > 0) {
    PageArray<uint8_t> marks(markColumns_ * capacity);
    for (size_t m = 0; m < markColumns_; ++m) {
      std::copy_n(marks_.data() + m * capacity_, rows_, marks.data() + m * capacity);
    }
    marks_ = std::move(marks);
  }
  capacity_ = capacity;
}

// A text under a result column (the plan gives none): the column leaves the block and keeps its
// earlier cells as numbers; its slot in the block stays unused.
void TableBuilder::leaveBlock(size_t column) {
  // Its slot in the block is left as it stands. NaN values become empty cells and all others real
  // cells.
  const size_t b = static_cast<size_t>(blockIndex_[column]);
  blockIndex_[column] = -1;
  if (column >= columns_.size()) columns_.resize(column + 1);
  ColumnCells& target = columns_[column];
  keepReals(target);
  for (size_t row = 0; row < rows_; ++row) {
    const double value = block_[b * capacity_ + row];
    const bool empty = std::isnan(value);
    target.kinds.push_back(static_cast<uint8_t>(empty ? CellKind::Empty : CellKind::Real));
    target.reals.push_back(value);
  }
}

// A cell other than a pass/fail mark under a mark column (the plan gives none): the column
// leaves the marks and keeps its earlier cells as texts.
void TableBuilder::leaveMarks(size_t column) {
  // Nonzero marks become one-byte plain texts and zero marks become empty cells.
  const size_t m = static_cast<size_t>(markIndex_[column]);
  markIndex_[column] = -1;
  if (column >= columns_.size()) columns_.resize(column + 1);
  ColumnCells& target = columns_[column];
  for (size_t row = 0; row < rows_; ++row) {
    const uint8_t mark = marks_[m * capacity_ + row];
    if (mark != 0) {
      target.textBytes.push_back(static_cast<char>(mark));
      target.textEnds.push_back(static_cast<uint32_t>(target.textBytes.size()));
      target.anyText = true;
    }
    target.kinds.push_back(static_cast<uint8_t>(mark != 0 ? CellKind::PlainText : CellKind::Empty));
  }
}

// Starts keeping the column's numbers as doubles, those of earlier rows included.
void TableBuilder::keepReals(ColumnCells& column) const {
  // Earlier integers are copied over by row; every other earlier row stays NaN.
  column.anyReal = true;
  column.reals.reserve(std::max(expectedRows_, column.kinds.size()));
  column.reals.assign(column.kinds.size(), kNaN);
  for (size_t i = 0; i < column.integers.size(); ++i) {
    if (column.kinds[i] == static_cast<uint8_t>(CellKind::Integer)) {
      column.reals[i] = static_cast<double>(column.integers[i]);
    }
  }
}

// A column with no texts is Number when it holds any real, or when it is an all-empty test column.
// With integers alone it is Integer. Anything holding text, or an all-empty non-test column, is
// Object. For example, 'P'/'F' texts give Object, bins give Integer, and a test with no results
// gives Number of NaN.
ColumnType columnType(const ColumnCells& column, DatalogColumnKind kind) {
  if (!column.anyText && (column.anyReal || (!column.anyInteger && isTestKind(kind)))) {
    return ColumnType::Number;
  }
  if (!column.anyText && column.anyInteger && !column.anyReal) return ColumnType::Integer;
  return ColumnType::Object;
}

void readDatalogTable(const std::vector<Input>& inputs, const ConversionOptions& options,
                      DatalogTable& table, const KeepReading& keepReading) {
  TableBuilder& builder = table.builder;
  DatalogColumnPlan& plan = table.plan;
  // Limit lines are kept unless they were explicitly turned off; a limits-only read always keeps
  // them.
  table.hasLimits = options.limitsOnly || options.limits.value_or(true);
  ConversionTarget target;
  target.kind = ConversionTarget::Kind::kTable;
  target.walksParts = true;
  // The plan points into the printer's tests: the limit lines are read while it lives.
  target.collect = [&](DataLogCsvPrinter& printer) {
    // Only the plan and the limits are taken here, and the builder gathers no rows.
    if (options.limitsOnly) {
      plan = printer.columnPlan();
      if (table.hasLimits) table.limits = limitColumns(plan, options.scale);
      return;
    }
    // In two passes no part is filed yet: the first read counted the rows to come.
    builder = TableBuilder(std::max(printer.filedPartCount(), printer.printablePartCount()));
    const DatalogColumnPlan before = printer.columnPlan();
    // Value and pin columns are numbered in order among themselves. Kinds text, value, pass/fail,
    // pin give blockIndex {-1, 0, -1, 1} with 2 block columns. Functional columns stay out and are
    // gathered per column.
    std::vector<int> blockIndex(before.columnCount(), -1);
    int blockColumns = 0;
    for (size_t i = 0; i < before.columnCount(); ++i) {
      const DatalogColumnKind kind = before.kind(i);
      if (kind == DatalogColumnKind::kTestValue || kind == DatalogColumnKind::kPinValue) {
        blockIndex[i] = blockColumns++;
      }
    }
    builder.useBlock(std::move(blockIndex), static_cast<size_t>(blockColumns));
    if (table.passFailMarks) {
      std::vector<int> markIndex(before.columnCount(), -1);
      int markColumns = 0;
      for (size_t i = 0; i < before.columnCount(); ++i) {
        if (before.kind(i) == DatalogColumnKind::kPassFail) markIndex[i] = markColumns++;
      }
      builder.useMarks(std::move(markIndex), static_cast<size_t>(markColumns));
    }
    // In a two-pass conversion the part rows are visited as the second read files them.
    plan = printer.visitPartRows(builder, builder.resultBlock());
    if (printer.twoPassDiverged()) {
      throw std::runtime_error("parts lost: the inputs read differently the second time");
    }
    // The plan after the visit sets the column count, so every plan column has an entry in
    // columns(), even one that got no cell.
    builder.columns().resize(plan.columnCount());
    builder.padAll();
    if (table.hasLimits) table.limits = limitColumns(plan, options.scale);
  };
  CollectedDiagnostics diagnostics;
  PollingObserver polling(keepReading);
  RunReport& report = table.report;
  // Rows and limits are filled inside collect, which the conversion calls. A failed report leaves
  // parts and testColumns unset.
  report = runConversion(inputs, target, options, diagnostics, &polling);
  report.diagnostics = diagnostics.take();
  if (!report.ok()) return;
  report.parts = static_cast<long long>(builder.rows());
  report.testColumns = 0;
  // Counts value and functional columns only, so the pins of a multi-pin test do not count as
  // extra tests.
  for (size_t i = 0; i < plan.columnCount(); ++i) {
    report.testColumns += plan.kind(i) == DatalogColumnKind::kTestValue ||
                                  plan.kind(i) == DatalogColumnKind::kFunctional
                              ? 1
                              : 0;
  }
}

}  // namespace vantu
