// The record framer: headers, bodies, and resynchronisation after damage.
#include "input/record_framer.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <utility>

#include "input/stdf_format_reader.h"
#include "records/record_types.h"

namespace vantu {

namespace {

// The known record types as one bit per key (REC_TYP * 256 + REC_SUB), for the check of every
// header.
const std::bitset<65536> knownRecordKeys = [] {
  std::bitset<65536> keys;
  for (const RecordCode& code : kAllRecordCodes) keys.set(code.type * 256u + code.subtype);
  for (const RecordCode& code : kV4_2007RecordCodes) keys.set(code.type * 256u + code.subtype);
  return keys;
}();

bool knownHeader(const unsigned char* h) {
  return knownRecordKeys[h[2] * 256u + h[3]];
}

// Headers in a row that make an offset a place to read on from after damage.
constexpr int kChainLength = 4;
// Bytes searched before the start of the search window is let go.
constexpr size_t kSearchKeep = size_t{1} << 20;

}  // namespace

// Bytes handed back to the framer, delivered before the source's own.
class RecordFramer::Replay {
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

namespace {

// Searches forward from the byte after `damageOffset` for an offset where kChainLength headers
// of known types follow one another (or fewer that end exactly at the end of the input). `seen`
// are the bytes after `damageOffset` that the framer has read already; `fetch` reads on. Offsets
// are tried up to `limit` bytes after `damageOffset`.
// Found: true, with `replay` holding the bytes from the found offset on and `skipped` the range
// before it (its end is the end of the input when nothing plausible is left). Not found before
// `limit`: false, with `replay` holding the bytes from `limit` on.
template <typename Replay, typename Fetch>
bool resynchronize(Replay& replay, int byteOrder, long long damageOffset, const unsigned char* seen,
                   size_t seenSize, Fetch& fetch, size_t limit, SkippedRange& skipped) {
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
      if (!knownHeader(h)) return false;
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

FramingReporter::~FramingReporter() = default;

RecordFramer::RecordFramer(StdfFormatReader& source, FramingReporter& reporter, int byteOrder,
                           long long startOffset)
    : source_(source),
      reporter_(reporter),
      byteOrder_(byteOrder),
      replay_(std::make_unique<Replay>()),
      offset_(startOffset) {}

RecordFramer::~RecordFramer() = default;

int RecordFramer::fetch(unsigned char* to, int count) {
  int got = replay_->take(to, count);
  if (got < count) got += source_.readBytes(to + got, static_cast<unsigned short>(count - got));
  return got;
}

bool RecordFramer::exhausted() {
  return replay_->empty() && source_.atEnd();
}

const unsigned char* RecordFramer::data() const {
  return body_.get();
}

void RecordFramer::damageAt(DamageKind kind, long long record) {
  // A record cut short by a failed read (not by the end of the input) is unreadable.
  if (kind == DamageKind::CutShort && source_.readHasFailed()) kind = DamageKind::Unreadable;
  reporter_.damaged(kind, offset_, record);
  damageNoted_ = true;
}

void RecordFramer::cutShort() {
  damageAt(DamageKind::CutShort, recordCount_);
}

void RecordFramer::finish(bool failedBefore) {
  if ((failedBefore || source_.readHasFailed()) && !damageNoted_) {
    damageAt(DamageKind::Unreadable, recordCount_ + 1);
  }
  // A compressed stream without its end marker is cut, also where the cut falls between records.
  if (source_.streamWasCut() && !damageNoted_ && !source_.isAbortRequested()) {
    damageAt(DamageKind::CutShort, recordCount_ + 1);
  }
}

RecordFramer::Resumed RecordFramer::recoverFrom(long long damageOffset, const unsigned char* seen,
                                                size_t seenSize, size_t limit) {
  SkippedRange skip;
  auto fetchMore = [this](unsigned char* to, int count) { return fetch(to, count); };
  if (!resynchronize(*replay_, byteOrder_, damageOffset, seen, seenSize, fetchMore, limit, skip)) {
    return Resumed::kNotBeforeLimit;
  }
  offset_ = skip.offset + skip.length;
  reporter_.skipped(skip);
  return replay_->empty() ? Resumed::kNowhere : Resumed::kThere;
}

RecordFramer::Step RecordFramer::nextHeader(StdfRecordHeader& header, bool recover) {
  const int got = fetch(headerBytes_, 4);
  if (got < 4) {
    // A read interrupted by stopReading (while following a file, say) is no damage.
    if (source_.isAbortRequested()) return Step::kEnd;
    if (source_.atEnd()) {
      // Part of a header at the very end is a cut, though the read itself ends normally.
      if (got > 0 || source_.readHasFailed() || source_.streamWasCut()) {
        damageAt(DamageKind::CutShort, recordCount_ + 1);
      }
      return Step::kEnd;
    }
    damageAt(DamageKind::InvalidHeader, recordCount_ + 1);
    return Step::kEnd;
  }
  header.decode(headerBytes_, byteOrder_);
  ++recordCount_;
  known_ = knownHeader(headerBytes_);
  if (!known_) {
    reporter_.unknownType(offset_, recordCount_);
    if (recover) {
      return recoverFrom(offset_, headerBytes_ + 1, 3, SIZE_MAX) == Resumed::kNowhere
                 ? Step::kEnd
                 : Step::kAgain;
    }
  }
  return Step::kRecord;
}

RecordFramer::Body RecordFramer::readBody(unsigned short length, bool check, Step& step) {
  step = Step::kRecord;
  if (length > 0) {
    if (length > capacity_) {
      body_.reset();
      body_.reset(new unsigned char[length]);
      capacity_ = length;
    }
    if (fetch(body_.get(), length) != length) {
      return source_.isAbortRequested() ? Body::kStopped : Body::kShort;
    }
  }
  if (!check) return Body::kComplete;
  // A record stands only when a header (or the end) follows it: a length that runs into the next
  // records would make a record of their bytes.
  unsigned char next[4];
  const int peeked = fetch(next, 4);
  const bool followed = peeked < 4 ? !source_.isAbortRequested() && exhausted() : knownHeader(next);
  if (followed || peeked < 4) {
    replay_->giveBack(next, peeked);
    return Body::kComplete;
  }
  // Either this record's length is wrong (a chain of headers starts inside what it claims) and
  // it is skipped, or the damage starts right after it and it stands.
  std::vector<unsigned char> seen(headerBytes_ + 1, headerBytes_ + 4);
  if (length > 0) seen.insert(seen.end(), body_.get(), body_.get() + length);
  seen.insert(seen.end(), next, next + 4);
  const long long recordOffset = offset_;
  const Resumed resumed = recoverFrom(offset_, seen.data(), seen.size(), 4u + length);
  if (resumed != Resumed::kNotBeforeLimit) {
    reporter_.damaged(DamageKind::CutShort, recordOffset, recordCount_);
    step = resumed == Resumed::kNowhere ? Step::kEnd : Step::kAgain;
  }
  return Body::kComplete;
}

}  // namespace vantu
