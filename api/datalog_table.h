// Internal: the datalog of a conversion as typed columns for host packages (Python, R): a
// printer reads the inputs, then its column plan and the typed cells of its part rows are
// gathered column by column, with the limit lines beside them.
#ifndef VANTU_API_DATALOG_TABLE_H_
#define VANTU_API_DATALOG_TABLE_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion_options.h"
#include "api/host_conversion.h"
#include "datalog/column_plan.h"
#include "datalog/result_block.h"
#include "platform/platform.h"

namespace vantu {

// A zeroed array for one of a table's blocks. A large one is mapped on its own and advised to
// the kernel for 2 MiB pages, so that tens of megabytes are not faulted in 4 KiB at a time (on
// virtual machines each fault of a fresh page costs tens of microseconds); a small one comes
// from the heap. Move-only; the memory goes with the object.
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
    mappedBytes_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    mapped_ = platform::mapLargeBlock(mappedBytes_);
    if (mapped_ == nullptr) throw std::bad_alloc();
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
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  size_t size() const { return count_; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kMappedFrom = size_t{4} << 20;

  void release() {
    if (mapped_ != nullptr) platform::unmapLargeBlock(mapped_, mappedBytes_);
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

// What a cell held.
enum class CellKind : uint8_t { Empty, Real, Integer, QuotedText, PlainText };

// The cells of one column, row by row. Once the column holds a real, every number is also kept
// as a double (NaN for the others), so that a result column is handed over as it stands;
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
  // the column's place in it, -1 for the other columns; column b starts at b * capacity()).
  void useBlock(std::vector<int> blockIndex, size_t blockColumns);
  // Pass/fail columns go into one block of marks ('P', 'F', 0 where empty) the same way
  // (`markIndex[column]` is the column's place in it, -1 for the other columns). Call after
  // useBlock.
  void useMarks(std::vector<int> markIndex, size_t markColumns);

  void beginRow(const Part& part, const std::string& condition) override;
  void visitCell(size_t column, const DatalogCell& cell) override;
  void endRow() override { ++rows_; }
  // The block as the printer's typed visit fills it with result cells (valid after useBlock;
  // beginRow points it at the row).
  ResultBlock& resultBlock() { return resultBlock_; }

  size_t rows() const { return rows_; }
  std::vector<ColumnCells>& columns() { return columns_; }
  // The block (block columns of capacity() values, the first rows() of each filled); taking it
  // leaves the builder without one.
  PageArray<double> takeBlock() { return std::move(block_); }
  const PageArray<double>& block() const { return block_; }
  // The marks (mark columns of capacity() bytes, the first rows() of each filled), as the block.
  PageArray<uint8_t> takeMarks() { return std::move(marks_); }
  size_t markColumns() const { return markColumns_; }
  const std::vector<int>& markIndex() const { return markIndex_; }
  size_t capacity() const { return capacity_; }
  size_t blockColumns() const { return blockColumns_; }
  const std::vector<int>& blockIndex() const { return blockIndex_; }
  // Brings every column outside the block and the marks to the number of rows.
  void padAll();

  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

 private:
  void pad(ColumnCells& column) const;
  void growBlock();
  void leaveBlock(size_t column);
  void leaveMarks(size_t column);
  void keepReals(ColumnCells& column) const;

  size_t expectedRows_;
  std::vector<ColumnCells> columns_;
  size_t rows_ = 0;
  std::vector<int> blockIndex_;
  size_t blockColumns_ = 0;
  size_t capacity_ = 0;
  PageArray<double> block_;
  std::vector<int> markIndex_;
  size_t markColumns_ = 0;
  PageArray<uint8_t> marks_;
  ResultBlock resultBlock_;
};

// How a column outside the block reaches a host: doubles, integers with missing cells, or
// values of mixed kinds.
enum class ColumnType { Number, Integer, Object };
ColumnType columnType(const ColumnCells& column, DatalogColumnKind kind);

// The limit lines' content under each result column (units, low and high limit, each limit
// possibly absent); functional columns get empty cells, pass/fail columns none.
struct LimitColumn {
  std::string title;
  std::string units;
  bool hasLow = false;
  bool hasHigh = false;
  double low = 0.0;
  double high = 0.0;
};

// A datalog as read by readDatalogTable.
struct DatalogTable {
  // Set by the caller: pass/fail columns go into the builder's marks rather than its columns.
  bool passFailMarks = false;
  RunReport report;
  TableBuilder builder{0};
  DatalogColumnPlan plan;  // titles and kinds only: its tests went with the printer
  bool hasLimits = false;  // the limit lines were asked for
  std::vector<LimitColumn> limits;
};

// Reads `inputs` with `options` into `table`: the part rows (unless options.limitsOnly), with
// every column outside the block and the marks brought to the number of rows, and the limit
// lines when asked. Inputs that can be read twice are: the rows are gathered as the second read
// files each part. Nothing is written; the library's lines go to table.report.diagnostics. Reads
// on several threads run at once.
void readDatalogTable(const std::vector<Input>& inputs, const ConversionOptions& options,
                      DatalogTable& table, const KeepReading& keepReading = {});

}  // namespace vantu

#endif  // VANTU_API_DATALOG_TABLE_H_
