// Windows-1252 to UTF-8: a table for 0x80..0x9F, Latin-1 code points above.
#include "tools/stdfconv/transcode.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace stdfconv {
namespace {

// Code points of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Handles code points below 0x10000 only, which covers every value passed here: 0xE9 becomes C3 A9
// and 0x20AC becomes E2 82 AC.
void appendCodePoint(uint32_t code, std::string& out) {
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

void appendUtf8FromWindows1252(const char* data, size_t size, std::string& out) {
  size_t plain = 0;  // start of the pending run of ASCII bytes
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    // ASCII bytes are not copied one by one; they build up in the pending run, which is appended
    // in one piece when a high byte or the end is reached.
    if (byte < 0x80) continue;
    out.append(data + plain, i - plain);
    plain = i + 1;
    // Bytes 0x80..0x9F go through the table; bytes 0xA0..0xFF become the code point of the same
    // value.
    appendCodePoint(byte < 0xA0 ? kHighControls[byte - 0x80] : byte, out);
  }
  out.append(data + plain, size - plain);
}

bool transcodeFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = std::fopen(to.c_str(), "wb");
  if (out == nullptr) {
    // errno is saved across fclose so the caller sees the error of the failed open.
    const int error = errno;
    std::fclose(in);
    errno = error;
    return false;
  }
  // Reading in 1 MiB chunks is possible because each byte converts on its own, whatever the chunk
  // boundary.
  std::vector<char> buffer(1 << 20);
  std::string converted;
  bool ok = true;
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    converted.clear();
    appendUtf8FromWindows1252(buffer.data(), got, converted);
    if (std::fwrite(converted.data(), 1, converted.size(), out) != converted.size()) {
      ok = false;
      break;
    }
  }
  int error = 0;
  if (std::ferror(in)) ok = false, error = errno;
  std::fclose(in);
  // A failing fclose on the output catches write errors that only surface when the buffer is
  // flushed.
  if (std::fclose(out) != 0) ok = false, error = errno;
  if (!ok) {
    // A failed conversion leaves no partial output file behind.
    std::remove(to.c_str());
    if (error != 0) errno = error;
  }
  return ok;
}

}  // namespace stdfconv
