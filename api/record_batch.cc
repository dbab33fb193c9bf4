// Record batches: the consumer that encodes every dispatched record of a read, and the walk over
// the encoded values.
#include "api/record_batch.h"

#include <iterator>
#include <unordered_map>
#include <utility>

#include "input/stdf_reader.h"
#include "input/stdf_user.h"
#include "records/records.h"

namespace vantu {
namespace {

// Records per batch, and the data size at which a batch is handed over early.
constexpr size_t kBatchRecords = 4096;
// A batch is handed over once it holds 4096 records or its data reaches 1 MiB, whichever comes
// first. The check runs after a record is encoded, so a batch can pass 1 MiB by that last record's
// size.
constexpr size_t kBatchBytes = 1 << 20;

// Declared ahead of the included record_fields.inc, so code there can name it before its
// definition below.
void putGdrFields(GDR& record, BatchWriter& out);

#include "api/record_fields.inc"

void putGdrFields(GDR& record, BatchWriter& out) {
  // The list count is written before the values, so the non-pad fields are counted first. For
  // example, fields of types 0, 1 and 10 give a list of 2. Each nonzero type below writes exactly
  // one value, which keeps this count right.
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
        // The float is widened to double, so both widths share the 8-byte kFloat payload.
        out.putFloat(record.getFieldType(i) == 7 ? static_cast<double>(slot.f) : slot.d);
        break;
      }
      case 10: {
        const char* text = record.getText(i);
        // A null text becomes an empty string rather than kNone; either way the field still takes
        // the one value that the list count expects.
        out.putString(text != nullptr ? std::string(text) : std::string());
        break;
      }
      default: {  // B*n and D*n: the record keeps them zero-terminated
        const char* text = record.getText(i);
        // The length comes from strlen, so bytes after an embedded zero are not written. A null
        // text gives a zero-size kBytes value.
        out.putBytes(reinterpret_cast<const unsigned char*>(text),
                     text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
        break;
      }
    }
  }
}

// Indexes of the record types in kRecordTypes.
enum TypeIndex : int {
  // These values are positions in kRecordTypes. add() looks up the encoder with them and stores
  // them in Batch::types, so this order must match that table entry for entry.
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

// The consumer of a batched read: encodes every record it receives into the current batch.
class BatchingUser : public StdfUser {
 public:
  // Calling fresh() here means batch_ points at an empty batch before the first record arrives.
  BatchingUser(StdfReader& reader, const BatchSink& sink) : reader_(reader), sink_(sink) {
    fresh();
  }

  // The output hooks of StdfUser do nothing: this consumer only fills batches.
  void start(const std::string&, const std::string&) override {}
  bool finish(std::vector<std::string>&) override { return true; }
  void printOutput(std::vector<std::string>&) override {}
  void changeOutputFileName(const std::string&) override {}
  std::string getOutputFileName() const override { return ""; }

  // Each handler passes its record on with its type's position in kRecordTypes.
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
    // An empty batch is never handed over, so a read with no matching records never calls the
    // sink. Once the sink has refused a batch, nothing more is delivered.
    if (!batch_->offsets.empty() && !stopped_) sink_(std::move(batch_));
    fresh();
  }

 private:
  void fresh() {
    // Each batch is a new object because the previous one was moved to the sink, which may keep
    // it. The reserve covers a full batch's count of records.
    batch_ = std::make_shared<Batch>();
    batch_->offsets.reserve(kBatchRecords);
    batch_->types.reserve(kBatchRecords);
  }
  void add(int type, StdfRecord* record) {
    if (stopped_ || record == nullptr) return;
    // The offset is taken before encoding, so it marks where this record's first tagged value will
    // start in `data`.
    batch_->offsets.push_back(static_cast<uint32_t>(batch_->data.size()));
    batch_->types.push_back(static_cast<uint8_t>(type));
    BatchWriter writer(*batch_);
    kRecordTypes[type].encode(record, writer);
    if (batch_->offsets.size() >= kBatchRecords || batch_->data.size() >= kBatchBytes) {
      // When the sink returns false, the user stops adding and asks the reader to stop. fresh()
      // still runs, because the move left batch_ null and flush() dereferences it.
      if (!sink_(std::move(batch_))) {
        stopped_ = true;
        reader_.stopReading();
      }
      fresh();
    }
  }

  StdfReader& reader_;
  const BatchSink& sink_;
  std::shared_ptr<Batch> batch_;
  bool stopped_ = false;
};

std::vector<RecordTypeInfo> buildTypes() {
  return std::vector<RecordTypeInfo>(std::begin(kRecordTypes), std::end(kRecordTypes));
}

// Builds one name-to-position map per type, in recordTypes() order, so fieldIndex can pick a map
// by type index. If a field name repeats, operator[] keeps the later position.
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

// Walks the payload layout listed in FieldTag: 8 bytes for scalars, a size and then bytes for
// strings, and count times 4 for numeric arrays. For example, 'U' with count 3 moves 1 + 4 + 12 =
// 17 bytes.
void BatchCursor::skip() {
  const FieldTag tag = static_cast<FieldTag>(*p_++);
  switch (tag) {
    case FieldTag::kUnsigned:
    case FieldTag::kSigned:
    case FieldTag::kFloat:
      p_ += 8;
      break;
    case FieldTag::kString:
    case FieldTag::kBytes:
      p_ += size();
      break;
    case FieldTag::kNone:
      break;
    case FieldTag::kUnsignedArray:
    case FieldTag::kFloatArray:
      // Both array kinds have 4-byte elements: putUnsignedArray writes uint32 and putArray_f
      // writes float.
      p_ += static_cast<size_t>(size()) * 4;
      break;
    case FieldTag::kStringArray: {
      const uint32_t count = size();
      // Each element's size is read, then that many bytes are passed over.
      for (uint32_t i = 0; i < count; ++i) p_ += size();
      break;
    }
    case FieldTag::kList: {
      const uint32_t count = size();
      // List elements are whole tagged values, so each one is skipped recursively.
      for (uint32_t i = 0; i < count; ++i) skip();
      break;
    }
  }
}

void BatchWriter::putUnsigned(unsigned long long value) {
  putTag(FieldTag::kUnsigned);
  // The value's bytes are written in host order by memcpy; BatchCursor::raw reads them back the
  // same way.
  putRaw(static_cast<uint64_t>(value));
}

void BatchWriter::putSigned(long long value) {
  putTag(FieldTag::kSigned);
  putRaw(static_cast<int64_t>(value));
}

void BatchWriter::putFloat(double value) {
  putTag(FieldTag::kFloat);
  putRaw(value);
}

void BatchWriter::putString(const std::string& value) {
  putTag(FieldTag::kString);
  // A uint32 length comes first, then the bytes with no terminator.
  putRaw(static_cast<uint32_t>(value.size()));
  batch_.data.append(value);
}

void BatchWriter::putBytes(const unsigned char* data, int size) {
  putTag(FieldTag::kBytes);
  // Null data or a non-positive size gives an empty kBytes value, not kNone.
  const uint32_t n = data != nullptr && size > 0 ? static_cast<uint32_t>(size) : 0;
  putRaw(n);
  if (n > 0) batch_.data.append(reinterpret_cast<const char*>(data), n);
}

void BatchWriter::putNone() {
  putTag(FieldTag::kNone);
}

template <typename T>
void BatchWriter::putUnsignedArray(const T* values, int count) {
  // A null array becomes kNone, which differs from a present array whose count is 0.
  if (values == nullptr) {
    putNone();
    return;
  }
  putTag(FieldTag::kUnsignedArray);
  putRaw(static_cast<uint32_t>(count));
  // Every element is widened to uint32, so unsigned char and unsigned short arrays share one
  // layout.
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
  putTag(FieldTag::kFloatArray);
  putRaw(static_cast<uint32_t>(count));
  // The floats are copied as raw 4-byte values in host layout.
  batch_.data.append(reinterpret_cast<const char*>(values), sizeof(float) * count);
}

void BatchWriter::putArray_s(const std::string* values, int count) {
  if (values == nullptr) {
    putNone();
    return;
  }
  putTag(FieldTag::kStringArray);
  putRaw(static_cast<uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    putRaw(static_cast<uint32_t>(values[i].size()));
    batch_.data.append(values[i]);
  }
}

// Only the tag and count are written here; the caller must then put exactly `count` values, as
// skip() expects.
void BatchWriter::beginList(int count) {
  putTag(FieldTag::kList);
  putRaw(static_cast<uint32_t>(count));
}

const std::vector<RecordTypeInfo>& recordTypes() {
  // The function-local static is built once, on first use.
  static const std::vector<RecordTypeInfo> types = buildTypes();
  return types;
}

// A linear, case-sensitive search by exact name.
int recordTypeIndex(const std::string& name) {
  const std::vector<RecordTypeInfo>& types = recordTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    if (name == types[i].name) return static_cast<int>(i);
  }
  return -1;
}

int fieldIndex(int type, const std::string& name) {
  // `type` is used as an index without a check, so it must be a valid position in recordTypes();
  // -1 is not accepted.
  static const std::vector<std::unordered_map<std::string, int>> indexes = buildFieldIndexes();
  const auto& names = indexes[static_cast<size_t>(type)];
  const auto found = names.find(name);
  return found == names.end() ? -1 : found->second;
}

bool readRecordBatches(const Input& input, const std::vector<int>& types, const BatchSink& sink,
                       ReadOutcome& outcome, DiagnosticSink* diagnostics) {
  StdfReader reader;
  reader.setDiagnostics(diagnostics);
  BatchingUser user(reader, sink);
  reader.setUser(&user);
  // An empty type list reads every record.
  if (types.empty()) {
    reader.setUseAllRecords(true);
  } else {
    for (int type : types) {
      const RecordTypeInfo& info = recordTypes()[static_cast<size_t>(type)];
      // Interest is registered by the type's two code bytes.
      reader.registerInterest(info.code[0], info.code[1]);
    }
  }
  std::string result;
  const bool opened = readInput(reader, input, result);
  // flush() runs after the read ends, which hands the partly filled last batch to the sink.
  user.flush();
  // The user is detached before it goes out of scope at return.
  reader.setUser(nullptr);
  outcome = reader.getLastOutcome();
  return opened;
}

}  // namespace vantu
