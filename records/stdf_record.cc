// Shared parts of the record classes: the header writer and the framing of written records.
#include "records/stdf_record.h"

namespace vantu {

StdfRecord::~StdfRecord() = default;

void StdfRecord::writeHeader(FILE* file, int recordLength, int recordType, int recordSubtype,
                             FieldReader& codec, int byteOrder) {
  std::vector<unsigned char> out;
  codec.writeU2(out, static_cast<unsigned short>(recordLength), 2, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(recordType), 1, byteOrder);
  codec.writeU1(out, static_cast<unsigned char>(recordSubtype), 1, byteOrder);
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), file);
}

void StdfRecord::writeFramed(FILE* file, const std::vector<unsigned char>& out, RecordCode code,
                             FieldReader& codec, int byteOrder) {
  // REC_LEN holds at most 65,535: a longer record would be written with a wrapped length, which
  // corrupts the file from there on. Nothing is written and the record is reported instead.
  if (out.size() > static_cast<size_t>(kMaxRecordLength)) {
    std::fprintf(stderr, "Record too long to write with type %d, subtype %d: %zu data bytes\n",
                 code.type, code.subtype, out.size());
    return;
  }
  writeHeader(file, static_cast<int>(out.size()), code.type, code.subtype, codec, byteOrder);
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), file);
}

void StdfRecord::writeC1Field(FieldReader& codec, std::vector<unsigned char>& out,
                              std::string& value, int byteOrder) {
  if (value.empty()) value.assign(1, ' ');
  codec.writeC1(out, value, 1, byteOrder);
}

}  // namespace vantu
