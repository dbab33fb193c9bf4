// StdfReader: configuration, the choice of byte source, and the dispatch of decoded records.
#include "input/stdf_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "input/compression.h"
#include "input/stdf_format_reader.h"
#include "input/stdf_gzip_reader.h"
#include "input/stdf_memory_reader.h"
#include "input/stdf_record_header.h"
#include "input/stdf_user.h"
#include "input/stdf_zip_reader.h"
#include "records/records.h"

namespace vantu {

// Makes a source the reader's active one for the lifetime of this object; on every way out of
// the read (an exception from a consumer included) the source of the read that was in progress
// before it, if any, is active again: a read nested in a consumer hands stopReading and
// getCurrentFilePosition back to the outer read.
class ActiveSourceScope {
 public:
  ActiveSourceScope(const StdfReader& reader, StdfFormatReader* source) : reader_(reader) {
    std::lock_guard<std::mutex> lock(reader_.sourceMutex_);
    outer_ = reader_.activeSource_;
    const_cast<StdfReader&>(reader_).activeSource_ = source;
  }
  ~ActiveSourceScope() {
    std::lock_guard<std::mutex> lock(reader_.sourceMutex_);
    const_cast<StdfReader&>(reader_).activeSource_ = outer_;
  }
  ActiveSourceScope(const ActiveSourceScope&) = delete;
  ActiveSourceScope& operator=(const ActiveSourceScope&) = delete;

 private:
  const StdfReader& reader_;
  StdfFormatReader* outer_ = nullptr;
};

namespace {

// What an input is that starts with the gzip magic but is no gzip data.
constexpr const char* kNotGzip = "it begins like a gzip file but is not one";

// Whether the `size` bytes at `bytes` that start with the gzip magic go on as a gzip member does:
// its compression method is deflate, the only one gzip defines. A plain file may begin with the
// two magic bytes by chance; zlib would take it for damaged gzip data.
bool isGzipStart(const unsigned char* bytes, std::size_t size) {
  return size >= 3 && bytes[2] == 8;
}

// Marks a reused record as out with a consumer for the lifetime of this object, so that a
// consumer that throws does not leave it marked.
class InUseScope {
 public:
  explicit InUseScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~InUseScope() { flag_ = false; }
  InUseScope(const InUseScope&) = delete;
  InUseScope& operator=(const InUseScope&) = delete;

 private:
  bool& flag_;
};

// Decodes a record allocated for this dispatch and hands it to the consumer, or to the
// callback when there is no consumer.
template <typename Record, typename Callback>
void deliverAllocated(StdfUser* user, void (StdfUser::*operation)(Record*), Callback callback,
                      int byteOrder, const unsigned char* data, int length) {
  auto record = std::make_unique<Record>();
  record->readRecord(byteOrder, data, length);
  if (user != nullptr) {
    (user->*operation)(record.get());
  } else if (callback != nullptr) {
    callback(record.get());
  }
}

template <typename Record>
void deliverAllocated(StdfUser* user, void (StdfUser::*operation)(Record*), int byteOrder,
                      const unsigned char* data, int length) {
  deliverAllocated<Record>(user, operation, static_cast<void (*)(Record*)>(nullptr), byteOrder,
                           data, length);
}

}  // namespace

// The PTR and DTR objects of the dispatch. Each decode starts from the constructor defaults
// (the presence rule relies on them): the DTR is reset(), the PTR decoded by readRecordReused,
// which gives absent fields their defaults and copies only texts that changed. Both keep the
// storage of their texts from record to record.
struct StdfReader::DispatchScratch {
  PTR ptr;
  DTR dtr;
  // Set while a scratch record is out with a consumer; a dispatch that happens meanwhile (a
  // nested read) uses records of its own.
  bool inUse = false;
};

StdfReader::StdfReader() = default;

StdfReader::StdfReader(const StdfReader& other) : StdfReaderSettings(other) {}

StdfReader& StdfReader::operator=(const StdfReader& other) {
  StdfReaderSettings::operator=(other);
  return *this;
}

void StdfReader::setResumeCallback(ResumeCallback callback, void* context) {
  resumeCallback = callback;
  resumeContext = callback != nullptr ? context : nullptr;
}

StdfReader::~StdfReader() = default;

StdfReader::DispatchScratch& StdfReader::dispatchScratch() const {
  if (!scratch) scratch = std::make_unique<DispatchScratch>();
  return *scratch;
}

void StdfReader::setUser(StdfUser* consumer) {
  user = consumer;
}

StdfUser* StdfReader::getUser() const {
  return user;
}

void StdfReader::setUseAllRecords(bool useAll) {
  useAllRecords = useAll;
}

void StdfReader::setDoNotStopWithoutMrr(bool follow) {
  doNotStopWithoutMrr = follow;
}

bool StdfReader::isDoNotStopWithoutMrr() const {
  return doNotStopWithoutMrr;
}

void StdfReader::registerInterest(unsigned char type, unsigned char subtype) {
  unsigned key = type * 256u + subtype;
  interests.insert(key);
  interestBits.set(key);
}

void StdfReader::setMirCallback(MirCallback callback) {
  registerInterest(kMir.type, kMir.subtype);
  mirCallback = callback;
}

void StdfReader::setFarCallback(FarCallback callback) {
  registerInterest(kFar.type, kFar.subtype);
  farCallback = callback;
}

void StdfReader::setAtrCallback(AtrCallback callback) {
  registerInterest(kAtr.type, kAtr.subtype);
  atrCallback = callback;
}

void StdfReader::setMrrCallback(MrrCallback callback) {
  registerInterest(kMrr.type, kMrr.subtype);
  mrrCallback = callback;
}

void StdfReader::setPcrCallback(PcrCallback callback) {
  registerInterest(kPcr.type, kPcr.subtype);
  pcrCallback = callback;
}

void StdfReader::setHbrCallback(HbrCallback callback) {
  registerInterest(kHbr.type, kHbr.subtype);
  hbrCallback = callback;
}

void StdfReader::setSbrCallback(SbrCallback callback) {
  registerInterest(kSbr.type, kSbr.subtype);
  sbrCallback = callback;
}

void StdfReader::setPtrCallback(PtrCallback callback) {
  registerInterest(kPtr.type, kPtr.subtype);
  ptrCallback = callback;
}

void StdfReader::setPirCallback(PirCallback callback) {
  registerInterest(kPir.type, kPir.subtype);
  pirCallback = callback;
}

void StdfReader::setPrrCallback(PrrCallback callback) {
  registerInterest(kPrr.type, kPrr.subtype);
  prrCallback = callback;
}

void StdfReader::reset() {
  interests.clear();
  interestBits.reset();
  user = nullptr;
  useAllRecords = false;
}

void StdfReader::stopReading() {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (activeSource_ != nullptr) activeSource_->requestAbort();
}

long StdfReader::getCurrentFilePosition() const {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (activeSource_ != nullptr) return activeSource_->getPosition();
  return lastPosition;
}

long long StdfReader::getRecordEndOffset() const {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  return activeSource_ != nullptr ? activeSource_->recordEnd() : -1;
}

long long StdfReader::getCurrentCompressedPosition() const {
  std::lock_guard<std::mutex> lock(sourceMutex_);
  if (activeSource_ != nullptr) return activeSource_->getCompressedPosition();
  return -1;
}

bool StdfReader::readFile(const char* name) {
  std::string result;
  return readFile(name, result, false, 0);
}

bool StdfReader::readFile(const char* name, std::string& result) {
  return readFile(name, result, false, 0);
}

bool StdfReader::readFile(const char* name, std::string& result, bool outputPerEntry,
                          long startPosition) {
  lastOutcome = ReadOutcome();
  if (name == nullptr) {
    lastOutcome.status = ReadStatus::CannotOpen;
    return false;
  }
  // A directory opens as a file on some systems but has no bytes to read: it is refused as a
  // file that cannot be opened is, without a message and without touching `result`.
  std::error_code error;
  if (std::filesystem::is_directory(name, error)) {
    return refuseNotStdf(name, "it is a directory", nullptr);
  }
  std::unique_ptr<StdfFormatReader> source;
  if (startPosition == 0) {
    FILE* probe = std::fopen(name, "rb");
    if (probe == nullptr) {
      lastOutcome.status = ReadStatus::CannotOpen;
      lastOutcome.damagedInput = name;
      return false;
    }
    unsigned char magic[kInputMagicSize] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, probe);
    std::fclose(probe);
    std::string found;
    switch (detectInputFormat(magic, got, &found)) {
      case InputFormat::Zip:
        source = std::make_unique<StdfZipReader>(*this, outputPerEntry);
        break;
      case InputFormat::Unsupported:
        return refuseFormat(name, found, result);
      case InputFormat::Gzip:
        if (!isGzipStart(magic, got)) return refuseNotStdf(name, kNotGzip, &result);
        break;
      default:
        break;
    }
  }
  if (!source) {
    auto fileSource = std::make_unique<StdfGzipReader>(*this);
    if (startPosition > 0) fileSource->setStartPosition(startPosition);
    source = std::move(fileSource);
  }
  return readSource(*source, name, result);
}

bool StdfReader::readFile(const void* data, std::size_t size, const char* name,
                          std::string& result) {
  lastOutcome = ReadOutcome();
  // The same choice of source as for a file read from its start.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string found;
  const InputFormat format = detectInputFormat(bytes, std::min(size, kInputMagicSize), &found);
  if (format == InputFormat::Unsupported) return refuseFormat(name, found, result);
  if (format == InputFormat::Gzip && !isGzipStart(bytes, size)) {
    return refuseNotStdf(name, kNotGzip, &result);
  }
  std::unique_ptr<StdfFormatReader> source;
  if (format == InputFormat::Zip) {
    source = std::make_unique<StdfZipReader>(*this, data, size);
  } else {
    source = std::make_unique<StdfMemoryReader>(*this, data, size);
  }
  return readSource(*source, name != nullptr ? name : "", result);
}

ReadOutcome StdfReader::probe(const char* name) {
  StdfReader reader;
  reader.probeOnly_ = true;
  reader.setDiagnostics(&discardedDiagnostics());
  std::string result;
  reader.readFile(name, result, false, 0);
  return reader.getLastOutcome();
}

ReadOutcome StdfReader::probe(const void* data, std::size_t size, const char* name) {
  StdfReader reader;
  reader.probeOnly_ = true;
  reader.setDiagnostics(&discardedDiagnostics());
  std::string result;
  reader.readFile(data, size, name, result);
  return reader.getLastOutcome();
}

bool StdfReader::refuseNotStdf(const char* name, const char* what, std::string* result) {
  const std::string input = name != nullptr ? name : "";
  lastOutcome.status = ReadStatus::CannotOpen;
  lastOutcome.damagedInput = input;
  lastOutcome.notStdf = what;
  if (result != nullptr) *result += "Could not open " + input + ": " + what;
  return false;
}

bool StdfReader::refuseFormat(const char* name, const std::string& found, std::string& result) {
  const std::string input = name != nullptr ? name : "";
  lastOutcome.status = ReadStatus::CannotOpen;
  lastOutcome.damagedInput = input;
  lastOutcome.unreadableFormat = unsupportedInputText(found);
  result += "Could not open " + input + ": " + lastOutcome.unreadableFormat;
  return false;
}

bool StdfReader::readSource(StdfFormatReader& source, const char* name, std::string& result) {
  ActiveSourceScope scope(*this, &source);
  bool ok = false;
  try {
    ok = source.readRecords(name, result);
  } catch (...) {
    // A consumer threw: the outcome so far stays readable; the last position is left as it was.
    lastOutcome = source.getOutcome();
    throw;
  }
  lastOutcome = source.getOutcome();
  lastPosition = source.getPosition();
  return ok;
}

void StdfReader::deliverPtr(PTR* record) const {
  if (user != nullptr) {
    user->processPtr(record);
  } else if (ptrCallback != nullptr) {
    ptrCallback(record);
  }
}

void StdfReader::makeAndCallRecord(StdfRecordHeader* header, const unsigned char* data,
                                   int byteOrder, int recordNumber, std::string& result) const {
  if (header == nullptr || data == nullptr) return;
  const int length = header->REC_LEN;
  const unsigned char subtype = header->REC_SUB;
  if (peek_ != nullptr &&
      peek_(peekContext_, header->REC_TYP * 256u + subtype, data, length, byteOrder)) {
    return;
  }
  switch (header->REC_TYP) {
    case kTypeInfo:
      if (subtype == kFar.subtype) {
        deliverAllocated(user, &StdfUser::processFar, farCallback, byteOrder, data, length);
      } else if (subtype == kAtr.subtype) {
        deliverAllocated(user, &StdfUser::processAtr, atrCallback, byteOrder, data, length);
      }
      return;
    case kTypePerLot:
      switch (subtype) {
        case 10:
          deliverAllocated(user, &StdfUser::processMir, mirCallback, byteOrder, data, length);
          return;
        case 20:
          deliverAllocated(user, &StdfUser::processMrr, mrrCallback, byteOrder, data, length);
          return;
        case 30:
          deliverAllocated(user, &StdfUser::processPcr, pcrCallback, byteOrder, data, length);
          return;
        case 40:
          deliverAllocated(user, &StdfUser::processHbr, hbrCallback, byteOrder, data, length);
          return;
        case 50:
          deliverAllocated(user, &StdfUser::processSbr, sbrCallback, byteOrder, data, length);
          return;
        case 60:
          deliverAllocated(user, &StdfUser::processPmr, byteOrder, data, length);
          return;
        case 62:
          deliverAllocated(user, &StdfUser::processPgr, byteOrder, data, length);
          return;
        case 63:
          deliverAllocated(user, &StdfUser::processPlr, byteOrder, data, length);
          return;
        case 70:
          deliverAllocated(user, &StdfUser::processRdr, byteOrder, data, length);
          return;
        case 80: {
          auto record = std::make_unique<SDR>();
          record->readRecord(byteOrder, data, length);
          if (user != nullptr) user->processSdr(record.get());
          const std::string handler = record->getHand_id();
          const std::string card = record->getCard_id();
          result += "Handler value:" + handler +
                    ":handler length:" + std::to_string(handler.size()) + "\n";
          result += "Card value:" + card + ":card length:" + std::to_string(card.size()) + "\n";
          return;
        }
        default:
          return;
      }
    case kTypePerWafer:
      if (subtype == kWir.subtype) {
        deliverAllocated(user, &StdfUser::processWir, byteOrder, data, length);
      } else if (subtype == kWrr.subtype) {
        deliverAllocated(user, &StdfUser::processWrr, byteOrder, data, length);
      } else if (subtype == kWcr.subtype) {
        deliverAllocated(user, &StdfUser::processWcr, byteOrder, data, length);
      }
      return;
    case kTypePerPart:
      if (subtype == kPir.subtype) {
        deliverAllocated(user, &StdfUser::processPir, pirCallback, byteOrder, data, length);
      } else if (subtype == kPrr.subtype) {
        deliverAllocated(user, &StdfUser::processPrr, prrCallback, byteOrder, data, length);
      }
      return;
    case kTypePerTest:
      if (subtype == kTsr.subtype) {
        deliverAllocated(user, &StdfUser::processTsr, byteOrder, data, length);
      }
      return;
    case kTypePerExec:
      if (subtype == kPtr.subtype) {
        // The most frequent record: decoded into the reused object, restored to its defaults.
        DispatchScratch& reused = dispatchScratch();
        if (reused.inUse) {
          PTR record;
          record.readRecord(byteOrder, data, length);
          deliverPtr(&record);
        } else {
          InUseScope out(reused.inUse);
          reused.ptr.readRecordReused(byteOrder, data, length);
          deliverPtr(&reused.ptr);
        }
      } else if (subtype == kMpr.subtype) {
        deliverAllocated(user, &StdfUser::processMpr, byteOrder, data, length);
      } else if (subtype == kFtr.subtype) {
        FTR record;
        record.clear();
        record.readRecord(byteOrder, data, length);
        if (user != nullptr) user->processFtr(&record);
      }
      return;
    case kTypePerProgram:
      if (subtype == kBps.subtype) {
        deliverAllocated(user, &StdfUser::processBps, byteOrder, data, length);
      } else if (subtype == kEps.subtype) {
        deliverAllocated(user, &StdfUser::processEps, byteOrder, data, length);
      }
      return;
    case kTypeGeneric:
      if (subtype == kGdr.subtype) {
        deliverAllocated(user, &StdfUser::processGdr, byteOrder, data, length);
      } else if (subtype == kDtr.subtype) {
        DispatchScratch& reused = dispatchScratch();
        if (reused.inUse) {
          DTR record;
          record.readRecord(byteOrder, data, length);
          record.setRecordNumber(recordNumber);
          if (user != nullptr) user->processDtr(&record);
        } else {
          InUseScope out(reused.inUse);
          reused.dtr.reset();
          reused.dtr.readRecord(byteOrder, data, length);
          reused.dtr.setRecordNumber(recordNumber);
          if (user != nullptr) user->processDtr(&reused.dtr);
        }
      }
      return;
    default:
      diagnostics().line(DiagnosticLevel::kWarning,
                         "Invalid record header read with type " + std::to_string(header->REC_TYP) +
                             ", subtype " + std::to_string(header->REC_SUB));
      return;
  }
}

}  // namespace vantu

extern "C" {

bool readFileByRecord(const char* /*name*/) {
  return true;
}

bool readCurrentRecord(unsigned char* /*header*/, unsigned char* /*data*/) {
  return false;
}

bool hasMoreRecords() {
  return true;
}

}  // extern "C"
