// Cells of a datalog CSV line, for tests that check what the printer wrote.
#ifndef VANTU_TESTS_SUPPORT_CSV_CELLS_H_
#define VANTU_TESTS_SUPPORT_CSV_CELLS_H_

#include <string>
#include <vector>

namespace vantu::testing {

// Cells of one line, kept exactly as written (quotes included); a comma inside double quotes
// does not end a cell.
inline std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_SUPPORT_CSV_CELLS_H_
