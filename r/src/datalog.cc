// Datalog tables and conversions for R: the library's typed columns of a datalog become the
// vectors of a data frame; conversions write the datalog stdfconv writes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "api/datalog_table.h"
#include "r_support.h"

namespace vantu::r {
namespace {

// A read's results, held by newHeld while R objects are made from them.
struct TableRead {
  // `table` holds the report, column plan, builder cells and limits; `utf8` comes from the options
  // and goes to every textOf call, with `scratch` as its reusable buffer.
  DatalogTable table;
  bool utf8 = false;
  bool interrupted = false;
  std::string scratch;
};

// INT_MIN is excluded because R uses it as NA_integer_, so such a value would read back as NA.
bool fitsInteger(int64_t value) {
  return value > std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// `count` doubles with NaN (an empty cell) as NA.
SEXP realVector(const double* values, size_t count) {
  SEXP result = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(count));
  double* out = REAL(result);
  // Turned into NA_real_ so that R prints and treats the cell as NA rather than NaN.
  for (size_t i = 0; i < count; ++i) out[i] = std::isnan(values[i]) ? NA_REAL : values[i];
  return result;
}

// The text cells of a column, one after the other.
class TextWalk {
 public:
  explicit TextWalk(const ColumnCells& column) : column_(column) {}
  // The next text cell's bytes.
  const char* next(size_t& size) {
    // textEnds holds each text cell's end offset in textBytes, so a cell starts where the previous
    // one ended: with ends {3, 5}, cell 0 is bytes 0 to 3 and cell 1 is bytes 3 to 5.
    const uint32_t begin = index_ == 0 ? 0 : column_.textEnds[index_ - 1];
    const uint32_t end = column_.textEnds[index_++];
    size = end - begin;
    return column_.textBytes.data() + begin;
  }

 private:
  const ColumnCells& column_;
  size_t index_ = 0;
};

// A pass/fail column whose texts are all "P" or "F" as a logical vector; R_NilValue otherwise.
SEXP passFailVector(const ColumnCells& column) {
  // With no number in the column, every non-empty cell is text, so the walk below advances once
  // per non-empty row.
  if (column.anyReal || column.anyInteger) return R_NilValue;
  const size_t rows = column.kinds.size();
  TextWalk walk(column);
  for (size_t i = 0; i < rows; ++i) {
    if (column.kinds[i] == static_cast<uint8_t>(CellKind::Empty)) continue;
    size_t size = 0;
    const char* text = walk.next(size);
    // The first pass only checks; any text other than a single P or F keeps the column as strings.
    if (size != 1 || (text[0] != 'P' && text[0] != 'F')) return R_NilValue;
  }
  SEXP result = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(rows));
  int* out = LOGICAL(result);
  TextWalk again(column);
  for (size_t i = 0; i < rows; ++i) {
    if (column.kinds[i] == static_cast<uint8_t>(CellKind::Empty)) {
      out[i] = NA_LOGICAL;
      continue;
    }
    size_t size = 0;
    out[i] = again.next(size)[0] == 'P' ? TRUE : FALSE;
  }
  return result;
}

// A column of integers (NA where empty); doubles when a value does not fit R's integers.
SEXP integerVector(const ColumnCells& column) {
  const size_t rows = column.kinds.size();
  bool fits = true;
  // Stops at the first integer that does not fit; one such value turns the whole column into
  // doubles.
  for (size_t i = 0; i < rows && fits; ++i) {
    fits = column.kinds[i] != static_cast<uint8_t>(CellKind::Integer) ||
           fitsInteger(column.integers[i]);
  }
  SEXP result = Rf_allocVector(fits ? INTSXP : REALSXP, static_cast<R_xlen_t>(rows));
  for (size_t i = 0; i < rows; ++i) {
    const bool present = column.kinds[i] == static_cast<uint8_t>(CellKind::Integer);
    if (fits) {
      INTEGER(result)[i] = present ? static_cast<int>(column.integers[i]) : NA_INTEGER;
    } else {
      // Doubles hold integers exactly only up to 2^53 in magnitude; larger values are rounded.
      REAL(result)[i] = present ? static_cast<double>(column.integers[i]) : NA_REAL;
    }
  }
  return result;
}

// A column holding texts, with any numbers among them written out; NA where empty.
SEXP textVector(const ColumnCells& column, TableRead& read) {
  const size_t rows = column.kinds.size();
  SEXP result = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(rows)));
  TextWalk walk(column);
  char number[64];
  // Lot and equipment columns repeat one text row after row: its R string is made once.
  const char* lastText = nullptr;
  size_t lastSize = 0;
  SEXP lastCell = NA_STRING;
  for (size_t i = 0; i < rows; ++i) {
    const auto kind = static_cast<CellKind>(column.kinds[i]);
    SEXP cell = NA_STRING;
    if (kind == CellKind::Real) {
      std::snprintf(number, sizeof number, "%.15g", column.reals[i]);
      cell = Rf_mkChar(number);
    } else if (kind == CellKind::Integer) {
      std::snprintf(number, sizeof number, "%lld", static_cast<long long>(column.integers[i]));
      cell = Rf_mkChar(number);
    } else if (kind == CellKind::QuotedText || kind == CellKind::PlainText) {
      size_t size = 0;
      const char* text = walk.next(size);
      // Only a run of identical consecutive texts is shared; the cached cell stays alive because
      // it is already stored in the protected result.
      if (lastText != nullptr && size == lastSize && std::memcmp(text, lastText, size) == 0) {
        cell = lastCell;
      } else {
        cell = textOf(text, size, read.utf8, read.scratch);
        lastText = text;
        lastSize = size;
        lastCell = cell;
      }
    }
    SET_STRING_ELT(result, static_cast<R_xlen_t>(i), cell);
  }
  UNPROTECT(1);
  return result;
}

SEXP columnVector(TableRead& read, size_t column) {
  TableBuilder& builder = read.table.builder;
  const std::vector<int>& blockIndex = builder.blockIndex();
  const size_t rows = builder.rows();
  // Block columns live in one column-major array, each `capacity` doubles apart, so column b's
  // rows start at b * capacity; e.g. with capacity 1000, b = 2 starts at index 2000.
  if (column < blockIndex.size() && blockIndex[column] >= 0) {
    const size_t b = static_cast<size_t>(blockIndex[column]);
    return realVector(builder.block().data() + b * builder.capacity(), rows);
  }
  ColumnCells& cells = builder.columns()[column];
  const DatalogColumnKind kind = read.table.plan.kind(column);
  switch (columnType(cells, kind)) {
    case ColumnType::Number: {
      // A Number column without any real cell has no reals stored; it is filled with NaN so it
      // comes out all NA.
      if (!cells.anyReal) cells.reals.assign(rows, TableBuilder::kNaN);
      return realVector(cells.reals.data(), rows);
    }
    case ColumnType::Integer:
      return integerVector(cells);
    case ColumnType::Object:
      break;
  }
  // Pass/fail columns become logical vectors when they hold only P and F; any other pass/fail
  // column, and every other object column, falls back to strings.
  if (kind == DatalogColumnKind::kPassFail) {
    SEXP marks = passFailVector(cells);
    if (marks != R_NilValue) return marks;
  }
  return textVector(cells, read);
}

// The limit lines as list(titles, units, lows, highs).
SEXP limitsOf(TableRead& read) {
  const std::vector<LimitColumn>& limits = read.table.limits;
  const auto count = static_cast<R_xlen_t>(limits.size());
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
  // Each vector is stored in the protected result right after allocation, so the next allocation
  // cannot collect it.
  SEXP titles = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 0, titles);
  SEXP units = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 1, units);
  SEXP lows = Rf_allocVector(REALSXP, count);
  SET_VECTOR_ELT(result, 2, lows);
  SEXP highs = Rf_allocVector(REALSXP, count);
  SET_VECTOR_ELT(result, 3, highs);
  for (R_xlen_t i = 0; i < count; ++i) {
    const LimitColumn& column = limits[static_cast<size_t>(i)];
    SET_STRING_ELT(titles, i,
                   textOf(column.title.data(), column.title.size(), read.utf8, read.scratch));
    SET_STRING_ELT(units, i,
                   textOf(column.units.data(), column.units.size(), read.utf8, read.scratch));
    REAL(lows)[i] = column.hasLow ? column.low : NA_REAL;
    REAL(highs)[i] = column.hasHigh ? column.high : NA_REAL;
  }
  UNPROTECT(1);
  return result;
}

// Reads without touching R's allocator.
void readTable(SEXP files, SEXP options, TableRead& read) {
  // Every exception stays inside and becomes a failed report with its reason, so none crosses the
  // C entry point into R.
  try {
    ConversionOptions parsed;
    std::string refused;
    // Refused options end the read before any input is opened; the report carries the reason.
    if (!optionsFrom(options, parsed, refused)) {
      read.table.report.failure = RunReport::Failure::Options;
      read.table.report.message = refused;
      return;
    }
    read.utf8 = parsed.utf8;
    const std::vector<Input> inputs = inputsFrom(files);
    InterruptPoll poll;
    // The callback lets `poll` decide whether the read goes on; whether it stopped the read is
    // kept for the report.
    readDatalogTable(inputs, parsed, read.table, [&poll] { return poll.keepReading(); });
    read.interrupted = poll.interrupted();
  } catch (const std::exception& e) {
    read.table.report.status = RunReport::Status::Failed;
    read.table.report.failure = RunReport::Failure::Internal;
    read.table.report.message = std::string("reading failed: ") + e.what();
  }
}

}  // namespace

// list(report, titles, columns, limits): the datalog of `files` read with `options`; limits is
// NULL unless asked for.
extern "C" SEXP vantu_read_table(SEXP files, SEXP options) {
  SEXP holder;
  // `holder` is an R object owning the TableRead, protected by newHeld, which is why two
  // protections are released at the end.
  auto* read = newHeld<TableRead>(&holder);
  readTable(files, options, *read);

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(result, 0, reportOf(read->table.report, read->interrupted));
  const DatalogColumnPlan& plan = read->table.plan;
  const auto count = static_cast<R_xlen_t>(plan.columnCount());
  SEXP titles = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 1, titles);
  SEXP columns = Rf_allocVector(VECSXP, count);
  SET_VECTOR_ELT(result, 2, columns);
  // A read that failed before building its columns leaves fewer cells than the plan; the titles
  // are still filled and every column stays NULL.
  const bool haveCells = read->table.builder.columns().size() >= plan.columnCount();
  for (R_xlen_t i = 0; i < count; ++i) {
    const std::string& title = plan.title(static_cast<size_t>(i));
    SET_STRING_ELT(titles, i, textOf(title.data(), title.size(), read->utf8, read->scratch));
    if (haveCells) {
      SET_VECTOR_ELT(columns, i, columnVector(*read, static_cast<size_t>(i)));
      // Each column's cells are emptied once converted, so at most one column is held in both
      // forms at a time.
      read->table.builder.columns()[static_cast<size_t>(i)] = ColumnCells();  // free as we go
    }
  }
  // Without limits, element 3 stays NULL from allocation.
  if (read->table.hasLimits) SET_VECTOR_ELT(result, 3, limitsOf(*read));
  deleteHeld<TableRead>(holder);
  UNPROTECT(2);
  return result;
}

// The report of converting `files` into the datalog `output` with `options`.
extern "C" SEXP vantu_convert(SEXP files, SEXP output, SEXP options) {
  SEXP holder;
  auto* report = newHeld<RunReport>(&holder);
  bool interrupted = false;
  try {
    ConversionOptions parsed;
    std::string refused;
    // Refused options return a report right away; UNPROTECT(1) releases the holder's protection
    // from newHeld.
    if (!optionsFrom(options, parsed, refused)) {
      report->failure = RunReport::Failure::Options;
      report->message = refused;
      SEXP result = reportOf(*report, false);
      UNPROTECT(1);
      return result;
    }
    const std::vector<Input> inputs = inputsFrom(files);
    // Rf_translateChar gives the path in the native encoding, and R_ExpandFileName expands a
    // leading ~ as R's own file functions do.
    const std::string name = R_ExpandFileName(Rf_translateChar(STRING_ELT(output, 0)));
    InterruptPoll poll;
    *report = convertFiles(inputs, name, parsed, [&poll] { return poll.keepReading(); });
    interrupted = poll.interrupted();
  } catch (const std::exception& e) {
    report->status = RunReport::Status::Failed;
    report->failure = RunReport::Failure::Internal;
    report->message = std::string("conversion failed: ") + e.what();
  }
  // Reached after success and after a caught exception alike, so failures reach R as a report, not
  // as an error.
  SEXP result = reportOf(*report, interrupted);
  UNPROTECT(1);
  return result;
}

}  // namespace vantu::r
