// The four-byte header that frames every STDF record: REC_LEN, REC_TYP, REC_SUB.
#ifndef VANTU_INPUT_STDF_RECORD_HEADER_H_
#define VANTU_INPUT_STDF_RECORD_HEADER_H_

namespace vantu {

class StdfRecordHeader {
 public:
  virtual ~StdfRecordHeader();

  // Decodes the four header bytes; REC_LEN is taken in the file's byte order (1 = most
  // significant byte first, 2 = least significant first, any other value reads as 0).
  void decode(const unsigned char* bytes, int byteOrder);

  // Number of data bytes that follow the header.
  unsigned short REC_LEN = 0;
  unsigned char REC_TYP = 0;
  unsigned char REC_SUB = 0;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_RECORD_HEADER_H_
