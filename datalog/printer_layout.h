// Column tables of the datalog layout shared by the header, row and limit-line writers.
#ifndef VANTU_DATALOG_PRINTER_LAYOUT_H_
#define VANTU_DATALOG_PRINTER_LAYOUT_H_

#include <string>
#include <string_view>

#include "store/lot_context.h"
#include "store/test.h"

namespace vantu::layout {

// The lot columns, Device to Spec_Version, with the insertion text each one shows.
struct LotColumn {
  const char* name;
  const std::string& (*value)(const SubLotInsertion& insertion);
};
inline constexpr int kLotColumnCount = 17;
inline constexpr int kProgramColumn = 6;
inline constexpr int kProgramRevColumn = 7;
extern const LotColumn kLotColumns[kLotColumnCount];

// The equipment columns, Handler to Dib_Id, with the site-group text each one shows.
struct EquipmentColumn {
  const char* name;
  const std::string& (*value)(const SiteGroup& group);
};
inline constexpr int kEquipmentColumnCount = 7;
extern const EquipmentColumn kEquipmentColumns[kEquipmentColumnCount];

// Whether the insertion has a value for lot column `column` (the deleteEmptyColumns rule:
// Program and Program_Rev also need their objects).
bool lotValuePresent(const SubLotInsertion& insertion, int column);

// Appends '"', the text with its double quotes doubled, '"'.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace vantu::layout

#endif  // VANTU_DATALOG_PRINTER_LAYOUT_H_
