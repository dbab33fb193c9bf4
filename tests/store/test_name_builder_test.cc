// Column titles from name parts, and value and unit scaling.
#include "store/test_name_builder.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/test.h"

namespace vantu {
namespace {

// Number 100, name Vdd, and a learnt result exponent of 3. With units scaling on, "V" therefore
// becomes "mV".
vantu::Test MakeVdd(const char* units = "V") {
  vantu::Test test(100, "Vdd");
  test.units = units;
  test.resScale = 3;
  test.hasResScale = true;
  return test;
}

// Parts are joined with "::" and units are shown in parentheses. ColNone adds neither text nor a
// separator, while the unknown value 7 adds an empty piece that still gets separators, giving
// "100::::Vdd". An empty part list falls back to the name.
TEST(TestNameBuilderTest, TitlesFollowTheNameParts) {
  struct Case {
    std::vector<ColNamePart> parts;
    bool scaleUnits;
    const char* units;
    const char* title;
  };
  const Case cases[] = {
      {{ColName}, false, "V", "Vdd"},
      {{ColName, ColNumber}, false, "V", "Vdd::100"},
      {{ColNumber, ColName}, false, "V", "100::Vdd"},
      {{ColName, ColNumber, ColUnits}, false, "V", "Vdd::100::(V)"},
      {{ColName, ColNumber, ColUnits}, true, "V", "Vdd::100::(mV)"},
      {{ColUnits}, false, "V", "(V)"},
      {{}, false, "V", "Vdd"},
      {{ColName, ColUnits}, false, "", "Vdd::()"},
      {{ColNumber, ColUnits}, true, "", "100::()"},
      {{ColNone, ColNumber, ColNone}, false, "V", "100"},
      {{ColNumber, static_cast<ColNamePart>(7), ColName}, false, "V", "100::::Vdd"},
  };
  for (const Case& c : cases) {
    TestNameBuilder builder;
    for (ColNamePart part : c.parts) builder.addNamePart(part);
    builder.setScaleUnits(c.scaleUnits);
    // Each case builds a fresh builder so that parts do not accumulate across cases.
    EXPECT_EQ(builder.formatName(MakeVdd(c.units)), c.title) << c.title;
  }
}

// When the parts give an empty title the test name is used instead, with each double quote
// doubled. An empty name still yields an empty title.
TEST(TestNameBuilderTest, EmptyTitleFallsBackToTheNameAndQuotesAreDoubled) {
  TestNameBuilder builder;
  builder.addNamePart(ColNone);
  vantu::Test quoted(1, "a\"b");
  EXPECT_EQ(builder.formatName(quoted), "a\"\"b");
  vantu::Test unnamed(1, "");
  EXPECT_EQ(builder.formatName(unnamed), "");
}

// Reading past the end returns ColNone. Setting past the end or at a negative index appends one
// part: index 5 on two parts makes three, with the new part at 2. clear empties the parts but
// keeps the scaling flag.
TEST(TestNameBuilderTest, NamePartListEditing) {
  TestNameBuilder builder;
  builder.addNamePart(ColName);
  builder.addNamePart(ColNumber);
  EXPECT_EQ(builder.getNamePart(5), ColNone);
  builder.setNamePart(5, ColUnits);
  ASSERT_EQ(builder.getNamePartCount(), 3u);
  EXPECT_EQ(builder.getNamePart(2), ColUnits);
  builder.setNamePart(0, ColNumber);
  EXPECT_EQ(builder.getNamePart(0), ColNumber);
  builder.setNamePart(-1, ColName);  // appended
  EXPECT_EQ(builder.getNamePartCount(), 4u);
  builder.setScaleUnits(true);
  builder.clear();
  EXPECT_EQ(builder.getNamePartCount(), 0u);
  EXPECT_TRUE(builder.getScaleUnits());
}

// The selector picks the result (0), low limit (1) or high limit (2) exponent, and the exponent
// applies only when learnt. The value is multiplied by ten to the exponent, e.g. 0.0012 times 10^3
// gives 1.2 in mV. Exponent 4 has no prefix, so the units stay "V" while the value still scales to
// 20000.
TEST(ValueScalerTest, ScalesOnlyLearntExponents) {
  struct Case {
    int exponent;
    bool learnt;
    int which;
    double value;
    double expected;
    const char* units;
  };
  const Case cases[] = {
      {3, true, 0, 0.0012, 1.2, "mV"},
      {3, false, 0, 0.0012, 0.0012, "V"},
      {-3, true, 0, 2500.0, 2.5, "kV"},
      {4, true, 0, 2.0, 20000.0, "V"},
      {6, true, 1, 1e-6, 1.0, "uV"},
      {-18, true, 2, 1e18, 1.0, "EV"},
      {-1, true, 2, 50.0, 5.0, "daV"},
      {3, true, 7, 1.5, 1.5, "V"},  // unknown selector: exponent 0
  };
  ValueScaler scaler;
  for (const Case& c : cases) {
    vantu::Test test(1, "t");
    test.units = "V";
    int8_t e = static_cast<int8_t>(c.exponent);
    test.resScale = test.llmScale = test.hlmScale = e;
    test.hasResScale = test.hasLlmScale = test.hasHlmScale = c.learnt;
    EXPECT_DOUBLE_EQ(scaler.scaleValue(&test, c.which, c.value), c.expected) << c.exponent;
    EXPECT_EQ(scaler.scaleUnits(&test, c.which), c.units) << c.exponent;
  }
  EXPECT_EQ(scaler.scaleValue(nullptr, 0, 4.5), 4.5);
  EXPECT_EQ(scaler.scaleUnits(nullptr, 0), "");
  vantu::Test noUnits(1, "t");
  noUnits.resScale = 3;
  noUnits.hasResScale = true;
  EXPECT_EQ(scaler.scaleUnits(&noUnits, 0), "");
}

// powerOfTen returns ten to the absolute exponent by multiplying the squares 10, 100, 10^4, 10^8
// and 10^16 for the set bits, e.g. 22 = 2+4+16. The expectations multiply in the same order so
// that exact equality holds.
TEST(ValueScalerTest, PowerOfTenIsTheProductOfSquares) {
  EXPECT_EQ(ValueScaler::powerOfTen(0), 1.0);
  EXPECT_EQ(ValueScaler::powerOfTen(5), 1.0 * 10.0 * 10000.0);
  EXPECT_EQ(ValueScaler::powerOfTen(-7), 1.0 * 10.0 * 100.0 * 10000.0);
  EXPECT_EQ(ValueScaler::powerOfTen(22), 1.0 * 100.0 * 10000.0 * 1e16);
  // The negative case multiplies by the reciprocal rather than dividing.
  vantu::Test test(1, "t");
  test.resScale = -7;
  test.hasResScale = true;
  EXPECT_EQ(ValueScaler().scaleValue(&test, 0, 3.0), (1.0 / 1e7) * 3.0);
}

}  // namespace
}  // namespace vantu
