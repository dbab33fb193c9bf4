// The one field list of every record class and the visitors that decode, write, reset and name
// the fields from it.
//
// Each record class declares (privately) `template <typename Visitor> void fields(Visitor& v)`,
// defined beside the class's other operations, which calls one operation of `v` per STDF field in
// STDF order: the member, for arrays the count member, and the field's attribute name. The
// visitors below give those calls their meaning; RecordFields runs them and is the one friend of
// the record classes that reaches their members.
#ifndef VANTU_RECORDS_RECORD_FIELDS_H_
#define VANTU_RECORDS_RECORD_FIELDS_H_

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/field_codec.h"
#include "records/field_cursor.h"
#include "records/record_types.h"
#include "records/stdf_record.h"

namespace vantu {

// STDF field types as tags; B*n is listed as C*n (same decoding and writing).
namespace stdf_type {
struct U1 {};
struct B1 {};
struct I1 {};
struct U2 {};
struct I2 {};
struct U4 {};
struct I4 {};
struct R4 {};
struct C1 {};
struct Cn {};
struct N1 {};
}  // namespace stdf_type

// The operations a field list calls. Every operation forwards to the visitor's `field` (one value)
// or `array` (a counted array) overloads, so a visitor handles the kinds it cares about and
// covers the rest with one template.
template <typename V>
class FieldVisitor {
 public:
  void u1(unsigned char& x, const char* name) { self().field(stdf_type::U1{}, x, name); }
  void b1(unsigned char& x, const char* name) { self().field(stdf_type::B1{}, x, name); }
  void i1(char& x, const char* name) { self().field(stdf_type::I1{}, x, name); }
  void u2(unsigned short& x, const char* name) { self().field(stdf_type::U2{}, x, name); }
  void i2(short& x, const char* name) { self().field(stdf_type::I2{}, x, name); }
  void u4(unsigned long& x, const char* name) { self().field(stdf_type::U4{}, x, name); }
  void i4(int& x, const char* name) { self().field(stdf_type::I4{}, x, name); }
  void r4(float& x, const char* name) { self().field(stdf_type::R4{}, x, name); }
  void c1(std::string& x, const char* name) { self().field(stdf_type::C1{}, x, name); }
  void cn(std::string& x, const char* name) { self().field(stdf_type::Cn{}, x, name); }
  // OPT_FLAG of PTR and MPR: a B*1 whose presence is remembered in `read` (the record carries its
  // limit fields).
  void optFlag(unsigned char& x, bool& read, const char* name) { self().optFlag(x, read, name); }
  // D*n: a heap block owned by the record. `kept`, when not null, receives the number of data
  // bytes the decoder kept.
  void dn(unsigned char*& block, int* kept, const char* name) { self().dn(block, kept, name); }

  // Counted arrays of `count` elements, allocated by the decoder whatever the record holds.
  template <typename C>
  void u1s(unsigned char*& a, const C& count, const char* name) {
    self().array(stdf_type::U1{}, a, count, name);
  }
  template <typename C>
  void u2s(unsigned short*& a, const C& count, const char* name) {
    self().array(stdf_type::U2{}, a, count, name);
  }
  template <typename C>
  void r4s(float*& a, const C& count, const char* name) {
    self().array(stdf_type::R4{}, a, count, name);
  }
  template <typename C>
  void cns(std::string*& a, const C& count, const char* name) {
    self().array(stdf_type::Cn{}, a, count, name);
  }
  template <typename C>
  void n1s(unsigned char*& a, const C& count, const char* name) {
    self().array(stdf_type::N1{}, a, count, name);
  }
  // MPR's RTN_INDX: a U*2 array that the decoder allocates only when the record reaches it.
  template <typename C>
  void u2sWhenReached(unsigned short*& a, const C& count, const char* name) {
    self().arrayWhenReached(a, count, name);
  }

 private:
  V& self() { return static_cast<V&>(*this); }
};

// Decodes the fields of a freshly constructed record (absent fields keep their values) and counts
// the fields present. Presence is a prefix: once a field is absent, every later one is too.
class FieldDecoder : public FieldVisitor<FieldDecoder> {
 public:
  FieldDecoder(const unsigned char* data, int length, int byteOrder)
      : c_(data, length, byteOrder) {}
  int present() const { return present_; }

  void field(stdf_type::U1, unsigned char& x, const char*) { present_ += c_.u1(x); }
  void field(stdf_type::B1, unsigned char& x, const char*) { present_ += c_.u1(x); }
  void field(stdf_type::I1, char& x, const char*) { present_ += c_.i1(x); }
  void field(stdf_type::U2, unsigned short& x, const char*) { present_ += c_.u2(x); }
  void field(stdf_type::I2, short& x, const char*) { present_ += c_.i2(x); }
  void field(stdf_type::U4, unsigned long& x, const char*) { present_ += c_.u4(x); }
  void field(stdf_type::I4, int& x, const char*) { present_ += c_.i4(x); }
  void field(stdf_type::R4, float& x, const char*) { present_ += c_.r4(x); }
  void field(stdf_type::C1, std::string& x, const char*) { present_ += c_.c1(x); }
  void field(stdf_type::Cn, std::string& x, const char*) { present_ += c_.cn(x); }
  void optFlag(unsigned char& x, bool& read, const char*) {
    if (c_.u1(x)) {
      read = true;
      ++present_;
    }
  }
  void dn(unsigned char*& block, int* kept, const char*) {
    unsigned char* got;
    int n;
    if (!c_.dn(got, n)) return;
    delete[] block;
    block = got;
    if (kept != nullptr) *kept = n;
    ++present_;
  }
  template <typename Tag, typename T, typename C>
  void array(Tag tag, T*& a, const C& count, const char*) {
    const bool reached = c_.more();
    const int n = count;
    delete[] a;
    a = new T[n]();
    elements(tag, a, n);
    present_ += reached;
  }
  template <typename C>
  void arrayWhenReached(unsigned short*& a, const C& count, const char*) {
    delete[] a;
    a = nullptr;
    if (!c_.more()) return;
    const int n = count;
    a = new unsigned short[n]();
    c_.u2s(a, n);
    ++present_;
  }

 private:
  void elements(stdf_type::U1, unsigned char* a, int n) { c_.u1s(a, n); }
  void elements(stdf_type::U2, unsigned short* a, int n) { c_.u2s(a, n); }
  void elements(stdf_type::R4, float* a, int n) { c_.r4s(a, n); }
  void elements(stdf_type::Cn, std::string* a, int n) { c_.cns(a, n); }
  void elements(stdf_type::N1, unsigned char* a, int n) { c_.nibbles(a, n); }

  FieldCursor c_;
  int present_ = 0;
};

// Decodes into a record that may hold an earlier record's values: an absent field takes its
// constructor value, and a text equal to the one already held is not copied again. Same result as
// resetting the record and decoding it fresh. Lists with arrays or D*n fields are not supported.
class ReusingFieldDecoder : public FieldVisitor<ReusingFieldDecoder> {
 public:
  ReusingFieldDecoder(const unsigned char* data, int length, int byteOrder)
      : c_(data, length, byteOrder) {}
  int present() const { return present_; }

  void field(stdf_type::U1, unsigned char& x, const char*) { count(c_.u1(x), x); }
  void field(stdf_type::B1, unsigned char& x, const char*) { count(c_.u1(x), x); }
  void field(stdf_type::I1, char& x, const char*) { count(c_.i1(x), x); }
  void field(stdf_type::U2, unsigned short& x, const char*) { count(c_.u2(x), x); }
  void field(stdf_type::I2, short& x, const char*) { count(c_.i2(x), x); }
  void field(stdf_type::U4, unsigned long& x, const char*) { count(c_.u4(x), x); }
  void field(stdf_type::I4, int& x, const char*) { count(c_.i4(x), x); }
  void field(stdf_type::R4, float& x, const char*) { count(c_.r4(x), x); }
  void field(stdf_type::C1, std::string& x, const char*) {
    if (c_.c1(x)) {
      ++present_;
    } else {
      x.clear();
    }
  }
  void field(stdf_type::Cn, std::string& x, const char*) {
    if (c_.cnKeep(x)) {
      ++present_;
    } else {
      x.clear();
    }
  }
  void optFlag(unsigned char& x, bool& read, const char*) {
    read = c_.u1(x);
    count(read, x);
  }

 private:
  template <typename T>
  void count(bool ok, T& x) {
    if (ok) {
      ++present_;
    } else {
      x = T();
    }
  }

  FieldCursor c_;
  int present_ = 0;
};

// Writes the first `limit` fields through the caller's encoder, each with the operation of its
// type. Empty C*1 members become " " first (the member keeps the space). Arrays are written for
// their count member, with zero elements in place of a missing (null) array.
class FieldWriter : public FieldVisitor<FieldWriter> {
 public:
  FieldWriter(FieldReader& codec, std::vector<unsigned char>& out, int byteOrder, int limit)
      : codec_(codec), out_(out), order_(byteOrder), left_(limit) {}

  void field(stdf_type::U1, unsigned char& x, const char*) {
    if (take()) codec_.writeU1(out_, x, 1, order_);
  }
  void field(stdf_type::B1, unsigned char& x, const char*) {
    if (take()) codec_.writeB1(out_, x, 1, order_);
  }
  void field(stdf_type::I1, char& x, const char*) {
    if (take()) codec_.writeU1(out_, static_cast<unsigned char>(x), 1, order_);
  }
  void field(stdf_type::U2, unsigned short& x, const char*) {
    if (take()) codec_.writeU2(out_, x, 2, order_);
  }
  void field(stdf_type::I2, short& x, const char*) {
    if (take()) codec_.writeI2(out_, x, 2, order_);
  }
  void field(stdf_type::U4, unsigned long& x, const char*) {
    if (take()) codec_.writeU4(out_, x, order_);
  }
  void field(stdf_type::I4, int& x, const char*) {
    if (take()) codec_.writeI4(out_, x, order_);
  }
  void field(stdf_type::R4, float& x, const char*) {
    if (take()) codec_.writeR4(out_, x, order_);
  }
  void field(stdf_type::C1, std::string& x, const char*) {
    if (!take()) return;
    if (x.empty()) x.assign(1, ' ');
    codec_.writeC1(out_, x, 1, order_);
  }
  void field(stdf_type::Cn, std::string& x, const char*) {
    if (take()) codec_.writeCn(out_, x, lastFieldSize, order_);
  }
  void optFlag(unsigned char& x, bool&, const char*) {
    if (take()) codec_.writeB1(out_, x, 1, order_);
  }
  void dn(unsigned char*& block, int*, const char*) {
    if (take()) codec_.writeDn(out_, block, lastFieldSize, order_);
  }
  template <typename Tag, typename T, typename C>
  void array(Tag tag, T*& a, const C& count, const char*) {
    if (!take()) return;
    const int n = count;
    if (a != nullptr) {
      for (int i = 0; i < n; ++i) element(tag, a[i]);
    } else {
      for (int i = 0; i < n; ++i) element(tag, T());
    }
    if constexpr (std::is_same_v<Tag, stdf_type::N1>) codec_.endN1(count, out_);
  }
  template <typename C>
  void arrayWhenReached(unsigned short*& a, const C& count, const char* name) {
    array(stdf_type::U2{}, a, count, name);
  }

 private:
  bool take() { return left_-- > 0; }
  void element(stdf_type::U1, unsigned char x) { codec_.writeU1(out_, x, 1, order_); }
  void element(stdf_type::U2, unsigned short x) { codec_.writeU2(out_, x, 2, order_); }
  void element(stdf_type::R4, float x) { codec_.writeR4(out_, x, order_); }
  void element(stdf_type::Cn, const std::string& x) {
    codec_.writeCn(out_, x, lastFieldSize, order_);
  }
  void element(stdf_type::N1, unsigned char x) { codec_.writeN1(out_, x, lastFieldSize, order_); }

  FieldReader& codec_;
  std::vector<unsigned char>& out_;
  int order_;
  int left_;
};

// Finds how many leading fields reach the last one that holds a value other than its constructor
// value (a non-empty text, a non-null block, an array with a non-zero element, any other bit
// pattern than zero).
class LastSetField : public FieldVisitor<LastSetField> {
 public:
  int end() const { return end_; }

  template <typename Tag, typename T>
  void field(Tag, T& x, const char*) {
    note(!IsZero(x));
  }
  void field(stdf_type::C1, std::string& x, const char*) { note(!x.empty()); }
  void field(stdf_type::Cn, std::string& x, const char*) { note(!x.empty()); }
  void optFlag(unsigned char& x, bool&, const char*) { note(x != 0); }
  void dn(unsigned char*& block, int*, const char*) { note(block != nullptr); }
  template <typename Tag, typename T, typename C>
  void array(Tag, T*& a, const C& count, const char*) {
    const int n = a != nullptr ? static_cast<int>(count) : 0;
    int i = 0;
    while (i < n && IsZero(a[i])) ++i;
    note(i < n);
  }
  template <typename C>
  void arrayWhenReached(unsigned short*& a, const C& count, const char* name) {
    array(stdf_type::U2{}, a, count, name);
  }

 private:
  // All bits zero, as the constructor leaves a number (so -0.0 counts as a value). A plain
  // comparison, not memcmp: this runs once per array element of every record written.
  template <typename T>
  static bool IsZero(const T& x) {
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_floating_point_v<T>) {
      using Bits = std::conditional_t<sizeof(T) == sizeof(uint32_t), uint32_t, uint64_t>;
      static_assert(sizeof(Bits) == sizeof(T));
      return std::bit_cast<Bits>(x) == 0;
    } else {
      return x == T();
    }
  }
  static bool IsZero(const std::string& x) { return x.empty(); }
  void note(bool set) {
    ++index_;
    if (set) end_ = index_;
  }

  int index_ = 0;
  int end_ = 0;
};

// Restores every field to its constructor value, releasing arrays and blocks; string members
// keep their storage.
class FieldResetter : public FieldVisitor<FieldResetter> {
 public:
  template <typename Tag, typename T>
  void field(Tag, T& x, const char*) {
    x = T();
  }
  void field(stdf_type::C1, std::string& x, const char*) { x.clear(); }
  void field(stdf_type::Cn, std::string& x, const char*) { x.clear(); }
  void optFlag(unsigned char& x, bool& read, const char*) {
    x = 0;
    read = false;
  }
  void dn(unsigned char*& block, int* kept, const char*) {
    delete[] block;
    block = nullptr;
    if (kept != nullptr) *kept = 0;
  }
  template <typename Tag, typename T, typename C>
  void array(Tag, T*& a, const C&, const char*) {
    delete[] a;
    a = nullptr;
  }
  template <typename C>
  void arrayWhenReached(unsigned short*& a, const C& count, const char* name) {
    array(stdf_type::U2{}, a, count, name);
  }
};

// Releases the arrays and D*n blocks and sets their pointers to null; nothing else changes.
class FieldReleaser : public FieldVisitor<FieldReleaser> {
 public:
  template <typename Tag, typename T>
  void field(Tag, T&, const char*) {}
  void optFlag(unsigned char&, bool&, const char*) {}
  void dn(unsigned char*& block, int*, const char*) {
    delete[] block;
    block = nullptr;
  }
  template <typename Tag, typename T, typename C>
  void array(Tag, T*& a, const C&, const char*) {
    delete[] a;
    a = nullptr;
  }
  template <typename C>
  void arrayWhenReached(unsigned short*& a, const C&, const char*) {
    delete[] a;
    a = nullptr;
  }
};

// Collects the attribute names in field order.
class FieldNames : public FieldVisitor<FieldNames> {
 public:
  std::vector<std::string> names;

  template <typename Tag, typename T>
  void field(Tag, T&, const char* name) {
    names.emplace_back(name);
  }
  void optFlag(unsigned char&, bool&, const char* name) { names.emplace_back(name); }
  void dn(unsigned char*&, int*, const char* name) { names.emplace_back(name); }
  template <typename Tag, typename T, typename C>
  void array(Tag, T*&, const C&, const char* name) {
    names.emplace_back(name);
  }
  template <typename C>
  void arrayWhenReached(unsigned short*&, const C&, const char* name) {
    names.emplace_back(name);
  }
};

// Runs the visitors over a record's field list. The record classes name it as their friend.
struct RecordFields {
  // readRecord: decodes a fresh record and remembers how many fields its source held.
  template <typename R>
  static void decode(R& r, int byteOrder, const unsigned char* data, int length) {
    FieldDecoder d(data, length, byteOrder);
    r.fields(d);
    r.sourceFields = static_cast<unsigned char>(d.present());
  }

  // One-pass reset and decode of a reused record (see ReusingFieldDecoder).
  template <typename R>
  static void decodeReusing(R& r, int byteOrder, const unsigned char* data, int length) {
    ReusingFieldDecoder d(data, length, byteOrder);
    r.fields(d);
    r.sourceFields = static_cast<unsigned char>(d.present());
    r.sourceFile.clear();
    r.recordNumber = 0;
  }

  // The record's data bytes (the fields StdfRecord::writeRecord describes). A decoded record
  // writes the fields its source held, so that a record that ended early keeps meaning what it
  // meant; a later field holding a value other than its constructor value extends the written
  // fields up to it.
  template <typename R>
  static void encode(R& r, std::vector<unsigned char>& out, int byteOrder, FieldReader& codec) {
    int limit = r.sourceFields;
    if (r.sourceFields != R::kAllFields) {
      LastSetField last;
      r.fields(last);
      if (last.end() > limit) limit = last.end();
    }
    FieldWriter w(codec, out, byteOrder, limit);
    r.fields(w);
  }

  // writeRecord: the data bytes framed by their header (see StdfRecord::writeFramed).
  template <typename R>
  static void write(R& r, FILE* file, int byteOrder, FieldReader& codec, RecordCode code) {
    std::vector<unsigned char> out;
    encode(r, out, byteOrder, codec);
    r.writeFramed(file, out, code, codec, byteOrder);
  }

  // Constructor values for every field and shared member; the record writes whole again.
  template <typename R>
  static void reset(R& r) {
    FieldResetter z;
    r.fields(z);
    r.sourceFile.clear();
    r.recordNumber = 0;
    r.sourceFields = R::kAllFields;
  }

  template <typename R>
  static void release(R& r) {
    FieldReleaser z;
    r.fields(z);
  }

  // The attribute names in field order (a new list: callers keep one per class).
  template <typename R>
  static std::vector<std::string> names() {
    R r;
    FieldNames n;
    r.fields(n);
    return std::move(n.names);
  }
};

}  // namespace vantu

// The operations every record class with a plain field list shares: readRecord, writeRecord,
// getDescription and getAttributeNames (built when the library is loaded). Used once per class
// in the .cc file that defines its field list, inside namespace vantu.
#define VANTU_RECORD_DECODING(R, code)                                       \
  void R::readRecord(int byteOrder, const unsigned char* data, int length) { \
    RecordFields::decode(*this, byteOrder, data, length);                    \
  }                                                                          \
  void R::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {       \
    RecordFields::write(*this, file, byteOrder, codec, code);                \
  }
#define VANTU_RECORD_NAMING(R, description)                                   \
  std::string R::getDescription() {                                           \
    return description;                                                       \
  }                                                                           \
  const std::vector<std::string>& R::getAttributeNames() {                    \
    static const std::vector<std::string> names = RecordFields::names<R>();   \
    return names;                                                             \
  }                                                                           \
  [[maybe_unused]] static const std::vector<std::string>& k##R##NamesAtLoad = \
      R().getAttributeNames();

#endif  // VANTU_RECORDS_RECORD_FIELDS_H_
