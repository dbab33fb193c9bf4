// The datalog writer: number cells identical to printf, CSV escaping, buffering and errors.
#include "datalog/output_buffer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vantu {
namespace {

std::string Printf(const char* format, double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, format, v);
  return std::string(buf, static_cast<size_t>(n));
}

std::string Ours(size_t (*f)(char*, double), double v) {
  char buf[kMaxNumberChars];
  return std::string(buf, f(buf, v));
}

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Doubles that stress the formatting: random bit patterns (all exponents, subnormals, NaN
// payloads), widened floats (what the records carry), powers of ten and their neighbours,
// exact decimal ties at the rounding digit of both precisions, and the special values.
std::vector<double> StressValues() {
  std::vector<double> values;
  std::mt19937_64 rng(20200314);
  for (int i = 0; i < 200000; ++i) values.push_back(FromBits(rng()));
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    values.push_back(static_cast<double>(f));
  }
  // The range where measurements live (and where the short path of "%.10e" applies): log-
  // uniform doubles, decimal near-ties parsed from text, and values just below a power of ten.
  std::uniform_real_distribution<double> logMagnitude(-20.0, 40.0);
  for (int i = 0; i < 200000; ++i) {
    double v = std::pow(10.0, logMagnitude(rng));
    values.push_back(i % 2 ? -v : v);
    values.push_back(static_cast<double>(static_cast<float>(v)));
  }
  for (int e = -20; e <= 40; ++e) {
    for (int k = 0; k < 200; ++k) {
      char text[64];
      std::snprintf(text, sizeof text, "%llu5e%d",
                    static_cast<unsigned long long>(10000000000ULL + rng() % 90000000000ULL),
                    e - 11);
      values.push_back(std::strtod(text, nullptr));
      std::snprintf(text, sizeof text, "9.9999999999%de%d", static_cast<int>(k % 10), e);
      values.push_back(std::strtod(text, nullptr));
    }
  }
  for (int e = -330; e <= 310; ++e) {
    double p = std::pow(10.0, e);
    values.push_back(p);
    values.push_back(-p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, INFINITY));
    values.push_back(static_cast<double>(static_cast<float>(p)));
  }
  // Ties: 12 significant digits ending in 5 (tenth-digit rounding of %.10e) and 8 digits ending
  // in 5 (%.6e), exactly representable; both odd and even preceding digits.
  for (int64_t k = 0; k < 2000; ++k) {
    values.push_back(static_cast<double>(123456789010LL + 10 * k + 5));
    values.push_back(static_cast<double>(12345670LL + 10 * k + 5));
    values.push_back(static_cast<double>(123456789010LL + 10 * k + 5) / 1024.0);
    values.push_back(static_cast<double>(12345670LL + 10 * k + 5) / 64.0);
  }
  // Exact ties inside the measurement range: binary fractions whose decimal expansion ends in a
  // 5 right after the last kept digit (12 significant digits for %.10e, 8 for %.6e).
  for (int i = 0; i < 5000; ++i) {
    values.push_back(
        static_cast<double>(10000000000LL + static_cast<long long>(rng() % 90000000000ULL)) + 0.5);
    values.push_back(
        static_cast<double>(1000000000LL + static_cast<long long>(rng() % 9000000000ULL)) + 0.25);
    values.push_back(
        static_cast<double>(100000000LL + static_cast<long long>(rng() % 900000000ULL)) + 0.125);
    values.push_back(
        -(static_cast<double>(10000000LL + static_cast<long long>(rng() % 90000000ULL)) + 0.0625));
    values.push_back(static_cast<double>(1000000LL + static_cast<long long>(rng() % 9000000ULL)) +
                     0.5);
    values.push_back(
        (static_cast<double>(1000000000LL + static_cast<long long>(rng() % 9000000000ULL)) + 0.25) /
        1048576.0);
  }
  // Values whose tenth digit rounds up through a carry (9.99999999995 and the like).
  for (double v : {9.99999999995, 9.999999999949999, 0.999999999995, 99999999999.5, 9.9999995, 1.2,
                   1.3, 0.0005, double{1.2f}, double{1.3f}, double{0.0005f}, double{123.456f}}) {
    values.push_back(v);
    values.push_back(-v);
  }
  values.push_back(0.0);
  values.push_back(-0.0);
  values.push_back(DBL_MIN);
  values.push_back(DBL_MAX);
  values.push_back(-DBL_MAX);
  values.push_back(DBL_TRUE_MIN);
  values.push_back(-DBL_TRUE_MIN);
  values.push_back(FLT_MAX);
  values.push_back(FLT_MIN);
  values.push_back(INFINITY);
  values.push_back(-INFINITY);
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  values.push_back(-std::numeric_limits<double>::quiet_NaN());
  values.push_back(static_cast<double>(std::numeric_limits<float>::quiet_NaN()));
  values.push_back(static_cast<double>(-std::numeric_limits<float>::quiet_NaN()));
  values.push_back(FromBits(0x7ff0000000000001ULL));  // signalling NaN
  values.push_back(FromBits(0xfff8000000000001ULL));
  return values;
}

TEST(NumberFormatTest, ScientificAndFixedCellsMatchPrintfByteForByte) {
  size_t mismatches = 0;
  for (double v : StressValues()) {
    std::string a = Ours(formatSci10, v), b = Printf("%10.10e", v);
    std::string c = Ours(formatSci6, v), d = Printf("%8.6e", v);
    std::string e = Ours(formatFixed6, v), f = Printf("%f", v);
    if (a != b || c != d || e != f) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << "value bits " << std::hex <<
            [&] {
              uint64_t u;
              std::memcpy(&u, &v, 8);
              return u;
            }() << ": "
                      << a << " vs " << b << " | " << c << " vs " << d << " | " << e << " vs " << f;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(NumberFormatTest, NonFiniteValuesArePaddedToTheFieldWidth) {
  EXPECT_EQ(Ours(formatSci10, INFINITY), "       inf");
  EXPECT_EQ(Ours(formatSci10, -std::numeric_limits<double>::quiet_NaN()), "      -nan");
  EXPECT_EQ(Ours(formatSci6, -INFINITY), "    -inf");
  EXPECT_EQ(Ours(formatFixed6, std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST(NumberFormatTest, IntegersMatchPrintf) {
  for (long v : {0L, 1L, -1L, 255L, -32768L, 2147483647L, -2147483648L, 120L}) {
    char buf[kMaxNumberChars];
    char ref[64];
    int n = std::snprintf(ref, sizeof ref, "%ld", v);
    EXPECT_EQ(std::string(buf, formatSigned(buf, v)), std::string(ref, static_cast<size_t>(n)));
  }
  for (unsigned long v : {0UL, 7UL, 4294967295UL, 18446744073709551615UL}) {
    char buf[kMaxNumberChars];
    char ref[64];
    int n = std::snprintf(ref, sizeof ref, "%lu", v);
    EXPECT_EQ(std::string(buf, formatUnsigned(buf, v)), std::string(ref, static_cast<size_t>(n)));
  }
}

TEST(CsvEscapeTest, QuotedAndPlainCellsFollowRfc4180) {
  struct Case {
    std::string text, quoted, plain;
  } cases[] = {
      {"abc", "\"abc\"", "abc"},
      {"", "\"\"", ""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"cr\r", "\"cr\r\"", "\"cr\r\""},
      {"semi;colon 'q'", "\"semi;colon 'q'\"", "semi;colon 'q'"},
      {std::string("nul\0tail", 8), "\"nul\"", "nul"},  // "%s" stops at the zero byte
  };
  vantu::testing::TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("cell");
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
      OutputBuffer out(16);
      out.bind(f);
      out.quoted(c.text);
      out.put('|');
      out.plainCell(c.text);
      EXPECT_TRUE(out.flush());
    }
    std::fclose(f);
    EXPECT_EQ(vantu::testing::ReadFileText(path), c.quoted + "|" + c.plain) << c.text;
  }
  std::string doubled;
  appendQuotesDoubled(doubled, "a\"b\"\"");
  EXPECT_EQ(doubled, "a\"\"b\"\"\"\"");
}

TEST(OutputBufferTest, SmallBufferKeepsByteOrderAcrossRebinding) {
  vantu::testing::TempDir dir;
  std::string p1 = dir.file("one"), p2 = dir.file("two");
  FILE* f1 = std::fopen(p1.c_str(), "w");
  FILE* f2 = std::fopen(p2.c_str(), "w");
  ASSERT_TRUE(f1 && f2);
  std::string expected1, expected2;
  {
    OutputBuffer out(7);  // smaller than a number cell and than some appends
    out.bind(f1);
    for (int i = 0; i < 50; ++i) {
      out.put(',');
      out.sci10(i * 0.37);
      out.append(std::string(i % 11, 'x'));
      expected1 += "," + Printf("%10.10e", i * 0.37) + std::string(i % 11, 'x');
    }
    out.bind(f2);
    std::fputs("direct;", f2);  // a writer is flushed before others write to its file
    out.append("buffered");
    out.dec(-42);
    out.udec(42);
    out.fixed6(2.5f);
    expected2 = "direct;buffered-42422.500000";
    EXPECT_TRUE(out.flush(true));
  }
  std::fclose(f1);
  std::fclose(f2);
  EXPECT_EQ(vantu::testing::ReadFileText(p1), expected1);
  EXPECT_EQ(vantu::testing::ReadFileText(p2), expected2);
}

TEST(OutputBufferTest, GrowingBufferKeepsByteOrderAndHandsOnOnlyWhenFull) {
  const size_t capacity = 4 * OutputBuffer::kInitialSize;
  std::string text, expected;
  {
    OutputBuffer out(capacity);
    out.bindString(&text);
    // Below the capacity the buffer grows instead of handing bytes on.
    for (size_t i = 0; expected.size() < 2 * OutputBuffer::kInitialSize; ++i) {
      out.put(',');
      out.sci10(static_cast<double>(i) * 0.37);
      out.append(std::string(i % 13, 'x'));
      expected += "," + Printf("%10.10e", static_cast<double>(i) * 0.37) + std::string(i % 13, 'x');
    }
    EXPECT_TRUE(text.empty());
    // Past it: what was pending, then an append larger than the whole buffer, then the rest.
    const std::string large(capacity + 5, 'L');
    out.append(large);
    out.dec(-42);
    expected += large + "-42";
    EXPECT_TRUE(out.flush());
  }
  EXPECT_EQ(text, expected);
}

TEST(OutputBufferTest, WriteErrorsOfAFullDeviceAreReported) {
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
  OutputBuffer out(64);
  out.bind(full);
  for (int i = 0; i < 1000; ++i) out.append("0123456789");
  EXPECT_FALSE(out.flush(true));
  EXPECT_TRUE(out.failed());
  out.bind(nullptr);
  std::fclose(full);
}

}  // namespace
}  // namespace vantu
