// Record classes for the file, lot, wafer, site, bin and pin records (FAR to WCR).
#ifndef VANTU_RECORDS_LOT_RECORDS_H_
#define VANTU_RECORDS_LOT_RECORDS_H_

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

// FAR record (REC_TYP 0, REC_SUB 10).
class VANTU_EXPORT FARRecord : public StdfRecord {
 public:
  FARRecord() = default;
  ~FARRecord() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getCpu_type() const { return cpu_type; }
  void setCpu_type(unsigned char value) { cpu_type = value; }
  unsigned char getStdf_ver() const { return stdf_ver; }
  void setStdf_ver(unsigned char value) { stdf_ver = value; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned char cpu_type = 0;
  unsigned char stdf_ver = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// ATR record (REC_TYP 0, REC_SUB 20).
class VANTU_EXPORT ATR : public StdfRecord {
 public:
  ATR() = default;
  ~ATR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getMod_tim() const { return mod_tim; }
  void setMod_tim(unsigned long value) { mod_tim = value; }
  std::string getCmd_line() { return cmd_line; }
  void setCmd_line(std::string value) { cmd_line = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned long mod_tim = 0;
  std::string cmd_line;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// MIR record (REC_TYP 1, REC_SUB 10).
class VANTU_EXPORT MIR : public StdfRecord {
 public:
  MIR() = default;
  ~MIR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getSetup_t() const { return setup_t; }
  void setSetup_t(unsigned long value) { setup_t = value; }
  unsigned long getStart_t() const { return start_t; }
  void setStart_t(unsigned long value) { start_t = value; }
  unsigned char getStat_num() const { return stat_num; }
  void setStat_num(unsigned char value) { stat_num = value; }
  std::string getMode_cod() { return mode_cod; }
  void setMode_cod(std::string value) { mode_cod = std::move(value); }
  std::string getRtst_cod() { return rtst_cod; }
  void setRtst_cod(std::string value) { rtst_cod = std::move(value); }
  std::string getProt_cod() { return prot_cod; }
  void setProt_cod(std::string value) { prot_cod = std::move(value); }
  unsigned short getBurn_tim() const { return burn_tim; }
  void setBurn_tim(unsigned short value) { burn_tim = value; }
  std::string getCmod_cod() { return cmod_cod; }
  void setCmod_cod(std::string value) { cmod_cod = std::move(value); }
  std::string getLot_id() { return lot_id; }
  void setLot_id(std::string value) { lot_id = std::move(value); }
  std::string getPart_typ() { return part_typ; }
  void setPart_typ(std::string value) { part_typ = std::move(value); }
  std::string getNode_nam() { return node_nam; }
  void setNode_nam(std::string value) { node_nam = std::move(value); }
  std::string getTstr_typ() { return tstr_typ; }
  void setTstr_typ(std::string value) { tstr_typ = std::move(value); }
  std::string getJob_nam() { return job_nam; }
  void setJob_nam(std::string value) { job_nam = std::move(value); }
  std::string getJob_rev() { return job_rev; }
  void setJob_rev(std::string value) { job_rev = std::move(value); }
  std::string getSblot_id() { return sblot_id; }
  void setSblot_id(std::string value) { sblot_id = std::move(value); }
  std::string getOper_nam() { return oper_nam; }
  void setOper_nam(std::string value) { oper_nam = std::move(value); }
  std::string getExec_typ() { return exec_typ; }
  void setExec_typ(std::string value) { exec_typ = std::move(value); }
  std::string getExec_ver() { return exec_ver; }
  void setExec_ver(std::string value) { exec_ver = std::move(value); }
  std::string getTest_cod() { return test_cod; }
  void setTest_cod(std::string value) { test_cod = std::move(value); }
  std::string getTst_temp() { return tst_temp; }
  void setTst_temp(std::string value) { tst_temp = std::move(value); }
  std::string getUser_txt() { return user_txt; }
  void setUser_txt(std::string value) { user_txt = std::move(value); }
  std::string getAux_file() { return aux_file; }
  void setAux_file(std::string value) { aux_file = std::move(value); }
  std::string getPkg_typ() { return pkg_typ; }
  void setPkg_typ(std::string value) { pkg_typ = std::move(value); }
  std::string getFamly_id() { return famly_id; }
  void setFamly_id(std::string value) { famly_id = std::move(value); }
  std::string getDate_cod() { return date_cod; }
  void setDate_cod(std::string value) { date_cod = std::move(value); }
  std::string getFacil_id() { return facil_id; }
  void setFacil_id(std::string value) { facil_id = std::move(value); }
  std::string getFloor_id() { return floor_id; }
  void setFloor_id(std::string value) { floor_id = std::move(value); }
  std::string getProc_id() { return proc_id; }
  void setProc_id(std::string value) { proc_id = std::move(value); }
  std::string getOper_frq() { return oper_frq; }
  void setOper_frq(std::string value) { oper_frq = std::move(value); }
  std::string getSpec_nam() { return spec_nam; }
  void setSpec_nam(std::string value) { spec_nam = std::move(value); }
  std::string getSpec_ver() { return spec_ver; }
  void setSpec_ver(std::string value) { spec_ver = std::move(value); }
  std::string getFlow_id() { return flow_id; }
  void setFlow_id(std::string value) { flow_id = std::move(value); }
  std::string getSetup_id() { return setup_id; }
  void setSetup_id(std::string value) { setup_id = std::move(value); }
  std::string getDsgn_rev() { return dsgn_rev; }
  void setDsgn_rev(std::string value) { dsgn_rev = std::move(value); }
  std::string getEng_id() { return eng_id; }
  void setEng_id(std::string value) { eng_id = std::move(value); }
  std::string getRom_cod() { return rom_cod; }
  void setRom_cod(std::string value) { rom_cod = std::move(value); }
  std::string getSerl_num() { return serl_num; }
  void setSerl_num(std::string value) { serl_num = std::move(value); }
  std::string getSupr_nam() { return supr_nam; }
  void setSupr_nam(std::string value) { supr_nam = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string node_nam;
  std::string pkg_typ;
  std::string proc_id;
  std::string job_nam;
  std::string floor_id;
  std::string exec_ver;
  unsigned char stat_num = 0;
  std::string rtst_cod;
  std::string sblot_id;
  std::string setup_id;
  std::string tst_temp;
  std::string oper_frq;
  std::string famly_id;
  std::string prot_cod;
  std::string supr_nam;
  std::string date_cod;
  std::string spec_ver;
  std::string facil_id;
  std::string job_rev;
  std::string user_txt;
  std::string dsgn_rev;
  std::string lot_id;
  std::string flow_id;
  std::string mode_cod;
  std::string aux_file;
  std::string serl_num;
  std::string rom_cod;
  std::string part_typ;
  unsigned short burn_tim = 0;
  std::string spec_nam;
  unsigned long setup_t = 0;
  std::string oper_nam;
  unsigned long start_t = 0;
  std::string tstr_typ;
  std::string exec_typ;
  std::string test_cod;
  std::string eng_id;
  std::string cmod_cod;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// MRR record (REC_TYP 1, REC_SUB 20).
class VANTU_EXPORT MRR : public StdfRecord {
 public:
  MRR() = default;
  ~MRR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned long getFinish_t() const { return finish_t; }
  void setFinish_t(unsigned long value) { finish_t = value; }
  std::string getDisp_cod() { return disp_cod; }
  void setDisp_cod(std::string value) { disp_cod = std::move(value); }
  std::string getUsr_desc() { return usr_desc; }
  void setUsr_desc(std::string value) { usr_desc = std::move(value); }
  std::string getExc_desc() { return exc_desc; }
  void setExc_desc(std::string value) { exc_desc = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string disp_cod;
  std::string exc_desc;
  std::string usr_desc;
  unsigned long finish_t = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// PCR record (REC_TYP 1, REC_SUB 30).
class VANTU_EXPORT PCR : public StdfRecord {
 public:
  PCR() = default;
  ~PCR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned long getPart_cnt() const { return part_cnt; }
  void setPart_cnt(unsigned long value) { part_cnt = value; }
  unsigned long getRtst_cnt() const { return rtst_cnt; }
  void setRtst_cnt(unsigned long value) { rtst_cnt = value; }
  unsigned long getAbrt_cnt() const { return abrt_cnt; }
  void setAbrt_cnt(unsigned long value) { abrt_cnt = value; }
  unsigned long getGood_cnt() const { return good_cnt; }
  void setGood_cnt(unsigned long value) { good_cnt = value; }
  unsigned long getFunc_cnt() const { return func_cnt; }
  void setFunc_cnt(unsigned long value) { func_cnt = value; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned long rtst_cnt = 0;
  unsigned long func_cnt = 0;
  unsigned long good_cnt = 0;
  unsigned long part_cnt = 0;
  unsigned char site_num = 0;
  unsigned long abrt_cnt = 0;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// HBR record (REC_TYP 1, REC_SUB 40).
class VANTU_EXPORT HBR : public StdfRecord {
 public:
  HBR() = default;
  ~HBR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned short getHbin_num() const { return hbin_num; }
  void setHbin_num(unsigned short value) { hbin_num = value; }
  unsigned long getHbin_cnt() const { return hbin_cnt; }
  void setHbin_cnt(unsigned long value) { hbin_cnt = value; }
  std::string getHbin_pf() { return hbin_pf; }
  void setHbin_pf(std::string value) { hbin_pf = std::move(value); }
  std::string getHbin_nam() { return hbin_nam; }
  void setHbin_nam(std::string value) { hbin_nam = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned short hbin_num = 0;
  std::string hbin_pf;
  unsigned char site_num = 0;
  std::string hbin_nam;
  unsigned long hbin_cnt = 0;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// SBR record (REC_TYP 1, REC_SUB 50).
class VANTU_EXPORT SBR : public StdfRecord {
 public:
  SBR() = default;
  ~SBR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned short getSbin_num() const { return sbin_num; }
  void setSbin_num(unsigned short value) { sbin_num = value; }
  unsigned long getSbin_cnt() const { return sbin_cnt; }
  void setSbin_cnt(unsigned long value) { sbin_cnt = value; }
  std::string getSbin_pf() { return sbin_pf; }
  void setSbin_pf(std::string value) { sbin_pf = std::move(value); }
  std::string getSbin_nam() { return sbin_nam; }
  void setSbin_nam(std::string value) { sbin_nam = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string sbin_nam;
  unsigned short sbin_num = 0;
  unsigned char site_num = 0;
  unsigned long sbin_cnt = 0;
  std::string sbin_pf;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// PMR record (REC_TYP 1, REC_SUB 60).
class VANTU_EXPORT PMR : public StdfRecord {
 public:
  PMR() = default;
  ~PMR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned short getPmr_indx() const { return pmr_indx; }
  void setPmr_indx(unsigned short value) { pmr_indx = value; }
  unsigned short getChan_typ() const { return chan_typ; }
  void setChan_typ(unsigned short value) { chan_typ = value; }
  std::string getChan_nam() { return chan_nam; }
  void setChan_nam(std::string value) { chan_nam = std::move(value); }
  std::string getPhy_nam() { return phy_nam; }
  void setPhy_nam(std::string value) { phy_nam = std::move(value); }
  std::string getLog_nam() { return log_nam; }
  void setLog_nam(std::string value) { log_nam = std::move(value); }
  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned short chan_typ = 0;
  unsigned short pmr_indx = 0;
  unsigned char site_num = 0;
  std::string log_nam;
  std::string chan_nam;
  std::string phy_nam;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// PGR record (REC_TYP 1, REC_SUB 62).
class VANTU_EXPORT PGR : public StdfRecord {
 public:
  PGR() = default;
  ~PGR() override;
  PGR(const PGR&) = delete;
  PGR& operator=(const PGR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned short getGrp_indx() const { return grp_indx; }
  void setGrp_indx(unsigned short value) { grp_indx = value; }
  std::string getGrp_nam() { return grp_nam; }
  void setGrp_nam(std::string value) { grp_nam = std::move(value); }
  unsigned short getIndx_cnt() const { return indx_cnt; }
  void setIndx_cnt(unsigned short value) { indx_cnt = value; }
  unsigned short* getPmr_indx() { return pmr_indx; }
  unsigned short getPmr_indx(int i) { return pmr_indx[i]; }
  void setPmr_indx(int i, unsigned short value) { pmr_indx[i] = value; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string grp_nam;
  unsigned short indx_cnt = 0;
  unsigned short grp_indx = 0;
  unsigned short* pmr_indx = nullptr;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// PLR record (REC_TYP 1, REC_SUB 63).
class VANTU_EXPORT PLR : public StdfRecord {
 public:
  PLR() = default;
  ~PLR() override;
  PLR(const PLR&) = delete;
  PLR& operator=(const PLR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned short getGrp_cnt() const { return grp_cnt; }
  void setGrp_cnt(unsigned short value) { grp_cnt = value; }
  unsigned short* getGrp_indx() { return grp_indx; }
  unsigned short getGrp_indx(int i) { return grp_indx[i]; }
  void setGrp_indx(int i, unsigned short value) { grp_indx[i] = value; }
  unsigned short* getGrp_mode() { return grp_mode; }
  unsigned short getGrp_mode(int i) { return grp_mode[i]; }
  void setGrp_mode(int i, unsigned short value) { grp_mode[i] = value; }
  unsigned char* getGrp_radx() { return grp_radx; }
  unsigned char getGrp_radx(int i) { return grp_radx[i]; }
  void setGrp_radx(int i, unsigned char value) { grp_radx[i] = value; }
  std::string* getPgm_char() { return pgm_char; }
  std::string getPgm_char(int i) { return pgm_char[i]; }
  void setPgm_char(int i, std::string value) { pgm_char[i] = std::move(value); }
  std::string* getRtn_char() { return rtn_char; }
  std::string getRtn_char(int i) { return rtn_char[i]; }
  void setRtn_char(int i, std::string value) { rtn_char[i] = std::move(value); }
  std::string* getPgm_chal() { return pgm_chal; }
  std::string getPgm_chal(int i) { return pgm_chal[i]; }
  void setPgm_chal(int i, std::string value) { pgm_chal[i] = std::move(value); }
  std::string* getRtn_chal() { return rtn_chal; }
  std::string getRtn_chal(int i) { return rtn_chal[i]; }
  void setRtn_chal(int i, std::string value) { rtn_chal[i] = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string* rtn_char = nullptr;
  unsigned short* grp_mode = nullptr;
  unsigned short* grp_indx = nullptr;
  std::string* pgm_chal = nullptr;
  unsigned short grp_cnt = 0;
  std::string* pgm_char = nullptr;
  std::string* rtn_chal = nullptr;
  unsigned char* grp_radx = nullptr;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// RDR record (REC_TYP 1, REC_SUB 70).
class VANTU_EXPORT RDR : public StdfRecord {
 public:
  RDR() = default;
  ~RDR() override;
  RDR(const RDR&) = delete;
  RDR& operator=(const RDR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned short getNum_bins() const { return num_bins; }
  void setNum_bins(unsigned short value) { num_bins = value; }
  unsigned short* getRtst_bin() { return rtst_bin; }
  unsigned short getRtst_bin(int i) { return rtst_bin[i]; }
  void setRtst_bin(int i, unsigned short value) { rtst_bin[i] = value; }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned short num_bins = 0;
  unsigned short* rtst_bin = nullptr;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// SDR record (REC_TYP 1, REC_SUB 80).
class VANTU_EXPORT SDR : public StdfRecord {
 public:
  SDR() = default;
  ~SDR() override;
  SDR(const SDR&) = delete;
  SDR& operator=(const SDR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_grp() const { return site_grp; }
  void setSite_grp(unsigned char value) { site_grp = value; }
  unsigned char getSite_cnt() const { return site_cnt; }
  void setSite_cnt(unsigned char value) { site_cnt = value; }
  unsigned char* getSite_num() { return site_num; }
  unsigned char getSite_num(int i) { return site_num[i]; }
  void setSite_num(int i, unsigned char value) { site_num[i] = value; }
  std::string getHand_typ() { return hand_typ; }
  void setHand_typ(std::string value) { hand_typ = std::move(value); }
  std::string getHand_id() { return hand_id; }
  void setHand_id(std::string value) { hand_id = std::move(value); }
  std::string getCard_typ() { return card_typ; }
  void setCard_typ(std::string value) { card_typ = std::move(value); }
  std::string getCard_id() { return card_id; }
  void setCard_id(std::string value) { card_id = std::move(value); }
  std::string getLoad_typ() { return load_typ; }
  void setLoad_typ(std::string value) { load_typ = std::move(value); }
  std::string getLoad_id() { return load_id; }
  void setLoad_id(std::string value) { load_id = std::move(value); }
  std::string getDib_typ() { return dib_typ; }
  void setDib_typ(std::string value) { dib_typ = std::move(value); }
  std::string getDib_id() { return dib_id; }
  void setDib_id(std::string value) { dib_id = std::move(value); }
  std::string getCabl_typ() { return cabl_typ; }
  void setCabl_typ(std::string value) { cabl_typ = std::move(value); }
  std::string getCabl_id() { return cabl_id; }
  void setCabl_id(std::string value) { cabl_id = std::move(value); }
  std::string getCont_typ() { return cont_typ; }
  void setCont_typ(std::string value) { cont_typ = std::move(value); }
  std::string getCont_id() { return cont_id; }
  void setCont_id(std::string value) { cont_id = std::move(value); }
  std::string getLasr_typ() { return lasr_typ; }
  void setLasr_typ(std::string value) { lasr_typ = std::move(value); }
  std::string getLasr_id() { return lasr_id; }
  void setLasr_id(std::string value) { lasr_id = std::move(value); }
  std::string getExtr_typ() { return extr_typ; }
  void setExtr_typ(std::string value) { extr_typ = std::move(value); }
  std::string getExtr_id() { return extr_id; }
  void setExtr_id(std::string value) { extr_id = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string extr_typ;
  std::string lasr_typ;
  std::string card_typ;
  std::string cabl_typ;
  std::string card_id;
  std::string load_id;
  std::string dib_id;
  std::string hand_id;
  std::string lasr_id;
  unsigned char* site_num = nullptr;
  std::string cabl_id;
  std::string dib_typ;
  std::string hand_typ;
  unsigned char site_cnt = 0;
  std::string extr_id;
  std::string cont_id;
  std::string cont_typ;
  std::string load_typ;
  unsigned char site_grp = 0;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// WIR record (REC_TYP 2, REC_SUB 10).
class VANTU_EXPORT WIR : public StdfRecord {
 public:
  WIR() = default;
  ~WIR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_grp() const { return site_grp; }
  void setSite_grp(unsigned char value) { site_grp = value; }
  unsigned long getStart_t() const { return start_t; }
  void setStart_t(unsigned long value) { start_t = value; }
  std::string getWafer_id() { return wafer_id; }
  void setWafer_id(std::string value) { wafer_id = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  unsigned long start_t = 0;
  unsigned char site_grp = 0;
  unsigned char head_num = 0;
  std::string wafer_id;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// WRR record (REC_TYP 2, REC_SUB 20).
class VANTU_EXPORT WRR : public StdfRecord {
 public:
  WRR() = default;
  ~WRR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_grp() const { return site_grp; }
  void setSite_grp(unsigned char value) { site_grp = value; }
  unsigned long getFinish_t() const { return finish_t; }
  void setFinish_t(unsigned long value) { finish_t = value; }
  unsigned long getPart_cnt() const { return part_cnt; }
  void setPart_cnt(unsigned long value) { part_cnt = value; }
  unsigned long getRtst_cnt() const { return rtst_cnt; }
  void setRtst_cnt(unsigned long value) { rtst_cnt = value; }
  unsigned long getAbrt_cnt() const { return abrt_cnt; }
  void setAbrt_cnt(unsigned long value) { abrt_cnt = value; }
  unsigned long getGood_cnt() const { return good_cnt; }
  void setGood_cnt(unsigned long value) { good_cnt = value; }
  unsigned long getFunc_cnt() const { return func_cnt; }
  void setFunc_cnt(unsigned long value) { func_cnt = value; }
  std::string getWafer_id() { return wafer_id; }
  void setWafer_id(std::string value) { wafer_id = std::move(value); }
  std::string getFabwf_id() { return fabwf_id; }
  void setFabwf_id(std::string value) { fabwf_id = std::move(value); }
  std::string getFrame_id() { return frame_id; }
  void setFrame_id(std::string value) { frame_id = std::move(value); }
  std::string getMask_id() { return mask_id; }
  void setMask_id(std::string value) { mask_id = std::move(value); }
  std::string getUsr_desc() { return usr_desc; }
  void setUsr_desc(std::string value) { usr_desc = std::move(value); }
  std::string getExc_desc() { return exc_desc; }
  void setExc_desc(std::string value) { exc_desc = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  std::string frame_id;
  unsigned long rtst_cnt = 0;
  std::string exc_desc;
  unsigned long func_cnt = 0;
  unsigned long good_cnt = 0;
  std::string fabwf_id;
  std::string usr_desc;
  unsigned long part_cnt = 0;
  std::string mask_id;
  unsigned long abrt_cnt = 0;
  unsigned long finish_t = 0;
  unsigned char site_grp = 0;
  unsigned char head_num = 0;
  std::string wafer_id;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// WCR record (REC_TYP 2, REC_SUB 30).
class VANTU_EXPORT WCR : public StdfRecord {
 public:
  WCR() = default;
  ~WCR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  float getWafr_siz() const { return wafr_siz; }
  void setWafr_siz(float value) { wafr_siz = value; }
  float getDie_ht() const { return die_ht; }
  void setDie_ht(float value) { die_ht = value; }
  float getDie_wid() const { return die_wid; }
  void setDie_wid(float value) { die_wid = value; }
  unsigned char getWf_units() const { return wf_units; }
  void setWf_units(unsigned char value) { wf_units = value; }
  std::string getWf_flat() { return wf_flat; }
  void setWf_flat(std::string value) { wf_flat = std::move(value); }
  short getCenter_x() const { return center_x; }
  void setCenter_x(short value) { center_x = value; }
  short getCenter_y() const { return center_y; }
  void setCenter_y(short value) { center_y = value; }
  std::string getPos_x() { return pos_x; }
  void setPos_x(std::string value) { pos_x = std::move(value); }
  std::string getPos_y() { return pos_y; }
  void setPos_y(std::string value) { pos_y = std::move(value); }

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  friend struct RecordFields;
  // The fields in STDF order with their attribute names; decoding, writing, reset and the
  // attribute list all follow from it (records/record_fields.h).
  template <typename Visitor>
  void fields(Visitor& v);

  float wafr_siz = 0.0f;
  std::string pos_x;
  float die_ht = 0.0f;
  short center_y = 0;
  std::string wf_flat;
  float die_wid = 0.0f;
  unsigned char wf_units = 0;
  short center_x = 0;
  std::string pos_y;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

}  // namespace vantu

#endif  // VANTU_RECORDS_LOT_RECORDS_H_
