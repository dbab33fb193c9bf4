// Reads comma-separated text files into rows of cells.
#ifndef VANTU_STORE_CSV_READER_H_
#define VANTU_STORE_CSV_READER_H_

#include <string>
#include <vector>

#include "vantu/platform/export.h"

// A plain CSV reader: no quoting, no trimming. Lines longer than 4999 characters are read in
// pieces of at most 4999 characters, each taken as a line of its own.
class VANTU_EXPORT CsvReader {
 public:
  CsvReader();
  virtual ~CsvReader();

  // Appends the file's lines to the header (first line, when `hasHeader`) and the rows. A file
  // that cannot be opened changes nothing.
  void read(const std::string& fileName, bool hasHeader);
  // A copy of the rows read so far.
  std::vector<std::vector<std::string>> getRows();
  // The rows without a copy.
  const std::vector<std::vector<std::string>>& rowsRef() const { return rows; }
  // The header cells read so far.
  const std::vector<std::string>& headerRef() const { return header; }

 private:
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

#endif  // VANTU_STORE_CSV_READER_H_
