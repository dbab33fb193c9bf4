// Internal: blocks that the typed visit of part rows fills with result and pass/fail cells itself.
#ifndef VANTU_DATALOG_RESULT_BLOCK_H_
#define VANTU_DATALOG_RESULT_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantu {

// Result cells written straight into a table's block instead of handed to a visitor: the value
// of the current row under block column b goes to data[b * capacity + row]. `(*columns)[c]` is
// the block column of header column c, or -1 when c's cells go to the visitor. The visitor that
// owns the block sets data, capacity and row in its beginRow (making room for the row first);
// the block starts out NaN, so an empty cell leaves its slot alone. A text or integer cell is
// never written to the block: it goes to the visitor, which takes its column out of the block.
//
// Pass/fail cells likewise, when `markColumns` is set: the mark of the current row under mark
// column m ('P' or 'F') goes to marks[m * capacity + row]; the marks start out 0 (an empty cell).
// Any other cell under such a column goes to the visitor, which takes the column out of the marks.
struct ResultBlock {
  std::vector<int>* columns = nullptr;
  double* data = nullptr;
  std::vector<int>* markColumns = nullptr;  // null: pass/fail cells go to the visitor
  uint8_t* marks = nullptr;
  size_t capacity = 0;
  size_t row = 0;
};

// The block column and the mark column of each column of a printer's column list (-1: none),
// made from a ResultBlock's header-column maps for one visit.
struct BlockPlaces {
  std::vector<int> results;
  std::vector<int> marks;
};

}  // namespace vantu

#endif  // VANTU_DATALOG_RESULT_BLOCK_H_
