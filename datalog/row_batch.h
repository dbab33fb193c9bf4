// Settings of the part rows' second thread, for tests and benchmarks that compare its output with
// rows written on one thread.
#ifndef VANTU_DATALOG_ROW_BATCH_H_
#define VANTU_DATALOG_ROW_BATCH_H_

#include <cstddef>

namespace vantu::internal {

// Process-wide: whether the test cells of part rows may be formatted on a second thread (default:
// when the machine has two cores or more). Takes effect for the next printOutput.
void setRowThreadAllowed(bool allowed);
// Process-wide: test cells per batch of rows (default 65,536); tests make it small so that a
// short datalog spans many batches.
void setRowBatchCells(size_t cells);

}  // namespace vantu::internal

#endif  // VANTU_DATALOG_ROW_BATCH_H_
