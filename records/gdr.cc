// The generic data record: a list of typed values, decoded field by field, and its text form.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/field_cursor.h"
#include "records/part_records.h"

namespace vantu {

namespace {

// The attribute list holds only the count. It is a function-local static, so it is built once and
// every caller gets the same vector.
const std::vector<std::string>& GdrNames() {
  static const std::vector<std::string> names = {"fld_cnt"};
  return names;
}
// Built during static initialisation, when the library is loaded.
[[maybe_unused]] const std::vector<std::string>& kGdrNamesAtLoad = GdrNames();

// Type codes of the generic fields.
enum GdrCode : unsigned char {
  // A pad reads no value byte, yet readRecord still stores it as a field of code 0 with an
  // all-zero value. getFieldType cannot tell that apart from an index out of range.
  kPad = 0,
  kU1 = 1,
  kU2 = 2,
  kU4 = 3,
  kI1 = 4,
  kI2 = 5,
  kI4 = 6,
  kR4 = 7,
  kR8 = 8,
  // Code 9 has no entry, so it falls into the unknown case together with every code above 13.
  kCn = 10,
  kBn = 11,
  kDn = 12,
  kN1 = 13,
};

// Only these codes hold a new[] block in p; for every other code the same bytes are a number.
// releaseValues and getText therefore test this before touching p.
bool OwnsPointer(unsigned char code) {
  return code == kCn || code == kBn || code == kDn;
}

// Appends a number in the shortest general form of a default output stream (%g, six digits).
void AppendGeneral(std::string& out, double value) {
  char buf[64];
  // snprintf returns the full length it wanted, so the append is capped at 63 bytes, what fits
  // before the terminator, and an error (negative) appends nothing. Example: 1234567.0 gives
  // "1.23457e+06".
  int n = std::snprintf(buf, sizeof buf, "%g", value);
  if (n > 0) out.append(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : 63));
}

}  // namespace

GDR::~GDR() {
  releaseValues();
}

void GDR::releaseValues() {
  for (size_t i = 0; i < fieldTypes.size(); ++i) {
    // The types must be read before the vectors are cleared. Clearing all three together keeps
    // their indexes aligned.
    if (OwnsPointer(fieldTypes[i])) delete[] fieldValues[i].p;
  }
  fieldTypes.clear();
  fieldValues.clear();
  fieldSizes.clear();
}

void GDR::readRecord(int byteOrder, const unsigned char* data, int length) {
  FieldCursor c(data, length, byteOrder);
  // An empty record keeps fld_cnt and the previous values; those are released only once a new
  // count has been read.
  if (!c.u2(fld_cnt)) return;
  releaseValues();
  // A damaged record may hold thousands of unknown codes: one line reports them all.
  int unknownCodes = 0;
  int firstUnknown = 0;
  // The loop ends after fld_cnt fields or at the record's end, so fewer entries than fld_cnt can
  // remain: fld_cnt 5 with bytes for three fields stores three.
  for (unsigned i = 0; i < fld_cnt && c.more(); ++i) {
    unsigned char code = 0;
    // This cannot fail, because more() has just checked that a byte remains.
    c.u1(code);
    GdrValue v;
    v.d = 0.0;  // clears all eight bytes
    // Only the D*n case sets this, to the number of bytes kept; every other field stores 0.
    int size = 0;
    bool ok = true;
    switch (code) {
      case kPad:
        break;
      case kU1:
      case kN1: {
        unsigned char b = 0;
        ok = c.u1(b);
        // N*1 keeps the low nibble (byte 0xA7 gives 7); U*1 keeps the whole byte.
        v.u = code == kN1 ? (b & 0x0Fu) : b;
        break;
      }
      case kU2: {
        unsigned short x = 0;
        ok = c.u2(x);
        v.u = x;
        break;
      }
      case kU4: {
        unsigned long x = 0;
        ok = c.u4(x);
        v.u = x;
        break;
      }
      case kI1: {
        char x = 0;
        ok = c.i1(x);
        // Going through signed char sign-extends whatever the signedness of char, so byte 0xFF
        // gives -1.
        v.l = static_cast<signed char>(x);
        break;
      }
      case kI2: {
        short x = 0;
        ok = c.i2(x);
        v.l = x;
        break;
      }
      case kI4: {
        int x = 0;
        ok = c.i4(x);
        v.l = x;
        break;
      }
      case kR4: {
        float x = 0.0f;
        ok = c.r4(x);
        v.d = 0.0;
        v.f = x;
        break;
      }
      case kR8: {
        double x = 0.0;
        ok = c.r8(x);
        v.d = x;
        break;
      }
      case kCn:
      case kBn: {
        std::string text;
        ok = c.cn(text);
        if (ok) {
          // cn stops at the first zero byte, so size()+1 copies the text with exactly one
          // terminator. The block belongs to the record until releaseValues.
          char* copy = new char[text.size() + 1];
          std::memcpy(copy, text.c_str(), text.size() + 1);
          v.p = copy;
        }
        break;
      }
      case kDn: {
        unsigned char* block = nullptr;
        // One zero byte after the kept bytes makes the block usable as text too.
        ok = c.dn(block, size, 1);
        if (ok) v.p = reinterpret_cast<char*>(block);
        break;
      }
      default:
        // Only the first unknown code is kept for the message. No value byte is consumed, so the
        // next byte is read as the next field's code, and the unknown field itself is stored with
        // a zero value.
        if (unknownCodes++ == 0) firstUnknown = code;
        break;
    }
    // Ending the loop drops every later field too; fields stored before it stay.
    if (!ok) break;  // the value does not fit in the record: the field is left out
    fieldTypes.push_back(code);
    fieldValues.push_back(v);
    fieldSizes.push_back(size);
  }
  if (unknownCodes == 1) {
    std::fprintf(stderr, "Unknown variable field type %d\n", firstUnknown);
  } else if (unknownCodes > 1) {
    std::fprintf(stderr, "Unknown variable field type %d (%d unknown field types in this record)\n",
                 firstUnknown, unknownCodes);
  }
}

void GDR::writeRecord(FILE* file, int byteOrder, FieldReader& codec) {
  (void)file;
  (void)byteOrder;
  (void)codec;
}

std::string GDR::getDescription() {
  return "GDR";
}

const std::vector<std::string>& GDR::getAttributeNames() {
  return GdrNames();
}

unsigned char GDR::getFieldType(unsigned short i) const {
  // An index out of range gives 0, the same as a pad field.
  return i < fieldTypes.size() ? fieldTypes[i] : 0;
}

const char* GDR::getText(unsigned short i) const {
  // The pointer stays valid until the next readRecord that reads a count, or until destruction.
  if (i >= fieldTypes.size() || !OwnsPointer(fieldTypes[i])) return nullptr;
  return fieldValues[i].p;
}

long GDR::getSignedValue(unsigned short i) const {
  // There is no type check: the long member is returned for any code, so it is a signed number
  // only for I*1, I*2 and I*4 fields.
  return i < fieldValues.size() ? fieldValues[i].l : 0;
}

unsigned long GDR::getUnsignedValue(unsigned short i) const {
  return i < fieldValues.size() ? fieldValues[i].u : 0;
}

std::string GDR::toString() {
  // Items are joined by commas, and pad and unknown codes give empty items: U*1 5, a pad, then C*n
  // "ab" gives "values=5,,ab".
  std::string out = "values=";
  char buf[32];
  for (size_t i = 0; i < fieldTypes.size(); ++i) {
    if (i > 0) out += ',';
    const GdrValue& v = fieldValues[i];
    switch (fieldTypes[i]) {
      case kU1:
      case kU2:
      case kU4:
      case kN1:
        // 32 bytes hold any 64-bit number in %lu, so the returned length is exactly what was
        // written.
        out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%lu", v.u)));
        break;
      case kI1:
      case kI2:
      case kI4:
        out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%ld", v.l)));
        break;
      case kR4:
        AppendGeneral(out, v.f);
        break;
      case kR8:
        AppendGeneral(out, v.d);
        break;
      case kCn:
      case kBn:
        out += v.p;
        break;
      case kDn: {
        // The D*n text ends at its first zero byte or after the bytes kept: a block "ab\0c" with 4
        // kept prints "ab".
        size_t n = static_cast<size_t>(fieldSizes[i]);
        const void* zero = std::memchr(v.p, 0, n);
        if (zero) n = static_cast<size_t>(static_cast<const char*>(zero) - v.p);
        out.append(v.p, n);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace vantu
