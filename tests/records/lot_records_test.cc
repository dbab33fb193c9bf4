// Lot, wafer, site, bin and pin records: short records, counted arrays and writing.
#include "records/lot_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stdf_builder.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu {
namespace {

using testing::RecordData;
using testing::StdfBuilder;

template <typename R>
void Decode(R& rec, int order, const std::vector<unsigned char>& data) {
  // Hands the vector's bytes and size to readRecord with the given byte order.
  rec.readRecord(order, data.data(), static_cast<int>(data.size()));
}

TEST(LotRecordsTest, FarFieldsDoNotDependOnTheByteOrder) {
  // CPU_TYP and STDF_VER are single bytes, so orders 0, 1 and 2 all read 2 and 4.
  const unsigned char bytes[] = {2, 4};
  for (int order : {0, 1, 2}) {
    FARRecord far;
    far.readRecord(order, bytes, 2);
    EXPECT_EQ(far.getCpu_type(), 2);
    EXPECT_EQ(far.getStdf_ver(), 4);
  }
}

TEST(LotRecordsTest, HbrEndingAfterItsCountLeavesTheTextsEmpty) {
  HBR hbr;
  // HEAD_NUM, SITE_NUM, HBIN_NUM 7 and HBIN_CNT 99, then the record ends before HBIN_PF and
  // HBIN_NAM.
  Decode(hbr, 2, RecordData(2, kHbr, [](StdfBuilder& b) { b.u1(1).u1(1).u2(7).u4(99); }));
  EXPECT_EQ(hbr.getHbin_cnt(), 99ul);
  EXPECT_EQ(hbr.getHbin_pf(), "");
  EXPECT_EQ(hbr.getHbin_nam(), "");
}

TEST(LotRecordsTest, MirWithoutItsLastTextKeepsEveryEarlierField) {
  MIR mir;
  Decode(mir, 1, RecordData(1, kMir, [](StdfBuilder& b) {
           // The eight fixed fields, then 29 of the 30 texts, so only SUPR_NAM is absent.
           b.u4(1).u4(2).u1(3).c1("A").c1("B").c1("C").u2(4).c1("D");
           for (int i = 0; i < 29; ++i) b.cn("t" + std::to_string(i));
         }));
  EXPECT_EQ(mir.getLot_id(), "t0");
  EXPECT_EQ(mir.getSerl_num(), "t28");
  EXPECT_EQ(mir.getSupr_nam(), "");
}

TEST(LotRecordsTest, PlrArraysAreAllocatedForTheCountEvenWhenShort) {
  PLR plr;
  // GRP_CNT 2 and its two GRP_INDX values; GRP_MODE, GRP_RADX and the four text arrays are cut
  // off, yet the checks expect arrays sized for two, holding zeros and empty texts.
  Decode(plr, 2, RecordData(2, kPlr, [](StdfBuilder& b) { b.u2(2).u2(5).u2(6); }));
  ASSERT_EQ(plr.getGrp_cnt(), 2);
  EXPECT_EQ(plr.getGrp_indx(0), 5);
  EXPECT_EQ(plr.getGrp_indx(1), 6);
  ASSERT_NE(plr.getGrp_mode(), nullptr);
  EXPECT_EQ(plr.getGrp_mode(1), 0);
  EXPECT_EQ(plr.getGrp_radx(1), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(plr.getPgm_char(i), "");
    EXPECT_EQ(plr.getRtn_char(i), "");
    EXPECT_EQ(plr.getPgm_chal(i), "");
    EXPECT_EQ(plr.getRtn_chal(i), "");
  }
}

TEST(LotRecordsTest, SdrWithoutSitesStillDecodesItsTexts) {
  SDR sdr;
  Decode(sdr, 2, RecordData(2, kSdr, [](StdfBuilder& b) {
           // HEAD_NUM 1, SITE_GRP 2, SITE_CNT 0; no site numbers follow, so the 16 texts come
           // right after the count.
           b.u1(1).u1(2).u1(0);
           for (int i = 0; i < 16; ++i) b.cn("x" + std::to_string(i));
         }));
  EXPECT_NE(sdr.getSite_num(), nullptr);
  EXPECT_EQ(sdr.getHand_typ(), "x0");
  EXPECT_EQ(sdr.getExtr_id(), "x15");
}

TEST(LotRecordsTest, CountBeyondTheBytesLeavesMissingElementsZero) {
  RDR rdr;
  // NUM_BINS 1000, one whole U*2 of 3, and a single stray byte too short for a second element.
  Decode(rdr, 1, RecordData(1, kRdr, [](StdfBuilder& b) { b.u2(1000).u2(3).u1(9); }));
  ASSERT_EQ(rdr.getNum_bins(), 1000);
  EXPECT_EQ(rdr.getRtst_bin(0), 3);
  EXPECT_EQ(rdr.getRtst_bin(1), 0);  // cut element: absent
  EXPECT_EQ(rdr.getRtst_bin(999), 0);
}

TEST(LotRecordsTest, WcrSignedCenterFromLittleEndianBytes) {
  WCR wcr;
  Decode(wcr, 2, RecordData(2, kWcr, [](StdfBuilder& b) {
           // WAFR_SIZ, DIE_HT, DIE_WID, WF_UNITS and WF_FLAT, then CENTER_X as raw bytes; low byte
           // first, 0xFF and 0xFE form 0xFEFF, which is -257 as a signed 16-bit value.
           b.r4(1).r4(1).r4(1).u1(0).c1("U").raw({0xFF, 0xFE});
         }));
  EXPECT_EQ(wcr.getCenter_x(), -257);
}

TEST(LotRecordsTest, WritingFillsEmptyCharacterFieldsWithSpaces) {
  StdfEncoder encoder;
  HBR hbr;
  // The encoder writes back into the record: after encoding, the empty HBIN_PF reads as a space.
  encoder.encode(hbr, 2);
  EXPECT_EQ(hbr.getHbin_pf(), " ");
  MIR mir;
  std::vector<unsigned char> bytes = encoder.encode(mir, 2);
  EXPECT_EQ(mir.getMode_cod(), " ");
  EXPECT_EQ(mir.getCmod_cod(), " ");
  // SETUP_T, START_T, STAT_NUM, then the C*1 MODE_COD as a space.
  EXPECT_EQ(bytes[kHeaderSize + 9], ' ');
}

TEST(LotRecordsTest, ArraysBuiltThroughSettersWithoutStorageWriteZeros) {
  StdfEncoder encoder;
  PGR pgr;
  // INDX_CNT is set without storing any PMR_INDX values, so the writer has to supply zeros for
  // them.
  pgr.setIndx_cnt(2);
  pgr.setGrp_nam("g");
  std::vector<unsigned char> bytes = encoder.encode(pgr, 2);
  // GRP_INDX, GRP_NAM "g", INDX_CNT 2, then two zero PMR_INDX values.
  EXPECT_EQ(bytes, (std::vector<unsigned char>{10, 0, 1, 62, 0, 0, 1, 'g', 2, 0, 0, 0, 0, 0}));
  PLR plr;
  plr.setGrp_cnt(1);
  // Header, GRP_CNT 2, one GRP_INDX 2, one GRP_MODE 2, one GRP_RADX 1, and four one-byte lengths
  // for the empty texts.
  EXPECT_EQ(encoder.encode(plr, 2).size(), size_t{kHeaderSize + 2 + 2 + 2 + 1 + 4});
}

}  // namespace
}  // namespace vantu
