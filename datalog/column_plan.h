// Read-only view of a datalog's columns, and a typed visit of the cells of its part rows.
#ifndef VANTU_DATALOG_COLUMN_PLAN_H_
#define VANTU_DATALOG_COLUMN_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vantu/platform/export.h"

namespace vantu {

class Test;
class Part;

namespace datalog {
struct ColumnList;
}

// What a datalog column shows.
enum class DatalogColumnKind : int32_t {
  kLotField = 0,        // file, lot, sub-lot, tester, date, time, MIR texts, part counts, ATR flag
  kEquipmentField = 1,  // Handler to Dib_Id (the SDR of the part's site)
  kWaferField = 2,      // Wafer id, Flat, Die_Length, Die_Width
  kPartField = 3,       // site, part id, coordinates, bins, counters, part text, test time...
  kTestValue = 4,       // the result of a parametric (or multi-result) test
  kPinValue = 5,        // one result position of a multi-result test
  kPassFail = 6,        // the pass/fail column of a test ("P", "F")
  kFunctional = 7,      // a functional test (1 pass, 0 fail)
  kCondition = 8,       // the value of one test condition
  kLotData = 9,         // one QUALDATA lot_data entry
  kLastDtr = 10,        // one Last_DTR pattern's text
};

// The kind of value a cell holds.
enum class DatalogCellType : int32_t {
  kEmpty = 0,    // nothing between the commas
  kReal = 1,     // `real`, written with `format`
  kInteger = 2,  // `integer`, written in decimal
  kText = 3,     // `text` (`size` bytes)
};

// How the datalog writes a real number.
enum class DatalogNumberFormat : int32_t {
  kNone = 0,
  kScientific10 = 1,  // "%10.10e": results
  kFixed6 = 2,        // "%f": die sizes
};

// One cell of a part row, as the datalog writes it. `quoted`: the datalog encloses the cell in
// double quotes (doubling any double quote inside); a quoted empty text is a kText of size 0.
// `text` is the cell's value as a CSV reader gives it back (quotes not doubled) and is valid
// only during the visitor call.
struct DatalogCell {
  DatalogCellType type = DatalogCellType::kEmpty;
  DatalogNumberFormat format = DatalogNumberFormat::kNone;
  bool quoted = false;
  double real = 0.0;
  int64_t integer = 0;
  const char* text = nullptr;
  size_t size = 0;
};

// Receives the cells of part rows, column by column.
class VANTU_EXPORT DatalogCellVisitor {
 public:
  virtual ~DatalogCellVisitor();
  // A new row begins: the part it shows (valid during the row) and its test-condition key
  // (empty unless rows are written per condition).
  virtual void beginRow(const Part& part, const std::string& condition);
  // The cell under column `column` of the plan; called once per column, in column order.
  virtual void visitCell(size_t column, const DatalogCell& cell) = 0;
  virtual void endRow();
};

// The columns of a datalog header, in order. A value type sharing an immutable column list;
// it stays valid after the printer that made it is gone, but the tests its columns name
// (test()) belong to the printer and live only as long as it does.
class VANTU_EXPORT DatalogColumnPlan {
 public:
  DatalogColumnPlan();
  ~DatalogColumnPlan();
  DatalogColumnPlan(const DatalogColumnPlan& other);
  DatalogColumnPlan& operator=(const DatalogColumnPlan& other);

  size_t columnCount() const;
  // The column's name as a CSV reader reads it from the header (quotes not doubled, no
  // surrounding blanks).
  const std::string& title(size_t column) const;
  DatalogColumnKind kind(size_t column) const;
  // The test of a test, pin, pass/fail or functional column; null for the others.
  const Test* test(size_t column) const;
  // The result position of a pin column; -1 for the others.
  int32_t pinIndex(size_t column) const;

 private:
  friend class DatalogColumnPlanAccess;
  std::shared_ptr<const datalog::ColumnList> list_;
};

}  // namespace vantu

#endif  // VANTU_DATALOG_COLUMN_PLAN_H_
