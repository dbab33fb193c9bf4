// When a conversion reads its inputs twice instead of holding every part's results: the one
// rule the conversion drivers follow.
#ifndef VANTU_DATALOG_TWO_PASS_CONVERSION_H_
#define VANTU_DATALOG_TWO_PASS_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/stdf_data_store.h"

#include "vantu/platform/export.h"

class DataLogCsvPrinter;

namespace vantu {

class StdfReader;

// The bytes of STDF records an input holds (for a gzip file, its uncompressed size as its trailer
// gives it), or -1 when it cannot be converted in two passes: not a regular file (standard input,
// a pipe, a device) or bytes held in memory, or a zip archive (whose datalog is written entry by
// entry, holding one entry's parts at a time already).
VANTU_EXPORT int64_t twoPassInputBytes(const std::string& path);
VANTU_EXPORT int64_t twoPassInputBytes(const char* data, size_t size);

// Makes `printer` (built on `reader`, its options set, no record read yet) convert in two passes
// when that gives the datalog of the one-pass conversion and saves memory: every input can be read
// twice (`inputBytes`, their sum of twoPassInputBytes, is not -1), the reader does not follow a
// growing file, the printer writes one datalog at the end (not after each file), the printer has a
// memory budget (not 0), and either the parts of one pass (about as many bytes as the input) would
// pass half of it, where the one-pass conversion would move them to a temporary file, or the
// inputs are uncompressed, 16 MB or more, named (the overload below, so that the second read runs
// in pieces) and a second core looks free: two passes then take about the time of one, in a
// fraction of its memory. On one core, or inflating gzip twice, they take longer, and one pass
// stays under half the budget. `readAgain` reads the same inputs
// through `reader` once more; it is called while the datalog's rows are written. A host's table
// (`forTable`) reads twice whatever the budget: it takes each part's cells as the second read files
// the part, where one pass would first store every result on the host's heap. Returns whether
// the conversion reads twice. VANTU_TWO_PASS=off in the environment keeps every conversion in one
// pass, VANTU_TWO_PASS=on makes every one that can read twice do so (for comparisons and tests).
VANTU_EXPORT bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader,
                                        int64_t inputBytes, std::function<void()> readAgain,
                                        bool forTable = false);
// As above, naming the inputs `readAgain` reads (in its order), so that the second read may be
// cut into pieces that begin inside them and run on more than one thread (see
// StdfDataStore::setTwoPassInputs).
VANTU_EXPORT bool planTwoPassConversion(DataLogCsvPrinter& printer, const StdfReader& reader,
                                        int64_t inputBytes, std::function<void()> readAgain,
                                        const std::vector<StdfDataStore::TwoPassInput>& inputs,
                                        bool forTable = false);

}  // namespace vantu

#endif  // VANTU_DATALOG_TWO_PASS_CONVERSION_H_
