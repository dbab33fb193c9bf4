// Decoding and writing of PIR, PRR, TSR, BPS, EPS and DTR (GDR is in gdr.cc).
#include "records/part_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "records/field_cursor.h"

namespace vantu {

// ---- PIR

namespace {
const std::vector<std::string>& PIRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPIRNamesAtLoad = PIRNames();
}  // namespace

PIR::~PIR() {}

void PIR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
}

void PIR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  writeFramed(file, out, kPir, codec, byteOrder);
}

void PIR::reset() {
  site_num = 0;
  head_num = 0;
  sourceFile.clear();
  recordNumber = 0;
}

std::string PIR::getDescription() {
  return "PIR";
}

const std::vector<std::string>& PIR::getAttributeNames() {
  return PIRNames();
}

// ---- PRR

namespace {
const std::vector<std::string>& PRRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num", "part_flg", "num_test",
                                                 "hard_bin", "soft_bin", "x_coord",  "y_coord",
                                                 "test_t",   "part_id",  "part_txt", "part_fix"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kPRRNamesAtLoad = PRRNames();
}  // namespace

PRR::~PRR() {}

void PRR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
  c.u1(part_flg);
  c.u2(num_test);
  c.u2(hard_bin);
  c.u2(soft_bin);
  c.i2(x_coord);
  c.i2(y_coord);
  c.u4(test_t);
  c.cn(part_id);
  c.cn(part_txt);
  c.cn(part_fix);
}

void PRR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  codec.writeB1(out, part_flg, 1, byteOrder);
  codec.writeU2(out, num_test, 2, byteOrder);
  codec.writeU2(out, hard_bin, 2, byteOrder);
  codec.writeU2(out, soft_bin, 2, byteOrder);
  codec.writeI2(out, x_coord, 2, byteOrder);
  codec.writeI2(out, y_coord, 2, byteOrder);
  codec.writeU4(out, test_t, byteOrder);
  codec.writeCn(out, part_id, lastFieldSize, byteOrder);
  codec.writeCn(out, part_txt, lastFieldSize, byteOrder);
  codec.writeCn(out, part_fix, lastFieldSize, byteOrder);
  writeFramed(file, out, kPrr, codec, byteOrder);
}

void PRR::reset() {
  x_coord = 0;
  soft_bin = 0;
  part_txt.clear();
  part_flg = 0;
  part_id.clear();
  part_fix.clear();
  hard_bin = 0;
  site_num = 0;
  test_t = 0;
  num_test = 0;
  head_num = 0;
  y_coord = 0;
  sourceFile.clear();
  recordNumber = 0;
}

std::string PRR::getDescription() {
  return "PRR";
}

const std::vector<std::string>& PRR::getAttributeNames() {
  return PRRNames();
}

// ---- TSR

namespace {
const std::vector<std::string>& TSRNames() {
  static const std::vector<std::string> names = {"head_num", "site_num", "test_typ", "test_num",
                                                 "exec_cnt", "fail_cnt", "alrm_cnt", "test_nam",
                                                 "seq_name", "test_lbl", "opt_flag", "test_tim",
                                                 "test_min", "test_max", "tst_sums", "tst_sqrs"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kTSRNamesAtLoad = TSRNames();
}  // namespace

TSR::~TSR() {}

void TSR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.u1(head_num);
  c.u1(site_num);
  c.c1(test_typ);
  c.u4(test_num);
  c.u4(exec_cnt);
  c.u4(fail_cnt);
  c.u4(alrm_cnt);
  c.cn(test_nam);
  c.cn(seq_name);
  c.cn(test_lbl);
  c.u1(opt_flag);
  c.r4(test_tim);
  c.r4(test_min);
  c.r4(test_max);
  c.r4(tst_sums);
  c.r4(tst_sqrs);
}

void TSR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeU1(out, head_num, 1, byteOrder);
  codec.writeU1(out, site_num, 1, byteOrder);
  writeC1Field(codec, out, test_typ, byteOrder);
  codec.writeU4(out, test_num, byteOrder);
  codec.writeU4(out, exec_cnt, byteOrder);
  codec.writeU4(out, fail_cnt, byteOrder);
  codec.writeU4(out, alrm_cnt, byteOrder);
  codec.writeCn(out, test_nam, lastFieldSize, byteOrder);
  codec.writeCn(out, seq_name, lastFieldSize, byteOrder);
  codec.writeCn(out, test_lbl, lastFieldSize, byteOrder);
  codec.writeB1(out, opt_flag, 1, byteOrder);
  codec.writeR4(out, test_tim, byteOrder);
  codec.writeR4(out, test_min, byteOrder);
  codec.writeR4(out, test_max, byteOrder);
  codec.writeR4(out, tst_sums, byteOrder);
  codec.writeR4(out, tst_sqrs, byteOrder);
  writeFramed(file, out, kTsr, codec, byteOrder);
}

std::string TSR::getDescription() {
  return "TSR";
}

const std::vector<std::string>& TSR::getAttributeNames() {
  return TSRNames();
}

// ---- BPS

namespace {
const std::vector<std::string>& BPSNames() {
  static const std::vector<std::string> names = {"seq_nam"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kBPSNamesAtLoad = BPSNames();
}  // namespace

BPS::~BPS() {}

void BPS::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.cn(seq_name);
}

void BPS::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeCn(out, seq_name, lastFieldSize, byteOrder);
  writeFramed(file, out, kBps, codec, byteOrder);
}

std::string BPS::getDescription() {
  return "BPS";
}

const std::vector<std::string>& BPS::getAttributeNames() {
  return BPSNames();
}

// ---- EPS

namespace {
const std::vector<std::string>& EPSNames() {
  static const std::vector<std::string> names = {};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kEPSNamesAtLoad = EPSNames();
}  // namespace

EPS::~EPS() {}

void EPS::readRecord(int byteOrder, const unsigned char* data, int length) {
  (void)byteOrder;
  (void)data;
  (void)length;
}

void EPS::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  // An EPS has no fields: the record is its four header bytes.
  writeHeader(file, 0, kEps.type, kEps.subtype, codec, byteOrder);
}

std::string EPS::getDescription() {
  return "EPS";
}

const std::vector<std::string>& EPS::getAttributeNames() {
  return EPSNames();
}

// ---- DTR

namespace {
const std::vector<std::string>& DTRNames() {
  static const std::vector<std::string> names = {"text_dat"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kDTRNamesAtLoad = DTRNames();
}  // namespace

DTR::~DTR() {}

void DTR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  c.cn(text_dat);
}

void DTR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  codec.writeCn(out, text_dat, lastFieldSize, byteOrder);
  // The DTR frames its own header; the bytes are those writeHeader would give.
  std::vector<unsigned char> header;
  codec.writeU2(header, static_cast<unsigned short>(out.size()), 2, byteOrder);
  codec.writeU1(header, kDtr.type, 1, byteOrder);
  codec.writeU1(header, kDtr.subtype, 1, byteOrder);
  if (!header.empty()) std::fwrite(header.data(), 1, header.size(), file);
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), file);
}

void DTR::reset() {
  text_dat.clear();
  sourceFile.clear();
  recordNumber = 0;
}

std::string DTR::getDescription() {
  return "DTR";
}

const std::vector<std::string>& DTR::getAttributeNames() {
  return DTRNames();
}

}  // namespace vantu
