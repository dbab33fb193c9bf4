// Datalog tables: a printer reads the inputs, then its column plan and the typed cells of its
// part rows become one typed array per column.
#include "python/src/datalog_table.h"

#include <pybind11/numpy.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "datalog/column_plan.h"
#include "datalog/datalog_csv_printer.h"
#include "input/stdf_reader.h"
#include "store/test.h"
#include "store/test_name_builder.h"

namespace py = pybind11;

namespace vantu::python {
namespace {

// A zeroed array for one of the table's blocks (results, objects). A large one is mapped on its
// own and advised to the kernel for 2 MiB pages, so that tens of megabytes are not faulted in
// 4 KiB at a time (on virtual machines each fault of a fresh page costs tens of microseconds); a
// small one comes from the heap. Move-only; the memory goes with the object.
template <typename T>
class PageArray {
 public:
  PageArray() = default;
  explicit PageArray(size_t count) : count_(count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kMappedFrom) {
      heap_.reset(new T[count > 0 ? count : 1]());
      data_ = heap_.get();
      return;
    }
    // Mapped with a page of slack, then trimmed to start on a 2 MiB boundary.
    mappedBytes_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    const size_t spanBytes = mappedBytes_ + kHugePage;
    void* span =
        ::mmap(nullptr, spanBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (span == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(span);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(span, aligned - start);
    const uintptr_t end = start + spanBytes;
    if (end > aligned + mappedBytes_) {
      ::munmap(reinterpret_cast<void*>(aligned + mappedBytes_), end - aligned - mappedBytes_);
    }
    mapped_ = reinterpret_cast<void*>(aligned);
    // Without transparent huge pages the advice fails and the block keeps small pages.
    (void)::madvise(mapped_, mappedBytes_, MADV_HUGEPAGE);
    data_ = static_cast<T*>(mapped_);
  }
  ~PageArray() { release(); }
  PageArray(PageArray&& other) noexcept { *this = std::move(other); }
  PageArray& operator=(PageArray&& other) noexcept {
    if (this != &other) {
      release();
      heap_ = std::move(other.heap_);
      mapped_ = std::exchange(other.mapped_, nullptr);
      mappedBytes_ = std::exchange(other.mappedBytes_, 0);
      data_ = std::exchange(other.data_, nullptr);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  PageArray(const PageArray&) = delete;
  PageArray& operator=(const PageArray&) = delete;

  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  size_t size() const { return count_; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kMappedFrom = size_t{4} << 20;

  void release() {
    if (mapped_ != nullptr) ::munmap(mapped_, mappedBytes_);
    mapped_ = nullptr;
    heap_.reset();
    data_ = nullptr;
  }

  std::unique_ptr<T[]> heap_;
  void* mapped_ = nullptr;
  size_t mappedBytes_ = 0;
  T* data_ = nullptr;
  size_t count_ = 0;
};

// What a cell held, as gathered while the GIL is released.
enum class CellKind : uint8_t { Empty, Real, Integer, QuotedText, PlainText };

// The cells of one column, row by row. Once the column holds a real, every number is also kept
// as a double (NaN for the others), so that a result column is handed to numpy as it stands;
// integers and texts on the side. Columns of texts or integers alone (pass/fail, bins) keep no
// doubles.
struct ColumnCells {
  std::vector<uint8_t> kinds;
  std::vector<double> reals;       // row by row once the column holds a real, else empty
  std::vector<int64_t> integers;   // row by row once the column holds an integer, else empty
  std::string textBytes;           // the text cells' bytes, one after the other in row order
  std::vector<uint32_t> textEnds;  // where each text cell ends in textBytes
  bool anyReal = false;
  bool anyInteger = false;
  bool anyText = false;
};

// Gathers the cells of every part row, column by column.
class TableBuilder : public DatalogCellVisitor {
 public:
  explicit TableBuilder(size_t expectedRows) : expectedRows_(expectedRows) {}

  // Result columns go into one block of doubles, column after column (`blockIndex[column]` is
  // the column's place in it, -1 for the other columns), so that pandas takes them as they are.
  void useBlock(std::vector<int> blockIndex, size_t blockColumns) {
    blockIndex_ = std::move(blockIndex);
    blockColumns_ = blockColumns;
    capacity_ = std::max<size_t>(expectedRows_, 1);
    block_ = PageArray<double>(blockColumns_ * capacity_);
    std::fill_n(block_.data(), block_.size(), kNaN);
  }

  void visitCell(size_t column, const DatalogCell& cell) override {
    if (column < blockIndex_.size() && blockIndex_[column] >= 0 &&
        cell.type != DatalogCellType::kText) {
      if (rows_ >= capacity_) growBlock();
      block_[static_cast<size_t>(blockIndex_[column]) * capacity_ + rows_] =
          cell.type == DatalogCellType::kReal      ? cell.real
          : cell.type == DatalogCellType::kInteger ? static_cast<double>(cell.integer)
                                                   : kNaN;
      return;
    }
    if (column < blockIndex_.size() && blockIndex_[column] >= 0) leaveBlock(column);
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
        if (!target.anyReal) keepReals(target);
        break;
      case DatalogCellType::kInteger:
        kind = CellKind::Integer;
        integer = cell.integer;
        real = static_cast<double>(integer);
        if (!target.anyInteger) {
          target.anyInteger = true;
          target.integers.reserve(expectedRows_);
          target.integers.assign(target.kinds.size(), 0);
        }
        break;
      case DatalogCellType::kText:
        kind = cell.quoted ? CellKind::QuotedText : CellKind::PlainText;
        if (cell.text != nullptr) target.textBytes.append(cell.text, cell.size);
        target.textEnds.push_back(static_cast<uint32_t>(target.textBytes.size()));
        target.anyText = true;
        break;
    }
    target.kinds.push_back(static_cast<uint8_t>(kind));
    if (target.anyReal) target.reals.push_back(real);
    if (target.anyInteger) target.integers.push_back(integer);
  }
  void endRow() override { ++rows_; }

  size_t rows() const { return rows_; }
  std::vector<ColumnCells>& columns() { return columns_; }
  // The block as a (block columns, rows) array that owns it, and the block index of each column.
  py::array takeBlock() {
    auto* owned = new PageArray<double>(std::move(block_));
    py::capsule owner(owned, [](void* p) { delete static_cast<PageArray<double>*>(p); });
    const auto stride = static_cast<py::ssize_t>(capacity_ * sizeof(double));
    return py::array_t<double>(
        {static_cast<py::ssize_t>(blockColumns_), static_cast<py::ssize_t>(rows_)},
        {stride, static_cast<py::ssize_t>(sizeof(double))}, owned->data(), owner);
  }
  const std::vector<int>& blockIndex() const { return blockIndex_; }
  // Brings every column to the number of rows.
  void padAll() {
    for (ColumnCells& column : columns_) pad(column);
  }

  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

 private:
  void pad(ColumnCells& column) const {
    column.kinds.resize(rows_, static_cast<uint8_t>(CellKind::Empty));
    if (column.anyReal) column.reals.resize(rows_, kNaN);
    if (column.anyInteger) column.integers.resize(rows_, 0);
  }

  void growBlock() {
    const size_t capacity = std::max<size_t>(capacity_ * 2, 1024);
    PageArray<double> grown(blockColumns_ * capacity);
    std::fill_n(grown.data(), grown.size(), kNaN);
    for (size_t b = 0; b < blockColumns_; ++b) {
      std::copy_n(block_.data() + b * capacity_, rows_, grown.data() + b * capacity);
    }
    block_ = std::move(grown);
    capacity_ = capacity;
  }
  // A text under a result column (the plan gives none): the column leaves the block and keeps
  // its earlier cells as numbers; its slot in the block stays unused.
  void leaveBlock(size_t column) {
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
  // Starts keeping the column's numbers as doubles, those of earlier rows included.
  void keepReals(ColumnCells& column) const {
    column.anyReal = true;
    column.reals.reserve(std::max(expectedRows_, column.kinds.size()));
    column.reals.assign(column.kinds.size(), kNaN);
    for (size_t i = 0; i < column.integers.size(); ++i) {
      if (column.kinds[i] == static_cast<uint8_t>(CellKind::Integer)) {
        column.reals[i] = static_cast<double>(column.integers[i]);
      }
    }
  }

  size_t expectedRows_;
  std::vector<ColumnCells> columns_;
  size_t rows_ = 0;
  std::vector<int> blockIndex_;
  size_t blockColumns_ = 0;
  size_t capacity_ = 0;
  PageArray<double> block_;
};

// A numpy array over `values`, which it takes over (no copy).
template <typename T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// A text of the file as Python sees it: each byte as the character of the same code (raw), or
// read as Windows-1252 (utf8).
py::object textObject(const char* data, size_t size, bool utf8) {
  PyObject* object;
  if (utf8) {
    std::string converted;
    appendUtf8FromWindows1252(data, size, converted);
    object =
        PyUnicode_DecodeUTF8(converted.data(), static_cast<Py_ssize_t>(converted.size()), "strict");
  } else {
    object = PyUnicode_DecodeLatin1(data, static_cast<Py_ssize_t>(size), nullptr);
  }
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

py::object textObject(const std::string& text, bool utf8) {
  return textObject(text.data(), text.size(), utf8);
}

bool isTestKind(DatalogColumnKind kind) {
  return kind == DatalogColumnKind::kTestValue || kind == DatalogColumnKind::kPinValue ||
         kind == DatalogColumnKind::kFunctional;
}

// How a column reaches Python: float64, nullable integer, or objects (str, int, float, None).
enum class ColumnType { Number, Integer, Object };

ColumnType columnType(const ColumnCells& column, DatalogColumnKind kind) {
  if (!column.anyText && (column.anyReal || (!column.anyInteger && isTestKind(kind)))) {
    return ColumnType::Number;
  }
  if (!column.anyText && column.anyInteger && !column.anyReal) return ColumnType::Integer;
  return ColumnType::Object;
}

// A Number or Integer column as (kind, values): "number" (float64 array, NaN where empty) or
// "integer" ((int64 array, mask array)). The column's storage is handed over.
py::tuple numericValues(ColumnCells& column, ColumnType type) {
  const size_t rows = column.kinds.size();
  if (type == ColumnType::Number) {
    // A column without reals is all empty here (a result column no part has a value in).
    if (!column.anyReal) column.reals.assign(rows, TableBuilder::kNaN);
    return py::make_tuple("number", arrayOf(std::move(column.reals)));
  }
  py::array_t<bool> mask(static_cast<py::ssize_t>(rows));
  bool* missing = mask.mutable_data();
  for (size_t i = 0; i < rows; ++i) {
    missing[i] = column.kinds[i] != static_cast<uint8_t>(CellKind::Integer);
  }
  return py::make_tuple("integer", py::make_tuple(arrayOf(std::move(column.integers)), mask));
}

// Puts a new reference to each cell's value of an Object column at out[0 .. rows).
void fillObjects(const ColumnCells& column, PyObject** out, bool utf8) {
  size_t text = 0;
  for (size_t i = 0; i < column.kinds.size(); ++i) {
    py::object value;
    switch (static_cast<CellKind>(column.kinds[i])) {
      case CellKind::Empty:
        value = py::none();
        break;
      case CellKind::Real:
        value = py::float_(column.reals[i]);
        break;
      case CellKind::Integer:
        value = py::int_(column.integers[i]);
        break;
      case CellKind::QuotedText:
      case CellKind::PlainText: {
        const uint32_t begin = text == 0 ? 0 : column.textEnds[text - 1];
        const uint32_t end = column.textEnds[text++];
        value = textObject(column.textBytes.data() + begin, end - begin, utf8);
        break;
      }
    }
    out[i] = value.release().ptr();
  }
}

// The limit lines' content under each result column (units, low and high limit; absent limits
// are None); functional columns get empty cells, pass/fail columns none.
struct LimitColumn {
  std::string title;
  std::string units;
  bool hasLow = false;
  bool hasHigh = false;
  double low = 0.0;
  double high = 0.0;
};

std::vector<LimitColumn> limitColumns(const DatalogColumnPlan& plan, bool scale) {
  std::vector<LimitColumn> limits;
  ValueScaler scaler;
  for (size_t i = 0; i < plan.columnCount(); ++i) {
    const DatalogColumnKind kind = plan.kind(i);
    if (kind != DatalogColumnKind::kTestValue && kind != DatalogColumnKind::kPinValue &&
        kind != DatalogColumnKind::kFunctional) {
      continue;
    }
    LimitColumn column;
    column.title = plan.title(i);
    const Test* test = plan.test(i);
    if (kind != DatalogColumnKind::kFunctional && test != nullptr) {
      column.units = scale ? scaler.scaleUnits(test, 1) : test->units;
      column.hasLow = test->hasLoLimit;
      column.low = test->loLimit;
      column.hasHigh = test->hasHiLimit;
      column.high = test->hiLimit;
    }
    limits.push_back(std::move(column));
  }
  return limits;
}

}  // namespace

py::dict readTable(const std::vector<Input>& inputs, const ConversionOptions& options) {
  RunReport report;
  TableBuilder builder(0);
  DatalogColumnPlan plan;
  std::vector<LimitColumn> limits;
  const bool wantLimits = options.limitsOnly || options.limits.value_or(true);
  {
    py::gil_scoped_release release;
    CollectedDiagnostics diagnostics;
    try {
      StdfReader reader;
      reader.setDiagnostics(&diagnostics);
      // Nothing is written: the printer's output stays closed until printOutput, never called.
      DataLogCsvPrinter printer(reader, "/dev/null");
      std::vector<std::string> messages;
      std::string error;
      ConversionOptions tableOptions = options;
      tableOptions.limitsFile = false;
      if (!applyConversionOptions(tableOptions, reader, printer, messages, error)) {
        report.status = RunReport::Status::Failed;
        report.failure = RunReport::Failure::Options;
        report.message = error;
      } else {
        readInputs(reader, inputs, report);
        if (report.status != RunReport::Status::Failed) {
          if (options.limitsOnly) {
            plan = printer.columnPlan();
          } else {
            builder = TableBuilder(printer.filedPartCount());
            const DatalogColumnPlan before = printer.columnPlan();
            std::vector<int> blockIndex(before.columnCount(), -1);
            int blockColumns = 0;
            for (size_t i = 0; i < before.columnCount(); ++i) {
              const DatalogColumnKind kind = before.kind(i);
              if (kind == DatalogColumnKind::kTestValue || kind == DatalogColumnKind::kPinValue) {
                blockIndex[i] = blockColumns++;
              }
            }
            builder.useBlock(std::move(blockIndex), static_cast<size_t>(blockColumns));
            plan = printer.visitPartRows(builder);
            builder.padAll();
          }
          if (wantLimits) limits = limitColumns(plan, options.scale);
          report.parts = static_cast<long long>(builder.rows());
          for (size_t i = 0; i < plan.columnCount(); ++i) {
            report.testColumns += plan.kind(i) == DatalogColumnKind::kTestValue ||
                                          plan.kind(i) == DatalogColumnKind::kFunctional
                                      ? 1
                                      : 0;
          }
        }
      }
      reader.setUser(nullptr);
    } catch (const std::exception& e) {
      report.status = RunReport::Status::Failed;
      report.failure = RunReport::Failure::Internal;
      report.message = std::string("reading failed: ") + e.what();
    }
    report.diagnostics = diagnostics.take();
  }

  py::dict result;
  py::dict reportDict;
  reportDict["status"] = report.status == RunReport::Status::Ok        ? "ok"
                         : report.status == RunReport::Status::Damaged ? "damaged"
                                                                       : "failed";
  const char* failures[] = {"", "input", "output", "options", "internal"};
  reportDict["failure"] = failures[static_cast<int>(report.failure)];
  reportDict["message"] = report.message;
  reportDict["input"] = report.input;
  reportDict["parts"] = report.parts;
  reportDict["test_columns"] = report.testColumns;
  py::dict outcome;
  outcome["offset"] = report.damage.damageOffset;
  reportDict["outcome"] = outcome;
  reportDict["diagnostics"] = report.diagnostics;
  result["report"] = reportDict;

  // The table: every title; the result columns as one float64 block (their positions, and the
  // block row of each); the text columns as one object block (their positions); the other
  // columns one by one as (position, kind, values).
  py::list titles;
  py::list columns;
  py::list blockPositions;
  py::list blockRows;
  py::list objectPositions;
  py::object block = py::none();
  py::object objects = py::none();
  if (!options.limitsOnly) {
    std::vector<ColumnCells>& cells = builder.columns();
    cells.resize(plan.columnCount());
    builder.padAll();
    const std::vector<int>& blockIndex = builder.blockIndex();
    std::vector<size_t> objectColumns;
    for (size_t i = 0; i < plan.columnCount(); ++i) {
      titles.append(textObject(plan.title(i), options.utf8));
      if (i < blockIndex.size() && blockIndex[i] >= 0) {
        blockPositions.append(i);
        blockRows.append(blockIndex[i]);
        continue;
      }
      const ColumnType type = columnType(cells[i], plan.kind(i));
      if (type == ColumnType::Object) {
        objectColumns.push_back(i);
        objectPositions.append(i);
        continue;
      }
      py::tuple values = numericValues(cells[i], type);
      columns.append(py::make_tuple(i, values[0], values[1]));
      cells[i] = ColumnCells();  // free as we go
    }
    const size_t rows = builder.rows();
    // The object block lives in memory of its own: numpy does not count references in memory it
    // does not own, so the capsule that owns the memory releases each slot's reference when the
    // last view of the block is gone. Slots start null; each gets its reference below.
    auto* slots = new PageArray<PyObject*>(objectColumns.size() * rows);
    py::capsule slotsOwner(slots, [](void* p) {
      auto* block = static_cast<PageArray<PyObject*>*>(p);
      for (size_t i = 0; i < block->size(); ++i) Py_XDECREF((*block)[i]);
      delete block;
    });
    const auto rowBytes = static_cast<py::ssize_t>(rows * sizeof(PyObject*));
    py::array objectBlock(
        py::dtype("O"),
        std::vector<py::ssize_t>{static_cast<py::ssize_t>(objectColumns.size()),
                                 static_cast<py::ssize_t>(rows)},
        std::vector<py::ssize_t>{rowBytes, static_cast<py::ssize_t>(sizeof(PyObject*))},
        slots->data(), slotsOwner);
    for (size_t k = 0; k < objectColumns.size(); ++k) {
      fillObjects(cells[objectColumns[k]], slots->data() + k * rows, options.utf8);
      cells[objectColumns[k]] = ColumnCells();
    }
    objects = objectBlock;
    block = builder.takeBlock();
  }
  result["titles"] = titles;
  result["rows"] = builder.rows();
  result["block"] = block;
  result["block_positions"] = blockPositions;
  result["block_rows"] = blockRows;
  result["objects"] = objects;
  result["object_positions"] = objectPositions;
  result["columns"] = columns;
  if (wantLimits) {
    py::list titles;
    py::list units;
    py::list lows;
    py::list highs;
    for (const LimitColumn& column : limits) {
      titles.append(textObject(column.title, options.utf8));
      units.append(textObject(column.units, options.utf8));
      lows.append(column.hasLow ? py::object(py::float_(column.low)) : py::object(py::none()));
      highs.append(column.hasHigh ? py::object(py::float_(column.high)) : py::object(py::none()));
    }
    result["limits"] = py::make_tuple(titles, py::make_tuple(units, lows, highs));
  } else {
    result["limits"] = py::none();
  }
  return result;
}

}  // namespace vantu::python
