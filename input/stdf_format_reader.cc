// The reading loop shared by the plain/gzip and zip sources, and the process-wide read state.
#include "input/stdf_format_reader.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <memory>

#include "input/stdf_reader.h"
#include "input/stdf_record_header.h"
#include "input/stdf_user.h"
#include "records/record_types.h"

namespace vantu {

namespace {

std::set<std::pair<unsigned char, unsigned char>> makeKnownRecordTypes() {
  std::set<std::pair<unsigned char, unsigned char>> types;
  for (const RecordCode& code : kAllRecordCodes) types.emplace(code.type, code.subtype);
  for (const RecordCode& code : kV4_2007RecordCodes) types.emplace(code.type, code.subtype);
  return types;
}

// The loop's data buffer: grown to exactly the largest record length seen, never shrunk.
class DataBuffer {
 public:
  unsigned char* reserve(unsigned short length) {
    if (length > capacity_) {
      bytes_.reset();
      bytes_.reset(new unsigned char[length]);
      capacity_ = length;
    }
    return bytes_.get();
  }
  // Null until a record with data has been read.
  const unsigned char* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  unsigned short capacity_ = 0;
};

}  // namespace

const std::set<std::pair<unsigned char, unsigned char>> knownRecordTypes = makeKnownRecordTypes();

namespace {

// knownRecordTypes as one bit per key (REC_TYP * 256 + REC_SUB), for the check of every
// skipped record.
const std::bitset<65536> knownRecordKeys = [] {
  std::bitset<65536> keys;
  for (const auto& [type, subtype] : knownRecordTypes) keys.set(type * 256u + subtype);
  return keys;
}();

}  // namespace

std::atomic<StdfFormatReader*> currentSource{nullptr};

StdfFormatReader::StdfFormatReader(StdfReader& owner) : reader(&owner) {}

StdfFormatReader::~StdfFormatReader() = default;

StdfUser* StdfFormatReader::consumer() const {
  return reader->user;
}

bool StdfFormatReader::followMode() const {
  return inputCanGrow && reader->doNotStopWithoutMrr;
}

namespace {

int statusRank(ReadStatus status) {
  switch (status) {
    case ReadStatus::CannotOpen:
      return 3;
    case ReadStatus::Damaged:
      return 2;
    case ReadStatus::Aborted:
      return 1;
    case ReadStatus::Success:
      break;
  }
  return 0;
}

}  // namespace

void StdfFormatReader::raiseStatus(ReadStatus status) {
  if (statusRank(status) > statusRank(outcome.status)) outcome.status = status;
}

void StdfFormatReader::noteDamage(DamageKind kind, const std::string& input, long long offset,
                                  long long record) {
  raiseStatus(ReadStatus::Damaged);
  if (outcome.damage != DamageKind::None) return;
  outcome.damage = kind;
  outcome.damagedInput = input;
  outcome.damageOffset = offset;
  outcome.damageRecord = record;
}

void StdfFormatReader::noteCannotOpen(const std::string& input) {
  raiseStatus(ReadStatus::CannotOpen);
  if (outcome.damagedInput.empty()) outcome.damagedInput = input;
}

void StdfFormatReader::detectByteOrder(StdfRecordHeader* /*first*/) {
  unsigned char farStart[2] = {0, 0};
  if (readBytes(farStart, 2) > 0) byteOrder = farStart[0];
}

bool StdfFormatReader::readAllRecords(const char* name, std::string& result,
                                      const char* containerName) {
  const char* fileName = name ? name : "";
  if (StdfUser* user = consumer()) user->start(fileName, containerName ? containerName : "");

  readFailed = false;
  if (!open(fileName)) {
    std::printf("Could not open %s\n", fileName);
    result += "Could not open ";
    result += fileName;
    noteCannotOpen(fileName);
    return false;
  }

  // First pass: the first header tells whether the file went through a text-mode transfer
  // (a carriage return where the FAR's REC_SUB 10 should be); the two bytes after it give the
  // byte order. The reading pass then starts again from the beginning (or the start position).
  StdfRecordHeader header;
  std::fill(headerBytes, headerBytes + 4, 0);
  readBytes(headerBytes, 4);
  header.decode(headerBytes, byteOrder);
  if (header.REC_SUB == 13) {
    stripCrBeforeLf = true;
    close();
    open(fileName);
    std::fill(headerBytes, headerBytes + 4, 0);
    readBytes(headerBytes, 4);
    header.decode(headerBytes, byteOrder);
  }
  detectByteOrder(&header);
  close();
  open(fileName);
  // A read that failed on the first pass fails again on the reading pass (a corrupt stream), or
  // has left nothing to read (a zip entry whose read failed closes the archive).
  const bool firstPassFailed = readFailed;
  readFailed = false;

  // The owner's options are read record by record: a consumer may change them while it reads.
  const StdfReader& owner = *reader;
  DataBuffer buffer;
  int recordCount = 0;
  int acceptedCount = 0;
  bool invalid = false;
  // Offset of the next header in the stream as read, for the outcome.
  long long offset = getPosition();
  // A record cut short by a failed read (not by the end of the input) is unreadable.
  bool damageNoted = false;
  auto damageAt = [&](DamageKind kind, long long record) {
    if (kind == DamageKind::CutShort && readFailed) kind = DamageKind::Unreadable;
    noteDamage(kind, fileName, offset, record);
    damageNoted = true;
  };
  if (!atEnd()) {
    for (;;) {
      if (isAbortRequested()) break;
      const int headerGot = readBytes(headerBytes, 4);
      if (headerGot < 4) {
        // A read interrupted by stopReading (while following a file, say) is no damage.
        if (isAbortRequested()) break;
        if (atEnd()) {
          // Part of a header at the very end is a cut, though the read itself ends normally.
          if (headerGot > 0 || readFailed) damageAt(DamageKind::CutShort, recordCount + 1);
          break;
        }
        std::fputs("Invalid header found\n", stderr);
        damageAt(DamageKind::InvalidHeader, recordCount + 1);
        invalid = true;
        break;
      }
      header.decode(headerBytes, byteOrder);
      ++recordCount;
      const unsigned short length = header.REC_LEN;
      const bool known = knownRecordKeys[header.REC_TYP * 256u + header.REC_SUB];
      if (!known) {
        ++outcome.invalidRecords;
        noteDamage(DamageKind::InvalidRecords, fileName, offset, recordCount);
      }
      bool complete = true;
      if (!mrrSeen &&
          (owner.useAllRecords || owner.isInterested(header.REC_TYP * 256u + header.REC_SUB))) {
        ++acceptedCount;
        if (length > 0) {
          int got = readBytes(buffer.reserve(length), length);
          if (got != length) {
            if (isAbortRequested()) break;  // interrupted, not damaged: nothing to dispatch
            std::fprintf(stderr, "Less data read than expected for %lu %u %u at record %d\n",
                         static_cast<unsigned long>(length), header.REC_TYP, header.REC_SUB,
                         acceptedCount);
            invalid = true;
            complete = false;
          }
        }
        if (complete) {
          if (header.REC_TYP == kMrr.type && header.REC_SUB == kMrr.subtype) mrrSeen = true;
          ++outcome.recordsRead;
          offset += 4 + length;
          owner.makeAndCallRecord(&header, buffer.data(), byteOrder, recordCount, result);
        }
      } else {
        if (!invalid && !known) invalid = true;
        // The count of a skipped record is not checked by the loop, only for the outcome.
        if (length > 0 && readBytes(buffer.reserve(length), length) != length) {
          if (isAbortRequested()) break;
          complete = false;
        }
        if (complete) {
          ++outcome.recordsRead;
          offset += 4 + length;
        }
      }
      if (!complete) damageAt(DamageKind::CutShort, recordCount);
      if (atEnd()) break;
    }
  }

  if ((firstPassFailed || readFailed) && !damageNoted) {
    damageAt(DamageKind::Unreadable, recordCount + 1);
  }
  if (isAbortRequested() && !atEnd()) {
    result += "User initiated abort";
    raiseStatus(ReadStatus::Aborted);
  }
  result += "Finished reading records\n";
  close();
  if (invalid) {
    result += "Invalid records found in ";
    result += fileName;
    return false;
  }
  return true;
}

}  // namespace vantu
