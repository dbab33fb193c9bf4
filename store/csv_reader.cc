// Plain CSV reading (no quoting) and the delimiter split shared by the library.
#include "store/csv_reader.h"

#include <cstdio>
#include <cstring>

#include "store/split.h"

void split(const std::string& text, char delimiter, std::vector<std::string>& list,
           bool skipEmpty) {
  const size_t size = text.size();
  size_t start = 0;
  while (start < size) {
    size_t found = text.find(delimiter, start);
    size_t end = found == std::string::npos ? size : found;
    if (end > start || !skipEmpty) list.emplace_back(text, start, end - start);
    if (found == std::string::npos) break;
    start = found + 1;
  }
}

CsvReader::CsvReader() = default;
CsvReader::~CsvReader() = default;

void CsvReader::read(const std::string& fileName, bool hasHeader) {
  FILE* file = std::fopen(fileName.c_str(), "r");
  if (file == nullptr) return;
  // Lines longer than the buffer arrive in pieces; each piece counts as a line.
  char buffer[5000];
  bool first = true;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    size_t length = std::strlen(buffer);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
    std::string line(buffer, length);
    if (hasHeader && first) {
      split(line, ',', header, false);
    } else {
      std::vector<std::string> cells;
      split(line, ',', cells, false);
      rows.push_back(std::move(cells));
    }
    first = false;
  }
  std::fclose(file);
}

std::vector<std::vector<std::string>> CsvReader::getRows() {
  return rows;
}
