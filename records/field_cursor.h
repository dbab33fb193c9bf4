// The bounds-checked cursor through which every record decoder reads its fields.
#ifndef VANTU_RECORDS_FIELD_CURSOR_H_
#define VANTU_RECORDS_FIELD_CURSOR_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "records/field_codec.h"

namespace vantu {

// Walks the data bytes of one record in field order. Each read decodes one field into its
// destination and advances the position, or, when the field is absent, leaves the destination
// untouched and returns false. A field is absent when its first byte lies at or beyond the
// record's end, and also when a number (or a D*n bit count) would not fit whole: it then counts
// as absent and the cursor moves to the end, so every later field is absent too. A C*n whose
// length byte promises more than remains keeps the bytes inside the record; a D*n is clipped to
// the record. No read touches a byte at or beyond data[length]. Successful reads set
// lastFieldSize as the free decoders do.
class FieldCursor {
 public:
  FieldCursor(const unsigned char* data, int length, int byteOrder)
      : data_(data),
        length_(length < 0 ? 0 : length),
        pos_(0),
        order_(byteOrder),
        size_(*opaque(&lastFieldSize)) {}
  // A cursor belongs to the thread that made it: it writes that thread's lastFieldSize.

  // For a reader that does not keep lastFieldSize (finding a thread-local's address costs a call
  // per cursor in a shared library): field sizes go to `sizes` instead.
  FieldCursor(const unsigned char* data, int length, int byteOrder, int& sizes)
      : data_(data), length_(length < 0 ? 0 : length), pos_(0), order_(byteOrder), size_(sizes) {}

  // True while the position is inside the record.
  bool more() const { return pos_ < length_; }
  int position() const { return pos_; }
  int length() const { return length_; }

  // U*1 / B*1 / N*1 byte taken as it stands.
  bool u1(unsigned char& v) {
    if (pos_ >= length_) return false;
    v = data_[pos_++];
    size_ = 1;
    return true;
  }
  // I*1.
  bool i1(char& v) {
    unsigned char b;
    if (!u1(b)) return false;
    v = static_cast<char>(b);
    return true;
  }
  bool u2(unsigned short& v) {
    uint64_t x;
    if (!take(2, x)) return false;
    v = static_cast<unsigned short>(x);
    return true;
  }
  bool i2(short& v) {
    uint64_t x;
    if (!take(2, x)) return false;
    v = static_cast<short>(static_cast<uint16_t>(x));
    return true;
  }
  bool u4(unsigned long& v) {
    uint64_t x;
    if (!take(4, x)) return false;
    v = static_cast<unsigned long>(x);
    return true;
  }
  bool i4(int& v) {
    uint64_t x;
    if (!take(4, x)) return false;
    v = static_cast<int>(static_cast<uint32_t>(x));
    return true;
  }
  bool r4(float& v) {
    uint64_t x;
    if (!take(4, x)) return false;
    uint32_t bits = static_cast<uint32_t>(x);
    std::memcpy(&v, &bits, 4);
    return true;
  }
  bool r8(double& v) {
    uint64_t x;
    if (!take(8, x)) return false;
    std::memcpy(&v, &x, 8);
    return true;
  }

  // C*n (and B*n): the text up to its first zero byte; consumes 1 + the length byte.
  bool cn(std::string& s) {
    if (pos_ >= length_) return false;
    int declared = data_[pos_];
    int avail = length_ - pos_ - 1;
    int n = declared < avail ? declared : avail;
    const unsigned char* text = data_ + pos_ + 1;
    if (n > 0) {
      const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
      if (zero) n = static_cast<int>(static_cast<const unsigned char*>(zero) - text);
    }
    if (n > 0) {
      s.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
    } else if (!s.empty()) {
      s.clear();  // empty texts are common; a fresh member needs no work
    }
    pos_ += 1 + declared;
    size_ = 1 + declared;
    return true;
  }
  // As cn, but reuses the storage `s` holds when the text has the same length (no allocation).
  bool cnKeep(std::string& s) {
    if (pos_ >= length_) return false;
    int declared = data_[pos_];
    int avail = length_ - pos_ - 1;
    int n = declared < avail ? declared : avail;
    const unsigned char* text = data_ + pos_ + 1;
    if (n > 0) {
      const void* zero = std::memchr(text, 0, static_cast<size_t>(n));
      if (zero) n = static_cast<int>(static_cast<const unsigned char*>(zero) - text);
    }
    if (static_cast<size_t>(n) != s.size()) {
      s.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
    } else if (n > 0) {
      // Same length: overwriting costs what comparing would, and needs no branch on the result.
      std::memcpy(s.data(), text, static_cast<size_t>(n));
    }
    pos_ += 1 + declared;
    size_ = 1 + declared;
    return true;
  }
  // C*1: a zero byte is the empty string.
  bool c1(std::string& s) {
    unsigned char b;
    if (!u1(b)) return false;
    if (b == 0) {
      s.clear();
    } else {
      s.assign(1, static_cast<char>(b));
    }
    return true;
  }
  // D*n: allocates a block (new[]) of the bytes kept and stores it in `block`, their number in
  // `kept`. `extra` zero bytes are appended to the block (not counted in `kept`). Consumes 2 +
  // kept. Absent when the two-byte bit count does not fit.
  bool dn(unsigned char*& block, int& kept, int extra = 0) {
    unsigned short bits;
    if (!u2(bits)) return false;
    int want = bits / 8 + (bits % 8 ? 1 : 0);
    int avail = length_ - pos_;
    int n = want < avail ? want : avail;
    if (n < 0) n = 0;
    unsigned char* p = new unsigned char[static_cast<size_t>(n + extra)];
    if (n > 0) std::memcpy(p, data_ + pos_, static_cast<size_t>(n));
    if (extra > 0) std::memset(p + n, 0, static_cast<size_t>(extra));
    block = p;
    kept = n;
    pos_ += n;
    size_ = 2 + n;
    return true;
  }

  // kxN*1 of `count` nibbles into arr[0 .. count): low nibble first, then high nibble and on to
  // the next byte. Elements past the record's end are left as they are.
  void nibbles(unsigned char* arr, int count) {
    for (int i = 0; i < count && pos_ < length_; ++i) {
      unsigned char b = data_[pos_];
      if (i & 1) {
        arr[i] = static_cast<unsigned char>(b >> 4);
        ++pos_;
      } else {
        arr[i] = static_cast<unsigned char>(b & 0x0F);
      }
    }
    if (count & 1) ++pos_;
    size_ = count & 1;
  }
  // C*n as cnKeep, but only when the whole declared text lies inside the record; false (and
  // nothing read) otherwise.
  bool cnWhole(std::string& s) {
    if (pos_ >= length_ || data_[pos_] > length_ - pos_ - 1) return false;
    return cnKeep(s);
  }

  // Skipping, for a reader that needs only some fields of a record. Each passes over one field
  // (or `count` elements) and returns true when it lies whole inside the record; otherwise it
  // returns false with the position unspecified, and the caller decodes the record in full
  // instead. lastFieldSize is not set.
  bool skip(int bytes) {
    if (bytes < 0 || length_ - pos_ < bytes) return false;
    pos_ += bytes;
    return true;
  }
  // C*n: the length byte and the text it declares.
  bool skipCn() { return pos_ < length_ && skip(1 + data_[pos_]); }
  // D*n: the two-byte bit count and the bytes it declares.
  bool skipDn() {
    if (length_ - pos_ < 2) return false;
    const uint64_t bits = order_ == 1   ? Big(data_ + pos_, 2)
                          : order_ == 2 ? Little(data_ + pos_, 2)
                                        : 0;
    pos_ += 2;
    return skip(static_cast<int>((bits + 7) / 8));
  }
  // kxN*1 of `count` nibbles: two to a byte.
  bool skipNibbles(int count) { return count >= 0 && skip(count / 2 + (count & 1)); }

  // Counted arrays: elements decoded in order while they are present.
  void u1s(unsigned char* arr, int count) {
    for (int i = 0; i < count && u1(arr[i]); ++i) {
    }
  }
  void u2s(unsigned short* arr, int count) {
    counted(arr, count, 2, [](uint64_t x) { return static_cast<unsigned short>(x); });
  }
  void r4s(float* arr, int count) {
    counted(arr, count, 4, [](uint64_t x) {
      uint32_t bits = static_cast<uint32_t>(x);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    });
  }
  void cns(std::string* arr, int count) {
    for (int i = 0; i < count && cn(arr[i]); ++i) {
    }
  }

 private:
  // Takes `width` bytes as one number in the record's byte order (0 for an unknown order).
  bool take(int width, uint64_t& x) {
    if (pos_ >= length_) return false;
    if (length_ - pos_ < width) {
      pos_ = length_;  // a number cut by the record's end counts as absent
      return false;
    }
    x = order_ == 1 ? Big(data_ + pos_, width) : order_ == 2 ? Little(data_ + pos_, width) : 0;
    pos_ += width;
    size_ = width;
    return true;
  }
  // Numbers are assembled byte by byte so the host's byte order never matters; the compiler
  // turns these loops into single loads (and a byte swap where needed).
  static uint64_t Big(const unsigned char* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
  }
  static uint64_t Little(const unsigned char* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
  // Decodes `count` elements of `width` bytes each with `one` when they all fit, without a
  // bounds check per element; otherwise element by element until the record ends.
  template <typename T, typename One>
  void counted(T* arr, int count, int width, One one) {
    if (count <= 0) return;
    if (pos_ < length_ && static_cast<int64_t>(count) * width <= length_ - pos_ &&
        (order_ == 1 || order_ == 2)) {
      const unsigned char* p = data_ + pos_;
      if (order_ == 1) {
        for (int i = 0; i < count; ++i) arr[i] = one(Big(p + i * width, width));
      } else {
        for (int i = 0; i < count; ++i) arr[i] = one(Little(p + i * width, width));
      }
      pos_ += count * width;
      size_ = width;
      return;
    }
    for (int i = 0; i < count; ++i) {
      uint64_t x;
      if (!take(width, x)) break;
      arr[i] = one(x);
    }
  }

  // The compiler would otherwise recompute a thread-local's address at every use (a call into the
  // dynamic loader per field in a shared library); an address it cannot see through is computed
  // once and kept.
  static int* opaque(int* p) {
#if defined(__GNUC__)
    asm("" : "+r"(p));
#endif
    return p;
  }

  const unsigned char* data_;
  int length_;
  int pos_;
  int order_;
  // This thread's lastFieldSize, looked up once per record rather than once per field.
  int& size_;
};

}  // namespace vantu

#endif  // VANTU_RECORDS_FIELD_CURSOR_H_
