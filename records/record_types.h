// Record type codes and fixed sizes of STDF V4, shared by the decoders, the reader and the tools.
#ifndef VANTU_RECORDS_RECORD_TYPES_H_
#define VANTU_RECORDS_RECORD_TYPES_H_

namespace vantu {

// Size of the record header on disk: REC_LEN (2 bytes), REC_TYP, REC_SUB.
inline constexpr int kHeaderSize = 4;
// Largest REC_LEN a header can announce.
inline constexpr int kMaxRecordLength = 65535;

// Byte orders as taken from the FAR's CPU_TYPE.
inline constexpr int kBigEndian = 1;
inline constexpr int kLittleEndian = 2;

// Record type (REC_TYP) groups.
inline constexpr unsigned char kTypeInfo = 0;
inline constexpr unsigned char kTypePerLot = 1;
inline constexpr unsigned char kTypePerWafer = 2;
inline constexpr unsigned char kTypePerPart = 5;
inline constexpr unsigned char kTypePerTest = 10;
inline constexpr unsigned char kTypePerExec = 15;
inline constexpr unsigned char kTypePerProgram = 20;
inline constexpr unsigned char kTypeGeneric = 50;

// A record type as its (REC_TYP, REC_SUB) pair.
struct RecordCode {
  unsigned char type;
  unsigned char subtype;
  // Key used by the reader's interest set: REC_TYP * 256 + REC_SUB.
  constexpr unsigned key() const { return type * 256u + subtype; }
};

inline constexpr RecordCode kFar{0, 10};
inline constexpr RecordCode kAtr{0, 20};
inline constexpr RecordCode kMir{1, 10};
inline constexpr RecordCode kMrr{1, 20};
inline constexpr RecordCode kPcr{1, 30};
inline constexpr RecordCode kHbr{1, 40};
inline constexpr RecordCode kSbr{1, 50};
inline constexpr RecordCode kPmr{1, 60};
inline constexpr RecordCode kPgr{1, 62};
inline constexpr RecordCode kPlr{1, 63};
inline constexpr RecordCode kRdr{1, 70};
inline constexpr RecordCode kSdr{1, 80};
inline constexpr RecordCode kWir{2, 10};
inline constexpr RecordCode kWrr{2, 20};
inline constexpr RecordCode kWcr{2, 30};
inline constexpr RecordCode kPir{5, 10};
inline constexpr RecordCode kPrr{5, 20};
inline constexpr RecordCode kTsr{10, 30};
inline constexpr RecordCode kPtr{15, 10};
inline constexpr RecordCode kMpr{15, 15};
inline constexpr RecordCode kFtr{15, 20};
inline constexpr RecordCode kBps{20, 10};
inline constexpr RecordCode kEps{20, 20};
inline constexpr RecordCode kGdr{50, 10};
inline constexpr RecordCode kDtr{50, 30};

// The 25 record types of STDF V4, in table order.
inline constexpr RecordCode kAllRecordCodes[] = {
    kFar, kAtr, kMir, kMrr, kPcr, kHbr, kSbr, kPmr, kPgr, kPlr, kRdr, kSdr, kWir,
    kWcr, kWrr, kPir, kPrr, kTsr, kPtr, kMpr, kFtr, kBps, kEps, kGdr, kDtr};

// The seven record types added by the V4-2007 addendum (scan and pattern data, version update).
// The reader knows them, so it skips them like any other record it does not dispatch, instead of
// reporting them as invalid; they have no record classes.
inline constexpr RecordCode kVur{0, 30};
inline constexpr RecordCode kPsr{1, 90};
inline constexpr RecordCode kNmr{1, 91};
inline constexpr RecordCode kCnr{1, 92};
inline constexpr RecordCode kSsr{1, 93};
inline constexpr RecordCode kCdr{1, 94};
inline constexpr RecordCode kStr{15, 30};
inline constexpr RecordCode kV4_2007RecordCodes[] = {kVur, kPsr, kNmr, kCnr, kSsr, kCdr, kStr};

// Value of a missing wafer coordinate in a PRR.
inline constexpr int kMissingCoordinate = -32768;

}  // namespace vantu

#endif  // VANTU_RECORDS_RECORD_TYPES_H_
