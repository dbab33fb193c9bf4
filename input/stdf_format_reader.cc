// The reading loop shared by the plain/gzip and zip sources.
#include "input/stdf_format_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "input/record_framer.h"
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

}  // namespace

const std::set<std::pair<unsigned char, unsigned char>> knownRecordTypes = makeKnownRecordTypes();

StdfFormatReader::StdfFormatReader(StdfReader& owner) : reader(&owner) {}

StdfFormatReader::~StdfFormatReader() = default;

StdfUser* StdfFormatReader::consumer() const {
  return reader->user;
}

void StdfFormatReader::diagnostic(DiagnosticLevel level, const std::string& line) const {
  if (refusedInput) return;
  reader->diagnostics().line(level, line);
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

void StdfFormatReader::noteNotStdf(const std::string& input, const std::string& what) {
  raiseStatus(ReadStatus::CannotOpen);
  if (!outcome.notStdf.empty()) return;
  outcome.notStdf = what;
  outcome.damagedInput = input;
}

void StdfFormatReader::detectByteOrder(StdfRecordHeader* /*first*/) {
  unsigned char farStart[2] = {0, 0};
  const int got = readBytes(farStart, 2);
  if (got > 0) byteOrder = farStart[0];
  farVersion = got == 2 ? farStart[1] : -1;
}

namespace {

// Why an input whose first `got` header bytes decode to `first`, and whose FAR gives
// `farVersion` (-1: unread), is not STDF V4; empty when it starts as STDF V4 does. A FAR cut
// short is damage, not a refusal.
std::string notStdfReason(int got, const StdfRecordHeader& first, int farVersion) {
  if (got <= 0) return "it is empty";
  if (got < 4) return "it is too short to hold an STDF record";
  if (first.REC_TYP != kFar.type || first.REC_SUB != kFar.subtype) {
    return "its first record is not a FAR";
  }
  if (farVersion >= 0 && farVersion != 4) {
    return "its FAR gives STDF version " + std::to_string(farVersion);
  }
  return std::string();
}

}  // namespace

// Reports what the framer finds to the read's outcome, its result text and standard error.
class StdfFormatReader::ReadReporter : public FramingReporter {
 public:
  // `invalid` is set when the read met invalid records; all references outlive the reporter.
  ReadReporter(StdfFormatReader& source, const char* input, std::string& result, bool& invalid)
      : source_(source), input_(input), result_(result), invalid_(invalid) {}

  void damaged(DamageKind kind, long long offset, long long record) override {
    if (kind == DamageKind::InvalidHeader) {
      source_.diagnostic(DiagnosticLevel::kWarning, "Invalid header found");
      invalid_ = true;
    }
    source_.noteDamage(kind, input_, offset, record);
  }

  void unknownType(long long offset, long long record) override {
    ++source_.outcome.invalidRecords;
    source_.noteDamage(DamageKind::InvalidRecords, input_, offset, record);
  }

  void skipped(const SkippedRange& range) override {
    source_.outcome.skipped.push_back(range);
    char line[96];
    std::snprintf(line, sizeof line, "Skipped %lld damaged bytes at offset %lld", range.length,
                  range.offset);
    source_.diagnostic(DiagnosticLevel::kWarning, line);
    result_ += line;
    result_ += '\n';
    invalid_ = true;
    const StdfReader& owner = *source_.reader;
    if (owner.resumeCallback != nullptr) {
      owner.resumeCallback(owner.resumeContext, range.offset, range.length);
    }
  }

 private:
  StdfFormatReader& source_;
  const char* input_;
  std::string& result_;
  bool& invalid_;
};

bool StdfFormatReader::readAllRecords(const char* name, std::string& result,
                                      const char* containerName) {
  const char* fileName = name ? name : "";
  if (StdfUser* user = consumer()) user->start(fileName, containerName ? containerName : "");

  readFailed = false;
  streamCut = false;
  if (!open(fileName)) {
    diagnostic(DiagnosticLevel::kInfo, std::string("Could not open ") + fileName);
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
  int headerGot = readBytes(headerBytes, 4);
  header.decode(headerBytes, byteOrder);
  if (header.REC_SUB == 13) {
    stripCrBeforeLf = true;
    close();
    open(fileName);
    std::fill(headerBytes, headerBytes + 4, 0);
    headerGot = readBytes(headerBytes, 4);
    header.decode(headerBytes, byteOrder);
  }
  detectByteOrder(&header);
  close();
  open(fileName);
  // A read that failed on the first pass fails again on the reading pass (a corrupt stream), or
  // has left nothing to read (a zip entry whose read failed closes the archive).
  const bool firstPassFailed = readFailed;
  readFailed = false;
  // An input that does not start with an STDF V4 FAR is refused as a whole; its records are
  // still read and delivered, as for any input, but the reading pass reports nothing. A stopped
  // read (a followed file still empty) is not judged, nor a stream that failed or was cut before
  // its first record: that is damage.
  if (!firstPassFailed && !streamCut && !isAbortRequested()) {
    const std::string reason = notStdfReason(headerGot, header, farVersion);
    if (!reason.empty()) {
      noteNotStdf(fileName, reason);
      refusedInput = true;
    }
  }
  // A probe ends with the first pass: it delivers no record.
  if (reader->probeOnly_) {
    refusedInput = false;
    close();
    return outcome.notStdf.empty();
  }

  // The owner's options are read record by record: a consumer may change them while it reads.
  const StdfReader& owner = *reader;
  bool invalid = false;
  ReadReporter reporter(*this, fileName, result, invalid);
  RecordFramer framer(*this, reporter, byteOrder, getPosition());
  int acceptedCount = 0;
  if (!atEnd()) {
    for (;;) {
      if (isAbortRequested()) break;
      const bool recover = owner.recoverAfterDamage;
      RecordFramer::Step step = framer.nextHeader(header, recover);
      if (step == RecordFramer::Step::kEnd) break;
      if (step == RecordFramer::Step::kAgain) continue;
      const unsigned short length = header.REC_LEN;
      const bool deliver = !mrrSeen && (owner.useAllRecords ||
                                        owner.isInterested(header.REC_TYP * 256u + header.REC_SUB));
      if (!deliver && !framer.known()) invalid = true;
      const bool isMrr = header.REC_TYP == kMrr.type && header.REC_SUB == kMrr.subtype;
      // A delivered record is checked for a header after it; an MRR ends the file, and a followed
      // file has no next header yet: neither is checked.
      const bool check = deliver && recover && !isMrr && !followMode();
      if (deliver) ++acceptedCount;
      const RecordFramer::Body body = framer.readBody(length, check, step);
      if (body == RecordFramer::Body::kStopped) break;  // interrupted, not damaged
      if (step == RecordFramer::Step::kEnd) break;
      if (step == RecordFramer::Step::kAgain) continue;
      if (body == RecordFramer::Body::kShort) {
        if (deliver) {
          char line[96];
          std::snprintf(
              line, sizeof line, "Less data read than expected for %lu %u %u at record %d",
              static_cast<unsigned long>(length), header.REC_TYP, header.REC_SUB, acceptedCount);
          diagnostic(DiagnosticLevel::kWarning, line);
          invalid = true;
        }
        framer.cutShort();
      } else {
        ++outcome.recordsRead;
        if (!mrrSeen && header.REC_TYP == kPrr.type && header.REC_SUB == kPrr.subtype) {
          ++outcome.partRecords;
        }
        framer.advance(length);
        if (deliver) {
          if (isMrr) mrrSeen = true;
          recordEnd_ = framer.offset();
          owner.makeAndCallRecord(&header, framer.data(), byteOrder, framer.recordCount(), result);
        }
      }
      if (framer.exhausted()) break;
    }
  }
  framer.finish(firstPassFailed);
  if (isAbortRequested() && !atEnd()) {
    result += "User initiated abort";
    raiseStatus(ReadStatus::Aborted);
  }
  result += "Finished reading records\n";
  close();
  refusedInput = false;
  if (invalid) {
    result += "Invalid records found in ";
    result += fileName;
    return false;
  }
  return true;
}

}  // namespace vantu
