// Header decoding shares the field codec's U*2 decoder so both agree on byte order.
#include "input/stdf_record_header.h"

#include "records/field_codec.h"

namespace vantu {

StdfRecordHeader::~StdfRecordHeader() = default;

void StdfRecordHeader::decode(const unsigned char* bytes, int byteOrder) {
  REC_LEN = readU2(bytes, 0, byteOrder);
  REC_TYP = bytes[2];
  REC_SUB = bytes[3];
}

}  // namespace vantu
