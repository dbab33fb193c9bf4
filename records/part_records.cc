// Field lists and the remaining operations of PIR, PRR, TSR, BPS, EPS and DTR (GDR, whose fields
// are a typed list of their own, is in gdr.cc).
#include "records/part_records.h"

#include <cstdio>
#include <string>
#include <vector>

#include "records/record_fields.h"

namespace vantu {

// ---- PIR

template <typename Visitor>
[[gnu::always_inline]] inline void PIR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
}

PIR::~PIR() {}

VANTU_RECORD_DECODING(PIR, kPir)
VANTU_RECORD_NAMING(PIR, "PIR")

void PIR::reset() {
  RecordFields::reset(*this);
}

// ---- PRR

template <typename Visitor>
[[gnu::always_inline]] inline void PRR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.b1(part_flg, "part_flg");
  v.u2(num_test, "num_test");
  v.u2(hard_bin, "hard_bin");
  v.u2(soft_bin, "soft_bin");
  v.i2(x_coord, "x_coord");
  v.i2(y_coord, "y_coord");
  v.u4(test_t, "test_t");
  v.cn(part_id, "part_id");
  v.cn(part_txt, "part_txt");
  v.cn(part_fix, "part_fix");  // B*n, decoded and written as a C*n
}

PRR::~PRR() {}

VANTU_RECORD_DECODING(PRR, kPrr)
VANTU_RECORD_NAMING(PRR, "PRR")

void PRR::reset() {
  RecordFields::reset(*this);
}

// ---- TSR

template <typename Visitor>
[[gnu::always_inline]] inline void TSR::fields(Visitor& v) {
  v.u1(head_num, "head_num");
  v.u1(site_num, "site_num");
  v.c1(test_typ, "test_typ");
  v.u4(test_num, "test_num");
  v.u4(exec_cnt, "exec_cnt");
  v.u4(fail_cnt, "fail_cnt");
  v.u4(alrm_cnt, "alrm_cnt");
  v.cn(test_nam, "test_nam");
  v.cn(seq_name, "seq_name");
  v.cn(test_lbl, "test_lbl");
  v.b1(opt_flag, "opt_flag");
  v.r4(test_tim, "test_tim");
  v.r4(test_min, "test_min");
  v.r4(test_max, "test_max");
  v.r4(tst_sums, "tst_sums");
  v.r4(tst_sqrs, "tst_sqrs");
}

TSR::~TSR() {}

VANTU_RECORD_DECODING(TSR, kTsr)
VANTU_RECORD_NAMING(TSR, "TSR")

// ---- BPS

template <typename Visitor>
[[gnu::always_inline]] inline void BPS::fields(Visitor& v) {
  v.cn(seq_name, "seq_nam");
}

BPS::~BPS() {}

VANTU_RECORD_DECODING(BPS, kBps)
VANTU_RECORD_NAMING(BPS, "BPS")

// ---- EPS: no fields; written as its four header bytes.

template <typename Visitor>
[[gnu::always_inline]] inline void EPS::fields(Visitor&) {}

EPS::~EPS() {}

VANTU_RECORD_DECODING(EPS, kEps)
VANTU_RECORD_NAMING(EPS, "EPS")

// ---- DTR

template <typename Visitor>
[[gnu::always_inline]] inline void DTR::fields(Visitor& v) {
  v.cn(text_dat, "text_dat");
}

DTR::~DTR() {}

void DTR::readRecord(int byteOrder, const unsigned char* data, int length) {
  RecordFields::decode(*this, byteOrder, data, length);
}

void DTR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  std::vector<unsigned char> out;
  RecordFields::encode(*this, out, byteOrder, codec);
  // The DTR frames its own header; the bytes are those writeHeader would give. Its one C*n
  // cannot exceed the length REC_LEN can hold.
  std::vector<unsigned char> header;
  codec.writeU2(header, static_cast<unsigned short>(out.size()), 2, byteOrder);
  codec.writeU1(header, kDtr.type, 1, byteOrder);
  codec.writeU1(header, kDtr.subtype, 1, byteOrder);
  if (!header.empty()) std::fwrite(header.data(), 1, header.size(), file);
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), file);
}

VANTU_RECORD_NAMING(DTR, "DTR")

void DTR::reset() {
  RecordFields::reset(*this);
}

}  // namespace vantu
