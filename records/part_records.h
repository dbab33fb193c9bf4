// Record classes for part, summary and free-form records: PIR, PRR, TSR, BPS, EPS, GDR, DTR.
#ifndef VANTU_RECORDS_PART_RECORDS_H_
#define VANTU_RECORDS_PART_RECORDS_H_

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

// PIR record (REC_TYP 5, REC_SUB 10).
class VANTU_EXPORT PIR : public StdfRecord {
 public:
  PIR() = default;
  ~PIR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }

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

  unsigned char site_num = 0;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// PRR record (REC_TYP 5, REC_SUB 20).
class VANTU_EXPORT PRR : public StdfRecord {
 public:
  PRR() = default;
  ~PRR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  unsigned char getPart_flg() const { return part_flg; }
  void setPart_flg(unsigned char value) { part_flg = value; }
  unsigned short getNum_test() const { return num_test; }
  void setNum_test(unsigned short value) { num_test = value; }
  unsigned short getHard_bin() const { return hard_bin; }
  void setHard_bin(unsigned short value) { hard_bin = value; }
  unsigned short getSoft_bin() const { return soft_bin; }
  void setSoft_bin(unsigned short value) { soft_bin = value; }
  short getX_coord() const { return x_coord; }
  void setX_coord(short value) { x_coord = value; }
  short getY_coord() const { return y_coord; }
  void setY_coord(short value) { y_coord = value; }
  unsigned long getTest_t() const { return test_t; }
  void setTest_t(unsigned long value) { test_t = value; }
  std::string getPart_id() { return part_id; }
  void setPart_id(std::string value) { part_id = std::move(value); }
  std::string getPart_txt() { return part_txt; }
  void setPart_txt(std::string value) { part_txt = std::move(value); }
  std::string getPart_fix() { return part_fix; }
  void setPart_fix(std::string value) { part_fix = std::move(value); }

  bool isPartFailed() { return (part_flg & 0x08) != 0; }
  void setPartFailed(bool on) { setBits(part_flg, 0x08, on); }
  bool isPassFailNotValid() { return (part_flg & 0x10) != 0; }
  void setPassFailNotValid(bool on) { setBits(part_flg, 0x10, on); }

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

  short x_coord = 0;
  unsigned short soft_bin = 0;
  std::string part_txt;
  unsigned char part_flg = 0;
  std::string part_id;
  std::string part_fix;
  unsigned short hard_bin = 0;
  unsigned char site_num = 0;
  unsigned long test_t = 0;
  unsigned short num_test = 0;
  unsigned char head_num = 0;
  short y_coord = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// TSR record (REC_TYP 10, REC_SUB 30).
class VANTU_EXPORT TSR : public StdfRecord {
 public:
  TSR() = default;
  ~TSR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  unsigned char getHead_num() const { return head_num; }
  void setHead_num(unsigned char value) { head_num = value; }
  unsigned char getSite_num() const { return site_num; }
  void setSite_num(unsigned char value) { site_num = value; }
  std::string getTest_typ() { return test_typ; }
  void setTest_typ(std::string value) { test_typ = std::move(value); }
  unsigned long getTest_num() const { return test_num; }
  void setTest_num(unsigned long value) { test_num = value; }
  unsigned long getExec_cnt() const { return exec_cnt; }
  void setExec_cnt(unsigned long value) { exec_cnt = value; }
  unsigned long getFail_cnt() const { return fail_cnt; }
  void setFail_cnt(unsigned long value) { fail_cnt = value; }
  unsigned long getAlrm_cnt() const { return alrm_cnt; }
  void setAlrm_cnt(unsigned long value) { alrm_cnt = value; }
  std::string getTest_nam() { return test_nam; }
  void setTest_nam(std::string value) { test_nam = std::move(value); }
  std::string getSeq_name() { return seq_name; }
  void setSeq_name(std::string value) { seq_name = std::move(value); }
  std::string getTest_lbl() { return test_lbl; }
  void setTest_lbl(std::string value) { test_lbl = std::move(value); }
  unsigned char getOpt_flag() const { return opt_flag; }
  void setOpt_flag(unsigned char value) { opt_flag = value; }
  float getTest_tim() const { return test_tim; }
  void setTest_tim(float value) { test_tim = value; }
  float getTest_min() const { return test_min; }
  void setTest_min(float value) { test_min = value; }
  float getTest_max() const { return test_max; }
  void setTest_max(float value) { test_max = value; }
  float getTst_sums() const { return tst_sums; }
  void setTst_sums(float value) { tst_sums = value; }
  float getTst_sqrs() const { return tst_sqrs; }
  void setTst_sqrs(float value) { tst_sqrs = value; }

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

  unsigned long fail_cnt = 0;
  float tst_sqrs = 0.0f;
  float test_min = 0.0f;
  float test_tim = 0.0f;
  unsigned long test_num = 0;
  unsigned char opt_flag = 0;
  std::string test_nam;
  unsigned long exec_cnt = 0;
  std::string test_lbl;
  float test_max = 0.0f;
  std::string test_typ;
  unsigned long alrm_cnt = 0;
  unsigned char site_num = 0;
  float tst_sums = 0.0f;
  std::string seq_name;
  unsigned char head_num = 0;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// BPS record (REC_TYP 20, REC_SUB 10).
class VANTU_EXPORT BPS : public StdfRecord {
 public:
  BPS() = default;
  ~BPS() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  std::string getSeq_name() { return seq_name; }
  void setSeq_name(std::string value) { seq_name = std::move(value); }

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

  std::string seq_name;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// EPS record (REC_TYP 20, REC_SUB 20).
class VANTU_EXPORT EPS : public StdfRecord {
 public:
  EPS() = default;
  ~EPS() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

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

  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// DTR record (REC_TYP 50, REC_SUB 30).
class VANTU_EXPORT DTR : public StdfRecord {
 public:
  DTR() = default;
  ~DTR() override;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  std::string getText_dat() { return text_dat; }
  void setText_dat(std::string value) { text_dat = std::move(value); }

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

  std::string text_dat;
  std::string sourceFile;
  int recordNumber = 0;
  // How many leading fields the decoded source held (kAllFields for a record built in code);
  // writing ends after them unless a later field was given a value (records/record_fields.h).
  unsigned char sourceFields = kAllFields;
};

// One value of a GDR field. Numbers of codes 1 to 6 and 13 are held in u / l, R*4 in f, R*8 in
// d; codes 10 and 11 hold a zero-terminated heap copy of the text in p, code 12 the D*n block.
union GdrValue {
  unsigned long u;
  long l;
  float f;
  double d;
  char* p;
};

// GDR record (REC_TYP 50, REC_SUB 10): a list of typed values. The record owns the texts and
// blocks of its fields of codes 10, 11 and 12. Decoding stops at the record's end: fields the
// record cannot hold are left out of the lists, so they may be fewer than FLD_CNT.
class VANTU_EXPORT GDR : public StdfRecord {
 public:
  GDR() = default;
  ~GDR() override;
  GDR(const GDR&) = delete;
  GDR& operator=(const GDR&) = delete;

  void readRecord(int byteOrder, const unsigned char* data, int length) override;
  // A GDR cannot be written: this writes nothing.
  void writeRecord(FILE* file, int byteOrder, FieldReader& codec) override;
  std::string getDescription() override;
  const std::vector<std::string>& getAttributeNames() override;

  // FLD_CNT as decoded or set; setting it does not change the lists.
  unsigned short getFld_cnt() { return fld_cnt; }
  void setFld_cnt(unsigned short value) { fld_cnt = value; }
  // Number of decoded fields (the length of both lists).
  unsigned short getFieldCount() const { return static_cast<unsigned short>(fieldTypes.size()); }
  // Type code of field i; 0 when i is not below getFieldCount().
  unsigned char getFieldType(unsigned short i) const;
  // The zero-terminated text of field i (codes 10, 11, 12; a D*n block is followed by a zero
  // byte), owned by the record; null for other codes and for an index past the fields.
  const char* getText(unsigned short i) const;
  // The value slot of field i read as signed (codes 4, 5, 6) or unsigned (0 to 3, 13); the type
  // code is not checked. 0 for an index past the fields.
  long getSignedValue(unsigned short i) const;
  unsigned long getUnsignedValue(unsigned short i) const;
  // "values=" followed by the fields separated by ",".
  std::string toString();

  const std::string& getSourceFile() { return sourceFile; }
  void setSourceFile(const std::string& value) { sourceFile = value; }
  int getRecordNumber() const { return recordNumber; }
  void setRecordNumber(int value) { recordNumber = value; }

 private:
  void releaseValues();

  unsigned short fld_cnt = 0;
  std::string sourceFile;
  int recordNumber = 0;
  std::vector<unsigned char> fieldTypes;
  std::vector<GdrValue> fieldValues;
  // Bytes kept of each field's D*n block (code 12), 0 for other fields: toString stays inside it.
  std::vector<int> fieldSizes;
};

}  // namespace vantu

#endif  // VANTU_RECORDS_PART_RECORDS_H_
