// Options, inputs, texts, interrupts and reports between R and the library.
#include "r_support.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "api/option_table.h"

namespace vantu::r {
namespace {

// True only for a non-NULL value with at least one element, so NULL, character(0) or logical(0)
// count as not given and the option keeps its default.
bool given(SEXP value) {
  return value != R_NilValue && Rf_xlength(value) > 0;
}

// Steady-clock time in seconds. InterruptPoll only compares these values with each other, so the
// clock's epoch never matters.
double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs inside R_ToplevelExec: an interrupt (or an error of a time limit) ends this call only.
void checkInterrupt(void*) {
  R_CheckUserInterrupt();
}

}  // namespace

// Resets `result` to the defaults on every call, so nothing carries over from an earlier call, and
// a NULL list gives plain defaults. Each element is looked up by its host name. Unknown names,
// options that are not conversion options, and empty values are skipped.
bool optionsFrom(SEXP options, ConversionOptions& result, std::string& error) {
  result = ConversionOptions();
  if (options == R_NilValue) return true;
  SEXP names = Rf_getAttrib(options, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(options); ++i) {
    const OptionSpec* opt = findHostOption(CHAR(STRING_ELT(names, i)));
    SEXP value = VECTOR_ELT(options, i);
    if (opt == nullptr || !opt->conversion || !given(value)) continue;
    if (opt->kind != OptionKind::kValue) {
      // Flags and switches take R's logical value, and NA counts as false because only TRUE
      // compares equal.
      if (!setOption(*opt, Rf_asLogical(value) == TRUE, "", result, error)) return false;
    } else if (Rf_isString(value)) {
      // Each element of a repeatable option, else the elements joined as one list value.
      std::string joined;
      for (R_xlen_t j = 0; j < Rf_xlength(value); ++j) {
        const char* item = Rf_translateCharUTF8(STRING_ELT(value, j));
        if (opt->repeatable) {
          if (!setOption(*opt, true, item, result, error)) return false;
        } else {
          // A non-repeatable option gets its elements joined with commas, so c("a", "b") is set
          // once, after the loop, as "a,b".
          joined += (j == 0 ? "" : ",") + std::string(item);
        }
      }
      if (!opt->repeatable && !setOption(*opt, true, joined, result, error)) return false;
    } else {
      // A numeric value is cut to a whole number before it becomes text, so 2.7 is set as "2".
      const double number = Rf_asReal(value);
      const std::string text = std::to_string(static_cast<uint64_t>(number));
      if (!setOption(*opt, true, text, result, error)) return false;
    }
  }
  // The combination is checked only after every option has been set. An empty text from validate()
  // means success.
  error = result.validate();
  return error.empty();
}

// list(name, kind, choices, repeatable): the conversion options of the option table by their
// keyword name; kind is "flag", "switch" or "value", choices the words "a|b" or "".
extern "C" SEXP vantu_option_table() {
  // Lists only the table entries that have a host name and are conversion options, kept in table
  // order. The four columns are parallel vectors of that length.
  std::vector<const OptionSpec*> entries;
  for (const OptionSpec& opt : optionTable()) {
    if (opt.hostName != nullptr && opt.conversion) entries.push_back(&opt);
  }
  const auto count = static_cast<R_xlen_t>(entries.size());
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
  // Each column is stored in the protected `result` right after it is allocated, so it stays
  // reachable through later allocations.
  SEXP name = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 0, name);
  SEXP kind = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 1, kind);
  SEXP choices = Rf_allocVector(STRSXP, count);
  SET_VECTOR_ELT(result, 2, choices);
  SEXP repeatable = Rf_allocVector(LGLSXP, count);
  SET_VECTOR_ELT(result, 3, repeatable);
  for (R_xlen_t i = 0; i < count; ++i) {
    const OptionSpec& opt = *entries[static_cast<size_t>(i)];
    SET_STRING_ELT(name, i, Rf_mkChar(opt.hostName));
    SET_STRING_ELT(kind, i,
                   Rf_mkChar(opt.kind == OptionKind::kFlag     ? "flag"
                             : opt.kind == OptionKind::kSwitch ? "switch"
                                                               : "value"));
    SET_STRING_ELT(choices, i, Rf_mkChar(opt.choices != nullptr ? opt.choices : ""));
    LOGICAL(repeatable)[i] = opt.repeatable ? TRUE : FALSE;
  }
  SEXP fields = PROTECT(Rf_allocVector(STRSXP, 4));
  const char* const kFields[] = {"name", "kind", "choices", "repeatable"};
  for (R_xlen_t i = 0; i < 4; ++i) SET_STRING_ELT(fields, i, Rf_mkChar(kFields[i]));
  Rf_setAttrib(result, R_NamesSymbol, fields);
  UNPROTECT(2);
  return result;
}

// Gives one Input per element, in order, with only the name set. Each path is translated to the
// native encoding, and a leading tilde is expanded by R_ExpandFileName.
std::vector<Input> inputsFrom(SEXP files) {
  std::vector<Input> inputs;
  for (R_xlen_t i = 0; i < Rf_xlength(files); ++i) {
    Input input;
    input.name = R_ExpandFileName(Rf_translateChar(STRING_ELT(files, i)));
    inputs.push_back(std::move(input));
  }
  return inputs;
}

// `next_` starts at the construction time, so the first keepReading call always asks R.
InterruptPoll::InterruptPoll() : next_(seconds()) {}

// Once an interrupt has been seen, this returns false without asking R again. Otherwise it asks R
// at most every 0.05 s: calls at 0.00, 0.02 and 0.06 s ask R at 0.00 and 0.06 only.
bool InterruptPoll::keepReading() {
  if (interrupted_) return false;
  const double now = seconds();
  if (now < next_) return true;
  next_ = now + 0.05;
  // R_ToplevelExec returns FALSE when the jump of checkInterrupt was caught, and that result is
  // recorded as the interrupt.
  interrupted_ = R_ToplevelExec(checkInterrupt, nullptr) == FALSE;
  return !interrupted_;
}

SEXP textOf(const char* data, size_t size, bool utf8, std::string& scratch) {
  // Null data is treated as empty text.
  if (data == nullptr) size = 0;
  if (size > 0) {
    const void* nul = std::memchr(data, '\0', size);
    // Cuts at the first NUL byte: the four bytes "AB\0C" become the two-byte string "AB".
    if (nul != nullptr) size = static_cast<size_t>(static_cast<const char*>(nul) - data);
  }
  if (!utf8) return Rf_mkCharLenCE(data, static_cast<int>(size), CE_LATIN1);
  // `scratch` is cleared and refilled here, so one buffer can serve many calls.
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
    // Level 0 becomes "info" and any other level becomes "warning". The levels become the vector's
    // names.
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
  // Builds eight elements in kNames order; the SET_VECTOR_ELT indexes 0 to 7 below must keep
  // matching that order.
  SEXP result = PROTECT(Rf_allocVector(VECSXP, kCount));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, kCount));
  for (int i = 0; i < kCount; ++i) SET_STRING_ELT(names, i, Rf_mkChar(kNames[i]));
  const char* status = RunReport::statusName(report.status);
  // When `interrupted` is true, "interrupted" replaces whatever failure the report holds.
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
  // The counts are stored as doubles, so values beyond R's integer range still fit.
  SET_VECTOR_ELT(result, 5, Rf_ScalarReal(static_cast<double>(report.parts)));
  SET_VECTOR_ELT(result, 6, Rf_ScalarReal(static_cast<double>(report.testColumns)));
  SET_VECTOR_ELT(result, 7, diagnosticsOf(report.diagnostics));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

}  // namespace vantu::r
