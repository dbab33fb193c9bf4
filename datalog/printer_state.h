// Process-wide state of the datalog printer: the tests the selection filter has accepted and the
// bin list of the Last_DTR pattern. Both live until the process ends; one printer at a time.
#ifndef VANTU_DATALOG_PRINTER_STATE_H_
#define VANTU_DATALOG_PRINTER_STATE_H_

#include <cstdint>
#include <set>

namespace vantu {
class Test;
}

namespace vantu::datalog_state {

// Tests accepted by the selected-tests filter since the last readSelectedTests. A printer
// removes its own tests when it is destroyed.
std::set<Test*>& acceptedTests();
// Bin numbers given by a "BINS" Last_DTR pattern.
std::set<uint16_t>& binList();

}  // namespace vantu::datalog_state

#endif  // VANTU_DATALOG_PRINTER_STATE_H_
