// The reading loop shared by the plain/gzip and zip sources.
#include "input/stdf_format_reader.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Bytes handed back to the reading loop, delivered before the source's own.
class ReplayBuffer {
 public:
  bool empty() const { return at_ == bytes_.size(); }

  // Delivers up to `count` bytes; remembers how many, for giveBack.
  int take(unsigned char* to, int count) {
    const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - at_);
    if (n > 0) std::memcpy(to, bytes_.data() + at_, n);
    at_ += n;
    lastTaken_ = n;
    return static_cast<int>(n);
  }

  // Returns the `count` bytes `data` that the last fetch delivered, so they come again next.
  void giveBack(const unsigned char* data, int count) {
    if (count <= 0) return;
    const size_t n = static_cast<size_t>(count);
    if (lastTaken_ >= n) {
      at_ -= n;  // they all came from here
    } else {
      bytes_.assign(data, data + n);  // this buffer was drained by that fetch
      at_ = 0;
    }
    lastTaken_ = 0;
  }

  // Replaces the contents with `bytes` from index `from` on.
  void assign(std::vector<unsigned char>&& bytes, size_t from) {
    bytes_ = std::move(bytes);
    at_ = std::min(from, bytes_.size());
    lastTaken_ = 0;
  }

 private:
  std::vector<unsigned char> bytes_;
  size_t at_ = 0;
  size_t lastTaken_ = 0;
};

// Headers in a row that make an offset a place to read on from after damage.
constexpr int kChainLength = 4;
// Bytes searched before the start of the search window is let go.
constexpr size_t kSearchKeep = size_t{1} << 20;

// Searches forward from the byte after `damageOffset` for an offset where kChainLength headers
// of known types follow one another (or fewer that end exactly at the end of the input). `seen`
// are the bytes after `damageOffset` that the loop has read already; `fetch` reads on. Offsets
// are tried up to `limit` bytes after `damageOffset`.
// Found: true, with `replay` holding the bytes from the found offset on and `skipped` the range
// before it (its end is the end of the input when nothing plausible is left). Not found before
// `limit`: false, with `replay` holding the bytes from `limit` on.
template <typename Fetch>
bool resynchronize(ReplayBuffer& replay, int byteOrder, long long damageOffset,
                   const unsigned char* seen, size_t seenSize, Fetch& fetch, size_t limit,
                   SkippedRange& skipped) {
  std::vector<unsigned char> window(seen, seen + seenSize);
  long long base = damageOffset + 1;  // offset of window[0]
  bool ended = false;
  auto ensure = [&](size_t size) {
    while (window.size() < size && !ended) {
      const size_t want = std::min<size_t>(65535, std::max<size_t>(size - window.size(), 16384));
      const size_t old = window.size();
      window.resize(old + want);
      const int got = fetch(window.data() + old, static_cast<int>(want));
      window.resize(old + static_cast<size_t>(got > 0 ? got : 0));
      // A short read is the end of the input, or a failure that reading on cannot mend.
      if (got < static_cast<int>(want)) ended = true;
    }
    return window.size() >= size;
  };
  auto chainAt = [&](size_t at) {
    size_t q = at;
    for (int links = 0; links < kChainLength; ++links) {
      if (!ensure(q + 4)) return links > 0 && q == window.size();
      const unsigned char* h = window.data() + q;
      if (!knownRecordKeys[h[2] * 256u + h[3]]) return false;
      q += 4 +
           static_cast<size_t>(byteOrder == kBigEndian ? (h[0] << 8 | h[1]) : (h[1] << 8 | h[0]));
      if (!ensure(q)) return false;
    }
    return true;
  };
  size_t p = 0;
  for (;;) {
    if (p + static_cast<size_t>(base - damageOffset) >= limit) {
      replay.assign(std::move(window), p);
      return false;
    }
    if (!ensure(p + 4)) {  // no plausible header before the end: the rest is skipped
      skipped =
          SkippedRange{damageOffset, base + static_cast<long long>(window.size()) - damageOffset};
      replay.assign({}, 0);
      return true;
    }
    if (chainAt(p)) break;
    if (++p >= kSearchKeep) {
      window.erase(window.begin(), window.begin() + static_cast<long>(p));
      base += static_cast<long long>(p);
      p = 0;
    }
  }
  skipped = SkippedRange{damageOffset, base + static_cast<long long>(p) - damageOffset};
  replay.assign(std::move(window), p);
  return true;
}

}  // namespace

StdfFormatReader::StdfFormatReader(StdfReader& owner) : reader(&owner) {}

StdfFormatReader::~StdfFormatReader() = default;

StdfUser* StdfFormatReader::consumer() const {
  return reader->user;
}

void StdfFormatReader::diagnostic(DiagnosticLevel level, const std::string& line) const {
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

void StdfFormatReader::detectByteOrder(StdfRecordHeader* /*first*/) {
  unsigned char farStart[2] = {0, 0};
  if (readBytes(farStart, 2) > 0) byteOrder = farStart[0];
}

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
  // Bytes taken from the source but not yet framed: what recovery read ahead while searching,
  // and a peeked header. They are delivered before the source's own.
  ReplayBuffer replay;
  auto fetch = [&](unsigned char* to, int count) {
    int got = replay.take(to, count);
    if (got < count) got += readBytes(to + got, static_cast<unsigned short>(count - got));
    return got;
  };
  auto exhausted = [&] { return replay.empty() && atEnd(); };
  // Recovery: searches from the byte after `damageOffset` (the bytes `seen` that follow it were
  // read already) for the next chain of plausible headers, trying offsets up to `limit` bytes
  // after the damage. Found: the bytes before it are skipped and the loop reads on there.
  enum class Resumed { kThere, kNowhere, kNotBeforeLimit };
  auto recoverFrom = [&](long long damageOffset, const unsigned char* seen, size_t seenSize,
                         size_t limit) {
    SkippedRange skip;
    if (!resynchronize(replay, byteOrder, damageOffset, seen, seenSize, fetch, limit, skip)) {
      return Resumed::kNotBeforeLimit;
    }
    outcome.skipped.push_back(skip);
    char line[96];
    std::snprintf(line, sizeof line, "Skipped %lld damaged bytes at offset %lld", skip.length,
                  skip.offset);
    diagnostic(DiagnosticLevel::kWarning, line);
    result += line;
    result += '\n';
    invalid = true;
    offset = skip.offset + skip.length;
    if (owner.resumeCallback != nullptr) {
      owner.resumeCallback(owner.resumeContext, skip.offset, skip.length);
    }
    return replay.empty() ? Resumed::kNowhere : Resumed::kThere;
  };
  if (!atEnd()) {
    for (;;) {
      if (isAbortRequested()) break;
      const bool recover = owner.recoverAfterDamage;
      const int headerGot = fetch(headerBytes, 4);
      if (headerGot < 4) {
        // A read interrupted by stopReading (while following a file, say) is no damage.
        if (isAbortRequested()) break;
        if (atEnd()) {
          // Part of a header at the very end is a cut, though the read itself ends normally.
          if (headerGot > 0 || readFailed || streamCut) {
            damageAt(DamageKind::CutShort, recordCount + 1);
          }
          break;
        }
        diagnostic(DiagnosticLevel::kWarning, "Invalid header found");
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
        if (recover) {
          if (recoverFrom(offset, headerBytes + 1, 3, SIZE_MAX) == Resumed::kNowhere) break;
          continue;
        }
      }
      bool complete = true;
      if (!mrrSeen &&
          (owner.useAllRecords || owner.isInterested(header.REC_TYP * 256u + header.REC_SUB))) {
        ++acceptedCount;
        if (length > 0) {
          int got = fetch(buffer.reserve(length), length);
          if (got != length) {
            if (isAbortRequested()) break;  // interrupted, not damaged: nothing to dispatch
            char line[96];
            std::snprintf(
                line, sizeof line, "Less data read than expected for %lu %u %u at record %d",
                static_cast<unsigned long>(length), header.REC_TYP, header.REC_SUB, acceptedCount);
            diagnostic(DiagnosticLevel::kWarning, line);
            invalid = true;
            complete = false;
          }
        }
        const bool isMrr = header.REC_TYP == kMrr.type && header.REC_SUB == kMrr.subtype;
        // An MRR ends the file, and a followed file has no next header yet: neither is checked.
        if (complete && recover && !isMrr && !followMode()) {
          // A record is delivered only when a header (or the end) follows it: a length that
          // runs into the next records would hand over a record made of their bytes.
          unsigned char next[4];
          const int peeked = fetch(next, 4);
          const bool followed = peeked < 4 ? !isAbortRequested() && exhausted()
                                           : knownRecordKeys[next[2] * 256u + next[3]];
          if (followed || peeked < 4) {
            replay.giveBack(next, peeked);
          } else {
            // Either this record's length is wrong (a chain of headers starts inside what it
            // claims) and it is skipped, or the damage starts right after it and it is delivered.
            std::vector<unsigned char> seen(headerBytes + 1, headerBytes + 4);
            if (length > 0) seen.insert(seen.end(), buffer.data(), buffer.data() + length);
            seen.insert(seen.end(), next, next + 4);
            const long long recordOffset = offset;
            const Resumed resumed = recoverFrom(offset, seen.data(), seen.size(), 4u + length);
            if (resumed != Resumed::kNotBeforeLimit) {
              noteDamage(DamageKind::CutShort, fileName, recordOffset, recordCount);
              if (resumed == Resumed::kNowhere) break;
              continue;
            }
          }
        }
        if (complete) {
          if (isMrr) mrrSeen = true;
          ++outcome.recordsRead;
          offset += 4 + length;
          owner.makeAndCallRecord(&header, buffer.data(), byteOrder, recordCount, result);
        }
      } else {
        if (!invalid && !known) invalid = true;
        // The count of a skipped record is not checked by the loop, only for the outcome.
        if (length > 0 && fetch(buffer.reserve(length), length) != length) {
          if (isAbortRequested()) break;
          complete = false;
        }
        if (complete) {
          ++outcome.recordsRead;
          offset += 4 + length;
        }
      }
      if (!complete) damageAt(DamageKind::CutShort, recordCount);
      if (exhausted()) break;
    }
  }

  if ((firstPassFailed || readFailed) && !damageNoted) {
    damageAt(DamageKind::Unreadable, recordCount + 1);
  }
  if (streamCut && !damageNoted && !isAbortRequested()) {
    damageAt(DamageKind::CutShort, recordCount + 1);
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
