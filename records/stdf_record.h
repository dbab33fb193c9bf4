// The abstract base of the 25 STDF V4 record classes and the test-record interface TR.
#ifndef VANTU_RECORDS_STDF_RECORD_H_
#define VANTU_RECORDS_STDF_RECORD_H_

#include <cstdio>
#include <string>
#include <vector>

#include "vantu/platform/export.h"
#include "vantu/records/field_codec.h"
#include "vantu/records/record_types.h"

namespace vantu {

// Runs a record class's field list (records/record_fields.h); the one friend of the classes.
struct RecordFields;

// One STDF V4 record. A record read from a file is constructed, decoded once with readRecord,
// dispatched and destroyed; a host may also fill one through its setters and write it. The order
// of the virtual operations is part of the binary interface.
class VANTU_EXPORT StdfRecord {
 public:
  virtual ~StdfRecord();

  // Decodes `length` data bytes (the record's REC_LEN, header excluded) into the members. Fields
  // the record does not reach keep their current (constructor) values; nothing at or beyond
  // data[length] is read. `data` is not kept.
  virtual void readRecord(int byteOrder, const unsigned char* data, int length) = 0;
  // Writes the record (header and data) to `file` through `codec` in byteOrder. A record built
  // in code is written with all its fields. A decoded record is written ending after the last
  // field its source held, as STDF allows, so that it keeps its meaning (a PTR that left out
  // OPT_FLAG and the limits still says "use the test's first limits"); a later field that was
  // given a value other than its constructor value extends the record up to that field, the
  // fields in between written as they are. Empty C*1 members that are written are set to " "
  // first. A record of more than 65,535 data bytes (what REC_LEN can hold) is not written at all
  // and is reported with one line on standard error. The file stays open and is not flushed.
  virtual void writeRecord(FILE* file, int byteOrder, FieldReader& codec) = 0;
  // Writes the four header bytes REC_LEN, REC_TYP, REC_SUB through `codec`.
  virtual void writeHeader(FILE* file, int recordLength, int recordType, int recordSubtype,
                           FieldReader& codec, int byteOrder);
  // The three-letter record name ("FAR", "PTR", ...).
  virtual std::string getDescription() = 0;
  // The class's field names; the list is built at load time and lives as long as the library.
  virtual const std::vector<std::string>& getAttributeNames() = 0;

 protected:
  StdfRecord() = default;
  StdfRecord(const StdfRecord&) = default;
  StdfRecord& operator=(const StdfRecord&) = default;

  // Value of a record's `sourceFields` when the record was not decoded: all its fields are
  // written.
  static constexpr unsigned char kAllFields = 0xFF;

  // Writes the header for `out.size()` data bytes, then the data bytes when there are any; more
  // than kMaxRecordLength bytes are refused (nothing written, one line on standard error).
  void writeFramed(FILE* file, const std::vector<unsigned char>& out, RecordCode code,
                   FieldReader& codec, int byteOrder);
  // Encodes a C*1 field, replacing an empty member by " " first (the member keeps the space).
  static void writeC1Field(FieldReader& codec, std::vector<unsigned char>& out, std::string& value,
                           int byteOrder);
  // Sets (on) or clears the bits of `mask` in a flag byte; the other bits stay.
  static void setBits(unsigned char& flags, unsigned char mask, bool on) {
    flags = static_cast<unsigned char>(on ? flags | mask : flags & ~mask);
  }
};

// What the data store needs of a test record (PTR, MPR, FTR): number, text and units. A TR*
// taken from a record is valid while the record lives and is never deleted through.
class VANTU_EXPORT TR {
 public:
  virtual const std::string& getTest_txt() const = 0;
  virtual unsigned long getTest_num() const = 0;
  virtual const std::string& getUnits() const = 0;

 protected:
  ~TR() = default;
};

}  // namespace vantu

#endif  // VANTU_RECORDS_STDF_RECORD_H_
