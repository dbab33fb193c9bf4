// A byte-exact STDF V4 field encoder (the FieldReader the library leaves to its users), plus a
// helper that frames a whole record into bytes. Used by the tests, the benchmarks and stdfgen.
#ifndef VANTU_TOOLS_ENCODER_STDF_ENCODER_H_
#define VANTU_TOOLS_ENCODER_STDF_ENCODER_H_

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "records/field_codec.h"

namespace vantu {

class StdfRecord;

// Encodes every field in the STDF V4 form, in the byte order passed to each call (1 = most
// significant byte first, 2 = least significant first; any other value is taken as 2).
//
// The `size` argument of writeCn, writeDn and writeN1 (the caller's lastFieldSize) is ignored:
// - C*n / B*n are encoded from the string itself: a length byte, then at most 255 bytes.
// - C*1 is the first character, or a space for an empty string.
// - N*1 elements are packed two per byte, low nibble first; endN1 closes a byte left half full.
// - D*n: a record passes only the block pointer, so the length comes from a queue of bit counts
//   that the caller fills with expectDn() before writing the record, one entry per D*n field in
//   field order (an FTR has two: FAIL_PIN, whose kept byte count is getFailPinEntryCount(), and
//   SPIN_MAP). writeDn takes the next entry, writes it as the bit count and then ceil(bits / 8)
//   bytes of the block (zero bytes when the block is null). With an empty queue it writes an
//   empty D*n (bit count 0).
//
// One encoder may write many records; it is not thread-safe.
class StdfEncoder : public FieldReader {
 public:
  StdfEncoder() = default;
  ~StdfEncoder() override;

  // Queues the bit count of the next D*n field to be written.
  void expectDn(unsigned short bitCount) { dnBits_.push_back(bitCount); }
  // Drops bit counts that were queued but not used.
  void clearExpectedDn() { dnBits_.clear(); }
  size_t pendingDn() const { return dnBits_.size(); }

  // Writes `record` with its writeRecord through this encoder and returns the framed bytes
  // (header followed by the data). Empty C*1 members of the record become " " (writeRecord's
  // rule). Returns an empty vector for a GDR, which writes nothing.
  std::vector<unsigned char> encode(StdfRecord& record, int byteOrder);

  void writeCn(std::vector<unsigned char>& out, const std::string& value, int size,
               int byteOrder) override;
  void writeU1(std::vector<unsigned char>& out, unsigned char value, int size,
               int byteOrder) override;
  void writeB1(std::vector<unsigned char>& out, unsigned char value, int size,
               int byteOrder) override;
  void writeC1(std::vector<unsigned char>& out, const std::string& value, int size,
               int byteOrder) override;
  void writeI1(std::vector<unsigned char>& out, char value, int size, int byteOrder) override;
  void writeDn(std::vector<unsigned char>& out, const unsigned char* block, int size,
               int byteOrder) override;
  void writeN1(std::vector<unsigned char>& out, unsigned char nibble, int size,
               int byteOrder) override;
  void endN1(int count, std::vector<unsigned char>& out) override;
  void writeI2(std::vector<unsigned char>& out, short value, int size, int byteOrder) override;
  void writeR8(std::vector<unsigned char>& out, double value, int byteOrder) override;
  void writeU2(std::vector<unsigned char>& out, unsigned short value, int size,
               int byteOrder) override;
  void writeBn(std::vector<unsigned char>& out, const std::string& value, int size,
               int byteOrder) override;
  void writeU4(std::vector<unsigned char>& out, unsigned long value, int byteOrder) override;
  void writeI4(std::vector<unsigned char>& out, int value, int byteOrder) override;
  void writeR4(std::vector<unsigned char>& out, float value, int byteOrder) override;

 private:
  std::deque<unsigned short> dnBits_;
  bool halfByte_ = false;  // the last byte of `out` holds a low nibble waiting for its high one
};

}  // namespace vantu

#endif  // VANTU_TOOLS_ENCODER_STDF_ENCODER_H_
