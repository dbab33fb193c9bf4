// Batch conversion of stdfconv (-d DIR): one datalog per input, each converted by a child
// process of its own, up to --jobs at once.
#ifndef VANTU_TOOLS_STDFCONV_BATCH_H_
#define VANTU_TOOLS_STDFCONV_BATCH_H_

#include <string>

#include "tools/stdfconv/options.h"

namespace stdfconv {

// The datalog name of `input` in `dir`: DIR/<input file name>.csv (.xlsx for a workbook).
std::string batchOutputName(const std::string& dir, const std::string& input,
                            OutputFormat format = OutputFormat::Csv);

// Runs the batch of `options` (mode OutputDir); `argv` is the program's own command line, which
// every child receives again with the index of its input. Returns the worst status.
int runBatch(const Options& options, int argc, char** argv, bool progress);

// The child's part: converts input `options.batchItem` and reports to `options.reportFd`.
int runBatchItem(const Options& options);

}  // namespace stdfconv

#endif  // VANTU_TOOLS_STDFCONV_BATCH_H_
