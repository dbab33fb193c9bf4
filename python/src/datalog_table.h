// Datalog tables: the columns of the datalog a conversion would write, as typed Python arrays.
#ifndef VANTU_PYTHON_SRC_DATALOG_TABLE_H_
#define VANTU_PYTHON_SRC_DATALOG_TABLE_H_

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "api/conversion_options.h"
#include "python/src/conversion.h"

namespace vantu::python {

// Reads `inputs` through a datalog printer with `options` and returns a dict: "columns" (a list
// of (title, kind, values) with values a list or numpy array), "limits" (title -> (unit, low,
// high)) and "report" (as convert's). Takes the read slot; releases the GIL while reading.
pybind11::dict readTable(const std::vector<Input>& inputs, const ConversionOptions& options);

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_DATALOG_TABLE_H_
