// The generic data record: typed values, unknown codes, short records and the text form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/part_records.h"
#include "support/stdf_builder.h"
#include "tools/encoder/stdf_encoder.h"

namespace vantu {
namespace {

using testing::StdfBuilder;

// Builds a whole GDR with the builder, then drops the first kHeaderSize bytes, so the result is
// only the record body that readRecord is given; fill writes FLD_CNT and the typed fields in the
// chosen byte order.
std::vector<unsigned char> GdrData(int order, void (*fill)(StdfBuilder&)) {
  StdfBuilder b(order);
  b.begin(kGdr);
  fill(b);
  b.end();
  return std::vector<unsigned char>(b.bytes().begin() + kHeaderSize, b.bytes().end());
}

// Copies exactly len bytes into a heap buffer of that size, so a read beyond len leaves the
// allocation instead of landing on later bytes of data; with len zero one byte is allocated and
// nothing is copied.
void Decode(GDR& gdr, int order, const std::vector<unsigned char>& data, size_t len) {
  std::unique_ptr<unsigned char[]> exact(new unsigned char[len ? len : 1]);
  if (len) std::memcpy(exact.get(), data.data(), len);
  gdr.readRecord(order, exact.get(), static_cast<int>(len));
}

TEST(GdrTest, ValuesAreReadByTheirTypeCodes) {
  for (int order : {1, 2}) {
    GDR gdr;
    auto data =
        GdrData(order, [](StdfBuilder& b) { b.u2(3).u1(1).u1(7).u1(4).u1(0xFF).u1(13).u1(0x05); });
    Decode(gdr, order, data, data.size());
    EXPECT_EQ(gdr.getFld_cnt(), 3);
    EXPECT_EQ(gdr.getUnsignedValue(0), 7ul);
    EXPECT_EQ(gdr.getSignedValue(1), -1);
    EXPECT_EQ(gdr.getUnsignedValue(2), 5ul);
    EXPECT_EQ(gdr.toString(), "values=7,-1,5");
  }
}

TEST(GdrTest, TextFormCoversEveryCode) {
  GDR gdr;
  auto data = GdrData(1, [](StdfBuilder& b) {
    b.u2(13);
    b.u1(0);                                  // pad: prints nothing
    b.u1(2).u2(65535).u1(3).u4(4000000000u);  // U*2, U*4
    b.u1(5).i2(-2).u1(6).i4(-70000);          // I*2, I*4
    b.u1(7).r4(1.5f).u1(8).r8(1e10);          // R*4, R*8
    b.u1(10).cn("ab").u1(11).cn("xy");        // C*n, B*n
    b.u1(12).dn(24, {'d', 0, 'e'});           // D*n: up to its first zero byte
    b.u1(13).u1(0xF3);                        // N*1: low four bits
    b.u1(7).r4(0.25f).u1(1).u1(9);
  });
  Decode(gdr, 1, data, data.size());
  // Thirteen items, one per field: the pad gives the empty first item, so the text starts
  // "values=," and the last two fields give 0.25 and 9.
  EXPECT_EQ(gdr.toString(), "values=,65535,4000000000,-2,-70000,1.5,1e+10,ab,xy,d,3,0.25,9");
  // Text getters index the decoded fields: 7 is the C*n, 8 the B*n and 9 the D*n.
  EXPECT_STREQ(gdr.getText(7), "ab");
  EXPECT_STREQ(gdr.getText(8), "xy");
  EXPECT_STREQ(gdr.getText(9), "d");
  EXPECT_EQ(gdr.getText(1), nullptr);  // not a text field
  EXPECT_EQ(gdr.getFieldType(9), 12);
}

TEST(GdrTest, UnknownCodesAreReportedAndSkipOnlyTheirTypeByte) {
  GDR gdr;
  // Field 0 is code 9 with no value taken, field 1 is code 1 holding 42, and field 2 is code 20 at
  // the end; had code 9 taken a byte, the 1 would be lost and 42 read as a type code.
  auto data = GdrData(2, [](StdfBuilder& b) { b.u2(3).u1(9).u1(1).u1(42).u1(20); });
  ::testing::internal::CaptureStderr();
  Decode(gdr, 2, data, data.size());
  std::string err = ::testing::internal::GetCapturedStderr();
  // One line is printed per record: it names the first unknown code and adds the total of unknown
  // codes.
  EXPECT_EQ(err, "Unknown variable field type 9 (2 unknown field types in this record)\n");
  ASSERT_EQ(gdr.getFieldCount(), 3);
  EXPECT_EQ(gdr.getFieldType(0), 9);
  // An unknown field still takes a slot, reads as 0 and prints as an empty item.
  EXPECT_EQ(gdr.getUnsignedValue(0), 0ul);
  EXPECT_EQ(gdr.getUnsignedValue(1), 42ul);
  EXPECT_EQ(gdr.toString(), "values=,42,");
}

TEST(GdrTest, ADamagedRecordReportsItsUnknownCodesOnOneLine) {
  GDR gdr;
  auto data = GdrData(1, [](StdfBuilder& b) {
    // 60000 fits FLD_CNT's two bytes, and each of the 60000 codes is the unknown 9.
    b.u2(60000);
    for (int i = 0; i < 60000; ++i) b.u1(9);
  });
  ::testing::internal::CaptureStderr();
  Decode(gdr, 1, data, data.size());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unknown variable field type 9 (60000 unknown field types in this record)\n");
  EXPECT_EQ(gdr.getFieldCount(), 60000);

  GDR one;  // a single unknown code keeps the plain line
  // Code 14 is the only unknown; code 1 with 5 follows it.
  auto single = GdrData(1, [](StdfBuilder& b) { b.u2(2).u1(14).u1(1).u1(5); });
  ::testing::internal::CaptureStderr();
  Decode(one, 1, single, single.size());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown variable field type 14\n");
}

TEST(GdrTest, FieldsTheRecordCannotHoldAreLeftOut) {
  GDR gdr;
  // FLD_CNT promises five fields; the record holds one whole U*4 and a cut U*2.
  auto data = GdrData(2, [](StdfBuilder& b) { b.u2(5).u1(3).u4(77).u1(2).u1(0x01); });
  Decode(gdr, 2, data, data.size());
  // getFld_cnt keeps the promised count, while getFieldCount counts only decoded fields; the U*2
  // with one of its two bytes is dropped.
  EXPECT_EQ(gdr.getFld_cnt(), 5);
  EXPECT_EQ(gdr.getFieldCount(), 1);
  EXPECT_EQ(gdr.toString(), "values=77");
  EXPECT_EQ(gdr.getFieldType(3), 0);  // past the decoded fields
  EXPECT_EQ(gdr.getUnsignedValue(3), 0ul);
}

TEST(GdrTest, CutTextsAndBlocksKeepTheBytesInsideTheRecord) {
  GDR gdr;
  // C*n length 9, but only 'a' and 'b' follow; the text keeps what is present.
  auto data = GdrData(2, [](StdfBuilder& b) { b.u2(2).u1(10).raw({9, 'a', 'b'}); });
  Decode(gdr, 2, data, data.size());
  EXPECT_EQ(gdr.toString(), "values=ab");

  GDR block;
  // A D*n of 64 bits promises eight bytes, and only two follow.
  auto dn = GdrData(1, [](StdfBuilder& b) { b.u2(1).u1(12).u2(64).raw({'x', 'y'}); });
  Decode(block, 1, dn, dn.size());
  EXPECT_EQ(block.toString(), "values=xy");
  EXPECT_STREQ(block.getText(0), "xy");
}

TEST(GdrTest, EveryPrefixDecodesInsideItsBytes) {
  auto data = GdrData(1, [](StdfBuilder& b) {
    b.u2(7).u1(8).r8(2.0).u1(10).cn("text").u1(12).dn(16, {1, 2}).u1(6).i4(-1).u1(0).u1(11);
    b.cn("b");
  });
  // Each length from zero to the full size cuts the record at a different point, inside a count, a
  // type code or a value; each cut must still decode and print.
  for (size_t len = 0; len <= data.size(); ++len) {
    GDR gdr;
    Decode(gdr, 1, data, len);
    std::string text = gdr.toString();
    // rfind from position 0 only matches at the start, so this checks that the text begins with
    // "values=".
    EXPECT_EQ(text.rfind("values=", 0), 0u) << len;
  }
}

TEST(GdrTest, ZeroLengthAndEmptyRecordsHaveNoFields) {
  GDR gdr;
  // The one-byte buffer gives a valid pointer while the length passed is zero.
  const unsigned char none[1] = {0};
  gdr.readRecord(2, none, 0);
  EXPECT_EQ(gdr.getFld_cnt(), 0);
  EXPECT_EQ(gdr.toString(), "values=");
}

TEST(GdrTest, GdrWritesNothing) {
  GDR gdr;
  gdr.setFld_cnt(3);
  StdfEncoder encoder;
  // The encoder gives no bytes for a GDR, even with FLD_CNT set.
  EXPECT_TRUE(encoder.encode(gdr, 2).empty());
  EXPECT_EQ(gdr.getFieldCount(), 0);  // setting FLD_CNT leaves the lists alone
}

}  // namespace
}  // namespace vantu
