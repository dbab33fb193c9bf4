// The free field decoders and the per-thread lastFieldSize.
#include "records/field_codec.h"

#include <cstdint>
#include <cstring>

namespace vantu {

// Bytes taken by the last decoder call on this thread. readCn records its declared length, and
// readDn records the bytes it actually copied.
thread_local int lastFieldSize VANTU_FAST_TLS = 0;

namespace {

// Combines `width` bytes into one number in the given byte order; 0 for an unknown order.
uint64_t Combine(const unsigned char* p, int width, int byteOrder) {
  // Byte order 1 reads the most significant byte first and 2 the least significant first, so bytes
  // 01 02 give 0x0102 with order 1 and 0x0201 with order 2.
  uint64_t v = 0;
  if (byteOrder == 1) {
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  } else if (byteOrder == 2) {
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}

}  // namespace

unsigned short readU2(const unsigned char* data, int offset, int byteOrder) {
  lastFieldSize = 2;
  return static_cast<unsigned short>(Combine(data + offset, 2, byteOrder));
}

unsigned long readU4(const unsigned char* data, int offset, int byteOrder) {
  lastFieldSize = 4;
  return static_cast<unsigned long>(Combine(data + offset, 4, byteOrder));
}

float readR4(const unsigned char* data, int offset, int byteOrder) {
  lastFieldSize = 4;
  // The combined bits are copied into the float as they are, with no numeric conversion.
  uint32_t bits = static_cast<uint32_t>(Combine(data + offset, 4, byteOrder));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double readR8(const unsigned char* data, int offset, int byteOrder) {
  lastFieldSize = 8;
  uint64_t bits = Combine(data + offset, 8, byteOrder);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

std::string readCn(const unsigned char* data, int offset) {
  // The bound is set to exactly the declared end, so the length byte alone decides how much is
  // read.
  return readCn(data, offset, offset + 1 + data[offset]);
}

std::string readCn(const unsigned char* data, int offset, int recordLength) {
  int declared = data[offset];
  int avail = recordLength - offset - 1;
  // Reads the smaller of the declared length and the bytes left before `recordLength`, never fewer
  // than zero. With a declared length of 10, offset 5 and recordLength 12, `avail` is 6, so 6
  // bytes are read.
  int n = declared < avail ? declared : avail;
  if (n < 0) n = 0;
  const unsigned char* text = data + offset + 1;
  if (n > 0) {
    const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
    if (zero) n = static_cast<int>(static_cast<const unsigned char*>(zero) - text);
  }
  // Records the declared size even when the text was cut, so callers step past the whole declared
  // field.
  lastFieldSize = 1 + declared;
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

std::string readC1(const unsigned char* data, int offset) {
  lastFieldSize = 1;
  unsigned char b = data[offset];
  // A NUL byte gives an empty string.
  return b == 0 ? std::string() : std::string(1, static_cast<char>(b));
}

unsigned char* readDn(const unsigned char* data, int offset, int byteOrder, int recordLength) {
  unsigned short bits = readU2(data, offset, byteOrder);
  // The leading U2 is a bit count rounded up to whole bytes: 13 bits need 2 bytes.
  int want = bits / 8 + (bits % 8 ? 1 : 0);
  int start = offset + 2;
  int n = want;
  if (start + n > recordLength) n = recordLength - start;
  if (n < 0) n = 0;
  // The block comes from new[], and the caller must free it with delete[]. A block is allocated
  // even when n is 0.
  unsigned char* block = new unsigned char[static_cast<size_t>(n)];
  if (n > 0) std::memcpy(block, data + start, static_cast<size_t>(n));
  lastFieldSize = 2 + n;
  return block;
}

FieldReader::~FieldReader() = default;

}  // namespace vantu
