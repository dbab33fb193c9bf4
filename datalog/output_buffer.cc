// Buffered datalog writer and printf-identical number formatting through std::to_chars.
#include "datalog/output_buffer.h"

#include <charconv>
#include <cmath>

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

size_t formatSci10(char* out, double value) {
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
