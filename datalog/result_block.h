// Internal: a block of doubles that the typed visit of part rows fills with result cells itself.
#ifndef VANTU_DATALOG_RESULT_BLOCK_H_
#define VANTU_DATALOG_RESULT_BLOCK_H_

#include <cstddef>
#include <vector>

namespace vantu {

// Result cells written straight into a table's block instead of handed to a visitor: the value
// of the current row under block column b goes to data[b * capacity + row]. `(*columns)[c]` is
// the block column of header column c, or -1 when c's cells go to the visitor. The visitor that
// owns the block sets data, capacity and row in its beginRow (making room for the row first);
// the block starts out NaN, so an empty cell leaves its slot alone. A text or integer cell is
// never written to the block: it goes to the visitor, which takes its column out of the block.
struct ResultBlock {
  std::vector<int>* columns = nullptr;
  double* data = nullptr;
  size_t capacity = 0;
  size_t row = 0;
};

}  // namespace vantu

#endif  // VANTU_DATALOG_RESULT_BLOCK_H_
