// Datalog tables: the columns of the datalog a conversion would write, as typed Python arrays.
#ifndef VANTU_PYTHON_SRC_DATALOG_TABLE_H_
#define VANTU_PYTHON_SRC_DATALOG_TABLE_H_

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "api/conversion_options.h"
#include "api/host_conversion.h"

namespace vantu::python {

// Reads `inputs` through a datalog printer with `options` and returns a dict: "titles", "rows",
// the result columns as one (columns, rows) float64 "block" with their "block_positions" and
// "block_rows" (the block row of each), the other "columns" as (position, kind, values) with
// kind "number", "integer" ((values, mask)) or "object", "limits" ((titles, (units, lows,
// highs)) or None) and "report" (as convert's). Takes the read slot; releases the GIL while
// reading.
pybind11::dict readTable(const std::vector<Input>& inputs, const ConversionOptions& options);

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_DATALOG_TABLE_H_
