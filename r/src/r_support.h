// Shared pieces of the R bindings: options and inputs from R values, texts as R strings, the
// interrupt poll, and the report of a read as an R list.
#ifndef VANTU_R_SRC_R_SUPPORT_H_
#define VANTU_R_SRC_R_SUPPORT_H_

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "api/conversion_options.h"
#include "api/host_conversion.h"

namespace vantu::r {

// The options list of the R layer (names and kinds already checked there against the option
// table) as the library's value, each set through the table. False with `error` set (one line)
// for a value or a combination the library refuses. Unknown names are ignored.
bool optionsFrom(SEXP options, ConversionOptions& result, std::string& error);

// The conversion options of the option table, for the R layer's checks.
extern "C" SEXP vantu_option_table();

// The paths of a character vector as inputs.
std::vector<Input> inputsFrom(SEXP files);

// Deletes the value of type T an external pointer holds, once (the pointer is cleared).
template <typename T>
void deleteHeld(SEXP holder) {
  delete static_cast<T*>(R_ExternalPtrAddr(holder));
  R_ClearExternalPtr(holder);
}

// A new T owned by an R external pointer while R objects are made from it, so that nothing
// leaks should R's allocator jump out of the call. `*holder` is set to the pointer, protected
// once (the caller unprotects it); the value is deleted by deleteHeld<T>(*holder) or, after a
// jump, by R's finalizer.
template <typename T>
T* newHeld(SEXP* holder) {
  T* value = new T;
  *holder = PROTECT(R_MakeExternalPtr(value, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(*holder, deleteHeld<T>, TRUE);
  return value;
}

// A poll for KeepReading: false once R's interrupt key was pressed (or a time limit passed).
// It asks R at most every few tens of milliseconds, and never jumps out of the caller.
class InterruptPoll {
 public:
  InterruptPoll();
  // True while no interrupt is pending; remembers the first one.
  bool keepReading();
  bool interrupted() const { return interrupted_; }

 private:
  double next_;
  bool interrupted_ = false;
};

// A text of the file as an R string: the bytes as Latin-1, or read as Windows-1252 and made
// UTF-8 (`utf8`); cut at the first NUL byte, which R strings cannot hold. `scratch` is working
// room. May raise an R error only when memory runs out.
SEXP textOf(const char* data, size_t size, bool utf8, std::string& scratch);

// The library's lines of one call as a character vector named by level ("info", "warning").
SEXP diagnosticsOf(const std::vector<std::pair<int, std::string>>& lines);

// The report of a read as an R list: status ("ok", "damaged", "failed"), failure ("",
// "input", "output", "options", "internal", "stopped"), message, input, offset (the first
// damage's byte offset, NA without), parts, test_columns and diagnostics (the library's lines).
// `interrupted` turns a stopped read into the failure "interrupted".
SEXP reportOf(const RunReport& report, bool interrupted);

}  // namespace vantu::r

#endif  // VANTU_R_SRC_R_SUPPORT_H_
