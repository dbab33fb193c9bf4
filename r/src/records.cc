// STDF records for R: the library's record batches become one table per record type, a column
// per field named as in the STDF standard.
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/record_batch.h"
#include "r_support.h"

namespace vantu::r {
namespace {

// A read's batches and, per record type, where each record's values start; owned by an R
// external pointer while R objects are made from them.
struct RecordRead {
  std::vector<std::shared_ptr<Batch>> batches;
  std::vector<std::vector<const unsigned char*>> records;  // by type: each record's next value
  std::vector<int> shown;                                  // the types given back, in table order
  ReadOutcome outcome;
  CollectedDiagnostics diagnostics;
  std::vector<CollectedDiagnostics::Line> lines;
  bool opened = false;
  bool interrupted = false;
  bool failed = false;
  std::string message;
  std::string scratch;
};

bool fitsInteger(double value) {
  return value > std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

SEXP textOf(BatchCursor& cursor, RecordRead& read) {
  const uint32_t size = cursor.size();
  return vantu::r::textOf(cursor.bytes(size), size, false, read.scratch);
}

// The next value of `cursor` as an R object of its own: a number, a string, a raw vector (B*n
// and D*n data), a vector (arrays) or a list (GDR fields); NULL for a field the record lacks.
SEXP valueOf(BatchCursor& cursor, RecordRead& read) {
  switch (cursor.tag()) {
    case FieldTag::kUnsigned: {
      const double value = static_cast<double>(cursor.raw<uint64_t>());
      return fitsInteger(value) ? Rf_ScalarInteger(static_cast<int>(value)) : Rf_ScalarReal(value);
    }
    case FieldTag::kSigned: {
      const double value = static_cast<double>(cursor.raw<int64_t>());
      return fitsInteger(value) ? Rf_ScalarInteger(static_cast<int>(value)) : Rf_ScalarReal(value);
    }
    case FieldTag::kFloat:
      return Rf_ScalarReal(cursor.raw<double>());
    case FieldTag::kString:
      return Rf_ScalarString(textOf(cursor, read));
    case FieldTag::kBytes: {
      const uint32_t size = cursor.size();
      SEXP result = Rf_allocVector(RAWSXP, size);
      if (size > 0) std::memcpy(RAW(result), cursor.bytes(size), size);
      return result;
    }
    case FieldTag::kUnsignedArray: {
      const uint32_t count = cursor.size();
      SEXP result = Rf_allocVector(INTSXP, count);
      for (uint32_t i = 0; i < count; ++i) INTEGER(result)[i] = cursor.raw<int32_t>();
      return result;
    }
    case FieldTag::kFloatArray: {
      const uint32_t count = cursor.size();
      SEXP result = Rf_allocVector(REALSXP, count);
      for (uint32_t i = 0; i < count; ++i) REAL(result)[i] = cursor.raw<float>();
      return result;
    }
    case FieldTag::kStringArray: {
      const uint32_t count = cursor.size();
      SEXP result = PROTECT(Rf_allocVector(STRSXP, count));
      for (uint32_t i = 0; i < count; ++i) SET_STRING_ELT(result, i, textOf(cursor, read));
      UNPROTECT(1);
      return result;
    }
    case FieldTag::kList: {
      const uint32_t count = cursor.size();
      SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
      for (uint32_t i = 0; i < count; ++i) SET_VECTOR_ELT(result, i, valueOf(cursor, read));
      UNPROTECT(1);
      return result;
    }
    case FieldTag::kNone:
      break;
  }
  return R_NilValue;
}

// One field of every record of a type as a column: integers when every value is a whole
// number R's integers hold, else doubles; strings; a list of objects otherwise. Each record's
// position moves past the field.
SEXP fieldColumn(std::vector<const unsigned char*>& records, RecordRead& read) {
  const auto rows = static_cast<R_xlen_t>(records.size());
  bool numbers = true;
  bool integers = true;
  bool texts = true;
  for (const unsigned char* at : records) {
    BatchCursor cursor(at);
    const FieldTag tag = cursor.tag();
    if (tag == FieldTag::kNone) continue;
    texts = texts && tag == FieldTag::kString;
    const bool number =
        tag == FieldTag::kUnsigned || tag == FieldTag::kSigned || tag == FieldTag::kFloat;
    numbers = numbers && number;
    if (tag == FieldTag::kUnsigned) {
      integers = integers && fitsInteger(static_cast<double>(cursor.raw<uint64_t>()));
    } else if (tag == FieldTag::kSigned) {
      integers = integers && fitsInteger(static_cast<double>(cursor.raw<int64_t>()));
    } else {
      integers = false;
    }
  }
  SEXP column;
  if (numbers) {
    column = PROTECT(Rf_allocVector(integers ? INTSXP : REALSXP, rows));
  } else if (texts) {
    column = PROTECT(Rf_allocVector(STRSXP, rows));
  } else {
    column = PROTECT(Rf_allocVector(VECSXP, rows));
  }
  for (R_xlen_t i = 0; i < rows; ++i) {
    BatchCursor cursor(records[static_cast<size_t>(i)]);
    if (numbers || texts) {
      const FieldTag tag = cursor.tag();
      if (numbers) {
        const double value = tag == FieldTag::kUnsigned
                                 ? static_cast<double>(cursor.raw<uint64_t>())
                             : tag == FieldTag::kSigned ? static_cast<double>(cursor.raw<int64_t>())
                             : tag == FieldTag::kFloat  ? cursor.raw<double>()
                                                        : NA_REAL;
        if (integers) {
          INTEGER(column)[i] = tag == FieldTag::kNone ? NA_INTEGER : static_cast<int>(value);
        } else {
          REAL(column)[i] = value;
        }
      } else {
        SET_STRING_ELT(column, i, tag == FieldTag::kNone ? NA_STRING : textOf(cursor, read));
      }
    } else {
      SET_VECTOR_ELT(column, i, valueOf(cursor, read));
    }
    records[static_cast<size_t>(i)] = cursor.position();
  }
  UNPROTECT(1);
  return column;
}

// Reads without touching R's allocator.
void readRecords(SEXP file, SEXP types, RecordRead& read) {
  read.records.resize(recordTypes().size());
  try {
    const std::vector<Input> inputs = inputsFrom(file);
    std::vector<int> wanted(INTEGER(types), INTEGER(types) + Rf_xlength(types));
    InterruptPoll poll;
    read.opened = readRecordBatches(
        inputs.at(0), wanted,
        [&](std::shared_ptr<Batch> batch) {
          read.batches.push_back(std::move(batch));
          return poll.keepReading();
        },
        read.outcome, &read.diagnostics);
    read.interrupted = poll.interrupted();
    read.lines = read.diagnostics.take();
    for (const std::shared_ptr<Batch>& batch : read.batches) {
      const auto* data = reinterpret_cast<const unsigned char*>(batch->data.data());
      for (size_t i = 0; i < batch->offsets.size(); ++i) {
        read.records[batch->types[i]].push_back(data + batch->offsets[i]);
      }
    }
    read.message = read.outcome.status == ReadStatus::CannotOpen
                       ? read.outcome.cannotReadText(inputs.at(0).name)
                       : read.outcome.damageText(inputs.at(0).name);
    for (size_t t = 0; t < read.records.size(); ++t) {
      bool asked = wanted.empty() && !read.records[t].empty();
      for (int type : wanted) asked = asked || type == static_cast<int>(t);
      if (asked) read.shown.push_back(static_cast<int>(t));
    }
  } catch (const std::exception& e) {
    read.failed = true;
    read.message = std::string("reading failed: ") + e.what();
  }
}

}  // namespace

// list(status, message, offset, tables, diagnostics): the records of `file` of the types `types`
// (indexes into the type table; none: every type met), each type a list of field columns. status is
// "ok", "damaged", "cannot_open", "interrupted" or "failed".
extern "C" SEXP vantu_read_records(SEXP file, SEXP types) {
  SEXP holder;
  auto* read = newHeld<RecordRead>(&holder);
  readRecords(file, types, *read);

  const ReadStatus status = read->outcome.status;
  const char* statusName =
      read->failed                                                                ? "failed"
      : read->interrupted                                                         ? "interrupted"
      : status == ReadStatus::CannotOpen || (!read->opened && read->outcome.ok()) ? "cannot_open"
      : status == ReadStatus::Damaged                                             ? "damaged"
                                                                                  : "ok";
  const std::vector<int>& shown = read->shown;
  const std::vector<RecordTypeInfo>& typeTable = recordTypes();
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 4, diagnosticsOf(read->lines));
  SET_VECTOR_ELT(result, 0, Rf_mkString(statusName));
  SET_VECTOR_ELT(result, 1, Rf_ScalarString(Rf_mkCharCE(read->message.c_str(), CE_NATIVE)));
  const long long offset = read->outcome.damageOffset;
  SET_VECTOR_ELT(result, 2, Rf_ScalarReal(offset >= 0 ? static_cast<double>(offset) : NA_REAL));
  SEXP tables = Rf_allocVector(VECSXP, static_cast<R_xlen_t>(shown.size()));
  SET_VECTOR_ELT(result, 3, tables);
  SEXP tableNames = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(shown.size()));
  Rf_setAttrib(tables, R_NamesSymbol, tableNames);
  for (size_t k = 0; k < shown.size(); ++k) {
    const RecordTypeInfo& type = typeTable[static_cast<size_t>(shown[k])];
    SET_STRING_ELT(tableNames, static_cast<R_xlen_t>(k), Rf_mkChar(type.name));
    const auto fields = static_cast<R_xlen_t>(type.fields.size());
    SEXP table = Rf_allocVector(VECSXP, fields);
    SET_VECTOR_ELT(tables, static_cast<R_xlen_t>(k), table);
    SEXP names = Rf_allocVector(STRSXP, fields);
    Rf_setAttrib(table, R_NamesSymbol, names);
    std::vector<const unsigned char*>& records = read->records[static_cast<size_t>(shown[k])];
    for (R_xlen_t f = 0; f < fields; ++f) {
      SET_STRING_ELT(names, f, Rf_mkChar(type.fields[static_cast<size_t>(f)]));
      SET_VECTOR_ELT(table, f, fieldColumn(records, *read));
    }
  }
  deleteHeld<RecordRead>(holder);
  UNPROTECT(2);
  return result;
}

// The 25 record types' names, and the field names of each, in the standard's order.
extern "C" SEXP vantu_record_types() {
  const std::vector<RecordTypeInfo>& types = recordTypes();
  const auto count = static_cast<R_xlen_t>(types.size());
  SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
  for (R_xlen_t t = 0; t < count; ++t) {
    const RecordTypeInfo& type = types[static_cast<size_t>(t)];
    SET_STRING_ELT(names, t, Rf_mkChar(type.name));
    SEXP fields = Rf_allocVector(STRSXP, static_cast<R_xlen_t>(type.fields.size()));
    SET_VECTOR_ELT(result, t, fields);
    for (size_t f = 0; f < type.fields.size(); ++f) {
      SET_STRING_ELT(fields, static_cast<R_xlen_t>(f), Rf_mkChar(type.fields[f]));
    }
  }
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

}  // namespace vantu::r
