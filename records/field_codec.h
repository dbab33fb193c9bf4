// Decoders for the STDF V4 field types and the encoder interface through which records write
// themselves back. Record classes decode through FieldCursor (records/field_cursor.h).
#ifndef VANTU_RECORDS_FIELD_CODEC_H_
#define VANTU_RECORDS_FIELD_CODEC_H_

#include <string>
#include <vector>

#include "vantu/platform/export.h"

namespace vantu {

// Number of record bytes consumed by the most recent field decode (1 + length byte for a C*n,
// 2 + bytes kept for a D*n, 0 or 1 for a whole nibble array). Record decoders and writers share
// it; it starts at 0 and is never reset. Each thread has its own (like errno), so records decode
// and write on several threads at once.
VANTU_EXPORT extern thread_local int lastFieldSize VANTU_FAST_TLS;

// The free decoders below read at the given offset without knowing where the record ends: the
// caller guarantees that the bytes exist. Record decoders use FieldCursor, which never reads at or
// beyond REC_LEN. byteOrder 1 = most significant byte first, 2 = least significant first; any
// other value decodes every multi-byte number as 0 (and floats as 0.0).

// U*2 from bytes offset, offset+1. Sets lastFieldSize to 2.
VANTU_EXPORT unsigned short readU2(const unsigned char* data, int offset, int byteOrder);
// U*4 from bytes offset .. offset+3. Sets lastFieldSize to 4.
VANTU_EXPORT unsigned long readU4(const unsigned char* data, int offset, int byteOrder);
// R*4: the IEEE single whose bit pattern is the U*4 of the four bytes. Sets lastFieldSize to 4.
VANTU_EXPORT float readR4(const unsigned char* data, int offset, int byteOrder);
// R*8: the IEEE double whose bit pattern is the 64-bit value of the eight bytes.
// Sets lastFieldSize to 8.
VANTU_EXPORT double readR8(const unsigned char* data, int offset, int byteOrder);
// C*n: the text after the length byte, cut at its first zero byte. lastFieldSize = 1 + length.
VANTU_EXPORT std::string readCn(const unsigned char* data, int offset);
// C*n bounded by the record: only bytes below recordLength are taken (the length byte at offset
// must lie inside). lastFieldSize = 1 + the length byte whatever was kept.
VANTU_EXPORT std::string readCn(const unsigned char* data, int offset, int recordLength);
// C*1: a zero byte gives the empty string, any other byte a one-character string.
// Sets lastFieldSize to 1.
VANTU_EXPORT std::string readC1(const unsigned char* data, int offset);
// D*n: a new heap block (new[]; the caller owns it and releases it with delete[]) holding the
// data bytes, clipped so that nothing at or beyond recordLength is copied. The bit count at offset
// (two bytes) must lie inside the record. lastFieldSize = 2 + the number of bytes kept.
VANTU_EXPORT unsigned char* readDn(const unsigned char* data, int offset, int byteOrder,
                                   int recordLength);

// The encoder a caller of StdfRecord::writeRecord supplies. Every operation appends the STDF
// encoding of one field, in byteOrder, to `out` and nothing else. The `size` argument of writeCn,
// writeDn and writeN1 carries the value of lastFieldSize at the call, not the size of the field at
// hand. The order of the virtual operations is part of the binary interface; the library contains
// no implementation.
class VANTU_EXPORT FieldReader {
 public:
  // C*n and B*n fields and kxC*n elements.
  virtual void writeCn(std::vector<unsigned char>& out, const std::string& value, int size,
                       int byteOrder) = 0;
  // U*1 and I*1 fields, kxU*1 elements, REC_TYP and REC_SUB.
  virtual void writeU1(std::vector<unsigned char>& out, unsigned char value, int size,
                       int byteOrder) = 0;
  // B*1 flag bytes.
  virtual void writeB1(std::vector<unsigned char>& out, unsigned char value, int size,
                       int byteOrder) = 0;
  // C*1 fields (the record has replaced an empty text by " ").
  virtual void writeC1(std::vector<unsigned char>& out, const std::string& value, int size,
                       int byteOrder) = 0;
  // Reserved slot, never called by the library: a signed byte.
  virtual void writeI1(std::vector<unsigned char>& out, char value, int size, int byteOrder) = 0;
  // D*n fields: `block` is the record's data block (may be null); its length is not passed.
  virtual void writeDn(std::vector<unsigned char>& out, const unsigned char* block, int size,
                       int byteOrder) = 0;
  // One element (0..15) of a kxN*1 array.
  virtual void writeN1(std::vector<unsigned char>& out, unsigned char nibble, int size,
                       int byteOrder) = 0;
  // After the last element of a kxN*1 array of `count` elements.
  virtual void endN1(int count, std::vector<unsigned char>& out) = 0;
  // I*2 fields.
  virtual void writeI2(std::vector<unsigned char>& out, short value, int size, int byteOrder) = 0;
  // Reserved slot, never called by the library: an R*8.
  virtual void writeR8(std::vector<unsigned char>& out, double value, int byteOrder) = 0;
  // U*2 fields, kxU*2 elements, REC_LEN.
  virtual void writeU2(std::vector<unsigned char>& out, unsigned short value, int size,
                       int byteOrder) = 0;
  // Reserved slot, never called by the library: a B*n (same encoding as C*n).
  virtual void writeBn(std::vector<unsigned char>& out, const std::string& value, int size,
                       int byteOrder) = 0;
  // U*4 fields.
  virtual void writeU4(std::vector<unsigned char>& out, unsigned long value, int byteOrder) = 0;
  // I*4 fields.
  virtual void writeI4(std::vector<unsigned char>& out, int value, int byteOrder) = 0;
  // R*4 fields and kxR*4 elements.
  virtual void writeR4(std::vector<unsigned char>& out, float value, int byteOrder) = 0;

  // Declared after the operations so that they keep their slots; defined out of line so that
  // the vtable lives in the library.
  virtual ~FieldReader();
};

}  // namespace vantu

#endif  // VANTU_RECORDS_FIELD_CODEC_H_
