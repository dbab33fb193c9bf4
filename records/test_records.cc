// Decoding and writing of the test records PTR, MPR and FTR.
#include "records/test_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "records/field_cursor.h"

namespace vantu {

// ---- PTR

namespace {
const std::vector<std::string>& PTRNames() {
  static const std::vector<std::string> names = {
      "test_num", "head_num", "site_num", "test_flg", "parm_flg", "result",   "test_txt",
      "alarm_id", "opt_flag", "res_scal", "llm_scal", "hlm_scal", "lo_limit", "hi_limit",
      "units",    "c_resfmt", "c_llmfmt", "c_hlmfmt", "lo_spec",  "hi_spec"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPTRNamesAtLoad = PTRNames();
}  // namespace

PTR::~PTR() {}

void PTR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(test_num);
  c.u1(head_num);
  c.u1(site_num);
  c.u1(test_flg);
  c.u1(parm_flg);
  c.r4(result);
  c.cn(test_txt);
  c.cn(alarm_id);
  if (c.u1(opt_flag)) optFlagRead = true;
  c.i1(res_scal);
  c.i1(llm_scal);
  c.i1(hlm_scal);
  c.r4(lo_limit);
  c.r4(hi_limit);
  c.cn(units);
  c.cn(c_resfmt);
  c.cn(c_llmfmt);
  c.cn(c_hlmfmt);
  c.r4(lo_spec);
  c.r4(hi_spec);
}

void PTR::readRecordReused(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  auto text = [&c](std::string& s) {
    if (!c.cnKeep(s)) s.clear();
  };
  if (!c.u4(test_num)) test_num = 0;
  if (!c.u1(head_num)) head_num = 0;
  if (!c.u1(site_num)) site_num = 0;
  if (!c.u1(test_flg)) test_flg = 0;
  if (!c.u1(parm_flg)) parm_flg = 0;
  if (!c.r4(result)) result = 0.0f;
  text(test_txt);
  text(alarm_id);
  optFlagRead = c.u1(opt_flag);
  if (!optFlagRead) opt_flag = 0;
  if (!c.i1(res_scal)) res_scal = 0;
  if (!c.i1(llm_scal)) llm_scal = 0;
  if (!c.i1(hlm_scal)) hlm_scal = 0;
  if (!c.r4(lo_limit)) lo_limit = 0.0f;
  if (!c.r4(hi_limit)) hi_limit = 0.0f;
  text(units);
  text(c_resfmt);
  text(c_llmfmt);
  text(c_hlmfmt);
  if (!c.r4(lo_spec)) lo_spec = 0.0f;
  if (!c.r4(hi_spec)) hi_spec = 0.0f;
  sourceFile.clear();
  recordNumber = 0;
}

void PTR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, test_num, byteOrder);
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeB1(out, test_flg, 1, byteOrder);
  codec.writeB1(out, parm_flg, 1, byteOrder);
  codec.writeR4(out, result, byteOrder);
  codec.writeCn(out, test_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, alarm_id, lastFieldSize, byteOrder);
  codec.writeB1(out, opt_flag, 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(res_scal), 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(llm_scal), 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(hlm_scal), 1, byteOrder);
  codec.writeR4(out, lo_limit, byteOrder);
  codec.writeR4(out, hi_limit, byteOrder);
  codec.writeCn(out, units, lastFieldSize, byteOrder);
  codec.writeCn(out, c_resfmt, lastFieldSize, byteOrder);
  codec.writeCn(out, c_llmfmt, lastFieldSize, byteOrder);
  codec.writeCn(out, c_hlmfmt, lastFieldSize, byteOrder);
  codec.writeR4(out, lo_spec, byteOrder);
  codec.writeR4(out, hi_spec, byteOrder);
  writeFramed(file, out, kPtr, codec, byteOrder);
}

void PTR::reset() {
  parm_flg = 0;
  test_flg = 0;
  test_txt.clear();
  res_scal = 0;
  lo_limit = 0.0f;
  test_num = 0;
  llm_scal = 0;
  opt_flag = 0;
  c_llmfmt.clear();
  result = 0.0f;
  hlm_scal = 0;
  c_hlmfmt.clear();
  site_num = 0;
  alarm_id.clear();
  hi_spec = 0.0f;
  hi_limit = 0.0f;
  lo_spec = 0.0f;
  c_resfmt.clear();
  head_num = 0;
  units.clear();
  sourceFile.clear();
  recordNumber = 0;
  optFlagRead = false;
}

std::string PTR::getDescription() {
  return "PTR";
}

const std::vector<std::string>& PTR::getAttributeNames() {
  return PTRNames();
}

// ---- MPR

namespace {
const std::vector<std::string>& MPRNames() {
  static const std::vector<std::string> names = {
      "test_num", "head_num", "site_num", "test_flg", "parm_flg", "rtn_icnt", "rslt_cnt",
      "rtn_stat", "rtn_rslt", "test_txt", "alarm_id", "opt_flag", "res_scal", "llm_scal",
      "hlm_scal", "lo_limit", "hi_limit", "start_in", "incr_in",  "rtn_indx", "units",
      "units_in", "c_resfmt", "c_llmfmt", "c_hlmfmt", "lo_spec",  "hi_spec"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kMPRNamesAtLoad = MPRNames();
}  // namespace

MPR::~MPR() {
  clear();
}

void MPR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(test_num);
  c.u1(head_num);
  c.u1(site_num);
  c.u1(test_flg);
  c.u1(parm_flg);
  c.u2(rtn_icnt);
  c.u2(rslt_cnt);
  delete[] rtn_stat;
  rtn_stat = new unsigned char[rtn_icnt]();
  c.nibbles(rtn_stat, rtn_icnt);
  delete[] rtn_rslt;
  rtn_rslt = new float[rslt_cnt]();
  c.r4s(rtn_rslt, rslt_cnt);
  c.cn(test_txt);
  c.cn(alarm_id);
  if (c.u1(opt_flag)) optFlagRead = true;
  c.i1(res_scal);
  c.i1(llm_scal);
  c.i1(hlm_scal);
  c.r4(lo_limit);
  c.r4(hi_limit);
  c.r4(start_in);
  c.r4(incr_in);
  // RTN_INDX is the one array allocated only when the record reaches it.
  delete[] rtn_indx;
  rtn_indx = nullptr;
  if (c.more()) {
    rtn_indx = new unsigned short[rtn_icnt]();
    c.u2s(rtn_indx, rtn_icnt);
  }
  c.cn(units);
  c.cn(units_in);
  c.cn(c_resfmt);
  c.cn(c_llmfmt);
  c.cn(c_hlmfmt);
  c.r4(lo_spec);
  c.r4(hi_spec);
}

void MPR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, test_num, byteOrder);
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeB1(out, test_flg, 1, byteOrder);
  codec.writeB1(out, parm_flg, 1, byteOrder);
  codec.writeU2(out, rtn_icnt, 2, byteOrder);
  codec.writeU2(out, rslt_cnt, 2, byteOrder);
  for (int i = 0; i < rtn_icnt; ++i)
    codec.writeN1(out, rtn_stat ? rtn_stat[i] : 0, lastFieldSize, byteOrder);
  codec.endN1(rtn_icnt, out);
  for (int i = 0; i < rslt_cnt; ++i) codec.writeR4(out, rtn_rslt ? rtn_rslt[i] : 0.0f, byteOrder);
  codec.writeCn(out, test_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, alarm_id, lastFieldSize, byteOrder);
  codec.writeB1(out, opt_flag, 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(res_scal), 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(llm_scal), 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(hlm_scal), 1, byteOrder);
  codec.writeR4(out, lo_limit, byteOrder);
  codec.writeR4(out, hi_limit, byteOrder);
  codec.writeR4(out, start_in, byteOrder);
  codec.writeR4(out, incr_in, byteOrder);
  for (int i = 0; i < rtn_icnt; ++i) codec.writeU2(out, rtn_indx ? rtn_indx[i] : 0, 2, byteOrder);
  codec.writeCn(out, units, lastFieldSize, byteOrder);
  codec.writeCn(out, units_in, lastFieldSize, byteOrder);
  codec.writeCn(out, c_resfmt, lastFieldSize, byteOrder);
  codec.writeCn(out, c_llmfmt, lastFieldSize, byteOrder);
  codec.writeCn(out, c_hlmfmt, lastFieldSize, byteOrder);
  codec.writeR4(out, lo_spec, byteOrder);
  codec.writeR4(out, hi_spec, byteOrder);
  writeFramed(file, out, kMpr, codec, byteOrder);
}

void MPR::reset() {
  clear();
  parm_flg = 0;
  test_flg = 0;
  test_txt.clear();
  res_scal = 0;
  lo_limit = 0.0f;
  incr_in = 0.0f;
  test_num = 0;
  llm_scal = 0;
  start_in = 0.0f;
  opt_flag = 0;
  c_llmfmt.clear();
  hlm_scal = 0;
  units_in.clear();
  c_hlmfmt.clear();
  site_num = 0;
  alarm_id.clear();
  hi_spec = 0.0f;
  rtn_icnt = 0;
  hi_limit = 0.0f;
  lo_spec = 0.0f;
  c_resfmt.clear();
  head_num = 0;
  rslt_cnt = 0;
  units.clear();
  sourceFile.clear();
  recordNumber = 0;
  optFlagRead = false;
}

std::string MPR::getDescription() {
  return "MPR";
}

const std::vector<std::string>& MPR::getAttributeNames() {
  return MPRNames();
}

void MPR::clear() {
  delete[] rtn_stat;
  rtn_stat = nullptr;
  delete[] rtn_rslt;
  rtn_rslt = nullptr;
  delete[] rtn_indx;
  rtn_indx = nullptr;
}

// ---- FTR

namespace {
const std::vector<std::string>& FTRNames() {
  static const std::vector<std::string> names = {
      "test_num", "head_num", "site_num", "test_flg", "opt_flag", "cycl_cnt", "rel_vadr",
      "rept_cnt", "num_fail", "xfail_ad", "yfail_ad", "vect_off", "rtn_icnt", "pgm_icnt",
      "rtn_indx", "rtn_stat", "pgm_indx", "pgm_stat", "fail_pin", "vect_nam", "time_set",
      "op_code",  "test_txt", "alarm_id", "prog_txt", "rslt_txt", "patg_num", "spin_map"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kFTRNamesAtLoad = FTRNames();
}  // namespace

FTR::~FTR() {
  clear();
}

const std::string& FTR::getUnits() const {
  static const std::string empty;
  return empty;
}

void FTR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u4(test_num);
  c.u1(head_num);
  c.u1(site_num);
  c.u1(test_flg);
  c.u1(opt_flag);
  c.u4(cycl_cnt);
  c.u4(rel_vadr);
  c.u4(rept_cnt);
  c.u4(num_fail);
  c.i4(xfail_ad);
  c.i4(yfail_ad);
  c.i2(vect_off);
  c.u2(rtn_icnt);
  c.u2(pgm_icnt);
  delete[] rtn_indx;
  rtn_indx = new unsigned short[rtn_icnt]();
  c.u2s(rtn_indx, rtn_icnt);
  delete[] rtn_stat;
  rtn_stat = new unsigned char[rtn_icnt]();
  c.nibbles(rtn_stat, rtn_icnt);
  delete[] pgm_indx;
  pgm_indx = new unsigned short[pgm_icnt]();
  c.u2s(pgm_indx, pgm_icnt);
  delete[] pgm_stat;
  pgm_stat = new unsigned char[pgm_icnt]();
  c.nibbles(pgm_stat, pgm_icnt);
  {
    unsigned char* block;
    int kept;
    if (c.dn(block, kept)) {
      delete[] fail_pin;
      fail_pin = block;
      failPinEntryCount = kept;
    }
  }
  c.cn(vect_nam);
  c.cn(time_set);
  c.cn(op_code);
  c.cn(test_txt);
  c.cn(alarm_id);
  c.cn(prog_txt);
  c.cn(rslt_txt);
  c.u1(patg_num);
  {
    unsigned char* block;
    int kept;
    if (c.dn(block, kept)) {
      delete[] spin_map;
      spin_map = block;
    }
  }
}

void FTR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU4(out, test_num, byteOrder);
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeB1(out, test_flg, 1, byteOrder);
  codec.writeB1(out, opt_flag, 1, byteOrder);
  codec.writeU4(out, cycl_cnt, byteOrder);
  codec.writeU4(out, rel_vadr, byteOrder);
  codec.writeU4(out, rept_cnt, byteOrder);
  codec.writeU4(out, num_fail, byteOrder);
  codec.writeI4(out, xfail_ad, byteOrder);
  codec.writeI4(out, yfail_ad, byteOrder);
  codec.writeI2(out, vect_off, 2, byteOrder);
  codec.writeU2(out, rtn_icnt, 2, byteOrder);
  codec.writeU2(out, pgm_icnt, 2, byteOrder);
  for (int i = 0; i < rtn_icnt; ++i) codec.writeU2(out, rtn_indx ? rtn_indx[i] : 0, 2, byteOrder);
  for (int i = 0; i < rtn_icnt; ++i)
    codec.writeN1(out, rtn_stat ? rtn_stat[i] : 0, lastFieldSize, byteOrder);
  codec.endN1(rtn_icnt, out);
  for (int i = 0; i < pgm_icnt; ++i) codec.writeU2(out, pgm_indx ? pgm_indx[i] : 0, 2, byteOrder);
  for (int i = 0; i < pgm_icnt; ++i)
    codec.writeN1(out, pgm_stat ? pgm_stat[i] : 0, lastFieldSize, byteOrder);
  codec.endN1(pgm_icnt, out);
  codec.writeDn(out, fail_pin, lastFieldSize, byteOrder);
  codec.writeCn(out, vect_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, time_set, lastFieldSize, byteOrder);
  codec.writeCn(out, op_code, lastFieldSize, byteOrder);
  codec.writeCn(out, test_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, alarm_id, lastFieldSize, byteOrder);
  codec.writeCn(out, prog_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, rslt_txt, lastFieldSize, byteOrder);
  codec.writeU1(out, patg_num, 1, byteOrder);
  codec.writeDn(out, spin_map, lastFieldSize, byteOrder);
  writeFramed(file, out, kFtr, codec, byteOrder);
}

void FTR::reset() {
  clear();
  rel_vadr = 0;
  test_flg = 0;
  rslt_txt.clear();
  time_set.clear();
  test_txt.clear();
  prog_txt.clear();
  op_code.clear();
  pgm_icnt = 0;
  test_num = 0;
  patg_num = 0;
  opt_flag = 0;
  vect_nam.clear();
  cycl_cnt = 0;
  vect_off = 0;
  site_num = 0;
  alarm_id.clear();
  rtn_icnt = 0;
  yfail_ad = 0;
  xfail_ad = 0;
  rept_cnt = 0;
  num_fail = 0;
  head_num = 0;
  failPinEntryCount = 0;
  sourceFile.clear();
  recordNumber = 0;
}

std::string FTR::getDescription() {
  return "FTR";
}

const std::vector<std::string>& FTR::getAttributeNames() {
  return FTRNames();
}

void FTR::clear() {
  delete[] rtn_indx;
  rtn_indx = nullptr;
  delete[] rtn_stat;
  rtn_stat = nullptr;
  delete[] pgm_indx;
  pgm_indx = nullptr;
  delete[] pgm_stat;
  pgm_stat = nullptr;
  delete[] fail_pin;
  fail_pin = nullptr;
  delete[] spin_map;
  spin_map = nullptr;
}

}  // namespace vantu
