// Part, summary and free-form records: PRR flags and fields, short TSR, BPS/DTR text, EPS, DTR
// writing.
#include "records/part_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stdf_builder.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu {
namespace {

using testing::RecordData;
using testing::StdfBuilder;

TEST(PartRecordsTest, PrrPartFlagBits) {
  struct Case {
    unsigned char flags;
    bool failed;
    bool notValid;
  };
  // 0x08 alone sets the failed bit, 0x10 alone the not-valid bit, 0x07 sets neither and 0xFF both.
  for (Case c : {Case{0x08, true, false}, Case{0x10, false, true}, Case{0x07, false, false},
                 Case{0xFF, true, true}}) {
    PRR prr;
    prr.setPart_flg(c.flags);
    EXPECT_EQ(prr.isPartFailed(), c.failed) << int(c.flags);
    EXPECT_EQ(prr.isPassFailNotValid(), c.notValid) << int(c.flags);
  }
  PRR prr;
  prr.setPart_flg(0x01);
  // The setters change only their own bit: 0x01 with 0x08 and 0x10 gives 0x19, and clearing the
  // failed bit leaves 0x11.
  prr.setPartFailed(true);
  prr.setPassFailNotValid(true);
  EXPECT_EQ(prr.getPart_flg(), 0x19);
  prr.setPartFailed(false);
  EXPECT_EQ(prr.getPart_flg(), 0x11);
}

TEST(PartRecordsTest, PrrCoordinatesAreSignedAndPartFixStopsAtZero) {
  PRR prr;
  auto data = RecordData(1, kPrr, [](StdfBuilder& b) {
    // X_COORD is raw 0xFFFF, read signed as -1; after the two empty texts, PART_FIX is a length of
    // 3 with bytes 0x01, 0x00, 0x02.
    b.u1(1).u1(1).u1(0).u2(1).u2(1).u2(1).raw({0xFF, 0xFF}).i2(5).u4(0);
    b.cn("").cn("").raw({3, 0x01, 0x00, 0x02});
  });
  prr.readRecord(1, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(prr.getX_coord(), -1);
  EXPECT_EQ(prr.getY_coord(), 5);
  // PART_FIX keeps bytes only up to its first zero byte, here a single byte.
  EXPECT_EQ(prr.getPart_fix(), std::string(1, '\x01'));
}

TEST(PartRecordsTest, TsrEndingAfterAlarmCountKeepsLaterDefaults) {
  TSR tsr;
  auto data =
      RecordData(2, kTsr, [](StdfBuilder& b) { b.u1(1).u1(1).c1("F").u4(7).u4(8).u4(9).u4(10); });
  // Head, site, TEST_TYP and four U*4 counts: 1 + 1 + 1 + 16 = 19 bytes, ending right after
  // ALRM_CNT.
  ASSERT_EQ(data.size(), 19u);
  tsr.readRecord(2, data.data(), 19);
  EXPECT_EQ(tsr.getAlrm_cnt(), 10ul);
  EXPECT_EQ(tsr.getTest_nam(), "");
  EXPECT_EQ(tsr.getTest_tim(), 0.0f);
  EXPECT_EQ(tsr.getTest_min(), 0.0f);
  EXPECT_EQ(tsr.getTest_max(), 0.0f);
  EXPECT_EQ(tsr.getTst_sums(), 0.0f);
  EXPECT_EQ(tsr.getTst_sqrs(), 0.0f);
}

TEST(PartRecordsTest, DtrTextStopsAtZeroAndEmptyRecordGivesEmptyText) {
  DTR dtr;
  // Length 6 with a zero byte after "ab".
  auto data = RecordData(2, kDtr, [](StdfBuilder& b) { b.raw({6, 'a', 'b', 0, 'c', 'd', 'e'}); });
  dtr.readRecord(2, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(dtr.getText_dat(), "ab");
  DTR empty;
  empty.readRecord(2, data.data(), 0);
  EXPECT_EQ(empty.getText_dat(), "");
  DTR cut;  // the length byte promises more than the record holds
  // Three bytes hold the length byte plus "ab".
  cut.readRecord(2, data.data(), 3);
  EXPECT_EQ(cut.getText_dat(), "ab");
}

TEST(PartRecordsTest, EpsDecodesNothingAndWritesItsHeaderOnly) {
  EPS eps;
  const unsigned char junk[] = {1, 2, 3};
  // Any bytes given to EPS are ignored.
  eps.readRecord(2, junk, 3);
  StdfEncoder encoder;
  // Only the four header bytes, with a zero body length.
  EXPECT_EQ(encoder.encode(eps, 2), (std::vector<unsigned char>{0, 0, 20, 20}));
  EXPECT_TRUE(eps.getAttributeNames().empty());
}

TEST(PartRecordsTest, DtrWritesWhatTheHeaderWriterAndItsDataWouldGive) {
  for (int order : {1, 2}) {
    DTR dtr;
    dtr.setText_dat("QUALDATA: lot=7");
    StdfEncoder encoder;
    std::vector<unsigned char> bytes = encoder.encode(dtr, order);

    // open_memstream fills buf and size when the stream is closed, so fclose comes before they are
    // read, and buf is freed afterwards.
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    // 16 is the body length: one length byte plus the 15 characters.
    dtr.writeHeader(f, 16, 50, 30, encoder, order);
    std::fclose(f);
    std::vector<unsigned char> expected(buf, buf + size);
    std::free(buf);
    // The body is the C*n length 15 followed by the text.
    expected.push_back(15);
    for (char ch : std::string("QUALDATA: lot=7"))
      expected.push_back(static_cast<unsigned char>(ch));
    EXPECT_EQ(bytes, expected);
  }
}

TEST(PartRecordsTest, BpsKeepsItsSequenceName) {
  BPS bps;
  auto data = RecordData(1, kBps, [](StdfBuilder& b) { b.cn("flow_a"); });
  bps.readRecord(1, data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(bps.getSeq_name(), "flow_a");
}

}  // namespace
}  // namespace vantu
