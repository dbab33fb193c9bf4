// Field decoders and the bounded cursor: byte cases in both byte orders, an unknown order, and
// every truncation of a field.
#include "records/field_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/field_cursor.h"

namespace vantu {
namespace {

// Copies bytes into a heap block of exactly their size, so that a read past the end is caught.
std::unique_ptr<unsigned char[]> Exact(const std::vector<unsigned char>& bytes) {
  // At least one byte is allocated, so an empty vector still gives a usable pointer.
  std::unique_ptr<unsigned char[]> p(new unsigned char[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

struct NumberCase {
  std::vector<unsigned char> bytes;
  int byteOrder;
  // Expected value, or 0 when the byte order is neither 1 nor 2.
  unsigned long u2;  // of the first two bytes
  unsigned long u4;  // of the first four bytes
};

// Order 1 reads the bytes as big-endian (0x0102) and order 2 as little-endian (0x0201). Orders 0
// and 3 give 0, yet lastFieldSize is still 2 or 4.
TEST(FieldCodecTest, IntegersFollowTheByteOrder) {
  const NumberCase cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 1, 0x0102, 0x01020304},
      {{0x01, 0x02, 0x03, 0x04}, 2, 0x0201, 0x04030201},
      {{0x01, 0x02, 0x03, 0x04}, 0, 0, 0},
      {{0x01, 0x02, 0x03, 0x04}, 3, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 1, 0xFFFF, 0xFFFFFFFFul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byteOrder);
    EXPECT_EQ(readU2(c.bytes.data(), 0, c.byteOrder), c.u2);
    EXPECT_EQ(lastFieldSize, 2);
    EXPECT_EQ(readU4(c.bytes.data(), 0, c.byteOrder), c.u4);
    EXPECT_EQ(lastFieldSize, 4);
  }
  const unsigned char at1[] = {9, 0x01, 0x02};
  // From offset 1 the bytes 0x01, 0x02 give 0x0102 = 258 big-endian and 0x0201 = 513
  // little-endian.
  EXPECT_EQ(readU2(at1, 1, 1), 258);
  EXPECT_EQ(readU2(at1, 1, 2), 513);
}

TEST(FieldCodecTest, FloatsTakeTheBitPattern) {
  const unsigned char big[] = {0x3F, 0x80, 0x00, 0x00};
  const unsigned char little[] = {0x00, 0x00, 0x80, 0x3F};
  // The bit pattern 0x3F800000 is 1.0f in IEEE 754, and an unknown order gives 0.0f.
  EXPECT_EQ(readR4(big, 0, 1), 1.0f);
  EXPECT_EQ(readR4(little, 0, 2), 1.0f);
  EXPECT_EQ(readR4(big, 0, 0), 0.0f);
  EXPECT_EQ(lastFieldSize, 4);
  const unsigned char dbig[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  const unsigned char dlittle[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  // 0x3FF0000000000000 is 1.0 as a double, and order 7 is unknown, so it gives 0.0.
  EXPECT_EQ(readR8(dbig, 0, 1), 1.0);
  EXPECT_EQ(readR8(dlittle, 0, 2), 1.0);
  EXPECT_EQ(readR8(dbig, 0, 7), 0.0);
  EXPECT_EQ(lastFieldSize, 8);
}

TEST(FieldCodecTest, TextFieldsStopAtTheFirstZeroByte) {
  const unsigned char empty[] = {0};
  EXPECT_EQ(readCn(empty, 0), "");
  EXPECT_EQ(lastFieldSize, 1);
  const unsigned char cut[] = {5, 'a', 'b', 0, 'c', 'd'};
  // The length byte promises 5 bytes, and text stops at the zero, yet lastFieldSize is 1 + 5 = 6.
  EXPECT_EQ(readCn(cut, 0), "ab");
  EXPECT_EQ(lastFieldSize, 6);
  const unsigned char zero[] = {0};
  const unsigned char space[] = {' '};
  EXPECT_EQ(readC1(zero, 0), "");
  // A C1 of zero is empty, while a space is kept.
  EXPECT_EQ(readC1(space, 0), " ");
  EXPECT_EQ(lastFieldSize, 1);
}

TEST(FieldCodecTest, BoundedTextKeepsOnlyBytesInsideTheRecord) {
  auto data = Exact({4, 'a', 'b'});  // promises four bytes, holds two
  // The third argument is the record length. Only 'a' and 'b' lie inside, yet lastFieldSize is 1 +
  // 4 = 5 as promised.
  EXPECT_EQ(readCn(data.get(), 0, 3), "ab");
  EXPECT_EQ(lastFieldSize, 5);
}

TEST(FieldCodecTest, DnKeepsWholeBytesAndClipsAtTheRecordEnd) {
  {
    auto data = Exact({0x00, 0x09, 0xAA, 0xBB, 0xCC});
    // Arguments are data, offset, byte order and record length. The returned block belongs to the
    // caller and is freed here with delete[].
    std::unique_ptr<unsigned char[]> block(readDn(data.get(), 0, 1, 5));
    // Count 0x0009 read big-endian is 9 bits, which needs two data bytes; 2 count bytes + 2 gives
    // 4.
    EXPECT_EQ(lastFieldSize, 4);  // 9 bits: two bytes
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(block[1], 0xBB);
  }
  {
    auto data = Exact({0x09, 0x00, 0xAA});
    // The count read little-endian is 9, but a record length of 3 leaves one data byte: 2 + 1 = 3.
    std::unique_ptr<unsigned char[]> block(readDn(data.get(), 0, 2, 3));
    EXPECT_EQ(lastFieldSize, 3);  // only one data byte is inside
    EXPECT_EQ(block[0], 0xAA);
  }
  {
    auto data = Exact({0x09, 0x00});
    // With no data bytes inside the record, a block is still returned.
    std::unique_ptr<unsigned char[]> block(readDn(data.get(), 0, 2, 2));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(lastFieldSize, 2);
  }
}

// One cursor read of a field, applied to every prefix of its bytes.
struct TruncationCase {
  const char* name;
  std::vector<unsigned char> bytes;  // the whole field, little-endian
  // Reads the field; returns the decoded value as text, or "absent".
  std::string (*read)(FieldCursor&);
  std::string whole;    // value of the whole field
  std::string partial;  // value when cut (numbers: absent; text: the bytes inside)
};

// Calls the given cursor member and prints "absent" when it reports false. Otherwise
// std::to_string prints the value, so floats show six decimals ("1.000000").
template <typename T>
std::string Num(FieldCursor& c, bool (FieldCursor::*read)(T&)) {
  T v{};
  if (!(c.*read)(v)) return "absent";
  return std::to_string(v);
}

// Each field is read from every prefix length, little-endian (order 2). The wholes are 0x1234 =
// 4660, i2 0xFEFF = -257, 0x80000001 = 2147483649 and i4 0xFFFFFFFE = -2. A cut number is absent,
// while a cut cn keeps the bytes inside: length 3 of {3,'x','y','z'} gives "xy".
TEST(FieldCursorTest, CutFieldsCountAsAbsentOrKeepTheirBytes) {
  const TruncationCase cases[] = {
      {"u2",
       {0x34, 0x12},
       [](FieldCursor& c) { return Num(c, &FieldCursor::u2); },
       "4660",
       "absent"},
      {"i2",
       {0xFF, 0xFE},
       [](FieldCursor& c) { return Num(c, &FieldCursor::i2); },
       "-257",
       "absent"},
      {"u4",
       {1, 0, 0, 0x80},
       [](FieldCursor& c) { return Num(c, &FieldCursor::u4); },
       "2147483649",
       "absent"},
      {"i4",
       {0xFE, 0xFF, 0xFF, 0xFF},
       [](FieldCursor& c) { return Num(c, &FieldCursor::i4); },
       "-2",
       "absent"},
      {"r4",
       {0, 0, 0x80, 0x3F},
       [](FieldCursor& c) { return Num(c, &FieldCursor::r4); },
       "1.000000",
       "absent"},
      {"r8",
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
       [](FieldCursor& c) { return Num(c, &FieldCursor::r8); },
       "1.000000",
       "absent"},
      {"cn",
       {3, 'x', 'y', 'z'},
       [](FieldCursor& c) {
         std::string s = "untouched";
         return c.cn(s) ? s : std::string("absent");
       },
       "xyz",
       "prefix"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (size_t len = 0; len <= tc.bytes.size(); ++len) {
      // The allocation holds the whole field; the cursor's length argument sets the bound.
      auto data = Exact(tc.bytes);
      FieldCursor c(data.get(), static_cast<int>(len), 2);
      std::string got = tc.read(c);
      if (len == 0) {
        EXPECT_EQ(got, "absent");
      } else if (len == tc.bytes.size()) {
        EXPECT_EQ(got, tc.whole);
      } else if (tc.partial == "prefix") {
        EXPECT_EQ(got, std::string(tc.bytes.begin() + 1, tc.bytes.begin() + len));
      } else {
        EXPECT_EQ(got, "absent") << "len " << len;
      }
      EXPECT_FALSE(c.more()) << "len " << len;  // a cut field leaves nothing for later fields
    }
  }
}

// After u1 takes the only byte, failed reads leave their outputs and lastFieldSize (set to the
// marker 99) unchanged.
TEST(FieldCursorTest, AbsentFieldsKeepTheirValueAndLastFieldSize) {
  auto data = Exact({7});
  FieldCursor c(data.get(), 1, 1);
  unsigned char a = 0;
  EXPECT_TRUE(c.u1(a));
  EXPECT_EQ(a, 7);
  lastFieldSize = 99;
  unsigned short b = 42;
  std::string s = "keep";
  EXPECT_FALSE(c.u2(b));
  EXPECT_FALSE(c.cn(s));
  EXPECT_EQ(b, 42);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(lastFieldSize, 99);
}

// With order 0 a number read succeeds and yields 0 but still consumes its two bytes, so cn starts
// at the length byte 2 and reads "ok".
TEST(FieldCursorTest, UnknownByteOrderGivesZeroNumbersButKeepsText) {
  auto data = Exact({0x12, 0x34, 2, 'o', 'k'});
  FieldCursor c(data.get(), 5, 0);
  unsigned short v = 9;
  std::string s;
  EXPECT_TRUE(c.u2(v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(c.cn(s));
  EXPECT_EQ(s, "ok");
}

// 0x21 gives nibbles 1 then 2, and 0x43 gives 3 from its low half. Three nibbles take two bytes,
// so the position ends at 2, while two nibbles take one byte.
TEST(FieldCursorTest, NibbleArraysTakeLowNibbleFirst) {
  auto data = Exact({0x21, 0x43, 0x99});
  FieldCursor c(data.get(), 3, 2);
  unsigned char n[3] = {};
  c.nibbles(n, 3);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[1], 2);
  EXPECT_EQ(n[2], 3);
  EXPECT_EQ(c.position(), 2);
  EXPECT_EQ(lastFieldSize, 1);

  FieldCursor even(data.get(), 3, 2);
  unsigned char m[2] = {};
  even.nibbles(m, 2);
  EXPECT_EQ(even.position(), 1);
  EXPECT_EQ(lastFieldSize, 0);
}

// Little-endian {1,0} and {2,0} give 1 and 2. The single cut byte 3 is not read, so the last two
// entries keep their zeros. Likewise a nibble array stops after one byte's two nibbles.
TEST(FieldCursorTest, ArraysStopAtTheRecordEndLeavingZeros) {
  auto data = Exact({1, 0, 2, 0, 3});  // two whole U*2 and one cut
  FieldCursor c(data.get(), 5, 2);
  unsigned short a[4] = {};
  c.u2s(a, 4);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(a[3], 0);

  auto nib = Exact({0x21});
  FieldCursor n(nib.get(), 1, 2);
  unsigned char s[5] = {};
  n.nibbles(s, 5);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 2);
  EXPECT_EQ(s[2], 0);
}

// Two U2s and one R4 take 8 bytes, and the 9th byte, 0x7E, must remain in every order. Order 1
// gives bits 0x3F800000 (1.0f), order 2 gives the byte-swapped pattern, and order 0 gives 0.
TEST(FieldCursorTest, WholeArraysDecodeInEveryByteOrder) {
  auto data = Exact({0x01, 0x02, 0x03, 0x04, 0x3F, 0x80, 0x00, 0x00, 0x7E});
  struct Case {
    int order;
    unsigned short first, second;
  };
  for (Case k : {Case{1, 0x0102, 0x0304}, Case{2, 0x0201, 0x0403}, Case{0, 0, 0}}) {
    FieldCursor c(data.get(), 9, k.order);
    unsigned short a[2] = {9, 9};
    float f[1] = {9.0f};
    c.u2s(a, 2);
    c.r4s(f, 1);
    EXPECT_EQ(a[0], k.first);
    EXPECT_EQ(a[1], k.second);
    uint32_t bits = k.order == 1 ? 0x3F800000u : k.order == 2 ? 0x0000803Fu : 0u;
    float expected;
    std::memcpy(&expected, &bits, 4);
    EXPECT_EQ(f[0], expected);
    unsigned char last = 0;
    EXPECT_TRUE(c.u1(last));  // the arrays consumed exactly their bytes
    EXPECT_EQ(last, 0x7E);
  }
}

// Only one byte of the two-byte bit count is inside, so the field is absent and the block pointer
// stays null.
TEST(FieldCursorTest, DnWhoseBitCountIsCutIsAbsent) {
  auto data = Exact({0x10});
  FieldCursor c(data.get(), 1, 2);
  unsigned char* block = nullptr;
  int kept = -1;
  EXPECT_FALSE(c.dn(block, kept));
  EXPECT_EQ(block, nullptr);
}

}  // namespace
}  // namespace vantu
