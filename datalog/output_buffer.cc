// Buffered datalog writer and printf-identical number formatting through std::to_chars.
#include "datalog/output_buffer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantu {

namespace {

// glibc prints non-finite values as "inf" / "nan" with a leading '-' when the sign bit is set,
// right-aligned in the field width.
size_t formatNonFinite(char* out, double value, size_t width) {
  char text[5];
  size_t n = 0;
  if (std::signbit(value)) text[n++] = '-';
  const char* word = std::isnan(value) ? "nan" : "inf";
  std::memcpy(text + n, word, 3);
  n += 3;
  size_t pad = width > n ? width - n : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, n);
  return pad + n;
}

size_t formatFloating(char* out, double value, std::chars_format fmt, int precision, size_t width) {
  if (!std::isfinite(value)) return formatNonFinite(out, value, width);
  auto result = std::to_chars(out, out + kMaxNumberChars, value, fmt, precision);
  size_t n = static_cast<size_t>(result.ptr - out);
  if (n < width) {  // never for the widths used with these precisions, kept for exactness
    std::memmove(out + (width - n), out, n);
    std::memset(out, ' ', width - n);
    n = width;
  }
  return n;
}

}  // namespace

namespace {

// Powers of ten that an x87 long double (64-bit significand) holds exactly: 5^27 < 2^64.
constexpr int kMaxExactPower = 27;
struct PowersOfTen {
  long double p[kMaxExactPower + 1];
  constexpr PowersOfTen() : p() {
    long double v = 1.0L;
    for (int i = 0; i <= kMaxExactPower; ++i) {
      p[i] = v;
      v *= 10.0L;
    }
  }
};
constexpr PowersOfTen kPowers;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "%.10e" of a normal double in about [1e-17, 1e38) without the general (exact, slow) path:
// the value scaled to eleven integer digits in long double is off by less than 1e-8, so its
// rounding to an integer is the correctly rounded one unless the fraction lies within 1e-7 of
// one half (a tie or a near-tie), which is left to the exact path. Returns 0 when it cannot
// decide.
size_t formatSci10Fast(char* out, double value) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return 0;
  } else {
    const double a = std::fabs(value);
    if (!(a >= std::numeric_limits<double>::min()) || !(a <= std::numeric_limits<double>::max())) {
      return 0;
    }
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int binaryExponent = static_cast<int>(bits >> 52) - 1023;
    // floor(log10(a)) is floor(binaryExponent * log10(2)) or one more; 78913 / 2^18 is log10(2)
    // to within 1e-7, exact for the floor over this exponent range.
    int exponent = (binaryExponent * 78913) >> 18;
    long double scaled = 0.0L;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int shift = 10 - exponent;
      if (shift > kMaxExactPower || -shift > kMaxExactPower) return 0;
      scaled = shift >= 0 ? static_cast<long double>(a) * kPowers.p[shift]
                          : static_cast<long double>(a) / kPowers.p[-shift];
      if (scaled < 1e11L) break;
      ++exponent;
    }
    if (scaled < 1e10L || scaled >= 1e11L) return 0;
    const uint64_t whole = static_cast<uint64_t>(scaled);  // truncation: scaled is positive
    const long double fraction = scaled - static_cast<long double>(whole);
    if (fraction > 0.5L - 1e-7L && fraction < 0.5L + 1e-7L) return 0;
    uint64_t digits = whole + (fraction > 0.5L ? 1 : 0);
    if (digits == 100000000000ULL) {
      digits = 10000000000ULL;
      ++exponent;
    }
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    char text[11];
    const uint32_t high = static_cast<uint32_t>(digits / 100000000u);  // 1 to 3 digits
    const uint32_t low = static_cast<uint32_t>(digits % 100000000u);
    text[0] = static_cast<char>('0' + high / 100);
    std::memcpy(text + 1, kDigitPairs + 2 * (high % 100), 2);
    std::memcpy(text + 3, kDigitPairs + 2 * (low / 1000000), 2);
    std::memcpy(text + 5, kDigitPairs + 2 * (low / 10000 % 100), 2);
    std::memcpy(text + 7, kDigitPairs + 2 * (low / 100 % 100), 2);
    std::memcpy(text + 9, kDigitPairs + 2 * (low % 100), 2);
    *p++ = text[0];
    *p++ = '.';
    std::memcpy(p, text + 1, 10);
    p += 10;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
    return static_cast<size_t>(p - out);
  }
}

}  // namespace

size_t formatSci10(char* out, double value) {
  size_t n = formatSci10Fast(out, value);
  if (n != 0) return n;
  return formatFloating(out, value, std::chars_format::scientific, 10, 10);
}

size_t formatSci6(char* out, double value) {
  return formatFloating(out, value, std::chars_format::scientific, 6, 8);
}

size_t formatFixed6(char* out, double value) {
  return formatFloating(out, value, std::chars_format::fixed, 6, 0);
}

size_t formatSigned(char* out, long value) {
  return static_cast<size_t>(std::to_chars(out, out + kMaxNumberChars, value).ptr - out);
}

size_t formatUnsigned(char* out, unsigned long value) {
  return static_cast<size_t>(std::to_chars(out, out + kMaxNumberChars, value).ptr - out);
}

bool needsCsvQuoting(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void appendQuotesDoubled(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      out.append(text.data() + start, i + 1 - start);
      out.push_back('"');
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

OutputBuffer::OutputBuffer(size_t capacity)
    : buffer_(new char[capacity == 0 ? 1 : capacity]), capacity_(capacity == 0 ? 1 : capacity) {}

OutputBuffer::~OutputBuffer() {
  flush();
}

void OutputBuffer::bind(FILE* file) {
  if (file == file_ && text_ == nullptr) return;
  flush();
  file_ = file;
  text_ = nullptr;
}

void OutputBuffer::bindString(std::string* text) {
  flush();
  file_ = nullptr;
  text_ = text;
}

void OutputBuffer::writeOut(const char* data, size_t size) {
  if (size == 0) return;
  if (text_ != nullptr) {
    text_->append(data, size);
    return;
  }
  if (file_ == nullptr) return;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
}

void OutputBuffer::drain() {
  writeOut(buffer_.get(), pos_);
  pos_ = 0;
}

bool OutputBuffer::flush(bool deep) {
  drain();
  if (file_ != nullptr) {
    if (deep && std::fflush(file_) != 0) failed_ = true;
    if (std::ferror(file_)) failed_ = true;
  }
  return !failed_;
}

void OutputBuffer::appendSlow(const char* data, size_t size) {
  drain();
  if (size >= capacity_) {
    writeOut(data, size);
    return;
  }
  std::memcpy(buffer_.get(), data, size);
  pos_ = size;
}

void OutputBuffer::quoted(std::string_view text) {
  put('"');
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      append(text.data() + start, i + 1 - start);
      put('"');
      start = i + 1;
    }
  }
  append(text.data() + start, text.size() - start);
  put('"');
}

void OutputBuffer::plainCell(std::string_view text) {
  if (needsCsvQuoting(text)) {
    quoted(text);
  } else {
    append(text);
  }
}

}  // namespace vantu
