// How one read of an STDF input ended, as a value besides the reader's result text.
#ifndef VANTU_INPUT_READ_OUTCOME_H_
#define VANTU_INPUT_READ_OUTCOME_H_

#include <string>

namespace vantu {

// The overall result of a read. `Damaged` still delivered every record before the damage.
enum class ReadStatus : int {
  Success = 0,     // every record framed and known; the input ended cleanly
  CannotOpen = 1,  // the input could not be opened (nothing was delivered)
  Damaged = 2,     // an invalid header, a record cut short or invalid records were met
  Aborted = 3,     // stopReading ended the read
};

// The first kind of damage met in a read.
enum class DamageKind : int {
  None = 0,
  InvalidHeader = 1,   // a header that could not be read or framed; reading stopped there
  CutShort = 2,        // the input ended inside a record's data; reading stopped there
  InvalidRecords = 3,  // records of types outside the table were skipped; reading went on
};

// Filled by every StdfReader::readFile; a copy stays readable until the next read begins.
struct ReadOutcome {
  ReadStatus status = ReadStatus::Success;
  DamageKind damage = DamageKind::None;
  // Input (for a zip archive: the entry) where the first damage was met; empty when none.
  std::string damagedInput;
  // Uncompressed byte offset of the header of the first damaged record, and its 1-based record
  // number within that input; -1 when there is no damage.
  long long damageOffset = -1;
  long long damageRecord = -1;
  // Records of unknown type skipped, and records read (framed) in all.
  long long invalidRecords = 0;
  long long recordsRead = 0;

  bool ok() const { return status == ReadStatus::Success; }
};

}  // namespace vantu

#endif  // VANTU_INPUT_READ_OUTCOME_H_
