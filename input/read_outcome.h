// How one read of an STDF input ended, as a value besides the reader's result text.
#ifndef VANTU_INPUT_READ_OUTCOME_H_
#define VANTU_INPUT_READ_OUTCOME_H_

#include <string>
#include <vector>

namespace vantu {

// The overall result of a read. `Damaged` still delivered every record before the damage.
// When several apply, the first in this order wins: CannotOpen, Damaged, Aborted, Success.
enum class ReadStatus : int {
  Success = 0,     // every record framed and known; the input ended cleanly
  CannotOpen = 1,  // the input (or a zip entry) could not be opened, or is not STDF V4 (notStdf)
  Damaged = 2,     // an invalid header, a record cut short or invalid records were met
  Aborted = 3,     // stopReading ended the read before the end of the input
};

// The first kind of damage met in a read.
enum class DamageKind : int {
  None = 0,
  InvalidHeader = 1,   // a header could not be read though the input had not ended (a
                       // corrupt compressed stream); reading stopped there
  CutShort = 2,        // the input ended inside a record (its header or its data)
  InvalidRecords = 3,  // records of types outside the STDF V4 table; they were skipped
  Unreadable = 4,      // a read failed inside a record (a zip entry or compressed stream that
                       // failed its check), or the archive's entry list; reading stopped there
};

// A run of bytes that a read with recovery after damage skipped: its uncompressed offset in the
// stream as read and its length.
struct SkippedRange {
  long long offset = 0;
  long long length = 0;
};

// Filled by every StdfReader::readFile; a copy stays readable until the next read begins.
// The damage describes the input, whatever records the reader selected: a record cut short or
// of an unknown type counts also when it was not selected for dispatch, and so also when
// readFile itself returned true.
struct ReadOutcome {
  ReadStatus status = ReadStatus::Success;
  DamageKind damage = DamageKind::None;
  // Input (for a zip archive: the entry) where the first damage was met, or that could not be
  // opened; empty when none.
  std::string damagedInput;
  // Uncompressed byte offset of the header of the first damaged record (in the stream as read,
  // after any text-mode repair), and its 1-based record number within that input, counting
  // from the start position of a resumed read; -1 when there is no damage or it has no place
  // (an archive whose entry list is unreadable).
  long long damageOffset = -1;
  long long damageRecord = -1;
  // Records of types outside the STDF V4 table (skipped or reported), and records whose header
  // and data were read completely, over all inputs of the read (all entries of an archive).
  long long invalidRecords = 0;
  long long recordsRead = 0;
  // With recovery after damage: every run of bytes skipped to find records again, in order.
  std::vector<SkippedRange> skipped;
  // Why the input was not read, when its first bytes name a format that is not (e.g. "a 7-Zip
  // archive, which is not read (...)"); empty otherwise.
  std::string unreadableFormat;
  // What the input (for a zip archive: the entry named by damagedInput, or the archive itself)
  // was found to be instead of STDF V4, e.g. "it is empty" or "its first record is not a FAR";
  // empty otherwise. Set together with the status CannotOpen: the records of such an input, if
  // any were delivered, are not STDF V4 records.
  std::string notStdf;
  // PRR records read completely, over all inputs of the read: 0 for a lot that holds no parts.
  long long partRecords = 0;

  bool ok() const { return status == ReadStatus::Success; }

  // The line of a host whose `input` could not be read: "NAME is not an STDF V4 file: WHAT" for
  // an input that is not STDF V4, otherwise "cannot read input NAME", with the reason when the
  // input's format is the cause.
  std::string cannotReadText(const std::string& input) const {
    if (!notStdf.empty()) return inputAndEntry(input) + " is not an STDF V4 file: " + notStdf;
    std::string text = "cannot read input " + input;
    if (!unreadableFormat.empty()) text += ": " + unreadableFormat;
    return text;
  }

  // The warning of a host whose `input` was read without fault but held no part (it adds no row
  // to the datalog); empty when it held parts or the read did not succeed.
  std::string noPartsText(const std::string& input) const {
    if (status != ReadStatus::Success || partRecords > 0) return std::string();
    return input + " holds no parts";
  }

  // `input`, followed by " (entry E)" when the outcome is about an entry E of that archive.
  std::string inputAndEntry(const std::string& input) const {
    if (damagedInput.empty() || damagedInput == input) return input;
    return input + " (entry " + damagedInput + ")";
  }

  // One line on what the damage cost, e.g. "record 7 at offset 120 is cut short; nothing after
  // it was read"; empty when there is no damage.
  std::string damageText() const {
    if (damage == DamageKind::None) return std::string();
    if (!skipped.empty()) {
      long long bytes = 0;
      for (const SkippedRange& range : skipped) bytes += range.length;
      return std::to_string(skipped.size()) + " damaged range(s) skipped (" +
             std::to_string(bytes) + " bytes, the first at offset " +
             std::to_string(skipped.front().offset) + "); reading went on after each";
    }
    std::string where =
        "record " + std::to_string(damageRecord) + " at offset " + std::to_string(damageOffset);
    if (damageRecord < 0) where = "the archive's entry list";
    switch (damage) {
      case DamageKind::InvalidHeader:
        return where + " has an invalid header; nothing after it was read";
      case DamageKind::CutShort:
        return where + " is cut short; nothing after it was read";
      case DamageKind::InvalidRecords:
        return std::to_string(invalidRecords) + " record(s) of unknown type skipped, the first " +
               where;
      case DamageKind::Unreadable:
        return where + " could not be read; nothing after it was read";
      case DamageKind::None:
        break;
    }
    return std::string();
  }
};

}  // namespace vantu

#endif  // VANTU_INPUT_READ_OUTCOME_H_
