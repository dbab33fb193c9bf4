// vantu.Record: a record of a batch as a small CPython object whose fields become Python values
// only when asked for.
#ifndef VANTU_PYTHON_SRC_RECORD_OBJECT_H_
#define VANTU_PYTHON_SRC_RECORD_OBJECT_H_

#include <pybind11/pybind11.h>

#include <memory>

#include "python/src/record_stream.h"

namespace vantu::python {

// Adds the type Record to `module`.
void addRecordType(pybind11::module_& module);
// A list of the records of `batch`, one Record each.
pybind11::list recordList(std::shared_ptr<Batch> batch);

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_RECORD_OBJECT_H_
