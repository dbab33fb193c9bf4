// Column titles and STDF scaling: exponent e means "value x 10^e, unit prefix of 10^-e".
#include "store/test_name_builder.h"

#include <cstdlib>

#include "store/test.h"

ValueScaler::~ValueScaler() = default;

int ValueScaler::exponentOf(const vantu::Test* test, int which) {
  if (test == nullptr) return 0;
  switch (which) {
    case 0:
      return test->hasResScale ? test->resScale : 0;
    case 1:
      return test->hasLlmScale ? test->llmScale : 0;
    case 2:
      return test->hasHlmScale ? test->hlmScale : 0;
    default:
      return 0;
  }
}

// Binary exponentiation on |exponent|; the sign is ignored and scaleValue divides for negatives.
// For 5 (binary 101): power = 10 x 10000 = 100000.
double ValueScaler::powerOfTen(int exponent) {
  unsigned int remaining = static_cast<unsigned int>(std::abs(exponent));
  double power = 1.0;
  double square = 10.0;  // 10, 100, 10000, ... for the bits of |exponent|
  while (remaining != 0) {
    if (remaining & 1u) power *= square;
    square *= square;
    remaining >>= 1;
  }
  return power;
}

// Exponents without an entry (4, -5, ...) give an empty prefix, so the units are shown bare while
// scaleValue still scales the value.
const char* ValueScaler::prefixOf(int exponent) {
  switch (exponent) {
    case -18:
      return "E";
    case -15:
      return "P";
    case -12:
      return "T";
    case -9:
      return "G";
    case -6:
      return "M";
    case -3:
      return "k";
    case -2:
      return "h";
    case -1:
      return "da";
    case 1:
      return "d";
    case 2:
      return "c";
    case 3:
      return "m";
    case 6:
      return "u";
    case 9:
      return "n";
    case 12:
      return "p";
    case 15:
      return "f";
    case 18:
      return "a";
    default:
      return "";
  }
}

// A negative exponent divides by 10^|e|. Example: resScale 3 on 0.0025 A gives 1000 x 0.0025 =
// 2.5, and scaleUnits gives "mA".
double ValueScaler::scaleValue(const vantu::Test* test, int which, double value) const {
  if (test == nullptr) return value;
  int exponent = exponentOf(test, which);
  double power = powerOfTen(exponent);
  if (exponent >= 0) return power * value;
  return (1.0 / power) * value;
}

std::string ValueScaler::scaleUnits(const vantu::Test* test, int which) const {
  // Without units no prefix is printed alone.
  if (test == nullptr || test->units.empty()) return std::string();
  std::string result = prefixOf(exponentOf(test, which));
  result += test->units;
  return result;
}

TestNameBuilder::TestNameBuilder() = default;
TestNameBuilder::~TestNameBuilder() = default;

void TestNameBuilder::addNamePart(const ColNamePart& part) {
  nameParts.push_back(part);
}

void TestNameBuilder::setNamePart(int index, const ColNamePart& part) {
  // A negative or too large index appends.
  if (index >= 0 && static_cast<size_t>(index) < nameParts.size()) {
    nameParts[static_cast<size_t>(index)] = part;
  } else {
    nameParts.push_back(part);
  }
}

unsigned int TestNameBuilder::getNamePartCount() const {
  return static_cast<unsigned int>(nameParts.size());
}

ColNamePart TestNameBuilder::getNamePart(unsigned int index) {
  return index < nameParts.size() ? nameParts[index] : ColNone;
}

void TestNameBuilder::clear() {
  nameParts.clear();
}

void TestNameBuilder::setScaleUnits(bool on) {
  scaleUnits = on;
}

std::string TestNameBuilder::formatName(const vantu::Test& test) const {
  std::string title;
  for (ColNamePart part : nameParts) {
    // "::" goes only before a part that adds text, and only once the title has some. Example:
    // parts number, name, units on test 100 "vdd" in "V" give "100::vdd::(V)"; empty units still
    // give "()".
    if (!title.empty() && part != ColNone) title += "::";
    switch (part) {
      case ColName:
        title += test.getTestName();
        break;
      case ColNumber:
        title += std::to_string(test.getTestNumber());
        break;
      case ColUnits:
        title += '(';
        title += scaleUnits ? scaler.scaleUnits(&test, 0) : test.getUnits();
        title += ')';
        break;
      default:
        break;
    }
  }
  // An empty part list, or one holding only ColNone, falls back to the bare test name.
  if (title.empty()) title = test.getTestName();
  std::string quoted;
  quoted.reserve(title.size());
  for (char c : title) {
    quoted += c;
    // Each double quote is doubled for CSV: a"b becomes a""b.
    if (c == '"') quoted += '"';
  }
  return quoted;
}
