// When a conversion reads its inputs twice instead of holding every part's results: the one
// rule the conversion drivers follow.
#ifndef VANTU_DATALOG_TWO_PASS_CONVERSION_H_
#define VANTU_DATALOG_TWO_PASS_CONVERSION_H_

#include <cstddef>
#include <functional>
#include <string>

#include "vantu/platform/export.h"

class DataLogCsvPrinter;

namespace vantu {

class StdfReader;

// Whether an input can be converted in two passes: a regular file (not standard input, a pipe or
// a device), or bytes held in memory, that is not a zip archive (a zip archive's datalog is
// written entry by entry, and holds one entry's parts at a time already).
VANTU_EXPORT bool inputReadsTwice(const std::string& path);
VANTU_EXPORT bool inputReadsTwice(const char* data, size_t size);

// Makes `printer` (built on `reader`, its options set, no record read yet) convert in two passes
// when that gives the datalog of the one-pass conversion: `inputsReadTwice` (every input is a
// regular file or bytes held in memory), the reader does not follow a growing file, and the
// printer writes one datalog at the end (not after each file). `readAgain` reads the same
// inputs through `reader` once more; it is called while the datalog's rows are written. Returns
// whether the conversion reads twice. The environment variable VANTU_TWO_PASS=off keeps every
// conversion in one pass (for comparisons).
VANTU_EXPORT bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader,
                                        bool inputsReadTwice, std::function<void()> readAgain);

}  // namespace vantu

#endif  // VANTU_DATALOG_TWO_PASS_CONVERSION_H_
