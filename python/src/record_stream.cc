// Record batches: the consumer that encodes every dispatched record, the reading thread, and the
// decoding of field values into Python objects.
#include "python/src/record_stream.h"

#include <cstring>
#include <functional>
#include <utility>

#include "input/stdf_reader.h"
#include "input/stdf_user.h"
#include "records/records.h"

namespace py = pybind11;

namespace vantu::python {
namespace {

// Tags of the values in a batch.
constexpr char kUnsigned = 'u';       // uint64
constexpr char kSigned = 'i';         // int64
constexpr char kFloat = 'f';          // double
constexpr char kString = 's';         // uint32 size, bytes
constexpr char kBytes = 'b';          // uint32 size, bytes
constexpr char kNone = 'n';           // nothing
constexpr char kUnsignedArray = 'U';  // uint32 count, uint32 each
constexpr char kFloatArray = 'F';     // uint32 count, float each
constexpr char kStringArray = 'S';    // uint32 count, (uint32 size, bytes) each
constexpr char kList = 'L';           // uint32 count, tagged values

// Records per batch, and the data size at which a batch is handed over early.
constexpr size_t kBatchRecords = 4096;
constexpr size_t kBatchBytes = 1 << 20;
// Batches waiting for the Python side at most.
constexpr size_t kQueuedBatches = 4;

void putGdrFields(GDR& record, BatchWriter& out);

#include "python/src/record_fields.inc"

void putGdrFields(GDR& record, BatchWriter& out) {
  const unsigned short count = record.getFieldCount();
  int values = 0;
  for (unsigned short i = 0; i < count; ++i) values += record.getFieldType(i) != 0 ? 1 : 0;
  out.beginList(values);
  for (unsigned short i = 0; i < count; ++i) {
    switch (record.getFieldType(i)) {
      case 0:  // pad byte: no value
        break;
      case 1:
      case 2:
      case 3:
      case 13:
        out.putUnsigned(record.getUnsignedValue(i));
        break;
      case 4:
      case 5:
      case 6:
        out.putSigned(record.getSignedValue(i));
        break;
      case 7:
      case 8: {
        // The value slot is a union; the unsigned view carries the float's or double's bits.
        GdrValue slot;
        slot.u = record.getUnsignedValue(i);
        out.putFloat(record.getFieldType(i) == 7 ? static_cast<double>(slot.f) : slot.d);
        break;
      }
      case 10: {
        const char* text = record.getText(i);
        out.putString(text != nullptr ? std::string(text) : std::string());
        break;
      }
      default: {  // B*n and D*n: the record keeps them zero-terminated
        const char* text = record.getText(i);
        out.putBytes(reinterpret_cast<const unsigned char*>(text),
                     text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
        break;
      }
    }
  }
}

// Indexes of the record types in kRecordTypes.
enum TypeIndex : int {
  kFarIndex,
  kAtrIndex,
  kMirIndex,
  kMrrIndex,
  kPcrIndex,
  kHbrIndex,
  kSbrIndex,
  kPmrIndex,
  kPgrIndex,
  kPlrIndex,
  kRdrIndex,
  kSdrIndex,
  kWirIndex,
  kWrrIndex,
  kWcrIndex,
  kPirIndex,
  kPrrIndex,
  kTsrIndex,
  kPtrIndex,
  kMprIndex,
  kFtrIndex,
  kBpsIndex,
  kEpsIndex,
  kGdrIndex,
  kDtrIndex,
};

// The consumer of a record stream: encodes every record it receives into the current batch.
class BatchingUser : public StdfUser {
 public:
  using Sink = std::function<bool(std::shared_ptr<Batch>)>;  // false: stop reading
  BatchingUser(StdfReader& reader, Sink sink) : reader_(reader), sink_(std::move(sink)) { fresh(); }

  void start(const std::string&, const std::string&) override {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void changeOutputFileName(const std::string&) override {}
  std::string getOutputFileName() const override { return ""; }

  void processFar(FARRecord* r) override { add(kFarIndex, r); }
  void processAtr(ATR* r) override { add(kAtrIndex, r); }
  void processMir(MIR* r) override { add(kMirIndex, r); }
  void processMrr(MRR* r) override { add(kMrrIndex, r); }
  void processPcr(PCR* r) override { add(kPcrIndex, r); }
  void processSbr(SBR* r) override { add(kSbrIndex, r); }
  void processHbr(HBR* r) override { add(kHbrIndex, r); }
  void processPmr(PMR* r) override { add(kPmrIndex, r); }
  void processPgr(PGR* r) override { add(kPgrIndex, r); }
  void processPlr(PLR* r) override { add(kPlrIndex, r); }
  void processRdr(RDR* r) override { add(kRdrIndex, r); }
  void processSdr(SDR* r) override { add(kSdrIndex, r); }
  void processWir(WIR* r) override { add(kWirIndex, r); }
  void processWrr(WRR* r) override { add(kWrrIndex, r); }
  void processWcr(WCR* r) override { add(kWcrIndex, r); }
  void processPir(PIR* r) override { add(kPirIndex, r); }
  void processPrr(PRR* r) override { add(kPrrIndex, r); }
  void processTsr(TSR* r) override { add(kTsrIndex, r); }
  void processPtr(PTR* r) override { add(kPtrIndex, r); }
  void processMpr(MPR* r) override { add(kMprIndex, r); }
  void processFtr(FTR* r) override { add(kFtrIndex, r); }
  void processDtr(DTR* r) override { add(kDtrIndex, r); }
  void processGdr(GDR* r) override { add(kGdrIndex, r); }
  void processEps(EPS* r) override { add(kEpsIndex, r); }
  void processBps(BPS* r) override { add(kBpsIndex, r); }

  // Hands over the last, partly filled batch.
  void flush() {
    if (!batch_->offsets.empty() && !stopped_) sink_(std::move(batch_));
    fresh();
  }

 private:
  void fresh() {
    batch_ = std::make_shared<Batch>();
    batch_->offsets.reserve(kBatchRecords);
    batch_->types.reserve(kBatchRecords);
  }
  void add(int type, StdfRecord* record) {
    if (stopped_ || record == nullptr) return;
    batch_->offsets.push_back(static_cast<uint32_t>(batch_->data.size()));
    batch_->types.push_back(static_cast<uint8_t>(type));
    BatchWriter writer(*batch_);
    kRecordTypes[type].encode(record, writer);
    if (batch_->offsets.size() >= kBatchRecords || batch_->data.size() >= kBatchBytes) {
      if (!sink_(std::move(batch_))) {
        stopped_ = true;
        reader_.stopReading();
      }
      fresh();
    }
  }

  StdfReader& reader_;
  Sink sink_;
  std::shared_ptr<Batch> batch_;
  bool stopped_ = false;
};

// Reading the values back.
class BatchCursor {
 public:
  BatchCursor(const Batch& batch, size_t offset)
      : p_(reinterpret_cast<const unsigned char*>(batch.data.data()) + offset) {}

  void skip() {
    const char tag = static_cast<char>(*p_++);
    switch (tag) {
      case kUnsigned:
      case kSigned:
      case kFloat:
        p_ += 8;
        break;
      case kString:
      case kBytes:
        p_ += size();
        break;
      case kNone:
        break;
      case kUnsignedArray:
      case kFloatArray:
        p_ += static_cast<size_t>(size()) * 4;
        break;
      case kStringArray: {
        const uint32_t count = size();
        for (uint32_t i = 0; i < count; ++i) p_ += size();
        break;
      }
      case kList: {
        const uint32_t count = size();
        for (uint32_t i = 0; i < count; ++i) skip();
        break;
      }
    }
  }

  py::object value() {
    const char tag = static_cast<char>(*p_++);
    switch (tag) {
      case kUnsigned:
        return py::int_(raw<unsigned long long>());
      case kSigned:
        return py::int_(raw<long long>());
      case kFloat:
        return py::float_(raw<double>());
      case kString:
        return text();
      case kBytes: {
        const uint32_t n = size();
        py::bytes result(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return result;
      }
      case kUnsignedArray: {
        const uint32_t count = size();
        py::list list(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = py::int_(raw<uint32_t>());
        return list;
      }
      case kFloatArray: {
        const uint32_t count = size();
        py::list list(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = py::float_(raw<float>());
        return list;
      }
      case kStringArray: {
        const uint32_t count = size();
        py::list list(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = text();
        return list;
      }
      case kList: {
        const uint32_t count = size();
        py::list list(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = value();
        return list;
      }
      default:
        return py::none();
    }
  }

 private:
  template <typename T>
  T raw() {
    T value;
    std::memcpy(&value, p_, sizeof value);
    p_ += sizeof value;
    return value;
  }
  uint32_t size() { return raw<uint32_t>(); }
  // Record texts are bytes of the file; each byte becomes the character of the same code, so
  // nothing is lost and `.encode("latin-1")` gives the bytes back.
  py::object text() {
    const uint32_t n = size();
    PyObject* s = PyUnicode_DecodeLatin1(reinterpret_cast<const char*>(p_), n, nullptr);
    p_ += n;
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }

  const unsigned char* p_;
};

std::vector<RecordTypeInfo> buildTypes() {
  return std::vector<RecordTypeInfo>(std::begin(kRecordTypes), std::end(kRecordTypes));
}

std::vector<std::unordered_map<std::string, int>> buildFieldIndexes() {
  std::vector<std::unordered_map<std::string, int>> indexes;
  for (const RecordTypeInfo& type : recordTypes()) {
    std::unordered_map<std::string, int> names;
    for (size_t i = 0; i < type.fields.size(); ++i) names[type.fields[i]] = static_cast<int>(i);
    indexes.push_back(std::move(names));
  }
  return indexes;
}

}  // namespace

void BatchWriter::putUnsigned(unsigned long long value) {
  putTag(kUnsigned);
  putRaw(static_cast<uint64_t>(value));
}

void BatchWriter::putSigned(long long value) {
  putTag(kSigned);
  putRaw(static_cast<int64_t>(value));
}

void BatchWriter::putFloat(double value) {
  putTag(kFloat);
  putRaw(value);
}

void BatchWriter::putString(const std::string& value) {
  putTag(kString);
  putRaw(static_cast<uint32_t>(value.size()));
  batch_.data.append(value);
}

void BatchWriter::putBytes(const unsigned char* data, int size) {
  putTag(kBytes);
  const uint32_t n = data != nullptr && size > 0 ? static_cast<uint32_t>(size) : 0;
  putRaw(n);
  if (n > 0) batch_.data.append(reinterpret_cast<const char*>(data), n);
}

void BatchWriter::putNone() {
  putTag(kNone);
}

template <typename T>
void BatchWriter::putUnsignedArray(const T* values, int count) {
  if (values == nullptr) {
    putNone();
    return;
  }
  putTag(kUnsignedArray);
  putRaw(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) putRaw(static_cast<uint32_t>(values[i]));
}

void BatchWriter::putArray_u(const unsigned char* values, int count) {
  putUnsignedArray(values, count);
}

void BatchWriter::putArray_u(const unsigned short* values, int count) {
  putUnsignedArray(values, count);
}

void BatchWriter::putArray_f(const float* values, int count) {
  if (values == nullptr) {
    putNone();
    return;
  }
  putTag(kFloatArray);
  putRaw(static_cast<uint32_t>(count));
  batch_.data.append(reinterpret_cast<const char*>(values), sizeof(float) * count);
}

void BatchWriter::putArray_s(const std::string* values, int count) {
  if (values == nullptr) {
    putNone();
    return;
  }
  putTag(kStringArray);
  putRaw(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    putRaw(static_cast<uint32_t>(values[i].size()));
    batch_.data.append(values[i]);
  }
}

void BatchWriter::beginList(int count) {
  putTag(kList);
  putRaw(static_cast<uint32_t>(count));
}

const std::vector<RecordTypeInfo>& recordTypes() {
  static const std::vector<RecordTypeInfo> types = buildTypes();
  return types;
}

int recordTypeIndex(const std::string& name) {
  const std::vector<RecordTypeInfo>& types = recordTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    if (name == types[i].name) return static_cast<int>(i);
  }
  return -1;
}

int fieldIndex(int type, const std::string& name) {
  static const std::vector<std::unordered_map<std::string, int>> indexes = buildFieldIndexes();
  const auto& names = indexes[static_cast<size_t>(type)];
  const auto found = names.find(name);
  return found == names.end() ? -1 : found->second;
}

RecordStream::RecordStream(Input input, std::vector<int> types)
    : input_(std::move(input)), types_(std::move(types)) {
  thread_ = std::thread([this] { run(); });
}

RecordStream::~RecordStream() {
  close();
}

void RecordStream::run() {
  try {
    StdfReader reader;
    reader.setDiagnostics(&diagnostics_);
    BatchingUser user(reader, [this](std::shared_ptr<Batch> batch) {
      push(std::move(batch));
      std::lock_guard<std::mutex> lock(mutex_);
      return !cancelled_;
    });
    reader.setUser(&user);
    if (types_.empty()) {
      reader.setUseAllRecords(true);
    } else {
      for (int type : types_) {
        const RecordTypeInfo& info = recordTypes()[static_cast<size_t>(type)];
        reader.registerInterest(info.code[0], info.code[1]);
      }
    }
    std::string result;
    opened_ = readInput(reader, input_, result);
    user.flush();
    reader.setUser(nullptr);
    outcome_ = reader.getLastOutcome();
  } catch (...) {
    opened_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void RecordStream::push(std::shared_ptr<Batch> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return cancelled_ || queue_.size() < kQueuedBatches; });
  if (cancelled_) return;
  queue_.push_back(std::move(batch));
  changed_.notify_all();
}

std::shared_ptr<Batch> RecordStream::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
  if (queue_.empty()) return nullptr;
  std::shared_ptr<Batch> batch = std::move(queue_.front());
  queue_.pop_front();
  changed_.notify_all();
  return batch;
}

void RecordStream::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

py::object fieldValue(const RecordView& record, int field) {
  BatchCursor cursor(*record.batch, record.batch->offsets[record.index]);
  for (int i = 0; i < field; ++i) cursor.skip();
  return cursor.value();
}

py::dict fieldDict(const RecordView& record) {
  const RecordTypeInfo& type = recordTypes()[record.batch->types[record.index]];
  BatchCursor cursor(*record.batch, record.batch->offsets[record.index]);
  py::dict dict;
  for (const char* name : type.fields) dict[name] = cursor.value();
  return dict;
}

}  // namespace vantu::python
