// The public STDF reader: configuration, record selection and dispatch to a consumer or to
// per-type callbacks.
#ifndef VANTU_INPUT_STDF_READER_H_
#define VANTU_INPUT_STDF_READER_H_

#include <bitset>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "vantu/input/diagnostics.h"
#include "vantu/input/read_outcome.h"
#include "vantu/platform/export.h"

namespace vantu {

class StdfFormatReader;
class StdfRecordHeader;
class StdfUser;
class FARRecord;
class ATR;
class MIR;
class MRR;
class PCR;
class HBR;
class SBR;
class PTR;
class PIR;
class PRR;

// What configures a StdfReader: the interests, the consumer, the options, the position where the
// last read stopped and the callbacks. A copy of a reader takes all of it (the default copy of
// this struct) and nothing else.
struct StdfReaderSettings {
  using MirCallback = void (*)(MIR*);
  using FarCallback = void (*)(FARRecord*);
  using AtrCallback = void (*)(ATR*);
  using MrrCallback = void (*)(MRR*);
  using PcrCallback = void (*)(PCR*);
  using HbrCallback = void (*)(HBR*);
  using SbrCallback = void (*)(SBR*);
  using PtrCallback = void (*)(PTR*);
  using PirCallback = void (*)(PIR*);
  using PrrCallback = void (*)(PRR*);
  using ResumeCallback = void (*)(void* context, long long offset, long long length);

  std::set<unsigned> interests;
  // The interests as a bit per key, for the membership test of every record read.
  std::bitset<65536> interestBits;
  StdfUser* user = nullptr;  // not owned
  bool useAllRecords = false;
  bool doNotStopWithoutMrr = false;
  bool recoverAfterDamage = false;
  long lastPosition = -1;
  MirCallback mirCallback = nullptr;
  FarCallback farCallback = nullptr;
  AtrCallback atrCallback = nullptr;
  MrrCallback mrrCallback = nullptr;
  PcrCallback pcrCallback = nullptr;
  HbrCallback hbrCallback = nullptr;
  SbrCallback sbrCallback = nullptr;
  PtrCallback ptrCallback = nullptr;
  PirCallback pirCallback = nullptr;
  PrrCallback prrCallback = nullptr;
  ResumeCallback resumeCallback = nullptr;
  void* resumeContext = nullptr;  // not owned
  // Where the reader's diagnostic lines go (not owned); null: the standard sink. Copies share it.
  DiagnosticSink* diagnostics_ = nullptr;
};

// Reads plain, gzip-compressed and zip-archived STDF V4 files and hands every selected record,
// decoded into its record class, to the consumer (or, without a consumer, to the callback of its
// type). Record objects belong to the reader and live only for the call that receives them.
// Each reader keeps its own state: readers on different threads read at once; one reader reads
// one input at a time (a consumer may nest a read of its own through it).
class VANTU_EXPORT StdfReader : private StdfReaderSettings {
 public:
  using StdfReaderSettings::AtrCallback;
  using StdfReaderSettings::FarCallback;
  using StdfReaderSettings::HbrCallback;
  using StdfReaderSettings::MirCallback;
  using StdfReaderSettings::MrrCallback;
  using StdfReaderSettings::PcrCallback;
  using StdfReaderSettings::PirCallback;
  using StdfReaderSettings::PrrCallback;
  using StdfReaderSettings::PtrCallback;
  using StdfReaderSettings::ResumeCallback;
  using StdfReaderSettings::SbrCallback;

  StdfReader();
  // Copies the settings (StdfReaderSettings); the outcome of the last read stays behind.
  StdfReader(const StdfReader& other);
  StdfReader& operator=(const StdfReader& other);
  virtual ~StdfReader();

  // The consumer of dispatched records (not owned; null removes it).
  void setUser(StdfUser* user);
  StdfUser* getUser() const;
  // Dispatch every record, ignoring the registered interests.
  void setUseAllRecords(bool useAll);
  // Follow a file that is still being written until its MRR arrives (plain and gzip files).
  void setDoNotStopWithoutMrr(bool follow);
  bool isDoNotStopWithoutMrr() const;
  // Recovery after damage (off by default): when the framing breaks in the middle of an input (a
  // header of unknown type, or a record whose length runs into bytes that are no header), search
  // forward for the next offset where a chain of plausible headers begins and read on from
  // there. The records of the skipped bytes are lost; the outcome and the result text name each
  // skipped range, and the resume callback lets the consumer drop what the damage interrupted.
  void setRecoverAfterDamage(bool on) { recoverAfterDamage = on; }
  bool isRecoverAfterDamage() const { return recoverAfterDamage; }
  // Called on the reading thread after a skip, before the first record after it is delivered,
  // with the skipped range. `context` is passed back unchanged (not owned). Null removes it.
  void setResumeCallback(ResumeCallback callback, void* context);
  void* getResumeContext() const { return resumeContext; }

  // Where the reader's diagnostic lines go (not owned; must outlive the reads; null restores the
  // process default, defaultDiagnostics()). Copies of the reader share the sink.
  void setDiagnostics(DiagnosticSink* sink) { diagnostics_ = sink; }
  DiagnosticSink& diagnostics() const {
    return diagnostics_ != nullptr ? *diagnostics_ : defaultDiagnostics();
  }

  // Selects records of type (type, subtype) for dispatch.
  void registerInterest(unsigned char type, unsigned char subtype);

  // A look at records before they are decoded, for a consumer that needs only a few leading
  // fields of frequent records at times. While set, `peek` is called on the reading thread with
  // every record the reader is about to decode and deliver: its type key (REC_TYP * 256 +
  // REC_SUB), its data bytes (REC_LEN of them, valid only during the call) and the input's byte
  // order. Returning true takes the record: it is then neither decoded nor delivered (nor adds
  // anything to the result text); false lets it be decoded and delivered as usual. `context` is
  // passed back unchanged (not owned). Not a setting: copies of the reader do not take it, and
  // reset() leaves it. Null removes it.
  using RecordPeek = bool (*)(void* context, unsigned key, const unsigned char* data, int length,
                              int byteOrder);
  void setRecordPeek(RecordPeek peek, void* context) {
    peek_ = peek;
    peekContext_ = peek != nullptr ? context : nullptr;
  }

  // Each setter registers the interest in its record type and stores the callback. Callbacks
  // are called only when the reader has no consumer.
  void setMirCallback(MirCallback callback);
  void setFarCallback(FarCallback callback);
  void setAtrCallback(AtrCallback callback);
  void setMrrCallback(MrrCallback callback);
  void setPcrCallback(PcrCallback callback);
  void setHbrCallback(HbrCallback callback);
  void setSbrCallback(SbrCallback callback);
  void setPtrCallback(PtrCallback callback);
  void setPirCallback(PirCallback callback);
  void setPrrCallback(PrrCallback callback);

  // Empties the interests, removes the consumer and clears useAllRecords. The follow option,
  // the callbacks and the last position stay.
  void reset();
  // Stops this reader's read in progress, if any, at its next opportunity. May be called from a
  // consumer, a callback or another thread.
  void stopReading();
  // During a read, the position reached in the input; otherwise the position where the last
  // read stopped (-1 before any read). Passing it to readFile as startPosition resumes there.
  long getCurrentFilePosition() const;
  // While a record is delivered, the offset just past it in the (uncompressed) input: where a
  // read of the records after it would begin. -1 outside a read.
  long long getRecordEndOffset() const;
  // During a read of a gzip-compressed file, the compressed bytes consumed so far (for progress
  // displays; may be called from another thread); -1 otherwise.
  long long getCurrentCompressedPosition() const;

  // Reads one file, discarding the result text.
  bool readFile(const char* name);
  // Reads one file, appending messages ("Finished reading records\n", failures) to `result`.
  bool readFile(const char* name, std::string& result);
  // As above. A file starting with "PK" is read as a zip archive when `startPosition` is 0;
  // `outputPerEntry` then gives each STDF entry an output of its own. A positive
  // `startPosition` resumes a plain or gzip file at that uncompressed offset. Returns false
  // without touching `result` when the file cannot be opened.
  bool readFile(const char* name, std::string& result, bool outputPerEntry, long startPosition);
  // Reads `size` bytes at `data` (plain or gzip-compressed STDF, or a zip archive; not owned,
  // unchanged until the call returns) as readFile(name, result) reads a file holding the same
  // bytes: same records, result text and outcome. `name` stands for the file (or archive) in the
  // consumer's start and in messages (null: empty). The follow option does not apply.
  bool readFile(const void* data, std::size_t size, const char* name, std::string& result);

  // Whether records of the file `name` (or the `size` bytes at `data`) can be read from inside
  // by readRecordsBetween: an uncompressed STDF input whose FAR gives a byte order.
  static bool readsRecordsBetween(const char* name);
  static bool readsRecordsBetween(const void* data, std::size_t size);
  // Dispatches the records of bytes [begin, end) of such an input (end -1: to its end) as
  // readFile dispatches them, where `begin` is the offset of a record's header and nothing is
  // delivered after an MRR; the consumer's start is not called and damage is not searched past.
  // False, after dispatching the whole records before it, when the bytes do not frame into
  // whole records ending at `end`, or the input cannot be read. Record numbers count from
  // `begin`.
  bool readRecordsBetween(const char* name, long long begin, long long end);
  bool readRecordsBetween(const void* data, std::size_t size, long long begin, long long end);

  // How the last readFile ended (status, first damage, counts); a default (success) value before
  // any read.
  const ReadOutcome& getLastOutcome() const { return lastOutcome; }

  // Whether the file `name` (or the `size` bytes at `data`, standing for `name`) is an STDF V4
  // input, judged as readFile judges it but from the start of each input (each STDF entry of a
  // zip archive) alone, delivering no record and printing nothing: the status is CannotOpen when
  // it cannot be opened or is not STDF V4 (the outcome's cannotReadText says why), else Success.
  static ReadOutcome probe(const char* name);
  static ReadOutcome probe(const void* data, std::size_t size, const char* name);

 private:
  friend class StdfFormatReader;
  friend class ActiveSourceScope;

  // Ends a read of an input that is not STDF V4 before reading it (`what` says what it is
  // instead), with a line in `result` unless it is null (an input that does not open as a file).
  bool refuseNotStdf(const char* name, const char* what, std::string* result);
  // Ends a read of an input whose first bytes name a format that is not read (`found` says
  // which) as one that could not be opened.
  bool refuseFormat(const char* name, const std::string& found, std::string& result);
  // Runs `source` as the current source and keeps its outcome and position.
  bool readSource(StdfFormatReader& source, const char* name, std::string& result);

  // Builds the record object for the header's type from its `data` (REC_LEN bytes, may be null),
  // decodes it and delivers it. SDR records also append their handler and card ids to `result`.
  void makeAndCallRecord(StdfRecordHeader* header, const unsigned char* data, int byteOrder,
                         int recordNumber, std::string& result) const;
  bool isInterested(unsigned key) const { return interestBits[key & 0xFFFF]; }
  // Frames and dispatches the whole records at the start of the `size` bytes at `data`; returns
  // the bytes they take. `mrrSeen` and `records` (records framed) carry over between calls.
  size_t dispatchRecords(const unsigned char* data, size_t size, int byteOrder, bool& mrrSeen,
                         int& records, std::string& result);

  // Record objects reused from one dispatch to the next (their string storage is kept); not
  // part of the configuration, so copies of the reader make their own.
  struct DispatchScratch;
  DispatchScratch& dispatchScratch() const;
  void deliverPtr(PTR* record) const;

  ReadOutcome lastOutcome;
  RecordPeek peek_ = nullptr;
  void* peekContext_ = nullptr;  // not owned
  // Set only on the reader of probe(): each input ends after its first pass.
  bool probeOnly_ = false;
  mutable std::unique_ptr<DispatchScratch> scratch;
  // The source of this reader's read in progress (null outside readFile). The mutex orders
  // publishing and retiring it against stopReading and the position calls of other threads.
  mutable std::mutex sourceMutex_;
  StdfFormatReader* activeSource_ = nullptr;
};

}  // namespace vantu

// A record-by-record reading interface that does nothing (kept for hosts that link to it):
// readFileByRecord returns true, readCurrentRecord false, hasMoreRecords true.
extern "C" {
VANTU_EXPORT bool readFileByRecord(const char* name);
VANTU_EXPORT bool readCurrentRecord(unsigned char* header, unsigned char* data);
VANTU_EXPORT bool hasMoreRecords();
}

#endif  // VANTU_INPUT_STDF_READER_H_
