// Field lists and the remaining operations of the test records PTR, MPR and FTR.
#include "records/test_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "records/record_fields.h"

namespace vantu {

// ---- PTR

template <typename Visitor>
[[gnu::always_inline]] inline void PTR::fields(Visitor& v) {
  // Fields are visited in STDF order, and the decoded count of leading fields (sourceFields) is
  // taken in this order, so moving or inserting a line changes both the byte layout and how far a
  // decoded record is written back.
  v.u4(test_num, "test_num");
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.b1(test_flg, "test_flg");
  v.b1(parm_flg, "parm_flg");
  v.r4(result, "result");
  v.cn(test_txt, "test_txt");
  v.cn(alarm_id, "alarm_id");
  // Unlike the other flag fields, OPT_FLAG also sets optFlagRead when it is decoded, which tells
  // callers whether the limit fields that follow were present.
  v.optFlag(opt_flag, optFlagRead, "opt_flag");
  v.i1(res_scal, "res_scal");
  v.i1(llm_scal, "llm_scal");
  v.i1(hlm_scal, "hlm_scal");
  v.r4(lo_limit, "lo_limit");
  v.r4(hi_limit, "hi_limit");
  v.cn(units, "units");
  v.cn(c_resfmt, "c_resfmt");
  v.cn(c_llmfmt, "c_llmfmt");
  v.cn(c_hlmfmt, "c_hlmfmt");
  v.r4(lo_spec, "lo_spec");
  v.r4(hi_spec, "hi_spec");
}

// PTR holds only scalars and strings, so there is nothing to release here.
PTR::~PTR() {}

VANTU_RECORD_DECODING(PTR, kPtr)
VANTU_RECORD_NAMING(PTR, "PTR")

void PTR::readRecordReused(int byteOrder, const unsigned char* data, int length) {
  RecordFields::decodeReusing(*this, byteOrder, data, length);
}

void PTR::reset() {
  RecordFields::reset(*this);
}

// ---- MPR

template <typename Visitor>
[[gnu::always_inline]] inline void MPR::fields(Visitor& v) {
  v.u4(test_num, "test_num");
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.b1(test_flg, "test_flg");
  v.b1(parm_flg, "parm_flg");
  v.u2(rtn_icnt, "rtn_icnt");
  v.u2(rslt_cnt, "rslt_cnt");
  // Both counts are visited before the arrays that use them, so each array is sized from a count
  // that was already decoded.
  v.n1s(rtn_stat, rtn_icnt, "rtn_stat");
  v.r4s(rtn_rslt, rslt_cnt, "rtn_rslt");
  v.cn(test_txt, "test_txt");
  v.cn(alarm_id, "alarm_id");
  v.optFlag(opt_flag, optFlagRead, "opt_flag");
  v.i1(res_scal, "res_scal");
  v.i1(llm_scal, "llm_scal");
  v.i1(hlm_scal, "hlm_scal");
  v.r4(lo_limit, "lo_limit");
  v.r4(hi_limit, "hi_limit");
  v.r4(start_in, "start_in");
  v.r4(incr_in, "incr_in");
  // RTN_INDX has no count of its own and reuses RTN_ICNT; getRtn_indx(i) returns 0 while this
  // array is null.
  v.u2sWhenReached(rtn_indx, rtn_icnt, "rtn_indx");
  v.cn(units, "units");
  v.cn(units_in, "units_in");
  v.cn(c_resfmt, "c_resfmt");
  v.cn(c_llmfmt, "c_llmfmt");
  v.cn(c_hlmfmt, "c_hlmfmt");
  v.r4(lo_spec, "lo_spec");
  v.r4(hi_spec, "hi_spec");
}

MPR::~MPR() {
  // The three arrays belong to the record, so they are released here.
  clear();
}

VANTU_RECORD_DECODING(MPR, kMpr)
VANTU_RECORD_NAMING(MPR, "MPR")

void MPR::reset() {
  RecordFields::reset(*this);
}

void MPR::clear() {
  RecordFields::release(*this);
}

// ---- FTR

template <typename Visitor>
[[gnu::always_inline]] inline void FTR::fields(Visitor& v) {
  v.u4(test_num, "test_num");
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.b1(test_flg, "test_flg");
  // FTR's OPT_FLAG is a plain flag byte, so it does not track whether it was read the way PTR and
  // MPR do.
  v.b1(opt_flag, "opt_flag");
  v.u4(cycl_cnt, "cycl_cnt");
  v.u4(rel_vadr, "rel_vadr");
  v.u4(rept_cnt, "rept_cnt");
  v.u4(num_fail, "num_fail");
  v.i4(xfail_ad, "xfail_ad");
  v.i4(yfail_ad, "yfail_ad");
  v.i2(vect_off, "vect_off");
  v.u2(rtn_icnt, "rtn_icnt");
  v.u2(pgm_icnt, "pgm_icnt");
  // The index and state arrays that follow share a count: RTN_ICNT sizes both rtn arrays, and
  // PGM_ICNT sizes both pgm arrays.
  v.u2s(rtn_indx, rtn_icnt, "rtn_indx");
  v.n1s(rtn_stat, rtn_icnt, "rtn_stat");
  v.u2s(pgm_indx, pgm_icnt, "pgm_indx");
  v.n1s(pgm_stat, pgm_icnt, "pgm_stat");
  // FAIL_PIN's byte count is stored in failPinEntryCount; SPIN_MAP passes null, so its count is
  // not kept.
  v.dn(fail_pin, &failPinEntryCount, "fail_pin");
  v.cn(vect_nam, "vect_nam");
  v.cn(time_set, "time_set");
  v.cn(op_code, "op_code");
  v.cn(test_txt, "test_txt");
  v.cn(alarm_id, "alarm_id");
  v.cn(prog_txt, "prog_txt");
  v.cn(rslt_txt, "rslt_txt");
  v.u1(patg_num, "patg_num");
  v.dn(spin_map, nullptr, "spin_map");
}

FTR::~FTR() {
  clear();
}

VANTU_RECORD_DECODING(FTR, kFtr)
VANTU_RECORD_NAMING(FTR, "FTR")

const std::string& FTR::getUnits() const {
  // A function-local static, so the returned reference stays valid after the record is destroyed.
  static const std::string empty;
  return empty;
}

void FTR::reset() {
  RecordFields::reset(*this);
}

void FTR::clear() {
  // This also frees blocks handed over through setFail_pin or setSpin_map, unless they were first
  // detached with a clear* method.
  RecordFields::release(*this);
}

}  // namespace vantu
