// The conversion that stdfmutate runs on each damaged copy: the reader and the datalog printer
// with one of a few option sets that together switch every printer feature on.
#ifndef VANTU_TOOLS_STDFMUTATE_CONVERSION_H_
#define VANTU_TOOLS_STDFMUTATE_CONVERSION_H_

#include <string>

namespace vantu::mutate {

inline constexpr int kOptionSetCount = 4;

// Whether the reader can read on after damage; stdfmutate then also converts each copy with
// recovery and compares the parts kept.
extern const bool kRecoveryAvailable;

// Most sites tested at once in the campaign's lots, and datalog rows per part with an option
// set: recovery may drop that many rows per skipped range.
inline constexpr int kMostSites = 8;
int rowsPerPart(int optionSet);

// Converts `input` into the datalog `output` with option set `optionSet` (0..kOptionSetCount-1),
// with recovery after damage when `recover` is set; the number of ranges recovery skipped goes
// to the file `output`.skips. Returns 0, or 3 when an exception left the
// conversion (which the library promises never happens).
int convert(const std::string& input, const std::string& output, int optionSet, bool recover);

}  // namespace vantu::mutate

#endif  // VANTU_TOOLS_STDFMUTATE_CONVERSION_H_
