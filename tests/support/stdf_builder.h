// Hand-made STDF bytes for tests: appends fields in a chosen byte order and frames records.
#ifndef VANTU_TESTS_SUPPORT_STDF_BUILDER_H_
#define VANTU_TESTS_SUPPORT_STDF_BUILDER_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_types.h"

namespace vantu::testing {

// Builds a byte stream of STDF records. Fields are appended to the open record; end() patches
// its REC_LEN. Byte order 1 is big-endian, 2 little-endian (as in the FAR's CPU_TYPE).
class StdfBuilder {
 public:
  explicit StdfBuilder(int byteOrder = kLittleEndian) : byteOrder_(byteOrder) {}

  int byteOrder() const { return byteOrder_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  std::string str() const { return std::string(bytes_.begin(), bytes_.end()); }

  // Opens a record of the given type; fields follow; end() closes it.
  StdfBuilder& begin(RecordCode code) {
    start_ = bytes_.size();
    bytes_.insert(bytes_.end(), {0, 0, code.type, code.subtype});
    return *this;
  }
  StdfBuilder& end() {
    size_t len = bytes_.size() - start_ - kHeaderSize;
    putU2At(start_, static_cast<uint16_t>(len));
    return *this;
  }

  // A FAR carrying this builder's byte order as CPU_TYPE and STDF_VER 4.
  StdfBuilder& far() { return begin(kFar).u1(static_cast<uint8_t>(byteOrder_)).u1(4).end(); }

  StdfBuilder& u1(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  StdfBuilder& i1(int8_t v) { return u1(static_cast<uint8_t>(v)); }
  StdfBuilder& u2(uint16_t v) { return put(v, 2); }
  StdfBuilder& i2(int16_t v) { return put(static_cast<uint16_t>(v), 2); }
  StdfBuilder& u4(uint32_t v) { return put(v, 4); }
  StdfBuilder& i4(int32_t v) { return put(static_cast<uint32_t>(v), 4); }
  StdfBuilder& r4(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return put(v, 4);
  }
  StdfBuilder& r8(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return put(v, 8);
  }
  // C*n: length byte then the text (at most 255 bytes are kept).
  StdfBuilder& cn(const std::string& s) {
    size_t n = s.size() > 255 ? 255 : s.size();
    bytes_.push_back(static_cast<uint8_t>(n));
    bytes_.insert(bytes_.end(), s.begin(), s.begin() + static_cast<long>(n));
    return *this;
  }
  // C*1: one character, or a zero byte for an empty text.
  StdfBuilder& c1(const std::string& s) { return u1(s.empty() ? 0 : static_cast<uint8_t>(s[0])); }
  // D*n: bit count then the data bytes.
  StdfBuilder& dn(uint16_t bits, const std::vector<uint8_t>& data) {
    u2(bits);
    return raw(data);
  }
  StdfBuilder& raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  // Writes the bytes to a file; returns false when it cannot be written.
  bool writeTo(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    size_t n = bytes_.empty() ? 0 : std::fwrite(bytes_.data(), 1, bytes_.size(), f);
    return std::fclose(f) == 0 && n == bytes_.size();
  }

 private:
  StdfBuilder& put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      int shift = byteOrder_ == kBigEndian ? 8 * (width - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<uint8_t>(v >> shift));
    }
    return *this;
  }
  void putU2At(size_t pos, uint16_t v) {
    bytes_[pos] = static_cast<uint8_t>(byteOrder_ == kBigEndian ? v >> 8 : v);
    bytes_[pos + 1] = static_cast<uint8_t>(byteOrder_ == kBigEndian ? v : v >> 8);
  }

  int byteOrder_;
  size_t start_ = 0;
  std::vector<unsigned char> bytes_;
};

// Data bytes (header excluded) of one record of type `code` whose fields `fill` appends.
template <typename Fill>
std::vector<unsigned char> RecordData(int byteOrder, RecordCode code, Fill fill) {
  StdfBuilder b(byteOrder);
  b.begin(code);
  fill(b);
  b.end();
  return std::vector<unsigned char>(b.bytes().begin() + kHeaderSize, b.bytes().end());
}

}  // namespace vantu::testing

#endif  // VANTU_TESTS_SUPPORT_STDF_BUILDER_H_
