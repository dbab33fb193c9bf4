// Datalog column titles from a test's name, number and units, and STDF value scaling.
#ifndef VANTU_STORE_TEST_NAME_BUILDER_H_
#define VANTU_STORE_TEST_NAME_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vantu/platform/export.h"

namespace vantu {
class Test;
}

// The parts a column title can be made of.
enum ColNamePart : int32_t {
  ColName = 0,    // the test name
  ColNumber = 1,  // the test number
  ColUnits = 2,   // the units, in parentheses
  ColNone = 3,    // nothing
};

// Applies a test's STDF scaling exponents to values and turns them into unit prefixes.
class VANTU_EXPORT ValueScaler {
 public:
  virtual ~ValueScaler();

  // `which`: 0 result scale, 1 low limit scale, 2 high limit scale. A scale counts only when the
  // test learnt it; otherwise (and for other `which` values) the exponent is 0.
  double scaleValue(const vantu::Test* test, int which, double value) const;
  // The test's units with the SI prefix of the selected scale; empty without units.
  std::string scaleUnits(const vantu::Test* test, int which) const;
  // The exponent scaleValue and scaleUnits use.
  static int exponentOf(const vantu::Test* test, int which);
  // 10 to the power |exponent|, by repeated squaring in double precision.
  static double powerOfTen(int exponent);
  // The unit prefix of an exponent ("m" for 3, "k" for -3), empty for exponents without one.
  static const char* prefixOf(int exponent);
};

// Composes a column title from an ordered list of name parts.
class VANTU_EXPORT TestNameBuilder {
 public:
  TestNameBuilder();
  virtual ~TestNameBuilder();

  void addNamePart(const ColNamePart& part);
  // Replaces entry `index` when it exists, otherwise appends `part`.
  void setNamePart(int index, const ColNamePart& part);
  unsigned int getNamePartCount() const;
  // ColNone past the end.
  ColNamePart getNamePart(unsigned int index);
  // Empties the list (the unit-scaling flag stays).
  void clear();
  void setScaleUnits(bool on);
  bool getScaleUnits() const { return scaleUnits; }
  // The title; double quotes in it are doubled for a quoted CSV field.
  std::string formatName(const vantu::Test& test) const;

 private:
  std::vector<ColNamePart> nameParts;
  bool scaleUnits = false;
  ValueScaler scaler;
};

#endif  // VANTU_STORE_TEST_NAME_BUILDER_H_
