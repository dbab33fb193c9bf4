// The byte-exact STDF V4 field encoder.
#include "tools/encoder/stdf_encoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/stdf_record.h"

namespace vantu {

namespace {

// Writes the low `width` bytes of value; e.g. 0x1234 with width 2 gives 12 34 for order 1 and 34
// 12 for any other order.
void PutNumber(std::vector<unsigned char>& out, uint64_t value, int width, int byteOrder) {
  for (int i = 0; i < width; ++i) {
    int shift = byteOrder == 1 ? 8 * (width - 1 - i) : 8 * i;
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

// A length byte then the text; strings longer than 255 bytes are cut to their first 255.
void PutText(std::vector<unsigned char>& out, const std::string& value) {
  size_t n = value.size() > 255 ? 255 : value.size();
  out.push_back(static_cast<unsigned char>(n));
  out.insert(out.end(), value.begin(), value.begin() + static_cast<long>(n));
}

}  // namespace

StdfEncoder::~StdfEncoder() = default;

// Runs the record's own writeRecord into a C stream, with this encoder as its field writer, and
// returns the bytes the stream received.
std::vector<unsigned char> StdfEncoder::encode(StdfRecord& record, int byteOrder) {
#if defined(_WIN32)
  // The Windows C library has no memory streams: a temporary file takes the record.
  FILE* file = std::tmpfile();
  if (!file) return {};
  record.writeRecord(file, byteOrder, *this);
  // The file position after writing is the record's size; a failed ftell gives an empty vector,
  // and fread's count trims any short read.
  const long size = std::ftell(file);
  std::vector<unsigned char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  std::rewind(file);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
#else
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  if (!file) return {};
  record.writeRecord(file, byteOrder, *this);
  // The stream must be closed before buffer and size are read: open_memstream updates them on
  // flush or close.
  std::fclose(file);
  std::vector<unsigned char> bytes(buffer, buffer + size);
  // open_memstream allocates its buffer with malloc, so free releases it.
  std::free(buffer);
  return bytes;
#endif
}

void StdfEncoder::writeCn(std::vector<unsigned char>& out, const std::string& value, int, int) {
  PutText(out, value);
}

void StdfEncoder::writeU1(std::vector<unsigned char>& out, unsigned char value, int, int) {
  out.push_back(value);
}

void StdfEncoder::writeB1(std::vector<unsigned char>& out, unsigned char value, int, int) {
  out.push_back(value);
}

void StdfEncoder::writeC1(std::vector<unsigned char>& out, const std::string& value, int, int) {
  out.push_back(value.empty() ? static_cast<unsigned char>(' ')
                              : static_cast<unsigned char>(value[0]));
}

void StdfEncoder::writeI1(std::vector<unsigned char>& out, char value, int, int) {
  out.push_back(static_cast<unsigned char>(value));
}

// Each call consumes one queued bit count whether or not a block is given; e.g. 12 bits writes the
// count, then 12 / 8 + 1 = 2 bytes.
void StdfEncoder::writeDn(std::vector<unsigned char>& out, const unsigned char* block, int,
                          int byteOrder) {
  unsigned short bits = 0;
  if (!dnBits_.empty()) {
    bits = dnBits_.front();
    dnBits_.pop_front();
  }
  PutNumber(out, bits, 2, byteOrder);
  size_t bytes = bits / 8u + (bits % 8u ? 1u : 0u);
  if (block) {
    out.insert(out.end(), block, block + bytes);
  } else {
    out.insert(out.end(), bytes, 0);
  }
}

void StdfEncoder::writeN1(std::vector<unsigned char>& out, unsigned char nibble, int, int) {
  // Nibbles 3 then 5 become one byte: 0x03 is pushed, then 0x50 is OR'd in to give 0x53.
  if (halfByte_ && !out.empty()) {
    out.back() = static_cast<unsigned char>(out.back() | ((nibble & 0x0F) << 4));
    halfByte_ = false;
  } else {
    out.push_back(static_cast<unsigned char>(nibble & 0x0F));
    halfByte_ = true;
  }
}

// Resetting here makes the next N*1 array start in a fresh byte instead of filling the last one.
void StdfEncoder::endN1(int, std::vector<unsigned char>&) {
  // An odd last nibble already sits in the low half of the last byte; the high half stays 0.
  halfByte_ = false;
}

// The cast keeps the two's complement pattern, so -1 becomes FF FF.
void StdfEncoder::writeI2(std::vector<unsigned char>& out, short value, int, int byteOrder) {
  PutNumber(out, static_cast<uint16_t>(value), 2, byteOrder);
}

// memcpy takes the double's IEEE bit pattern, and the byte order then applies to all 8 bytes as
// one number.
void StdfEncoder::writeR8(std::vector<unsigned char>& out, double value, int byteOrder) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  PutNumber(out, bits, 8, byteOrder);
}

void StdfEncoder::writeU2(std::vector<unsigned char>& out, unsigned short value, int,
                          int byteOrder) {
  PutNumber(out, value, 2, byteOrder);
}

void StdfEncoder::writeBn(std::vector<unsigned char>& out, const std::string& value, int, int) {
  PutText(out, value);
}

// Only the low 32 bits are written, even where unsigned long is wider.
void StdfEncoder::writeU4(std::vector<unsigned char>& out, unsigned long value, int byteOrder) {
  PutNumber(out, static_cast<uint32_t>(value), 4, byteOrder);
}

void StdfEncoder::writeI4(std::vector<unsigned char>& out, int value, int byteOrder) {
  PutNumber(out, static_cast<uint32_t>(value), 4, byteOrder);
}

void StdfEncoder::writeR4(std::vector<unsigned char>& out, float value, int byteOrder) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutNumber(out, bits, 4, byteOrder);
}

}  // namespace vantu
