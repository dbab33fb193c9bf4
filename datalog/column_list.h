// The datalog's column plan: every column the header, the part rows, the multi-result rows, the
// limit lines and the ".limits" file write, made once per printOutput by one rule.
#ifndef VANTU_DATALOG_COLUMN_LIST_H_
#define VANTU_DATALOG_COLUMN_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datalog/column_plan.h"

namespace vantu::datalog {

// Which value a non-test column shows.
enum class Field : uint8_t {
  kNone,
  kDataFile,
  kLotId,
  kSubLotId,
  kTester,
  kDate,
  kTime,
  kWaferId,
  kSite,
  kPartId,
  kResultIndex,
  kX,
  kY,
  kHardBin,
  kHardBinName,
  kSoftBin,
  kSoftBinName,
  kAlarms,
  kInsertions,
  kLotText,  // `index`: the lot column (layout::kLotColumns)
  kPartCount,
  kRetestCount,
  kEquipment,  // `index`: the equipment column (layout::kEquipmentColumns)
  kFlat,
  kDieLength,
  kDieWidth,
  kPartText,
  kLastDtr,  // `index`: the pattern
  kLotData,  // `index`: the entry, in key order
  kTestTime,
  kTestFlagFails,
  kParmFlagFails,
  kFirstFailedTest,
  kAtrPresent,
  kCondition,  // `index`: the condition name, in name order
  kTest,       // a test column: see kind and test
};

// Outputs a column appears in.
enum Output : uint8_t {
  kInHeader = 1,     // the header line (and the limit lines, which follow it)
  kInPartRows = 2,   // printPart rows
  kInMultiRows = 4,  // printPartMultiResults rows (test columns only)
  kInLimitsFile = 8,
  kEverywhere = kInHeader | kInPartRows | kInMultiRows,
};

struct Column {
  DatalogColumnKind kind = DatalogColumnKind::kPartField;
  Field field = Field::kNone;
  uint8_t outputs = kEverywhere;
  int32_t index = -1;      // lot/equipment column, pin position, pattern, entry or name
  Test* test = nullptr;    // test columns
  std::string name;        // test columns: the title with double quotes doubled
  std::string headerCell;  // the bytes the header writes for the column, separator included
  std::string title;       // the name a CSV reader reads back from the header
  bool in(uint8_t output) const { return (outputs & output) != 0; }
};

// The columns in header order (columns that some output has and the header has not sit where
// that output writes them). Ranges are indexes into `columns`.
struct ColumnList {
  std::vector<Column> columns;
  std::vector<size_t> headerColumns;  // the header's columns, in order
  size_t leadingEnd = 0;              // [0, leadingEnd): the cells of printInsertionInfo
  size_t lotBegin = 0, lotEnd = 0;    // lot, equipment and wafer cells (site and insertion)
  size_t testsBegin = 0;              // first test column; all later columns are test columns
  int waferColumns = 0;               // Flat, Die_Length, Die_Width written by the header
  bool lotGroupCut = false;  // part text and Last_DTR columns left out with the wafer columns
  bool xy = false;           // X and Y columns
  bool partTextInRows = false;
  bool lastDtrInRows = false;
  // The test columns follow the order of the parts' result tables (creation sequence), so a
  // row finds its results in one forward walk.
  bool testsInTableOrder = true;
  // The lot-data keys and the condition names of the lot-data and condition columns, indexed by
  // those columns' `index`.
  std::vector<std::string> lotDataKeys;
  std::vector<std::string> conditionNames;
};

}  // namespace vantu::datalog

namespace vantu {

// Makes public plan views over column lists, and reads the list behind a view.
class DatalogColumnPlanAccess {
 public:
  static DatalogColumnPlan make(std::shared_ptr<const datalog::ColumnList> list);
  static const datalog::ColumnList* list(const DatalogColumnPlan& plan);
};

}  // namespace vantu

#endif  // VANTU_DATALOG_COLUMN_LIST_H_
