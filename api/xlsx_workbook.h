// Internal: the datalog as an Excel workbook (sheets Datalog, Limits and Bins), written with
// libxlsxwriter in its constant-memory mode from a finished datalog CSV and its limits file.
#ifndef VANTU_API_XLSX_WORKBOOK_H_
#define VANTU_API_XLSX_WORKBOOK_H_

#include <string>

namespace vantu {

// True when this build writes workbooks (it was built with libxlsxwriter).
bool workbooksSupported();

// Writes the workbook `output` from the datalog CSV file `datalog` and the limits file `limits`
// (empty name or missing file: the Limits sheet holds its header only). A text that is valid UTF-8
// is kept as it is, any other is read as Windows-1252 (a workbook holds UTF-8 only). Rows are
// streamed: memory holds one line of the
// datalog and a few numbers per column. Returns false with `error` set to one line when the
// datalog does not fit a sheet (1,048,576 rows, 16,384 columns), a file cannot be read or the
// workbook cannot be written; `output` may then hold a partial file, which the caller removes.
bool writeWorkbook(const std::string& datalog, const std::string& limits, const std::string& output,
                   std::string& error);

}  // namespace vantu

#endif  // VANTU_API_XLSX_WORKBOOK_H_
