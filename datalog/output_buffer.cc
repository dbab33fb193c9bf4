// Buffered datalog writer and printf-identical number formatting through std::to_chars.
#include "datalog/output_buffer.h"

#include <algorithm>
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

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes sign, d.dddddddddd and the exponent of an eleven-digit significand.
size_t writeSci10(char* out, bool negative, uint64_t digits, int exponent) {
  char* p = out;
  if (negative) *p++ = '-';
  const uint32_t high = static_cast<uint32_t>(digits / 100000000u);  // 100 to 999 (or 0)
  const uint32_t low = static_cast<uint32_t>(digits % 100000000u);
  *p++ = static_cast<char>('0' + high / 100);
  *p++ = '.';
  std::memcpy(p, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (low / 1000000), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * (low / 10000 % 100), 2);
  std::memcpy(p + 6, kDigitPairs + 2 * (low / 100 % 100), 2);
  std::memcpy(p + 8, kDigitPairs + 2 * (low % 100), 2);
  p += 10;
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
  std::memcpy(p, kDigitPairs + 2 * (e % 100), 2);
  return static_cast<size_t>(p + 2 - out);
}

#if defined(__SIZEOF_INT128__)
// 5^0 to 5^27, the largest power of five below 2^63.
constexpr int kMaxShift = 27;
struct PowersOfFive {
  uint64_t p[kMaxShift + 1];
  constexpr PowersOfFive() : p() {
    uint64_t v = 1;
    for (int i = 0; i <= kMaxShift; ++i) {
      p[i] = v;
      v *= 5;
    }
  }
};
constexpr PowersOfFive kPowersOfFive;
#endif

// "%.10e" in exact integer arithmetic for zero and for normal doubles from about 1e-17 up to
// 1e11, the range of measured values. A double is m * 2^e with a 53-bit integer m; scaled by
// 10^s = 5^s * 2^s it is (m * 5^s) * 2^(e + s), and m * 5^s fits in 128 bits for s <= 27. Its
// integer part and the remainder give the eleven digits rounded exactly as printf rounds
// (to nearest, ties to even). Returns 0 for values outside that range.
size_t formatSci10Fast(char* out, double value) {
#if defined(__SIZEOF_INT128__)
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) {
    if (fraction != 0) return 0;  // subnormal
    return writeSci10(out, negative, 0, 0);
  }
  if (biased == 0x7FF) return 0;  // infinity or NaN
  const uint64_t mantissa = fraction | (uint64_t{1} << 52);
  const int binaryExponent = biased - 1075;  // value = mantissa * 2^binaryExponent
  // floor(log10(|value|)) is floor(floor(log2) * log10(2)) or one more; 78913 / 2^18 is
  // log10(2) closely enough for every double exponent.
  int exponent = ((biased - 1023) * 78913) >> 18;
  uint64_t whole = 0;
  unsigned __int128 remainder = 0, half = 0;
  for (int attempt = 0;; ++attempt) {
    const int shift = 10 - exponent;
    if (shift < 0 || shift > kMaxShift || attempt > 1) return 0;
    const unsigned __int128 product =
        static_cast<unsigned __int128>(mantissa) * kPowersOfFive.p[shift];
    const int drop = -(binaryExponent + shift);  // bits below the binary point
    if (drop <= 0 || drop >= 127) return 0;
    const unsigned __int128 integer = product >> drop;
    if (integer >= 100000000000ULL) {
      ++exponent;
      continue;
    }
    if (integer < 10000000000ULL) return 0;
    whole = static_cast<uint64_t>(integer);
    half = static_cast<unsigned __int128>(1) << (drop - 1);
    remainder = product & ((half << 1) - 1);
    break;
  }
  if (remainder > half || (remainder == half && (whole & 1) != 0)) ++whole;
  if (whole == 100000000000ULL) {
    whole = 10000000000ULL;
    ++exponent;
  }
  return writeSci10(out, negative, whole, exponent);
#else
  (void)out;
  (void)value;
  return 0;
#endif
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
    : size_(std::min(std::max<size_t>(capacity, 1), kInitialSize)),
      capacity_(std::max<size_t>(capacity, 1)) {
  buffer_.reset(new char[size_]);
}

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

void OutputBuffer::makeRoom(size_t size) {
  if (size <= size_ - pos_) return;
  if (size_ < capacity_) {
    size_t grown = size_;
    while (grown < capacity_ && size > grown - pos_) grown = std::min(grown * 2, capacity_);
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), buffer_.get(), pos_);
    buffer_ = std::move(bigger);
    size_ = grown;
    if (size <= size_ - pos_) return;
  }
  drain();
}

void OutputBuffer::appendSlow(const char* data, size_t size) {
  makeRoom(size);
  if (size > size_ - pos_) {
    // Larger than the whole buffer (which makeRoom has emptied): straight to the output.
    writeOut(data, size);
    return;
  }
  std::memcpy(buffer_.get() + pos_, data, size);
  pos_ += size;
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
