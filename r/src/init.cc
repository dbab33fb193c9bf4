// Registration of the package's native routines.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "api/load_stdf.h"

namespace vantu::r {
extern "C" SEXP vantu_read_table(SEXP files, SEXP options);
extern "C" SEXP vantu_convert(SEXP files, SEXP output, SEXP options);
extern "C" SEXP vantu_read_records(SEXP file, SEXP types);
extern "C" SEXP vantu_record_types();
extern "C" SEXP vantu_option_table();
}  // namespace vantu::r

namespace {

// The library's own C function, for hosts that call it with .C() (every argument by address).
const R_CMethodDef kCMethods[] = {
    {"LoadStdf", reinterpret_cast<DL_FUNC>(&LoadStdf), 6, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const R_CallMethodDef kCallMethods[] = {
    {"vantu_read_table", reinterpret_cast<DL_FUNC>(&vantu::r::vantu_read_table), 2},
    {"vantu_convert", reinterpret_cast<DL_FUNC>(&vantu::r::vantu_convert), 3},
    {"vantu_read_records", reinterpret_cast<DL_FUNC>(&vantu::r::vantu_read_records), 2},
    {"vantu_record_types", reinterpret_cast<DL_FUNC>(&vantu::r::vantu_record_types), 0},
    {"vantu_option_table", reinterpret_cast<DL_FUNC>(&vantu::r::vantu_option_table), 0},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" void R_init_vantu(DllInfo* info) {
  R_registerRoutines(info, kCMethods, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(info, FALSE);
}
