// The abstract byte source of an STDF input and the reading loop that every source shares.
#ifndef VANTU_INPUT_STDF_FORMAT_READER_H_
#define VANTU_INPUT_STDF_FORMAT_READER_H_

#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "input/diagnostics.h"
#include "input/read_outcome.h"

namespace vantu {

class StdfReader;
class StdfRecordHeader;
class StdfUser;

// The 25 (REC_TYP, REC_SUB) pairs of STDF V4 and the 7 of its 2007 addendum. Filled when the
// library is loaded; used to validate records that are read but not dispatched.
extern const std::set<std::pair<unsigned char, unsigned char>> knownRecordTypes;

// Frames one input into records and hands the selected ones to the owning StdfReader.
// A source lives for one StdfReader::readFile call.
class StdfFormatReader {
 public:
  // `owner` must outlive the source.
  explicit StdfFormatReader(StdfReader& owner);
  virtual ~StdfFormatReader();

  StdfFormatReader(const StdfFormatReader&) = delete;
  StdfFormatReader& operator=(const StdfFormatReader&) = delete;

  // Reads every record of the named input, appending messages to `result`.
  virtual bool readRecords(const char* name, std::string& result) = 0;
  // Current position in the input.
  virtual long getPosition() const = 0;
  // Bytes of a compressed input file consumed so far (for progress displays); -1 when the
  // input is not compressed. May be called from another thread.
  virtual long long getCompressedPosition() const { return -1; }
  // Sets byteOrder from the two bytes that follow the first header (the FAR's CPU_TYPE).
  virtual void detectByteOrder(StdfRecordHeader* first);
  // Reads up to `count` bytes into `buffer`; returns how many were delivered.
  virtual int readBytes(unsigned char* buffer, unsigned short count) = 0;
  // Opens the input; true on success.
  virtual bool open(const char* name) = 0;
  // Closes the input; always true.
  virtual bool close() = 0;
  // True when the input is exhausted.
  virtual bool atEnd() = 0;

  // The shared reading loop: tells the consumer that `name` begins (with `containerName`),
  // finds the byte order, then takes record after record from a RecordFramer and dispatches the
  // selected ones.
  // Returns false when the input could not be opened or held invalid records.
  bool readAllRecords(const char* name, std::string& result, const char* containerName);

  // Asks the read to stop at the next opportunity; safe to call from another thread. The reading
  // thread's acquire load of the flag orders the caller's store before the end of the read.
  void requestAbort() { abortRequested.store(true, std::memory_order_release); }
  bool isAbortRequested() const { return abortRequested.load(std::memory_order_acquire); }
  // Whether a read of the input failed on damage (not at its plain end); see readFailed.
  bool readHasFailed() const { return readFailed; }
  // Whether a compressed stream ended before its end marker; see streamCut.
  bool streamWasCut() const { return streamCut; }

  int getByteOrder() const { return byteOrder; }
  // While a record is delivered, the offset just past it in the input (-1 before the first).
  long long recordEnd() const { return recordEnd_; }

  // How the reads of this source went so far (all entries of an archive); the status is final
  // once readRecords returned.
  const ReadOutcome& getOutcome() const { return outcome; }

 protected:
  class ReadReporter;

  StdfUser* consumer() const;
  // Hands one diagnostic line (without its line end) to the owner's sink.
  void diagnostic(DiagnosticLevel level, const std::string& line) const;
  // The owner's doNotStopWithoutMrr option: follow a file that is still being written. Off for
  // an input that cannot grow.
  bool followMode() const;

  // Keeps the first damage of the read (later ones only count) and marks the read damaged.
  void noteDamage(DamageKind kind, const std::string& input, long long offset, long long record);
  // Marks the read as failed to open `input`.
  void noteCannotOpen(const std::string& input);
  // Marks `input` as not STDF V4 (`what` says what it is instead); the first such input of the
  // read is the one named. Its damage then goes unreported: the input is refused as a whole.
  void noteNotStdf(const std::string& input, const std::string& what);
  // Raises the status to `status` when that ranks above the current one.
  void raiseStatus(ReadStatus status);

  StdfReader* reader;  // not owned
  int byteOrder = 1;
  unsigned char headerBytes[4] = {0, 0, 0, 0};
  bool mrrSeen = false;
  bool stripCrBeforeLf = false;
  std::atomic<bool> abortRequested{false};
  // Bytes read ahead; the next readBytes delivers them first.
  std::vector<unsigned char> heldBack;
  // STDF_VER of the input's FAR, from the two bytes detectByteOrder reads; -1 when they could not
  // be read.
  int farVersion = -1;
  // Set while the input being read was found not to be STDF V4: its reading pass prints nothing.
  bool refusedInput = false;
  // Set by a source when a read failed on a damaged input (not at its plain end); the loop then
  // reports the short read as unreadable data. Cleared when an input begins.
  bool readFailed = false;
  // Set by a source when a compressed stream ended before its end marker (and the input is not
  // being followed): the input counts as cut short even where the cut falls between two records.
  // Cleared when an input begins.
  bool streamCut = false;
  // False for an input that cannot grow (a caller's buffer): the follow option does not apply.
  bool inputCanGrow = true;
  long long recordEnd_ = -1;
  ReadOutcome outcome;
};

}  // namespace vantu

#endif  // VANTU_INPUT_STDF_FORMAT_READER_H_
