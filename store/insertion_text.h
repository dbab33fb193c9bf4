// Text of the leading datalog cells taken from a sub-lot insertion: start date and time, data file.
#ifndef VANTU_STORE_INSERTION_TEXT_H_
#define VANTU_STORE_INSERTION_TEXT_H_

#include <string>
#include <string_view>

#include "store/lot_context.h"

namespace vantu {

// The leading cells of a datalog row for an insertion: its start time in local calendar time as
// "MM/DD/YYYY" and "hh:mm:ss" (both empty when the time cannot be converted).
void formatStartTime(const SubLotInsertion& insertion, std::string& date, std::string& time);

// The "Data File" text of a row: the whole name, or with `includePath` off the part after its last
// '\' or '/'. The result views `name`.
std::string_view dataFileField(std::string_view name, bool includePath);

}  // namespace vantu

#endif  // VANTU_STORE_INSERTION_TEXT_H_
