// The workbook writer: reads the datalog CSV twice (first its shape, limits, widths and bins,
// then its rows) and streams the sheets through libxlsxwriter's constant-memory mode.
#include "api/xlsx_workbook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "api/conversion_options.h"

#ifdef VANTU_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace vantu {

#ifndef VANTU_HAVE_XLSXWRITER

// In a build without libxlsxwriter, workbooks are reported as unsupported and writeWorkbook only
// sets an error.
bool workbooksSupported() {
  return false;
}

bool writeWorkbook(const std::string&, const std::string&, const std::string&, std::string& error) {
  error = "this build writes no workbooks (it was built without libxlsxwriter)";
  return false;
}

#else

namespace {

// One cell of a datalog line: its text and whether it was quoted.
struct Cell {
  // For a quoted cell, the text without its enclosing quotes, with each doubled quote reduced to
  // one.
  std::string text;
  bool quoted = false;
};

// Splits a datalog line. A quoted cell ends at the quote before the next comma (a doubled quote
// inside stands for one); texts are not escaped otherwise, so what follows the closing quote up
// to the comma still belongs to the cell.
void splitLine(const std::string& line, std::vector<Cell>& cells) {
  // `cells` is reused from line to line, so it is emptied first.
  cells.clear();
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    Cell cell;
    size_t comma;
    // For example, `"a""b"x,1` gives a quoted cell `a"bx` and then `1`. The doubled quote becomes
    // one, and the `x` after the closing quote is kept.
    if (i < n && line[i] == '"') {
      cell.quoted = true;
      size_t j = i + 1;
      while (j < n) {
        if (line[j] == '"') {
          if (j + 1 < n && line[j + 1] == '"') {
            cell.text += '"';
            j += 2;
            continue;
          }
          break;
        }
        cell.text += line[j++];
      }
      // min(j + 1, n) keeps the search start in range when the closing quote is missing and j has
      // reached n.
      comma = line.find(',', std::min(j + 1, n));
      const size_t restEnd = comma == std::string::npos ? n : comma;
      if (j + 1 < restEnd) cell.text.append(line, j + 1, restEnd - j - 1);
    } else {
      comma = line.find(',', i);
      cell.text = line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    }
    cells.push_back(std::move(cell));
    // A line with no further comma ends here. So "a," gives "a" and an empty last cell, and an
    // empty line gives one empty cell.
    if (comma == std::string::npos) return;
    i = comma + 1;
  }
}

// The number an unquoted cell holds, if all of it is one.
bool cellNumber(const Cell& cell, double& value) {
  // Quoted cells always stay text, even when they look like numbers.
  if (cell.quoted || cell.text.empty()) return false;
  const char* begin = cell.text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // The whole text must be consumed, so "1.5 " fails. The value must be finite, so inf and nan
  // stay text. A leading space is refused here because strtod would otherwise skip it.
  return end == begin + cell.text.size() && std::isfinite(value) && cell.text[0] != ' ';
}

std::string trimmed(const std::string& text) {
  // Only spaces are trimmed; tabs stay.
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// True when `text` is well-formed UTF-8 (ASCII included).
bool isUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    int more = 0;
    unsigned code = 0;
    // The lead byte sets how many continuation bytes follow. Each continuation byte must have the
    // form 10xxxxxx and adds 6 bits to the code.
    if ((*p & 0xE0) == 0xC0) {
      more = 1;
      code = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      more = 2;
      code = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      more = 3;
      code = *p & 0x07;
    } else {
      return false;
    }
    // The lead byte plus `more` continuation bytes must all lie before `end`.
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static const unsigned kLeast[] = {0, 0x80, 0x800, 0x10000};
    // kLeast is the smallest code point each length may carry. For example, C0 80 decodes to 0,
    // which is below 0x80, so it is rejected as an overlong form.
    if (code < kLeast[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    p += more + 1;
  }
  return true;
}

bool readLine(std::ifstream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // A trailing '\r' is dropped, so CRLF and LF datalogs read the same.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Columns wider than this are cut in the view (the cell keeps its text).
constexpr double kMaxColumnWidth = 40;
// Rows looked at for the column widths.
constexpr long kWidthSampleRows = 1000;
// Limits are written with 7 significant digits: a result this close (relative) to its limit
// counts as inside it.
constexpr double kLimitTolerance = 5e-7;

// What the first reading of the datalog learns.
struct Shape {
  long lines = 0;
  size_t columns = 0;
  long headerLine = -1;    // the line that starts with "Data File"
  long lastHeadLine = -1;  // the last line of the header and its limit lines
  // These vectors are indexed by cell position. Limits are only filled from column 6 on.
  std::vector<double> low, high;
  std::vector<bool> hasLow, hasHigh, passFail;
  std::vector<double> widths;
  // Bins: (kind 0 hard / 1 soft, number) -> description, and counts per site.
  std::map<std::pair<int, long>, std::string> binNames;
  std::map<std::pair<int, long>, std::map<std::string, long> > binCounts;
  std::map<std::string, long> siteParts;
};

class Workbook {
 public:
  Workbook() = default;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  // If write() stopped early, the workbook is still closed here. write() sets book_ to null after
  // its own close, so the workbook is never closed twice.
  ~Workbook() {
    if (book_ != nullptr) workbook_close(book_);
  }

  bool write(const std::string& datalog, const std::string& limits, const std::string& output,
             std::string& error) {
    // Binary mode keeps the '\r' bytes, which readLine strips itself.
    std::ifstream in(datalog, std::ios::binary);
    if (!in) {
      error = "cannot read the datalog " + datalog;
      return false;
    }
    Shape shape;
    // The first pass runs before the workbook exists, so a datalog with too many rows or columns
    // fails without creating the output.
    if (!measure(in, shape, error)) return false;
    lxw_workbook_options options{};
    // In constant-memory mode, libxlsxwriter writes rows out in order. Every sheet here is
    // therefore filled top to bottom, one row after another.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    // The rows wait in temporary files until the workbook is zipped: beside the output, which
    // has room for them, rather than in a temporary directory that may not.
    const size_t slash = output.find_last_of("/\\");
    // For example, "book.xlsx" gives ".", "dir/book.xlsx" gives "dir", and "/book.xlsx" leaves an
    // empty prefix, which becomes "/" below.
    std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
    if (folder.empty()) folder = "/";
    // `folder` stays in scope until after workbook_close below.
    options.tmpdir = folder.data();
    book_ = workbook_new_opt(output.c_str(), &options);
    if (book_ == nullptr) {
      error = "cannot create the workbook " + output;
      return false;
    }
    // Red marks results outside their limits and F results; bold marks header rows and heads;
    // percent formats the bin shares.
    red_ = workbook_add_format(book_);
    format_set_font_color(red_, 0x9C0006);
    format_set_bg_color(red_, 0xFFC7CE);
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    percent_ = workbook_add_format(book_);
    format_set_num_format(percent_, "0.00%");

    // Clears the end-of-file state left by the first pass, then rewinds for the second pass.
    in.clear();
    in.seekg(0);
    // The sheets are added in this order: Datalog, then Limits, then Bins.
    if (!writeDatalog(in, shape, error)) return false;
    if (!writeLimits(limits, error)) return false;
    if (!writeBins(shape, error)) return false;
    // Closing writes the file, so errors can still appear here. book_ is reset so the destructor
    // does not close again.
    const lxw_error closed = workbook_close(book_);
    book_ = nullptr;
    if (closed != LXW_NO_ERROR) {
      error = "cannot write the workbook " + output + ": " + lxw_strerror(closed);
      return false;
    }
    return true;
  }

 private:
  bool measure(std::ifstream& in, Shape& shape, std::string& error) {
    std::string line;
    std::vector<Cell> cells;
    // The columns of the named header cells; each stays -1 until the header line is seen.
    long site = -1, hbin = -1, hbinName = -1, sbin = -1, sbinName = -1;
    while (readLine(in, line)) {
      splitLine(line, cells);
      const long index = shape.lines++;
      // Lines are counted before the check, so a datalog of exactly LXW_ROW_MAX lines fits and one
      // line more fails.
      if (shape.lines > LXW_ROW_MAX) return tooLarge("rows", LXW_ROW_MAX, error);
      // The vectors grow to the widest line seen. New columns start 8 wide and with no limits.
      if (cells.size() > shape.columns) {
        if (cells.size() > LXW_COL_MAX) return tooLarge("columns", LXW_COL_MAX, error);
        shape.columns = cells.size();
        shape.low.resize(cells.size());
        shape.high.resize(cells.size());
        shape.hasLow.resize(cells.size());
        shape.hasHigh.resize(cells.size());
        shape.passFail.resize(cells.size());
        shape.widths.resize(cells.size(), 8);
      }
      // Only the first 1000 lines set widths. Each width is the text length plus 2, capped at 40
      // and never below 8: a 3-character cell leaves 8, and a 50-character cell gives 40.
      if (index < kWidthSampleRows) {
        for (size_t c = 0; c < cells.size(); ++c) {
          const double width = std::min(kMaxColumnWidth, cells[c].text.size() + 2.0);
          shape.widths[c] = std::max(shape.widths[c], width);
        }
      }
      const std::string first = cells.empty() ? std::string() : trimmed(cells[0].text);
      // Lines before the "Data File" line are counted and sized but take no part in limits or
      // bins.
      if (shape.headerLine < 0) {
        if (first != "Data File") continue;
        shape.headerLine = shape.lastHeadLine = index;
        for (size_t c = 0; c < cells.size(); ++c) {
          const std::string name = trimmed(cells[c].text);
          // A pass/fail column has a quoted header whose name starts with "PF".
          shape.passFail[c] = cells[c].quoted && name.rfind("PF", 0) == 0;
          if (name == "Site") site = static_cast<long>(c);
          if (name == "HBIN") hbin = static_cast<long>(c);
          if (name == "HBIN_desc") hbinName = static_cast<long>(c);
          if (name == "SBIN") sbin = static_cast<long>(c);
          if (name == "SBIN_desc") sbinName = static_cast<long>(c);
        }
        continue;
      }
      const std::string kind = cells.size() > 5 ? trimmed(cells[5].text) : std::string();
      // A limit line counts only when it directly follows the header or the previous limit line,
      // with its kind in column 5. lastHeadLine marks the end of this head block.
      if (index == shape.lastHeadLine + 1 &&
          (kind == "Unit" || kind == "Low Limit" || kind == "High Limit")) {
        shape.lastHeadLine = index;
        if (kind == "Unit") continue;
        const bool low = kind == "Low Limit";
        for (size_t c = 6; c < cells.size(); ++c) {
          double value = 0;
          // A cell that is not a number leaves its column without that limit.
          if (!cellNumber(cells[c], value)) continue;
          (low ? shape.low : shape.high)[c] = value;
          (low ? shape.hasLow : shape.hasHigh)[c] = true;
        }
        continue;
      }
      // Bins are counted only when the Site, HBIN and SBIN columns were all found.
      if (site < 0 || hbin < 0 || sbin < 0) continue;
      auto text = [&](long c) {
        return c >= 0 && static_cast<size_t>(c) < cells.size() ? cells[c].text : std::string();
      };
      const std::string siteName = text(site);
      ++shape.siteParts[siteName];
      const long bins[2][2] = {{hbin, hbinName}, {sbin, sbinName}};
      for (int k = 0; k < 2; ++k) {
        // strtol makes bin text that is not a number count as bin 0.
        const long number = std::strtol(text(bins[k][0]).c_str(), nullptr, 10);
        const std::pair<int, long> key{k, number};
        ++shape.binCounts[key][siteName];
        // Each bin keeps the first non-empty description it meets.
        if (shape.binNames[key].empty()) shape.binNames[key] = text(bins[k][1]);
      }
    }
    // bad() separates a read failure from the normal end of the file.
    if (in.bad()) {
      error = "cannot read the datalog";
      return false;
    }
    return true;
  }

  static bool tooLarge(const char* what, long limit, std::string& error) {
    error = "the datalog has more " + std::string(what) + " than a worksheet holds (" +
            std::to_string(limit) + "); write it as CSV (--format csv) instead";
    return false;
  }

  // The text of a cell as the workbook wants it: UTF-8.
  const char* utf8Text(const std::string& text) {
    // Valid UTF-8 is passed through unchanged; any other text is converted as Windows-1252. The
    // returned pointer into converted_ holds only until the next call, and each caller uses it at
    // once.
    if (isUtf8(text)) return text.c_str();
    converted_.clear();
    appendUtf8FromWindows1252(text.data(), text.size(), converted_);
    return converted_.c_str();
  }

  bool check(lxw_error result, std::string& error) {
    if (result == LXW_NO_ERROR) return true;
    error = std::string("cannot write the workbook: ") + lxw_strerror(result);
    return false;
  }

  // Writes one line's cells into `row`: numbers as numbers, texts as texts, empty cells not at
  // all. `mark` (for part rows) picks the cells to mark as failing.
  template <typename Mark>
  bool writeCells(lxw_worksheet* sheet, lxw_row_t row, const std::vector<Cell>& cells,
                  lxw_format* rowFormat, Mark mark, std::string& error) {
    for (size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      // Empty cells are not written at all, so no blank cells are stored.
      if (cell.text.empty()) continue;
      const auto col = static_cast<lxw_col_t>(c);
      double value = 0;
      lxw_error result;
      // `mark` gets a pointer to the value for numbers and null for texts.
      if (cellNumber(cell, value)) {
        result = worksheet_write_number(sheet, row, col, value,
                                        mark(c, &value, cell) ? red_ : rowFormat);
      } else {
        result = worksheet_write_string(sheet, row, col, utf8Text(cell.text),
                                        mark(c, nullptr, cell) ? red_ : rowFormat);
      }
      if (!check(result, error)) return false;
    }
    return true;
  }

  bool writeDatalog(std::ifstream& in, const Shape& shape, std::string& error) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, "Datalog");
    for (size_t c = 0; c < shape.columns; ++c) {
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                           shape.widths[c], nullptr);
    }
    const long head = shape.lastHeadLine;
    // Freezes the panes below the head block, so the header and limit lines stay in view.
    if (head >= 0) worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(head + 1), 0);
    if (shape.headerLine >= 0 && shape.columns > 0) {
      // The autofilter spans from the header line to the last line and across all columns; max()
      // keeps the last row at or below the header line.
      worksheet_autofilter(sheet, static_cast<lxw_row_t>(shape.headerLine), 0,
                           static_cast<lxw_row_t>(std::max(shape.lines - 1, shape.headerLine)),
                           static_cast<lxw_col_t>(shape.columns - 1));
    }
    auto outside = [&](size_t c, const double* value, const Cell& cell) {
      // A text cell is marked only if it is an unquoted "F" in a pass/fail column.
      if (value == nullptr) return shape.passFail[c] && !cell.quoted && cell.text == "F";
      const double v = *value;
      // The tolerance is relative to the limit. With a low limit of 1.0, the edge is 0.9999995: a
      // result of 0.9999997 is not marked, but 0.999999 is.
      if (shape.hasLow[c] && v < shape.low[c] - std::fabs(shape.low[c]) * kLimitTolerance) {
        return true;
      }
      return shape.hasHigh[c] && v > shape.high[c] + std::fabs(shape.high[c]) * kLimitTolerance;
    };
    auto none = [](size_t, const double*, const Cell&) { return false; };
    std::string line;
    std::vector<Cell> cells;
    // Each row takes its line's index, so rows match the indexes measure() saw.
    for (long index = 0; readLine(in, line); ++index) {
      splitLine(line, cells);
      const auto row = static_cast<lxw_row_t>(index);
      // Lines after the head block are checked against the limits with no row format; the head
      // block is bold and never marked.
      const bool ok = index > head ? writeCells(sheet, row, cells, nullptr, outside, error)
                                   : writeCells(sheet, row, cells, bold_, none, error);
      if (!ok) return false;
    }
    return true;
  }

  bool writeLimits(const std::string& limits, std::string& error) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, "Limits");
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_column(sheet, 0, 0, kMaxColumnWidth, nullptr);
    worksheet_set_column(sheet, 1, 3, 16, nullptr);
    std::ifstream in;
    // An empty path leaves the stream closed, and so does a failed open; both give a sheet holding
    // only the four heads.
    if (!limits.empty()) in.open(limits, std::ios::binary);
    std::string line;
    std::vector<Cell> cells;
    auto none = [](size_t, const double*, const Cell&) { return false; };
    long index = 0;
    if (!in) {
      const char* names[] = {"Variable", "LSL", "USL", "Unit"};
      for (lxw_col_t c = 0; c < 4; ++c) {
        if (!check(worksheet_write_string(sheet, 0, c, names[c], bold_), error)) return false;
      }
      return true;
    }
    for (; readLine(in, line); ++index) {
      // The index is checked before writing, so at most LXW_ROW_MAX rows are written.
      if (index >= LXW_ROW_MAX) return tooLarge("limits", LXW_ROW_MAX, error);
      splitLine(line, cells);
      // The first line of the limits file is written in bold.
      if (!writeCells(sheet, static_cast<lxw_row_t>(index), cells, index == 0 ? bold_ : nullptr,
                      none, error)) {
        return false;
      }
    }
    return true;
  }

  bool writeBins(const Shape& shape, std::string& error) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, "Bins");
    worksheet_freeze_panes(sheet, 1, 3);
    // Sites in numeric order (their cells are texts), then all parts.
    std::vector<std::string> sites;
    // siteParts is in string order, and the stable sort makes it numeric: "2" comes before "10".
    // Site names that are not numbers parse as 0 and keep their string order among themselves.
    for (const auto& [site, parts] : shape.siteParts) sites.push_back(site);
    std::stable_sort(sites.begin(), sites.end(), [](const std::string& a, const std::string& b) {
      return std::strtol(a.c_str(), nullptr, 10) < std::strtol(b.c_str(), nullptr, 10);
    });
    long total = 0;
    for (const auto& [site, parts] : shape.siteParts) total += parts;
    std::vector<std::string> heads = {"Bin type", "Bin", "Description"};
    for (const std::string& site : sites) {
      heads.push_back("Site " + site + " parts");
      heads.push_back("Site " + site + " %");
    }
    heads.push_back("All parts");
    heads.push_back("All %");
    // There are 3 heads, plus 2 per site, plus 2 for all parts; (LXW_COL_MAX - 5) / 2 is the most
    // sites that fit.
    if (heads.size() > LXW_COL_MAX) return tooLarge("sites", (LXW_COL_MAX - 5) / 2, error);
    for (size_t c = 0; c < heads.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (!check(worksheet_write_string(sheet, 0, col, utf8Text(heads[c]), bold_), error)) {
        return false;
      }
      worksheet_set_column(sheet, col, col, c == 2 ? 24 : 12, nullptr);
    }
    lxw_row_t row = 1;
    // One row per bin: hard bins first, then soft, each by number.
    for (const auto& [key, counts] : shape.binCounts) {
      const char* kind = key.first == 0 ? "Hard" : "Soft";
      const auto name = shape.binNames.find(key);
      bool ok =
          check(worksheet_write_string(sheet, row, 0, kind, nullptr), error) &&
          check(worksheet_write_number(sheet, row, 1, static_cast<double>(key.second), nullptr),
                error);
      if (ok && name != shape.binNames.end() && !name->second.empty()) {
        ok = check(worksheet_write_string(sheet, row, 2, utf8Text(name->second), nullptr), error);
      }
      lxw_col_t col = 3;
      long all = 0;
      // Writes a count and its share, moving two columns on. For example, 30 of 120 parts shows
      // 25.00%; with no parts, the share is 0.
      auto counted = [&](long count, long parts) {
        return check(worksheet_write_number(sheet, row, col++, static_cast<double>(count), nullptr),
                     error) &&
               check(worksheet_write_number(sheet, row, col++,
                                            parts > 0 ? static_cast<double>(count) / parts : 0,
                                            percent_),
                     error);
      };
      for (const std::string& site : sites) {
        const auto found = counts.find(site);
        const long count = found == counts.end() ? 0 : found->second;
        all += count;
        // Every name in `sites` came from siteParts, so at() finds it.
        ok = ok && counted(count, shape.siteParts.at(site));
      }
      // Each part is counted once under a hard bin and once under a soft bin, so each kind's All
      // parts column adds up to `total`.
      ok = ok && counted(all, total);
      if (!ok) return false;
      ++row;
    }
    return true;
  }

  lxw_workbook* book_ = nullptr;
  lxw_format* red_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* percent_ = nullptr;
  std::string converted_;
};

}  // namespace

bool workbooksSupported() {
  return true;
}

bool writeWorkbook(const std::string& datalog, const std::string& limits, const std::string& output,
                   std::string& error) {
  // Each call uses a fresh Workbook, which closes any workbook left open when it goes out of
  // scope.
  Workbook book;
  return book.write(datalog, limits, output, error);
}

#endif  // VANTU_HAVE_XLSXWRITER

}  // namespace vantu
