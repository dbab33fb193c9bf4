// Options, inputs, texts, interrupts and reports between R and the library.
#include "r_support.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace vantu::r {
namespace {

SEXP element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  return R_NilValue;
}

bool given(SEXP value) {
  return value != R_NilValue && Rf_xlength(value) > 0;
}

void flag(SEXP list, const char* name, bool& target) {
  SEXP value = element(list, name);
  if (given(value)) target = Rf_asLogical(value) == TRUE;
}

std::string text(SEXP value) {
  return given(value) ? std::string(Rf_translateCharUTF8(STRING_ELT(value, 0))) : std::string();
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs inside R_ToplevelExec: an interrupt (or an error of a time limit) ends this call only.
void checkInterrupt(void*) {
  R_CheckUserInterrupt();
}

}  // namespace

ConversionOptions optionsFrom(SEXP options) {
  ConversionOptions result;
  if (options == R_NilValue) return result;
  SEXP limits = element(options, "limits");
  if (given(limits)) result.limits = Rf_asLogical(limits) == TRUE;
  SEXP pf = element(options, "pf");
  if (given(pf)) result.pf = Rf_asLogical(pf) == TRUE;
  SEXP columns = element(options, "columns");
  if (given(columns)) {
    std::vector<TitlePart> parts;
    for (R_xlen_t i = 0; i < Rf_xlength(columns); ++i) {
      TitlePart part;
      if (parseTitlePart(CHAR(STRING_ELT(columns, i)), part)) parts.push_back(part);
    }
    result.columns = parts;
  }
  flag(options, "limits_file", result.limitsFile);
  flag(options, "scale", result.scale);
  const std::string multi = text(element(options, "multi"));
  result.multiPins = multi == "pins";
  result.multiRows = multi == "rows";
  flag(options, "ftr", result.ftr);
  flag(options, "conditions", result.conditions);
  SEXP lastDtr = element(options, "last_dtr");
  for (R_xlen_t i = 0; lastDtr != R_NilValue && i < Rf_xlength(lastDtr); ++i) {
    result.lastDtr.emplace_back(Rf_translateCharUTF8(STRING_ELT(lastDtr, i)));
  }
  const std::string unique = text(element(options, "unique"));
  result.uniqueXy = unique == "xy";
  result.uniqueSerial = unique == "serial";
  result.testsFile = text(element(options, "tests"));
  flag(options, "track_by_name", result.trackByName);
  flag(options, "prefer_tsr_names", result.preferTsrNames);
  flag(options, "drop_empty_columns", result.dropEmptyColumns);
  flag(options, "all_records", result.allRecords);
  flag(options, "limits_only", result.limitsOnly);
  flag(options, "follow", result.follow);
  flag(options, "recover", result.recover);
  result.utf8 = text(element(options, "encoding")) == "utf-8";
  SEXP maxMemory = element(options, "max_memory");
  if (given(maxMemory)) result.maxMemory = static_cast<uint64_t>(Rf_asReal(maxMemory));
  return result;
}

std::vector<Input> inputsFrom(SEXP files) {
  std::vector<Input> inputs;
  for (R_xlen_t i = 0; i < Rf_xlength(files); ++i) {
    Input input;
    input.name = R_ExpandFileName(Rf_translateChar(STRING_ELT(files, i)));
    inputs.push_back(std::move(input));
  }
  return inputs;
}

InterruptPoll::InterruptPoll() : next_(seconds()) {}

bool InterruptPoll::keepReading() {
  if (interrupted_) return false;
  const double now = seconds();
  if (now < next_) return true;
  next_ = now + 0.05;
  interrupted_ = R_ToplevelExec(checkInterrupt, nullptr) == FALSE;
  return !interrupted_;
}

SEXP textOf(const char* data, size_t size, bool utf8, std::string& scratch) {
  if (data == nullptr) size = 0;
  if (size > 0) {
    const void* nul = std::memchr(data, '\0', size);
    if (nul != nullptr) size = static_cast<size_t>(static_cast<const char*>(nul) - data);
  }
  if (!utf8) return Rf_mkCharLenCE(data, static_cast<int>(size), CE_LATIN1);
  scratch.clear();
  appendUtf8FromWindows1252(data, size, scratch);
  return Rf_mkCharLenCE(scratch.data(), static_cast<int>(scratch.size()), CE_UTF8);
}

SEXP diagnosticsOf(const std::vector<std::pair<int, std::string>>& lines) {
  const auto count = static_cast<R_xlen_t>(lines.size());
  SEXP result = PROTECT(Rf_allocVector(STRSXP, count));
  SEXP levels = PROTECT(Rf_allocVector(STRSXP, count));
  for (R_xlen_t i = 0; i < count; ++i) {
    const auto& [level, text] = lines[static_cast<size_t>(i)];
    SET_STRING_ELT(result, i,
                   Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_NATIVE));
    SET_STRING_ELT(levels, i, Rf_mkChar(level == 0 ? "info" : "warning"));
  }
  Rf_setAttrib(result, R_NamesSymbol, levels);
  UNPROTECT(2);
  return result;
}

SEXP reportOf(const RunReport& report, bool interrupted) {
  static const char* const kNames[] = {"status", "failure", "message",      "input",
                                       "offset", "parts",   "test_columns", "diagnostics"};
  constexpr int kCount = sizeof kNames / sizeof kNames[0];
  SEXP result = PROTECT(Rf_allocVector(VECSXP, kCount));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, kCount));
  for (int i = 0; i < kCount; ++i) SET_STRING_ELT(names, i, Rf_mkChar(kNames[i]));
  const char* status = RunReport::statusName(report.status);
  const char* failure = interrupted ? "interrupted" : RunReport::failureName(report.failure);
  SET_VECTOR_ELT(result, 0, Rf_mkString(status));
  SET_VECTOR_ELT(result, 1, Rf_mkString(failure));
  SET_VECTOR_ELT(result, 2, Rf_ScalarString(Rf_mkCharCE(report.message.c_str(), CE_NATIVE)));
  SET_VECTOR_ELT(result, 3, Rf_ScalarString(Rf_mkCharCE(report.input.c_str(), CE_NATIVE)));
  const long long offset = report.damage.damageOffset;
  SET_VECTOR_ELT(result, 4,
                 Rf_ScalarReal(report.status == RunReport::Status::Damaged && offset >= 0
                                   ? static_cast<double>(offset)
                                   : NA_REAL));
  SET_VECTOR_ELT(result, 5, Rf_ScalarReal(static_cast<double>(report.parts)));
  SET_VECTOR_ELT(result, 6, Rf_ScalarReal(static_cast<double>(report.testColumns)));
  SET_VECTOR_ELT(result, 7, diagnosticsOf(report.diagnostics));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

}  // namespace vantu::r
