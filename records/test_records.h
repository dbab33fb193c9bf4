// Record classes for the three test records: PTR, MPR and FTR.
#ifndef VANTU_RECORDS_TEST_RECORDS_H_
#define VANTU_RECORDS_TEST_RECORDS_H_

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vantu/platform/export.h"
#include "vantu/records/field_codec.h"
#include "vantu/records/stdf_record.h"

namespace vantu {

// Accessor conventions of every record class: a field FIELD_NAM is the member field_nam with
// getField_nam / setField_nam. Number getters return the value; string getters return a copy.
// An array field has T* getX() (the array itself), T getX(int i) and setX(int i, T); neither
// element accessor checks the index or allocates: arrays are allocated by readRecord with the
// length of their count member, belong to the record, and are null on a record built through
// setters (count setters change only the count). Records are decoded on one thread at a time.

// PTR record (REC_TYP 15, REC_SUB 10).
class VANTU_EXPORT PTR : public StdfRecord, public TR {
 public:
  PTR() = default;
  ~PTR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getTest_num() const override { return test_num; }
  void setTest_num(unsigned long value) { test_num = value; }
  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned char getTest_flg() const { return test_flg; }
  void setTest_flg(unsigned char value) { test_flg = value; }
  unsigned char getParm_flg() const { return parm_flg; }
  void setParm_flg(unsigned char value) { parm_flg = value; }
  float getResult() const { return result; }
  void setResult(float value) { result = value; }
  const std::string& getTest_txt() const override { return test_txt; }
  void setTest_txt(std::string& value) { test_txt = value; }
  std::string getAlarm_id() { return alarm_id; }
  void setAlarm_id(std::string value) { alarm_id = std::move(value); }
  unsigned char getOpt_flag() const { return opt_flag; }
  void setOpt_flag(unsigned char value) { opt_flag = value; }
  char getRes_scal() const { return res_scal; }
  void setRes_scal(char value) { res_scal = value; }
  char getLlm_scal() const { return llm_scal; }
  void setLlm_scal(char value) { llm_scal = value; }
  char getHlm_scal() const { return hlm_scal; }
  void setHlm_scal(char value) { hlm_scal = value; }
  float getLo_limit() const { return lo_limit; }
  void setLo_limit(float value) { lo_limit = value; }
  float getHi_limit() const { return hi_limit; }
  void setHi_limit(float value) { hi_limit = value; }
  const std::string& getUnits() const override { return units; }
  void setUnits(std::string& value) { units = value; }
  std::string getC_resfmt() { return c_resfmt; }
  void setC_resfmt(std::string value) { c_resfmt = std::move(value); }
  std::string getC_llmfmt() { return c_llmfmt; }
  void setC_llmfmt(std::string value) { c_llmfmt = std::move(value); }
  std::string getC_hlmfmt() { return c_hlmfmt; }
  void setC_hlmfmt(std::string value) { c_hlmfmt = std::move(value); }
  float getLo_spec() const { return lo_spec; }
  void setLo_spec(float value) { lo_spec = value; }
  float getHi_spec() const { return hi_spec; }
  void setHi_spec(float value) { hi_spec = value; }
  // RESULT under a second name.
  float getResultValue() { return result; }
  void setResultValue(float value) { result = value; }
  // True once OPT_FLAG was decoded: the record carries its limit fields.
  bool isOptFlagRead() const { return optFlagRead; }

  bool isAlarm() { return (test_flg & 0x01) != 0; }
  void setAlarm(bool on) { setBits(test_flg, 0x01, on); }
  bool isResultNotValid() { return (test_flg & 0x02) != 0; }
  void setResultNotValid(bool on) { setBits(test_flg, 0x02, on); }
  bool isResultNotReliable() { return (test_flg & 0x04) != 0; }
  void setResultNotReliable(bool on) { setBits(test_flg, 0x04, on); }
  bool isTimeout() { return (test_flg & 0x08) != 0; }
  void setTimeout(bool on) { setBits(test_flg, 0x08, on); }
  bool isTestNotExecuted() { return (test_flg & 0x10) != 0; }
  void setTestNotExecuted(bool on) { setBits(test_flg, 0x10, on); }
  bool isTestAborted() { return (test_flg & 0x20) != 0; }
  void setTestAborted(bool on) { setBits(test_flg, 0x20, on); }
  bool isPassFailNotValid() { return (test_flg & 0x40) != 0; }
  void setPassFailNotValid(bool on) { setBits(test_flg, 0x40, on); }
  bool isTestFailed() { return (test_flg & 0x80) != 0; }
  void setTestFailed(bool on) { setBits(test_flg, 0x80, on); }
  bool isScaleError() const { return (parm_flg & 0x01) != 0; }
  bool isDriftError() const { return (parm_flg & 0x02) != 0; }
  bool isOscillationError() const { return (parm_flg & 0x04) != 0; }
  bool isResScalNotValid() { return (opt_flag & 0x01) != 0; }
  bool isLowLimitNotValid() { return (opt_flag & 0x40) != 0; }
  void setLowLimitNotValid(bool on) { setBits(opt_flag, 0x40, on); }
  bool isHighLimitNotValid() { return (opt_flag & 0x80) != 0; }
  void setHighLimitNotValid(bool on) { setBits(opt_flag, 0x80, on); }
  bool isLowLimitScaleNotValid() { return (opt_flag & 0x50) != 0; }
  bool isHighLimitScaleNotValid() { return (opt_flag & 0xA0) != 0; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }
  // Restores every member to its constructor value (arrays and blocks released) but keeps the
  // storage of the strings, so that one object can decode many records in turn.
  void reset();
  // Same result as reset() followed by readRecord, in one pass: each field absent from the
  // record gets its constructor value, and a text equal to the one already held is not copied
  // again (sites tested in parallel repeat one test's texts record after record).
  void readRecordReused(int byteOrder, const unsigned char* data, int length);

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned char parm_flg = 0;
  unsigned char test_flg = 0;
  std::string test_txt;
  char res_scal = 0;
  float lo_limit = 0.0f;
  unsigned long test_num = 0;
  char llm_scal = 0;
  unsigned char opt_flag = 0;
  std::string c_llmfmt;
  float result = 0.0f;
  char hlm_scal = 0;
  std::string c_hlmfmt;
  unsigned char site_num = 0;
  std::string alarm_id;
  float hi_spec = 0.0f;
  float hi_limit = 0.0f;
  float lo_spec = 0.0f;
  std::string c_resfmt;
  unsigned char head_num = 0;
  std::string units;
  std::string sourceFile;
  int recordNumber = 0;
  bool optFlagRead = false;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// MPR record (REC_TYP 15, REC_SUB 15).
class VANTU_EXPORT MPR : public StdfRecord, public TR {
 public:
  MPR() = default;
  ~MPR() override;
  MPR(const MPR&) = delete;
  MPR& operator=(const MPR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getTest_num() const override { return test_num; }
  void setTest_num(unsigned long value) { test_num = value; }
  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned char getTest_flg() const { return test_flg; }
  void setTest_flg(unsigned char value) { test_flg = value; }
  unsigned char getParm_flg() const { return parm_flg; }
  void setParm_flg(unsigned char value) { parm_flg = value; }
  unsigned short getRtn_icnt() const { return rtn_icnt; }
  void setRtn_icnt(unsigned short value) { rtn_icnt = value; }
  unsigned short getRslt_cnt() const { return rslt_cnt; }
  void setRslt_cnt(unsigned short value) { rslt_cnt = value; }
  unsigned char* getRtn_stat() { return rtn_stat; }
  unsigned char getRtn_stat(int i) { return rtn_stat[i]; }
  void setRtn_stat(int i, unsigned char value) { rtn_stat[i] = value; }
  float* getRtn_rslt() { return rtn_rslt; }
  float getRtn_rslt(int i) { return rtn_rslt[i]; }
  void setRtn_rslt(int i, float value) { rtn_rslt[i] = value; }
  const std::string& getTest_txt() const override { return test_txt; }
  void setTest_txt(std::string& value) { test_txt = value; }
  std::string getAlarm_id() { return alarm_id; }
  void setAlarm_id(std::string value) { alarm_id = std::move(value); }
  unsigned char getOpt_flag() const { return opt_flag; }
  void setOpt_flag(unsigned char value) { opt_flag = value; }
  char getRes_scal() const { return res_scal; }
  void setRes_scal(char value) { res_scal = value; }
  char getLlm_scal() const { return llm_scal; }
  void setLlm_scal(char value) { llm_scal = value; }
  char getHlm_scal() const { return hlm_scal; }
  void setHlm_scal(char value) { hlm_scal = value; }
  float getLo_limit() const { return lo_limit; }
  void setLo_limit(float value) { lo_limit = value; }
  float getHi_limit() const { return hi_limit; }
  void setHi_limit(float value) { hi_limit = value; }
  float getStart_in() const { return start_in; }
  void setStart_in(float value) { start_in = value; }
  float getIncr_in() const { return incr_in; }
  void setIncr_in(float value) { incr_in = value; }
  unsigned short* getRtn_indx() { return rtn_indx; }
  unsigned short getRtn_indx(int i) { return rtn_indx ? rtn_indx[i] : 0; }
  void setRtn_indx(int i, unsigned short value) { rtn_indx[i] = value; }
  const std::string& getUnits() const override { return units; }
  void setUnits(std::string value) { units = std::move(value); }
  const std::string& getUnits_in() const { return units_in; }
  void setUnits_in(std::string& value) { units_in = value; }
  std::string getC_resfmt() { return c_resfmt; }
  void setC_resfmt(std::string value) { c_resfmt = std::move(value); }
  std::string getC_llmfmt() { return c_llmfmt; }
  void setC_llmfmt(std::string value) { c_llmfmt = std::move(value); }
  std::string getC_hlmfmt() { return c_hlmfmt; }
  void setC_hlmfmt(std::string value) { c_hlmfmt = std::move(value); }
  float getLo_spec() const { return lo_spec; }
  void setLo_spec(float value) { lo_spec = value; }
  float getHi_spec() const { return hi_spec; }
  void setHi_spec(float value) { hi_spec = value; }
  // True once OPT_FLAG was decoded: the record carries its limit fields.
  bool isOptFlagRead() const { return optFlagRead; }
  // Releases rtn_indx, rtn_stat and rtn_rslt and sets them to null.
  void clear();

  bool isAlarm() { return (test_flg & 0x01) != 0; }
  void setAlarm(bool on) { setBits(test_flg, 0x01, on); }
  bool isReserved() { return (test_flg & 0x02) != 0; }
  void setReserved(bool on) { setBits(test_flg, 0x02, on); }
  bool isResultNotReliable() { return (test_flg & 0x04) != 0; }
  void setResultNotReliable(bool on) { setBits(test_flg, 0x04, on); }
  bool isTimeout() { return (test_flg & 0x08) != 0; }
  void setTimeout(bool on) { setBits(test_flg, 0x08, on); }
  bool isTestNotExecuted() { return (test_flg & 0x10) != 0; }
  void setTestNotExecuted(bool on) { setBits(test_flg, 0x10, on); }
  bool isTestAborted() { return (test_flg & 0x20) != 0; }
  void setTestAborted(bool on) { setBits(test_flg, 0x20, on); }
  bool isPassFailNotValid() { return (test_flg & 0x40) != 0; }
  void setPassFailNotValid(bool on) { setBits(test_flg, 0x40, on); }
  bool isTestFailed() { return (test_flg & 0x80) != 0; }
  void setTestFailed(bool on) { setBits(test_flg, 0x80, on); }
  bool isScaleError() { return (parm_flg & 0x01) != 0; }
  bool isScaleError() const { return (parm_flg & 0x01) != 0; }
  void setScaleError(bool on) { setBits(parm_flg, 0x01, on); }
  bool isDriftError() { return (parm_flg & 0x02) != 0; }
  bool isDriftError() const { return (parm_flg & 0x02) != 0; }
  void setDriftError(bool on) { setBits(parm_flg, 0x02, on); }
  bool isOscillationDetected() { return (parm_flg & 0x04) != 0; }
  void setOscillationDetected(bool on) { setBits(parm_flg, 0x04, on); }
  bool isOscillationError() const { return (parm_flg & 0x04) != 0; }
  bool isAboveHighLimit() { return (parm_flg & 0x08) != 0; }
  void setAboveHighLimit(bool on) { setBits(parm_flg, 0x08, on); }
  bool isBelowLowLimit() { return (parm_flg & 0x10) != 0; }
  void setBelowLowLimit(bool on) { setBits(parm_flg, 0x10, on); }
  bool isPassedAlternateLimits() { return (parm_flg & 0x20) != 0; }
  void setPassedAlternateLimits(bool on) { setBits(parm_flg, 0x20, on); }
  bool isResultEqualLowLimitPass() { return (parm_flg & 0x40) != 0; }
  void setResultEqualLowLimitPass(bool on) { setBits(parm_flg, 0x40, on); }
  bool isResultEqualHighLimitPass() { return (parm_flg & 0x80) != 0; }
  void setResultEqualHighLimitPass(bool on) { setBits(parm_flg, 0x80, on); }
  bool isResScalNotValid() { return (opt_flag & 0x01) != 0; }
  bool isUseDefaultScale() { return (opt_flag & 0x01) != 0; }
  void setUseDefaultScale(bool on) { setBits(opt_flag, 0x01, on); }
  bool isReserved1() { return (opt_flag & 0x02) != 0; }
  void setReserved1(bool on) { setBits(opt_flag, 0x02, on); }
  bool isNoLowSpecLimit() { return (opt_flag & 0x04) != 0; }
  void setNoLowSpecLimit(bool on) { setBits(opt_flag, 0x04, on); }
  bool isNoHighSpecLimit() { return (opt_flag & 0x08) != 0; }
  void setNoHighSpecLimit(bool on) { setBits(opt_flag, 0x08, on); }
  bool isUseDefaultLowLimit() { return (opt_flag & 0x10) != 0; }
  void setUseDefaultLowLimit(bool on) { setBits(opt_flag, 0x10, on); }
  bool isUseDefaultHighLimit() { return (opt_flag & 0x20) != 0; }
  void setUseDefaultHighLimit(bool on) { setBits(opt_flag, 0x20, on); }
  bool isLowLimitNotValid() { return (opt_flag & 0x40) != 0; }
  void setLowLimitNotValid(bool on) { setBits(opt_flag, 0x40, on); }
  bool isHighLimitNotValid() { return (opt_flag & 0x80) != 0; }
  void setHighLimitNotValid(bool on) { setBits(opt_flag, 0x80, on); }
  bool isLowLimitScaleNotValid() { return (opt_flag & 0x50) != 0; }
  bool isHighLimitScaleNotValid() { return (opt_flag & 0xA0) != 0; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }
  // Restores every member to its constructor value (arrays and blocks released) but keeps the
  // storage of the strings, so that one object can decode many records in turn.
  void reset();

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned char parm_flg = 0;
  unsigned char test_flg = 0;
  unsigned short* rtn_indx = nullptr;
  std::string test_txt;
  char res_scal = 0;
  float lo_limit = 0.0f;
  float incr_in = 0.0f;
  unsigned long test_num = 0;
  char llm_scal = 0;
  unsigned char* rtn_stat = nullptr;
  float start_in = 0.0f;
  unsigned char opt_flag = 0;
  std::string c_llmfmt;
  char hlm_scal = 0;
  float* rtn_rslt = nullptr;
  std::string units_in;
  std::string c_hlmfmt;
  unsigned char site_num = 0;
  std::string alarm_id;
  float hi_spec = 0.0f;
  unsigned short rtn_icnt = 0;
  float hi_limit = 0.0f;
  float lo_spec = 0.0f;
  std::string c_resfmt;
  unsigned char head_num = 0;
  unsigned short rslt_cnt = 0;
  std::string units;
  std::string sourceFile;
  int recordNumber = 0;
  bool optFlagRead = false;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// FTR record (REC_TYP 15, REC_SUB 20).
class VANTU_EXPORT FTR : public StdfRecord, public TR {
 public:
  FTR() = default;
  ~FTR() override;
  FTR(const FTR&) = delete;
  FTR& operator=(const FTR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getTest_num() const override { return test_num; }
  void setTest_num(unsigned long value) { test_num = value; }
  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned char getTest_flg() const { return test_flg; }
  void setTest_flg(unsigned char value) { test_flg = value; }
  unsigned char getOpt_flag() const { return opt_flag; }
  void setOpt_flag(unsigned char value) { opt_flag = value; }
  unsigned long getCycl_cnt() const { return cycl_cnt; }
  void setCycl_cnt(unsigned long value) { cycl_cnt = value; }
  unsigned long getRel_vadr() const { return rel_vadr; }
  void setRel_vadr(unsigned long value) { rel_vadr = value; }
  unsigned long getRept_cnt() const { return rept_cnt; }
  void setRept_cnt(unsigned long value) { rept_cnt = value; }
  unsigned long getNum_fail() const { return num_fail; }
  void setNum_fail(unsigned long value) { num_fail = value; }
  int getXfail_ad() const { return xfail_ad; }
  void setXfail_ad(int value) { xfail_ad = value; }
  int getYfail_ad() const { return yfail_ad; }
  void setYfail_ad(int value) { yfail_ad = value; }
  short getVect_off() const { return vect_off; }
  void setVect_off(short value) { vect_off = value; }
  unsigned short getRtn_icnt() const { return rtn_icnt; }
  void setRtn_icnt(unsigned short value) { rtn_icnt = value; }
  unsigned short getPgm_icnt() const { return pgm_icnt; }
  void setPgm_icnt(unsigned short value) { pgm_icnt = value; }
  unsigned short* getRtn_indx() { return rtn_indx; }
  unsigned short getRtn_indx(int i) { return rtn_indx[i]; }
  void setRtn_indx(int i, unsigned short value) { rtn_indx[i] = value; }
  unsigned char* getRtn_stat() { return rtn_stat; }
  unsigned char getRtn_stat(int i) { return rtn_stat[i]; }
  void setRtn_stat(int i, unsigned char value) { rtn_stat[i] = value; }
  unsigned short* getPgm_indx() { return pgm_indx; }
  unsigned short getPgm_indx(int i) { return pgm_indx[i]; }
  void setPgm_indx(int i, unsigned short value) { pgm_indx[i] = value; }
  unsigned char* getPgm_stat() { return pgm_stat; }
  unsigned char getPgm_stat(int i) { return pgm_stat[i]; }
  void setPgm_stat(int i, unsigned char value) { pgm_stat[i] = value; }
  unsigned char* getFail_pin() const { return fail_pin; }
  // Stores the block, which the record then owns; a block already held is not released.
  void setFail_pin(unsigned char* block) { fail_pin = block; }
  std::string getVect_nam() { return vect_nam; }
  void setVect_nam(std::string value) { vect_nam = std::move(value); }
  std::string getTime_set() { return time_set; }
  void setTime_set(std::string value) { time_set = std::move(value); }
  std::string getOp_code() { return op_code; }
  void setOp_code(std::string value) { op_code = std::move(value); }
  const std::string& getTest_txt() const override { return test_txt; }
  void setTest_txt(std::string& value) { test_txt = value; }
  std::string getAlarm_id() { return alarm_id; }
  void setAlarm_id(std::string value) { alarm_id = std::move(value); }
  std::string getProg_txt() { return prog_txt; }
  void setProg_txt(std::string value) { prog_txt = std::move(value); }
  std::string getRslt_txt() { return rslt_txt; }
  void setRslt_txt(std::string value) { rslt_txt = std::move(value); }
  unsigned char getPatg_num() const { return patg_num; }
  void setPatg_num(unsigned char value) { patg_num = value; }
  unsigned char* getSpin_map() const { return spin_map; }
  // Stores the block, which the record then owns; a block already held is not released.
  void setSpin_map(unsigned char* block) { spin_map = block; }
  // FTR has no UNITS field: a reference to one process-wide empty string.
  const std::string& getUnits() const override;
  // Number of FAIL_PIN data bytes kept by the decoder (not the bit count).
  int getFailPinEntryCount() const { return failPinEntryCount; }
  // Releases the four arrays and the two D*n blocks and sets their pointers to null.
  void clear();
  // Each sets one pointer to null without releasing its block: the caller that took the block
  // with the getter owns it from then on.
  void clearRtn_indx() { rtn_indx = nullptr; }
  void clearRtn_stat() { rtn_stat = nullptr; }
  void clearPgm_indx() { pgm_indx = nullptr; }
  void clearPgm_stat() { pgm_stat = nullptr; }
  void clearFail_pin() { fail_pin = nullptr; }
  void clearSpin_map() { spin_map = nullptr; }

  bool isAlarm() { return (test_flg & 0x01) != 0; }
  void setAlarm(bool on) { setBits(test_flg, 0x01, on); }
  bool isReserved() { return (test_flg & 0x02) != 0; }
  void setReserved(bool on) { setBits(test_flg, 0x02, on); }
  bool isResultNotReliable() { return (test_flg & 0x04) != 0; }
  void setResultNotReliable(bool on) { setBits(test_flg, 0x04, on); }
  bool isTimeout() { return (test_flg & 0x08) != 0; }
  void setTimeout(bool on) { setBits(test_flg, 0x08, on); }
  bool isTestNotExecuted() { return (test_flg & 0x10) != 0; }
  void setTestNotExecuted(bool on) { setBits(test_flg, 0x10, on); }
  bool isTestAborted() { return (test_flg & 0x20) != 0; }
  void setTestAborted(bool on) { setBits(test_flg, 0x20, on); }
  bool isPassFailNotValid() { return (test_flg & 0x40) != 0; }
  void setPassFailNotValid(bool on) { setBits(test_flg, 0x40, on); }
  bool isTestFailed() { return (test_flg & 0x80) != 0; }
  void setTestFailed(bool on) { setBits(test_flg, 0x80, on); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }
  // Restores every member to its constructor value (arrays and blocks released) but keeps the
  // storage of the strings, so that one object can decode many records in turn.
  void reset();

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned long rel_vadr = 0;
  unsigned char test_flg = 0;
  unsigned short* rtn_indx = nullptr;
  std::string rslt_txt;
  std::string time_set;
  unsigned char* spin_map = nullptr;
  std::string test_txt;
  std::string prog_txt;
  std::string op_code;
  unsigned short pgm_icnt = 0;
  unsigned long test_num = 0;
  unsigned char* rtn_stat = nullptr;
  unsigned char patg_num = 0;
  unsigned char opt_flag = 0;
  std::string vect_nam;
  unsigned long cycl_cnt = 0;
  short vect_off = 0;
  unsigned char* pgm_stat = nullptr;
  unsigned char site_num = 0;
  std::string alarm_id;
  unsigned short* pgm_indx = nullptr;
  unsigned short rtn_icnt = 0;
  int yfail_ad = 0;
  int xfail_ad = 0;
  unsigned char* fail_pin = nullptr;
  unsigned long rept_cnt = 0;
  unsigned long num_fail = 0;
  unsigned char head_num = 0;
  int failPinEntryCount = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

}  // namespace vantu

#endif  // VANTU_RECORDS_TEST_RECORDS_H_
