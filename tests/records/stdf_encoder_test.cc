// The test and tool encoder: every field type in both byte orders, nibble packing, D*n lengths.
#include "tools/encoder/stdf_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(StdfEncoderTest, NumbersFollowTheByteOrder) {
  // Order 1 writes the most significant byte first and order 2 the least: 0x0102 gives 1, 2 or 2,
  // 1, -2 as I*2 is 0xFFFE, 1.0f is 0x3F800000 and 1.0 is 0x3FF0 followed by six zero bytes.
  for (int order : {1, 2}) {
    StdfEncoder e;
    Bytes out;
    e.writeU2(out, 0x0102, 2, order);
    e.writeI2(out, -2, 2, order);
    e.writeU4(out, 0x01020304ul, order);
    e.writeI4(out, -1, order);
    e.writeR4(out, 1.0f, order);
    e.writeR8(out, 1.0, order);
    Bytes expected = order == 1
                         ? Bytes{1,    2,    0xFF, 0xFE, 1,    2,    3, 4, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x3F, 0x80, 0,    0,    0x3F, 0xF0, 0, 0, 0,    0,    0,    0}
                         : Bytes{2, 1, 0xFE, 0xFF, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0,    0,    0xF0, 0x3F};
    EXPECT_EQ(out, expected) << order;
  }
}

TEST(StdfEncoderTest, TextsAreEncodedFromTheStringItself) {
  StdfEncoder e;
  Bytes out;
  e.writeCn(out, "ab", 99, 2);  // the size argument is ignored
  e.writeC1(out, "", 1, 2);
  e.writeC1(out, "xy", 1, 2);
  e.writeBn(out, "", 0, 2);
  // The empty C*1 comes out as a space, the two-character one as its first character only, and the
  // empty B*n as its lone zero length byte.
  EXPECT_EQ(out, (Bytes{2, 'a', 'b', ' ', 'x', 0}));
  Bytes longText;
  e.writeCn(longText, std::string(300, 'z'), 0, 2);
  EXPECT_EQ(longText.size(), 256u);
  // Three hundred characters are cut to 255, so the length byte plus the text make 256 bytes.
  EXPECT_EQ(longText[0], 255);
}

TEST(StdfEncoderTest, NibblesPackLowFirstAndOddArraysCloseTheirByte) {
  StdfEncoder e;
  Bytes out;
  for (unsigned char n : {1, 2, 3}) e.writeN1(out, n, 0, 2);
  e.endN1(3, out);
  for (unsigned char n : {4, 5}) e.writeN1(out, n, 0, 2);
  e.endN1(2, out);
  e.endN1(0, out);
  // 1 and 2 share 0x21, low nibble first; 3 waits alone until endN1(3) closes its byte as 0x03,
  // while the even and the empty array add nothing.
  EXPECT_EQ(out, (Bytes{0x21, 0x03, 0x54}));
}

TEST(StdfEncoderTest, DnLengthsComeFromTheQueue) {
  StdfEncoder e;
  const unsigned char block[] = {0xAA, 0xBB, 0xCC};
  Bytes out;
  e.expectDn(12);
  e.expectDn(8);
  e.writeDn(out, block, 0, 1);    // 12 bits: two bytes
  e.writeDn(out, nullptr, 0, 2);  // no block: zero bytes
  e.writeDn(out, block, 0, 2);    // queue empty: an empty D*n
  EXPECT_EQ(out, (Bytes{0, 12, 0xAA, 0xBB, 8, 0, 0, 0, 0}));
  EXPECT_EQ(e.pendingDn(), 0u);
}

}  // namespace
}  // namespace vantu
