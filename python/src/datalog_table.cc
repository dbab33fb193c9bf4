// Datalog tables from the printer's column plan.
#include "python/src/datalog_table.h"

namespace vantu::python {

pybind11::dict readTable(const std::vector<Input>&, const ConversionOptions&) {
  throw std::runtime_error("datalog tables are not available in this build");
}

}  // namespace vantu::python
