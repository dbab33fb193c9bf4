// Framing of an STDF byte stream into records: headers, bodies, and the search for records again
// after damage.
#ifndef VANTU_INPUT_RECORD_FRAMER_H_
#define VANTU_INPUT_RECORD_FRAMER_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "input/read_outcome.h"
#include "input/stdf_record_header.h"

namespace vantu {

class StdfFormatReader;

// Receives what a framer finds wrong with its input. Offsets are those of the stream as read,
// record numbers count from 1 at the framer's start.
class FramingReporter {
 public:
  virtual ~FramingReporter();
  // Damage of `kind` met at the header at `offset` of record `record`.
  virtual void damaged(DamageKind kind, long long offset, long long record) = 0;
  // A header of a type outside the STDF V4 table (and its 2007 addendum).
  virtual void unknownType(long long offset, long long record) = 0;
  // Bytes skipped to find records again; the framer reads on after them.
  virtual void skipped(const SkippedRange& range) = 0;
};

// Cuts the bytes of a source into records for one read. The header of each record comes from
// nextHeader, its body from readBody (or the record is passed over by the same call without a
// check), and advance() steps over a record whole. With recovery, a header of unknown type, or a
// body not followed by a header, starts a search for the next chain of plausible headers; the
// bytes before it are skipped. The framer reads through the source's readBytes and keeps bytes it
// read ahead; `source` and `reporter` must outlive it.
class RecordFramer {
 public:
  RecordFramer(StdfFormatReader& source, FramingReporter& reporter, int byteOrder,
               long long startOffset);
  ~RecordFramer();
  RecordFramer(const RecordFramer&) = delete;
  RecordFramer& operator=(const RecordFramer&) = delete;

  enum class Step {
    kRecord,  // a header was framed (with recovery off, its type may be unknown)
    kAgain,   // damage was skipped: frame the next header
    kEnd,     // the input ended (cleanly or at damage), or the read was stopped
  };
  // Frames the next header into `header`.
  Step nextHeader(StdfRecordHeader& header, bool recover);
  // Whether the last framed header has a known type.
  bool known() const { return known_; }

  enum class Body {
    kComplete,  // the body is in data()
    kShort,     // the input ended (or a read failed) inside the body
    kStopped,   // the read was stopped inside the body
  };
  // Reads the body of the framed record (`length` bytes). With `check`, a complete body must be
  // followed by a header of known type or the end: otherwise either the record's length runs
  // into the next records (the record is skipped, Step kAgain) or the damage starts after it (the
  // record stands). `step` is kRecord when the record stands.
  Body readBody(unsigned short length, bool check, Step& step);
  // The body read last (null before any body).
  const unsigned char* data() const;
  // Steps the offset over a record read whole.
  void advance(unsigned short length) { offset_ += 4 + static_cast<long long>(length); }
  // Offset of the next header in the stream as read (after advance, the end of the record).
  long long offset() const { return offset_; }
  // The framed record was cut short.
  void cutShort();
  // True when nothing is left to frame.
  bool exhausted();
  // Ends the read: a failed read of the source, or a compressed stream cut short, that no damage
  // accounts for yet is reported.
  // `failedBefore`: a read failed before this framer began.
  void finish(bool failedBefore);
  // Records framed so far.
  int recordCount() const { return recordCount_; }

 private:
  class Replay;
  enum class Resumed { kThere, kNowhere, kNotBeforeLimit };

  int fetch(unsigned char* to, int count);
  void damageAt(DamageKind kind, long long record);
  Resumed recoverFrom(long long damageOffset, const unsigned char* seen, size_t seenSize,
                      size_t limit);

  StdfFormatReader& source_;
  FramingReporter& reporter_;
  const int byteOrder_;
  // Bytes taken from the source but not framed yet (read ahead while searching, or a peeked
  // header); they come before the source's own.
  std::unique_ptr<Replay> replay_;
  std::unique_ptr<unsigned char[]> body_;  // grown to the largest body, never shrunk
  unsigned short capacity_ = 0;
  unsigned char headerBytes_[4] = {0, 0, 0, 0};
  long long offset_;  // of the next header in the stream as read
  int recordCount_ = 0;
  bool known_ = true;
  bool damageNoted_ = false;
};

}  // namespace vantu

#endif  // VANTU_INPUT_RECORD_FRAMER_H_
