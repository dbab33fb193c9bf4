// The four-byte header that frames every STDF record: REC_LEN, REC_TYP, REC_SUB.
#ifndef VANTU_INPUT_STDF_RECORD_HEADER_H_
#define VANTU_INPUT_STDF_RECORD_HEADER_H_

#include "records/field_codec.h"

namespace vantu {

class StdfRecordHeader {
 public:
  virtual ~StdfRecordHeader();

  // Decodes the four header bytes; REC_LEN is taken as the field codec takes a U*2 (1 = most
  // significant byte first, 2 = least significant first, any other value reads as 0, and
  // lastFieldSize becomes 2). Inline: it runs once per record.
  void decode(const unsigned char* bytes, int byteOrder) {
    REC_LEN = byteOrder == 1   ? static_cast<unsigned short>(bytes[0] << 8 | bytes[1])
              : byteOrder == 2 ? static_cast<unsigned short>(bytes[1] << 8 | bytes[0])
                               : 0;
    lastFieldSize = 2;
    REC_TYP = bytes[2];
    REC_SUB = bytes[3];
  }

  // Number of data bytes that follow the header.
  unsigned short REC_LEN = 0;
  unsigned char REC_TYP = 0;
  unsigned char REC_SUB = 0;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_RECORD_HEADER_H_
