// Test records PTR, MPR and FTR: flag bits, short records, arrays, D*n blocks and ownership.
#include "records/test_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/stdf_builder.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu {
namespace {

using testing::RecordData;
using testing::StdfBuilder;

// One flag accessor pair over one flag byte. `mask` holds the bits that make the getter true
// (two bits for the "either bit" getters); `set` is empty for read-only getters.
template <typename R>
struct FlagCase {
  const char* name;
  // Bits that make the getter true; for a two-bit mask either bit alone suffices.
  unsigned char mask;
  std::function<bool(R&)> get;
  // Null for getters that have no setter; CheckFlags then skips the write checks.
  std::function<void(R&, bool)> set;
};

// Runs a flag table over the byte reached through getByte / setByte.
template <typename R>
void CheckFlags(const std::vector<FlagCase<R>>& cases, unsigned char (R::*getByte)() const,
                void (R::*setByte)(unsigned char)) {
  // Each case gets a fresh record whose flag byte is overwritten before every check, so the cases
  // do not affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    R r;
    for (int bit = 0; bit < 8; ++bit) {
      // Walking single bits 0x01 to 0x80 shows the getter reads exactly the bits in mask and no
      // others.
      unsigned char b = static_cast<unsigned char>(1u << bit);
      (r.*setByte)(b);
      EXPECT_EQ(c.get(r), (c.mask & b) != 0) << "bit " << bit;
    }
    (r.*setByte)(static_cast<unsigned char>(~c.mask));
    EXPECT_FALSE(c.get(r));
    if (c.set) {
      (r.*setByte)(0x00);
      c.set(r, true);
      EXPECT_EQ((r.*getByte)(), c.mask);
      (r.*setByte)(0xFF);
      c.set(r, false);
      EXPECT_EQ((r.*getByte)(), static_cast<unsigned char>(~c.mask));
    }
  }
}

// Each macro names its case by stringizing the getter; CONST_ONLY calls the getter through a const
// reference to reach the const overload, and READ_ONLY and CONST_ONLY leave the setter null.
#define FLAG(R, mask, getter, setter)                                                     \
  FlagCase<R> {                                                                           \
#getter, mask, [](R & r) { return r.getter(); }, [](R & r, bool on) { r.setter(on); } \
  }
#define READ_ONLY(R, mask, getter)                           \
  FlagCase<R> {                                              \
#getter, mask, [](R & r) { return r.getter(); }, nullptr \
  }
#define CONST_ONLY(R, mask, getter)                                                          \
  FlagCase<R> {                                                                              \
#getter " const", mask, [](R & r) { return static_cast<const R&>(r).getter(); }, nullptr \
  }

template <typename R>
std::vector<FlagCase<R>> TestFlagTail() {
  // The TEST_FLG bits that PTR, MPR and FTR read alike; bit 0x02 differs between them, and each
  // test adds its own.
  return {FLAG(R, 0x01, isAlarm, setAlarm),
          FLAG(R, 0x04, isResultNotReliable, setResultNotReliable),
          FLAG(R, 0x08, isTimeout, setTimeout),
          FLAG(R, 0x10, isTestNotExecuted, setTestNotExecuted),
          FLAG(R, 0x20, isTestAborted, setTestAborted),
          FLAG(R, 0x40, isPassFailNotValid, setPassFailNotValid),
          FLAG(R, 0x80, isTestFailed, setTestFailed)};
}

TEST(TestRecordsTest, PtrFlagAccessorsReadAndChangeSingleBits) {
  auto test = TestFlagTail<PTR>();
  test.push_back(FLAG(PTR, 0x02, isResultNotValid, setResultNotValid));
  CheckFlags(test, &PTR::getTest_flg, &PTR::setTest_flg);
  CheckFlags<PTR>({CONST_ONLY(PTR, 0x01, isScaleError), CONST_ONLY(PTR, 0x02, isDriftError),
                   CONST_ONLY(PTR, 0x04, isOscillationError)},
                  &PTR::getParm_flg, &PTR::setParm_flg);
  // 0x50 and 0xA0 are pairs: the low limit scale getter is true for bit 0x10 or 0x40, the high
  // limit scale getter for 0x20 or 0x80.
  CheckFlags<PTR>({READ_ONLY(PTR, 0x01, isResScalNotValid),
                   FLAG(PTR, 0x40, isLowLimitNotValid, setLowLimitNotValid),
                   FLAG(PTR, 0x80, isHighLimitNotValid, setHighLimitNotValid),
                   READ_ONLY(PTR, 0x50, isLowLimitScaleNotValid),
                   READ_ONLY(PTR, 0xA0, isHighLimitScaleNotValid)},
                  &PTR::getOpt_flag, &PTR::setOpt_flag);
}

TEST(TestRecordsTest, MprFlagAccessorsReadAndChangeSingleBits) {
  auto test = TestFlagTail<MPR>();
  test.push_back(FLAG(MPR, 0x02, isReserved, setReserved));
  CheckFlags(test, &MPR::getTest_flg, &MPR::setTest_flg);
  // Several bits have two getters, a settable one and a const one, as with 0x04, read both by
  // isOscillationDetected and by isOscillationError.
  CheckFlags<MPR>(
      {FLAG(MPR, 0x01, isScaleError, setScaleError), CONST_ONLY(MPR, 0x01, isScaleError),
       FLAG(MPR, 0x02, isDriftError, setDriftError), CONST_ONLY(MPR, 0x02, isDriftError),
       FLAG(MPR, 0x04, isOscillationDetected, setOscillationDetected),
       CONST_ONLY(MPR, 0x04, isOscillationError),
       FLAG(MPR, 0x08, isAboveHighLimit, setAboveHighLimit),
       FLAG(MPR, 0x10, isBelowLowLimit, setBelowLowLimit),
       FLAG(MPR, 0x20, isPassedAlternateLimits, setPassedAlternateLimits),
       FLAG(MPR, 0x40, isResultEqualLowLimitPass, setResultEqualLowLimitPass),
       FLAG(MPR, 0x80, isResultEqualHighLimitPass, setResultEqualHighLimitPass)},
      &MPR::getParm_flg, &MPR::setParm_flg);
  // Bit 0x01 of OPT_FLAG is read both by isResScalNotValid and by the settable isUseDefaultScale.
  CheckFlags<MPR>({READ_ONLY(MPR, 0x01, isResScalNotValid),
                   FLAG(MPR, 0x01, isUseDefaultScale, setUseDefaultScale),
                   FLAG(MPR, 0x02, isReserved1, setReserved1),
                   FLAG(MPR, 0x04, isNoLowSpecLimit, setNoLowSpecLimit),
                   FLAG(MPR, 0x08, isNoHighSpecLimit, setNoHighSpecLimit),
                   FLAG(MPR, 0x10, isUseDefaultLowLimit, setUseDefaultLowLimit),
                   FLAG(MPR, 0x20, isUseDefaultHighLimit, setUseDefaultHighLimit),
                   FLAG(MPR, 0x40, isLowLimitNotValid, setLowLimitNotValid),
                   FLAG(MPR, 0x80, isHighLimitNotValid, setHighLimitNotValid),
                   READ_ONLY(MPR, 0x50, isLowLimitScaleNotValid),
                   READ_ONLY(MPR, 0xA0, isHighLimitScaleNotValid)},
                  &MPR::getOpt_flag, &MPR::setOpt_flag);
}

TEST(TestRecordsTest, FtrFlagAccessorsReadAndChangeSingleBits) {
  auto test = TestFlagTail<FTR>();
  test.push_back(FLAG(FTR, 0x02, isReserved, setReserved));
  CheckFlags(test, &FTR::getTest_flg, &FTR::setTest_flg);
}

TEST(TestRecordsTest, PtrEndingAfterResultHasNoLimits) {
  PTR ptr;
  // TEST_NUM, HEAD_NUM, SITE_NUM, TEST_FLG, PARM_FLG and RESULT: 4 + 1 + 1 + 1 + 1 + 4 = 12 data
  // bytes, ending right after RESULT.
  auto data = RecordData(2, kPtr, [](StdfBuilder& b) { b.u4(1).u1(1).u1(1).u1(0).u1(0).r4(2.5f); });
  ASSERT_EQ(data.size(), 12u);
  ptr.readRecord(2, data.data(), 12);
  EXPECT_EQ(ptr.getResult(), 2.5f);
  EXPECT_EQ(ptr.getResultValue(), 2.5f);
  EXPECT_EQ(ptr.getTest_txt(), "");
  // The record stopped before OPT_FLAG, so it was not read and the scale getters report false.
  EXPECT_FALSE(ptr.isOptFlagRead());
  EXPECT_EQ(ptr.getLo_limit(), 0.0f);
  EXPECT_EQ(ptr.getHi_limit(), 0.0f);
  EXPECT_EQ(ptr.getUnits(), "");
  EXPECT_FALSE(ptr.isLowLimitScaleNotValid());

  // Written back, it ends after RESULT as its source did: it still carries no limits.
  StdfEncoder encoder;
  std::vector<unsigned char> same = encoder.encode(ptr, 2);
  EXPECT_EQ(std::vector<unsigned char>(same.begin() + kHeaderSize, same.end()), data);

  // Given a value past its end (here the last field), it carries all twenty fields.
  ptr.setHi_spec(1.0f);
  std::vector<unsigned char> bytes = encoder.encode(ptr, 2);
  // The 12 read bytes, two empty texts, OPT_FLAG, three scale bytes, two limits, four empty texts
  // and two spec limits: 38 data bytes.
  EXPECT_EQ(bytes.size(), size_t{kHeaderSize + 12 + 2 + 1 + 3 + 8 + 4 + 8});
  // In byte order 2 the first header byte is REC_LEN's low byte, here 38.
  EXPECT_EQ(bytes[0], bytes.size() - kHeaderSize);
}

TEST(TestRecordsTest, CompactTestRecordsWriteBackByteForByte) {
  // As testers write a test's later records: PTR and MPR end after ALARM_ID (the limits of the
  // test's first record apply), the PTR carries no TEST_TXT.
  const std::vector<unsigned char> ptrData = RecordData(kLittleEndian, kPtr, [](StdfBuilder& b) {
    // Twelve fixed bytes, then TEST_TXT and ALARM_ID as empty texts: 14 data bytes.
    b.u4(7).u1(1).u1(3).u1(0x80).u1(0x08).r4(2.5f).cn("").cn("");
  });
  const std::vector<unsigned char> mprData = RecordData(kLittleEndian, kMpr, [](StdfBuilder& b) {
    // RTN_ICNT 3 and RSLT_CNT 2; 0x21, 0x03 pack the states 1, 2, 3 low nibble first, followed by
    // two results of four bytes each.
    b.u4(8).u1(1).u1(3).u1(0).u1(0).u2(3).u2(2).u1(0x21).u1(0x03).r4(1.0f).r4(2.0f);
    b.cn("leak").cn("");
  });
  StdfEncoder encoder;
  PTR ptr;
  ptr.readRecord(kLittleEndian, ptrData.data(), static_cast<int>(ptrData.size()));
  std::vector<unsigned char> ptrBytes = encoder.encode(ptr, kLittleEndian);
  EXPECT_EQ(std::vector<unsigned char>(ptrBytes.begin() + kHeaderSize, ptrBytes.end()), ptrData);
  MPR mpr;
  mpr.readRecord(kLittleEndian, mprData.data(), static_cast<int>(mprData.size()));
  std::vector<unsigned char> mprBytes = encoder.encode(mpr, kLittleEndian);
  EXPECT_EQ(std::vector<unsigned char>(mprBytes.begin() + kHeaderSize, mprBytes.end()), mprData);

  // A limit given to the compact PTR extends it through OPT_FLAG (as set) to that limit.
  ptr.setOpt_flag(0x80);  // high limit not valid
  ptr.setLo_limit(-1.0f);
  std::vector<unsigned char> extended = encoder.encode(ptr, kLittleEndian);
  PTR again;
  again.readRecord(kLittleEndian, extended.data() + kHeaderSize,
                   static_cast<int>(extended.size() - kHeaderSize));
  EXPECT_EQ(extended.size(), kHeaderSize + ptrData.size() + 1 + 3 + 4);
  EXPECT_TRUE(again.isOptFlagRead());
  EXPECT_EQ(again.getOpt_flag(), 0x80);
  EXPECT_EQ(again.getLo_limit(), -1.0f);
}

TEST(TestRecordsTest, CompactRecordIsExtendedByANegativeZeroLimitButNotByAPositiveZero) {
  // A field is set when any bit of it differs from the constructor value: -0.0 is a value.
  const std::vector<unsigned char> data = RecordData(
      kLittleEndian, kPtr, [](StdfBuilder& b) { b.u4(7).u1(1).u1(3).u1(0).u1(0).r4(2.5f); });
  StdfEncoder encoder;
  for (float lo : {0.0f, -0.0f}) {
    SCOPED_TRACE(lo);
    PTR ptr;
    ptr.readRecord(kLittleEndian, data.data(), static_cast<int>(data.size()));
    ptr.setLo_limit(lo);
    // For -0.0 the record adds TEST_TXT, ALARM_ID, OPT_FLAG, three scales and LO_LIMIT: 2 + 1 + 3
    // + 4 = 10 bytes; +0.0 matches the constructor bits and adds none.
    const size_t extension = std::signbit(lo) ? 2 + 1 + 3 + 4 : 0;  // texts, flag, scales, limit
    EXPECT_EQ(encoder.encode(ptr, kLittleEndian).size(), kHeaderSize + data.size() + extension);
  }
}

TEST(TestRecordsTest, RecordsBuiltInCodeAndResetRecordsWriteAllFields) {
  StdfEncoder encoder;
  PTR built;
  // A record built in code is written in full, 38 data bytes, while one decoded from nothing is
  // written as its header only.
  EXPECT_EQ(encoder.encode(built, kLittleEndian).size(),
            size_t{kHeaderSize + 12 + 2 + 1 + 3 + 8 + 4 + 8});
  const unsigned char none[1] = {0};
  PTR decoded;
  decoded.readRecord(kLittleEndian, none, 0);
  EXPECT_EQ(encoder.encode(decoded, kLittleEndian).size(), size_t{kHeaderSize});
  decoded.reset();
  // After reset the decoded record writes the same full record as one built in code.
  EXPECT_EQ(encoder.encode(decoded, kLittleEndian), encoder.encode(built, kLittleEndian));
}

TEST(TestRecordsTest, PtrReusedDecodeMatchesAFreshDecodeAtEveryLength) {
  // The reused object first holds a record whose texts have the same lengths but other bytes,
  // then the target record cut at every length (the fields past the cut take their defaults).
  auto fill = [](const char* t, const char* a, const char* u, const char* f) {
    return [=](StdfBuilder& b) {
      // Texts of equal length put different bytes at every offset of the two records, so any byte
      // kept from the first decode would show in the comparison.
      b.u4(70000).u1(1).u1(2).u1(0x80).u1(0x04).r4(1.5f).cn(t).cn(a);
      b.u1(0x0E).i1(-3).i1(2).i1(-6).r4(-1.0f).r4(2.0f);
      b.cn(u).cn(f).cn(f).cn(f).r4(-5.0f).r4(5.0f);
    };
  };
  StdfEncoder encoder;
  for (int order : {kBigEndian, kLittleEndian}) {
    const std::vector<unsigned char> before =
        RecordData(order, kPtr, fill("xyz", "bm", "A", "%9.9f"));
    const std::vector<unsigned char> target =
        RecordData(order, kPtr, fill("vdd", "al", "V", "%7.3f"));
    for (int length = 0; length <= static_cast<int>(target.size()); ++length) {
      SCOPED_TRACE(length);
      PTR fresh;
      fresh.readRecord(order, target.data(), length);
      PTR reused;
      reused.readRecord(order, before.data(), static_cast<int>(before.size()));
      // Set after the first decode; the expectations below require readRecordReused to return them
      // to an empty source file and 0.
      reused.setSourceFile("old.stdf");
      reused.setRecordNumber(9);
      reused.readRecordReused(order, target.data(), length);
      // Both are encoded big-endian whatever the decode order, so the byte strings compare every
      // field at once.
      EXPECT_EQ(encoder.encode(reused, kBigEndian), encoder.encode(fresh, kBigEndian));
      EXPECT_EQ(reused.isOptFlagRead(), fresh.isOptFlagRead());
      EXPECT_EQ(reused.getTest_txt(), fresh.getTest_txt());
      EXPECT_EQ(reused.getC_hlmfmt(), fresh.getC_hlmfmt());
      EXPECT_EQ(reused.getSourceFile(), "");
      EXPECT_EQ(reused.getRecordNumber(), 0);
    }
  }
}

TEST(TestRecordsTest, PtrOptFlagMarksLimitsAsPresent) {
  PTR ptr;
  auto data = RecordData(1, kPtr, [](StdfBuilder& b) {
    // Order 1 with TEST_FLG 0x80, and a record ending right after OPT_FLAG 0x50, which is 0x40
    // together with 0x10.
    b.u4(1).u1(1).u1(1).u1(0x80).u1(0).r4(0).cn("").cn("").u1(0x50);
  });
  ptr.readRecord(1, data.data(), static_cast<int>(data.size()));
  EXPECT_TRUE(ptr.isOptFlagRead());
  EXPECT_TRUE(ptr.isLowLimitNotValid());
  EXPECT_TRUE(ptr.isLowLimitScaleNotValid());
  EXPECT_FALSE(ptr.isHighLimitScaleNotValid());
  EXPECT_TRUE(ptr.isTestFailed());
  EXPECT_FALSE(ptr.isPassFailNotValid());
  ptr.setTestFailed(false);
  // Clearing 0x80 leaves TEST_FLG at zero, as no other bit was set.
  EXPECT_EQ(ptr.getTest_flg(), 0x00);
  ptr.setResultValue(4.0f);
  EXPECT_EQ(ptr.getResult(), 4.0f);
}

TEST(TestRecordsTest, MprWithoutReturnIndexesHasNoIndexArray) {
  MPR mpr;
  auto data = RecordData(2, kMpr, [](StdfBuilder& b) {
    // RTN_ICNT 3 with RSLT_CNT 0 and the states 1, 2, 3 in 0x21, 0x03; the record ends after
    // INCR_IN, before RTN_INDX.
    b.u4(1).u1(1).u1(1).u1(0).u1(0).u2(3).u2(0).u1(0x21).u1(0x03);
    b.cn("t").cn("").u1(0).i1(0).i1(0).i1(0).r4(0).r4(0).r4(0).r4(0);
  });
  mpr.readRecord(2, data.data(), static_cast<int>(data.size()));
  ASSERT_EQ(mpr.getRtn_icnt(), 3);
  EXPECT_EQ(mpr.getRtn_stat(0), 1);
  EXPECT_EQ(mpr.getRtn_stat(1), 2);
  EXPECT_EQ(mpr.getRtn_stat(2), 3);
  EXPECT_EQ(mpr.getRtn_indx(), nullptr);
  // The indexed getter answers 0 when the index array is absent.
  EXPECT_EQ(mpr.getRtn_indx(0), 0);
  EXPECT_NE(mpr.getRtn_rslt(), nullptr);  // zero elements, still allocated

  // Written back, it ends after INCR_IN as its source did: still no indexes.
  StdfEncoder encoder;
  std::vector<unsigned char> same = encoder.encode(mpr, 2);
  EXPECT_EQ(std::vector<unsigned char>(same.begin() + kHeaderSize, same.end()), data);

  // Given a field after RTN_INDX, it is written through the missing indexes, which become zeros,
  // and the record stays well formed.
  mpr.setUnits("V");
  std::vector<unsigned char> bytes = encoder.encode(mpr, 2);
  MPR again;
  again.readRecord(2, bytes.data() + kHeaderSize, static_cast<int>(bytes.size() - kHeaderSize));
  ASSERT_NE(again.getRtn_indx(), nullptr);
  EXPECT_EQ(again.getRtn_indx(2), 0);
  EXPECT_EQ(again.getRtn_stat(2), 3);
}

TEST(TestRecordsTest, MprZeroLengthLeavesIndexNullAndOtherArraysEmpty) {
  MPR mpr;
  const unsigned char none[1] = {0};
  // A zero-length read leaves RTN_INDX null but allocates the state and result arrays; clear
  // releases both and nulls them.
  mpr.readRecord(2, none, 0);
  EXPECT_EQ(mpr.getRtn_indx(), nullptr);
  EXPECT_NE(mpr.getRtn_stat(), nullptr);
  EXPECT_NE(mpr.getRtn_rslt(), nullptr);
  mpr.clear();
  EXPECT_EQ(mpr.getRtn_stat(), nullptr);
  EXPECT_EQ(mpr.getRtn_rslt(), nullptr);
}

std::vector<unsigned char> FtrUpToFailPin(int order, unsigned short bits,
                                          const std::vector<uint8_t>& pins) {
  return RecordData(order, kFtr, [&](StdfBuilder& b) {
    // The fixed FTR fields through PGM_ICNT make 38 bytes, with both counts zero, so no index or
    // state arrays come before FAIL_PIN.
    b.u4(1).u1(1).u1(1).u1(0).u1(0).u4(0).u4(0).u4(0).u4(0).i4(0).i4(0).i2(0).u2(0).u2(0);
    b.dn(bits, pins);
  });
}

TEST(TestRecordsTest, FtrFailPinKeepsWholeBytesAndTheirCount) {
  FTR ftr;
  // 20 bits round up to three bytes, which the record keeps along with their count.
  auto data = FtrUpToFailPin(1, 20, {1, 2, 3});
  ftr.readRecord(1, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(ftr.getFailPinEntryCount(), 3);
  EXPECT_EQ(ftr.getFail_pin()[2], 3);
  EXPECT_EQ(ftr.getSpin_map(), nullptr);

  FTR cut;  // FAIL_PIN promises three bytes, the record holds one
  auto shortData = FtrUpToFailPin(2, 20, {7});
  cut.readRecord(2, shortData.data(), static_cast<int>(shortData.size()));
  // Only the one byte actually present is kept and counted.
  EXPECT_EQ(cut.getFailPinEntryCount(), 1);
  EXPECT_EQ(cut.getFail_pin()[0], 7);

  FTR before;  // ends before FAIL_PIN
  // 38 bytes is exactly the fixed part, so FAIL_PIN is never reached.
  before.readRecord(2, shortData.data(), 38);
  EXPECT_EQ(before.getFail_pin(), nullptr);
  EXPECT_EQ(before.getFailPinEntryCount(), 0);
}

TEST(TestRecordsTest, FtrUnitsIsOneSharedEmptyString) {
  FTR a;
  FTR b;
  EXPECT_EQ(a.getUnits(), "");
  // The same address from two records shows one shared string rather than a member per record.
  EXPECT_EQ(&a.getUnits(), &b.getUnits());
}

TEST(TestRecordsTest, FtrClearOperationsHandBlocksOver) {
  FTR ftr;
  auto data = FtrUpToFailPin(2, 16, {9, 8});
  ftr.readRecord(2, data.data(), static_cast<int>(data.size()));
  unsigned char* pins = ftr.getFail_pin();
  unsigned short* rtn = ftr.getRtn_indx();
  // The clear calls null the record's pointers without freeing the blocks, so the caller now owns
  // and deletes them.
  ftr.clearFail_pin();
  ftr.clearRtn_indx();
  EXPECT_EQ(ftr.getFail_pin(), nullptr);
  EXPECT_EQ(ftr.getRtn_indx(), nullptr);
  ftr.clear();  // releases the rest; the taken blocks stay alive
  EXPECT_EQ(pins[1], 8);
  delete[] pins;
  delete[] rtn;

  unsigned char* map = new unsigned char[2]{1, 2};
  ftr.setSpin_map(map);  // the record owns it now; its destructor releases it
  EXPECT_EQ(ftr.getSpin_map(), map);
}

TEST(TestRecordsTest, FtrWritesItsDataBlocksWithTheEncodersLengths) {
  FTR ftr;
  // 12 bits take two bytes, 0xAB and 0x0C.
  auto data = FtrUpToFailPin(2, 12, {0xAB, 0x0C});
  ftr.readRecord(2, data.data(), static_cast<int>(data.size()));
  StdfEncoder encoder;
  encoder.expectDn(12);
  // Written back, it ends after FAIL_PIN as its source did.
  std::vector<unsigned char> same = encoder.encode(ftr, 2);
  EXPECT_EQ(std::vector<unsigned char>(same.begin() + kHeaderSize, same.end()), data);

  // Given a SPIN_MAP block, it is written through the fields in between.
  ftr.setSpin_map(new unsigned char[1]{0});
  // Queued again because the first encode used up the earlier length; it goes to FAIL_PIN, and
  // SPIN_MAP then finds the queue empty.
  encoder.expectDn(12);
  std::vector<unsigned char> bytes = encoder.encode(ftr, 2);
  // FAIL_PIN as read, then seven empty texts, PATG_NUM and an empty SPIN_MAP.
  std::vector<unsigned char> tail(bytes.end() - 14, bytes.end());
  // Length 12 as two little-endian bytes, the two FAIL_PIN bytes, seven zero-length texts, a zero
  // PATG_NUM byte and SPIN_MAP's zero length in two bytes.
  EXPECT_EQ(tail, (std::vector<unsigned char>{12, 0, 0xAB, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TestRecordsTest, RecordLongerThanRecLenCanHoldIsNotWritten) {
  // 47 bytes of fixed fields and four per result: 16372 results fill REC_LEN exactly.
  StdfEncoder encoder;
  MPR mpr;
  // 47 + 4 * 16372 = 65535, the largest value REC_LEN can hold.
  mpr.setRslt_cnt(16372);
  std::vector<unsigned char> fits = encoder.encode(mpr, kLittleEndian);
  ASSERT_EQ(fits.size(), size_t{kHeaderSize + 65535});
  EXPECT_EQ(fits[0], 0xFF);
  EXPECT_EQ(fits[1], 0xFF);

  for (unsigned short count : {16373, 20000}) {
    SCOPED_TRACE(count);
    // 16373 needs 65539 bytes and 20000 needs 80047, more than 16 bits hold; the message still
    // reports the full count.
    mpr.setRslt_cnt(count);
    ::testing::internal::CaptureStderr();
    std::vector<unsigned char> refused = encoder.encode(mpr, kLittleEndian);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.empty());
    // Type 15, subtype 15 is the MPR's record code.
    EXPECT_EQ(err, "Record too long to write with type 15, subtype 15: " +
                       std::to_string(47 + 4 * count) + " data bytes\n");
  }
}

TEST(TestRecordsTest, TestTextSettersTakeAString) {
  std::string text = "leak";
  PTR ptr;
  // Passing a std::string variable checks that the setters accept one directly.
  ptr.setTest_txt(text);
  MPR mpr;
  mpr.setTest_txt(text);
  mpr.setUnits_in(text);
  FTR ftr;
  ftr.setTest_txt(text);
  EXPECT_EQ(ptr.getTest_txt(), "leak");
  EXPECT_EQ(mpr.getUnits_in(), "leak");
  EXPECT_EQ(ftr.getTest_txt(), "leak");
}

}  // namespace
}  // namespace vantu
